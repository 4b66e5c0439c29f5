// What every command of orvo4_cli shares: its options and usage line, the
// options each command has (--json, --quiet, --verbose, --language) and what
// they decided, the options several commands have, and the report that ends a
// command. A usage problem or --help ends a command with an exit code that it
// returns, so the engine's clean-up in main still runs.
#ifndef ORVO4_CLI_COMMANDLINE_H
#define ORVO4_CLI_COMMANDLINE_H

#include "CliSteps.h"
#include "ConsoleProgress.h"

#include <QCommandLineParser>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

class QTranslator;
class SleepInhibitor;

class CommandLine
{
public:
    CommandLine(const QString& command, const QString& synopsis, const QString& description);

    QCommandLineParser& parser() { return parser_; }
    const QCommandLineParser& parser() const { return parser_; }

    // Parses and applies the options every command has. The exit code when the
    // command ends here: ExitOk after --help, ExitUsage after a usage problem.
    std::optional<int> parse(const QStringList& arguments, QTranslator& translator);
    // Tells the usage problem with the usage line; returns ExitUsage for the command to return.
    int usageError(const QString& problem) const;

    bool json() const { return json_; }
    ConsoleProgress::Style style() const { return style_; }
    // What the command reports with --json; finish adds how it ended.
    QJsonObject& report() { return report_; }
    // Ends the command: the report as JSON, or the text (on success) or the message
    // and hint for people. Returns the result's exit code.
    int finish(const StepResult& result, const QString& successText = QString());

    // False after telling the usage problem: the command ends with ExitUsage.
    bool noArguments() const;
    bool integerOption(const QString& name, int minimum, int& value) const;

    // The window's format box as options: exactly one of two answers, never a default.
    // A mode's word is its option's name and its name in reports.
    static QString modeWord(bool fullReset);
    // "--full-reset|--keep-data", for usage lines.
    static QString modeSynopsis();
    void addModeOptions();
    bool fullResetOption(bool& fullReset) const;

    // The catalog to read: --catalog, else v1.json beside the program, else the build's.
    void addCatalogOption();
    QString catalogSource() const;

    // The package store's folder, or empty when --no-store bypasses it.
    void addStoreOption();
    QString storeFolder() const;

    // Keeps the computer awake from here to the end of the command, unless --allow-sleep.
    void addSleepOption();
    void keepAwake(SleepInhibitor& inhibitor, const QString& reason) const;

private:
    QString helpText();

    QString command_;
    QString synopsis_;
    QCommandLineParser parser_;
    bool json_ = false;
    ConsoleProgress::Style style_ = ConsoleProgress::Style::Lines;
    QJsonObject report_;
};

// How a run or one device ended, for scripts: ok, exitCode, and the message and hint of a failure.
void insertResult(QJsonObject& report, const StepResult& result);

#endif // ORVO4_CLI_COMMANDLINE_H
