#include "CommandLine.h"

#include "CliSteps.h"
#include "ExitCode.h"

#include "Package/PackageStore.h"
#include "Utility/Logger.h"
#include "Utility/SleepInhibitor.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QMap>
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

// Help lines stay within a terminal's width; a long list continues under itself.
constexpr int kHelpWidth = 100;

// One line of the console: the words' line breaks are the dialog's layout, not the sentence's.
QString oneLine(const QString& text)
{
    return text.simplified();
}

} // namespace

int Ending::exitCode() const
{
    return ok() ? ExitOk : FailureCatalogue::exitCode(failure.code);
}

Ending Ending::failedWith(FailureCatalogue::Code code, const QString& technical, const QString& hint)
{
    Ending ending;
    ending.failure.code = code;
    ending.failure.technical = technical;
    ending.hint = hint;
    if (code != FailureCatalogue::Code::Stopped) {
        ending.found = technical;
    }
    return ending;
}

QString Ending::detail() const
{
    const QString words = failureWords(failure).detail;
    return words.isEmpty() ? found : words;
}

QString Ending::message() const
{
    if (!summary.isEmpty()) {
        return summary;
    }
    const FailureWords words = failureWords(failure);
    // The dialog's code line ("ERROR CODE : 2001") goes with the title, unless it is the cause itself.
    const QString title = words.blue.isEmpty() || words.blue == words.cause
                              ? words.title
                              : QStringLiteral("%1 (%2)").arg(words.title, words.blue);
    return words.cause.isEmpty() ? title : title + QStringLiteral(": ") + words.cause;
}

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
    QString text = parser_.helpText();
    // Qt names the program and appends the positional arguments; the synopsis says
    // all of that, with the command after the program.
    text.replace(QRegularExpression(QStringLiteral("^Usage: [^\n]*")),
                 QStringLiteral("Usage: orvo4_cli %1 %2").arg(command_, synopsis_));
    return text + QLatin1Char('\n') + exitCodesHelp();
}

int CommandLine::finish(const Ending& ending, const QString& successText)
{
    if (!ending.ok()) {
        // The technical reason is the log's (--verbose shows it); people read the catalogue's words.
        LOGE("orvo4_cli %s ends with %s (exit code %d, engine code %d): %s", qUtf8Printable(command_),
             qUtf8Printable(FailureCatalogue::name(ending.failure.code)), ending.exitCode(),
             ending.failure.engineCode, qUtf8Printable(ending.failure.technical));
    }
    report_.insert(QStringLiteral("command"), command_);
    insertResult(report_, ending);
    if (json_) {
        const QByteArray text = QJsonDocument(report_).toJson(QJsonDocument::Indented);
        std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
    } else if (ending.ok()) {
        if (!successText.isEmpty()) {
            std::printf("%s\n", qUtf8Printable(successText));
        }
    } else {
        std::fputs(qUtf8Printable(failureLines(ending)), stderr);
    }
    std::fflush(stdout);
    std::fflush(stderr);
    return ending.exitCode();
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

QString CommandLine::modeWord(FormatMode mode)
{
    return mode == FormatMode::FullReset ? kFullReset : kKeepData;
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

bool CommandLine::formatModeOption(FormatMode& mode) const
{
    const bool fullReset = parser_.isSet(kFullReset);
    mode = fullReset ? FormatMode::FullReset : FormatMode::KeepUserData;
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

void insertResult(QJsonObject& report, const Ending& ending)
{
    report.insert(QStringLiteral("ok"), ending.ok());
    report.insert(QStringLiteral("exitCode"), ending.exitCode());
    if (ending.ok()) {
        return;
    }
    const FailureWords words = failureWords(ending.failure);
    report.insert(QStringLiteral("failure"), words.code);
    report.insert(QStringLiteral("message"), ending.message());
    if (ending.summary.isEmpty() && !words.nextStep.isEmpty()) {
        report.insert(QStringLiteral("next"), words.nextStep);
    }
    if (ending.summary.isEmpty() && !ending.detail().isEmpty()) {
        report.insert(QStringLiteral("detail"), ending.detail());
    }
    if (!ending.hint.isEmpty()) {
        report.insert(QStringLiteral("hint"), ending.hint);
    }
}

QString failureLines(const Ending& ending)
{
    QString lines = QStringLiteral("error: %1\n").arg(oneLine(ending.message()));
    if (ending.summary.isEmpty()) {
        const FailureWords words = failureWords(ending.failure);
        if (!ending.detail().isEmpty()) {
            lines += QStringLiteral("detail: %1\n").arg(oneLine(ending.detail()));
        }
        if (!words.nextStep.isEmpty()) {
            lines += QStringLiteral("next: %1\n").arg(oneLine(words.nextStep));
        }
    }
    if (!ending.hint.isEmpty()) {
        lines += QStringLiteral("hint: %1\n").arg(ending.hint);
    }
    return lines;
}

QString exitCodesHelp()
{
    QString text = QLatin1String(exitCodeHelp()) +
                   QStringLiteral("\nFailures (\"failure\" in the --json report) by exit code:\n");
    QMap<int, QStringList> byExitCode;
    for (const FailureCatalogue::Entry& entry : FailureCatalogue::table()) {
        if (entry.code != FailureCatalogue::Code::None) {
            byExitCode[entry.exitCode].append(QLatin1String(entry.name));
        }
    }
    const QString indent(7, QLatin1Char(' '));
    for (auto it = byExitCode.cbegin(); it != byExitCode.cend(); ++it) {
        QString line = QStringLiteral("  %1").arg(it.key(), -5);
        bool first = true;
        for (const QString& name : it.value()) {
            const QString piece = first ? name : QStringLiteral(", ") + name;
            if (!first && line.size() + piece.size() > kHelpWidth) {
                text += line + QStringLiteral(",\n");
                line = indent + name;
            } else {
                line += piece;
            }
            first = false;
        }
        text += line + QLatin1Char('\n');
    }
    return text;
}
