/*
 * Gives the commands a shared front and back end: options are registered on one parser, parse
 * applies the common ones, and finish prints the outcome and yields the exit code. Options have to
 * be added before parse, and the getters read the parsed values after it. Problems found on the
 * way go through usageError and come back as a return value, so the process isn't ended from here.
 * Results are written with C stdio, while std::cout is rerouted to carry log lines.
 */
#include "CommandLine.h"

#include "ExitCode.h"

#include "Package/PackageStore.h"
#include "Utility/SleepInhibitor.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTranslator>

#include <cstdio>
#include <iostream>
#include <streambuf>

namespace {

// Log lines go nowhere unless asked for, so standard output carries only results.
class NullBuffer : public std::streambuf
{
protected:
    // Returning EOF would signal a failed write and set the stream's error state, so a request
    // without a character answers 0 and any other character is reported as written.
    int overflow(int character) override { return character == EOF ? 0 : character; }
    // Claims the full count, since a smaller one would count as a failed write.
    std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};

// The same words serve as option names, in the usage line and in reports, so a change here reaches
// all three.
const QString kFullReset = QStringLiteral("full-reset");
const QString kKeepData = QStringLiteral("keep-data");

} // namespace

CommandLine::CommandLine(const QString& command, const QString& synopsis, const QString& description)
    : command_(command), synopsis_(synopsis)
{
    parser_.setApplicationDescription(description);
    parser_.addHelpOption();
    parser_.addOption({QStringLiteral("json"), QStringLiteral("Print one JSON object on standard output.")});
    parser_.addOption(
        {{QStringLiteral("q"), QStringLiteral("quiet")}, QStringLiteral("No progress output.")});
    parser_.addOption({{QStringLiteral("v"), QStringLiteral("verbose")},
                       QStringLiteral("Log lines of the core and the engine on standard error.")});
    parser_.addOption({QStringLiteral("language"),
                       QStringLiteral("Language of the window's messages: en (default) or ko."),
                       QStringLiteral("en|ko"), QStringLiteral("en")});
}

std::optional<int> CommandLine::parse(const QStringList& arguments, QTranslator& translator)
{
    // QCommandLineParser::process would print and exit by itself; parse leaves both to this
    // function. An unknown option is therefore reported even when --help is also given.
    if (!parser_.parse(arguments)) {
        return usageError(parser_.errorText());
    }
    if (parser_.isSet(QStringLiteral("help"))) {
        std::fputs(qUtf8Printable(helpText()), stdout);
        return ExitOk;
    }
    json_ = parser_.isSet(QStringLiteral("json"));
    style_ = ConsoleProgress::styleForStandardError(parser_.isSet(QStringLiteral("quiet")));
    // Never destroyed: the standard streams flush through it at exit, after statics go.
    static auto* nothing = new NullBuffer;
    // Log lines written to std::cout go to standard error with --verbose and are dropped
    // otherwise. Results use stdout directly and so pass by this redirection.
    std::cout.rdbuf(parser_.isSet(QStringLiteral("verbose")) ? std::cerr.rdbuf() : nothing);
    const QString language = parser_.value(QStringLiteral("language"));
    if (language == QLatin1String("en")) {
        // The application doesn't take ownership of the translator, so the caller keeps it alive
        // while texts are looked up. If loading fails, the window's texts stay in their source
        // language.
        if (translator.load(QStringLiteral(":/lang_en.qm"))) {
            QCoreApplication::installTranslator(&translator);
        }
    } else if (language != QLatin1String("ko")) {
        // ko is valid but installs nothing, because the source texts are Korean already.
        return usageError(QStringLiteral("--language must be en or ko"));
    }
    return std::nullopt;
}

int CommandLine::usageError(const QString& problem) const
{
    std::fprintf(
        stderr, "orvo4_cli %s: %s\n\n%s", qUtf8Printable(command_), qUtf8Printable(problem),
        qUtf8Printable(QStringLiteral("Usage: orvo4_cli %1 %2\nRun \"orvo4_cli %1 --help\" for more.\n")
                           .arg(command_, synopsis_)));
    return ExitUsage;
}

QString CommandLine::helpText()
{
    // Without the multiline option, ^ matches at the start of the text alone, and the pattern
    // stops at the first line break, so just the usage line is replaced.
    QString text = parser_.helpText();
    // Qt names the program and appends the positional arguments; the synopsis says
    // all of that, with the command after the program.
    text.replace(QRegularExpression(QStringLiteral("^Usage: [^\n]*")),
                 QStringLiteral("Usage: orvo4_cli %1 %2").arg(command_, synopsis_));
    return text + QLatin1Char('\n') + QLatin1String(exitCodeHelp());
}

int CommandLine::finish(const StepResult& result, const QString& successText)
{
    // These go in last, so command, ok and exitCode override entries the command may have stored
    // under the same keys.
    report_.insert(QStringLiteral("command"), command_);
    insertResult(report_, result);
    // With --json a failure too is reported on standard output, in the object, and no error line
    // is written. A script then has one place to read.
    if (json_) {
        const QByteArray text = QJsonDocument(report_).toJson(QJsonDocument::Indented);
        std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
    } else if (result.ok()) {
        if (!successText.isEmpty()) {
            std::printf("%s\n", qUtf8Printable(successText));
        }
    } else {
        std::fprintf(stderr, "error: %s\n", qUtf8Printable(result.message));
        if (!result.hint.isEmpty()) {
            std::fprintf(stderr, "hint: %s\n", qUtf8Printable(result.hint));
        }
    }
    std::fflush(stdout);
    return result.exitCode;
}

bool CommandLine::noArguments() const
{
    const QStringList positional = parser_.positionalArguments();
    // Only the first surplus argument is named, which is enough to find the mistake.
    if (positional.isEmpty()) {
        return true;
    }
    usageError(QStringLiteral("unexpected argument %1").arg(positional.first()));
    return false;
}

bool CommandLine::integerOption(const QString& name, int minimum, int& value) const
{
    bool ok = false;
    // toInt takes the whole text or fails with 0, so with a minimum of 1 both "2x" and "0" are
    // refused. value is overwritten even then, so it is meaningful only after true.
    value = parser_.value(name).toInt(&ok);
    if (!ok || value < minimum) {
        usageError(QStringLiteral("--%1 needs a whole number of at least %2").arg(name).arg(minimum));
        return false;
    }
    return true;
}

QString CommandLine::modeWord(bool fullReset)
{
    return fullReset ? kFullReset : kKeepData;
}

QString CommandLine::modeSynopsis()
{
    return QStringLiteral("--%1|--%2").arg(kFullReset, kKeepData);
}

void CommandLine::addModeOptions()
{
    parser_.addOption(
        {kFullReset, QStringLiteral("Erase the whole device and write every partition (the window's "
                                    "format box checked).")});
    parser_.addOption(
        {kKeepData, QStringLiteral("Keep the user's data: userdata is not written (format box unchecked).")});
}

bool CommandLine::fullResetOption(bool& fullReset) const
{
    fullReset = parser_.isSet(kFullReset);
    // Equal flags mean that both options were given or neither was; either way the choice is
    // unclear, and erasing a device must not rest on a guess.
    if (fullReset == parser_.isSet(kKeepData)) {
        usageError(QStringLiteral("add --%1 (erases all data on the device) or --%2 (keeps the user's data)")
                       .arg(kFullReset, kKeepData));
        return false;
    }
    return true;
}

void CommandLine::addCatalogOption()
{
    parser_.addOption(
        {QStringLiteral("catalog"),
         QStringLiteral("Catalog file or address (default: v1.json beside the program, else the "
                        "build's)."),
         QStringLiteral("SOURCE")});
}

QString CommandLine::catalogSource() const
{
    // The default is looked up when this is called and --catalog is absent, not when the option is
    // registered.
    return parser_.isSet(QStringLiteral("catalog")) ? parser_.value(QStringLiteral("catalog"))
                                                    : CliSteps::defaultCatalogSource();
}

void CommandLine::addStoreOption()
{
    parser_.addOption(
        {QStringLiteral("no-store"),
         QStringLiteral("Neither use nor fill the package store (where the window and this tool keep "
                        "the package between runs): download into the output or working folder.")});
}

QString CommandLine::storeFolder() const
{
    // CliSteps takes the empty string as its sign to bypass the store, so no separate flag has to
    // be passed along.
    return parser_.isSet(QStringLiteral("no-store")) ? QString() : PackageStore::defaultFolder();
}

void CommandLine::addSleepOption()
{
    parser_.addOption(
        {QStringLiteral("allow-sleep"),
         QStringLiteral("Let the computer sleep while this runs (by default it is kept awake).")});
}

void CommandLine::keepAwake(SleepInhibitor& inhibitor, const QString& reason) const
{
    // The inhibitor belongs to the caller, who decides how long it lives; this function merely
    // starts the hold.
    if (!parser_.isSet(QStringLiteral("allow-sleep"))) {
        inhibitor.acquire(reason);
    }
}

void insertResult(QJsonObject& report, const StepResult& result)
{
    report.insert(QStringLiteral("ok"), result.ok());
    report.insert(QStringLiteral("exitCode"), result.exitCode);
    // message is present on failure alone, and hint just when there is one, so a script must not
    // expect either key in each report.
    if (!result.ok()) {
        report.insert(QStringLiteral("message"), result.message);
        if (!result.hint.isEmpty()) {
            report.insert(QStringLiteral("hint"), result.hint);
        }
    }
}
