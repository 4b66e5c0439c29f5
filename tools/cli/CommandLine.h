// What every command of orvo4_cli shares: its options and usage line, the
// options each command has (--json, --quiet, --verbose, --language) and what
// they decided, the options several commands have, and the report that ends a
// command: a failure in the failure catalogue's words and with its exit code.
// A usage problem or --help ends a command with an exit code that it returns,
// so the engine's clean-up in main still runs.
#ifndef ORVO4_CLI_COMMANDLINE_H
#define ORVO4_CLI_COMMANDLINE_H

#include "ConsoleProgress.h"

#include "Cmd/FailureCatalogue.h"
#include "Package/FormatMode.h"

#include <QCommandLineParser>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

class QTranslator;
class SleepInhibitor;

// How a command, or one device of a bench, ended: success, or one failure of the catalogue.
struct Ending
{
    RunFailure failure;
    // The option (or address) that lets the next run go further; empty when none.
    QString hint;
    // The tool's own line instead of the failure's title and cause (a bench's count of
    // the devices that failed); empty: the catalogue's words.
    QString summary;
    // What the tool itself found (the path of an option that does not lead anywhere), for
    // the detail line where the catalogue's words have none.
    QString found;

    bool ok() const { return !failure.failed(); }
    int exitCode() const;
    // A failure the tool itself found (an option's folder, a missing load); technical is for the log.
    static Ending failedWith(FailureCatalogue::Code code, const QString& technical, const QString& hint = {});
    // "title: cause" in the language installed, or the summary.
    QString message() const;
    // The detail line: the engine's or the downloader's words, else what the tool found.
    QString detail() const;
};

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
    // Ends the command: the report as JSON, or the text (on success) or the failure's
    // words for people; the technical reason goes to the log. Returns the exit code.
    int finish(const Ending& ending, const QString& successText = QString());

    // False after telling the usage problem: the command ends with ExitUsage.
    bool noArguments() const;
    bool integerOption(const QString& name, int minimum, int& value) const;

    // The window's format box as options: exactly one of two answers, never a default.
    // A mode's word is its option's name and its name in reports.
    static QString modeWord(FormatMode mode);
    // "--full-reset|--keep-data", for usage lines.
    static QString modeSynopsis();
    void addModeOptions();
    bool formatModeOption(FormatMode& mode) const;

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

// How a run or one device ended, for scripts: ok, exitCode, and of a failure its short code
// ("failure"), its words ("message", "next", "detail") and the hint.
void insertResult(QJsonObject& report, const Ending& ending);
// The console's lines of a failure: "error: ", then "detail: ", "next: " and "hint: " where
// there is something to say.
QString failureLines(const Ending& ending);
// The exit codes and, by exit code, the failure catalogue's short codes: for every help text.
QString exitCodesHelp();

#endif // ORVO4_CLI_COMMANDLINE_H
