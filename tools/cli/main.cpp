// orvo4_cli: the recovery tool without a window, for service benches and
// scripts. The same core and device code as the window; every question the
// window asks is an explicit option here.
#include "BenchRun.h"
#include "CliSteps.h"
#include "ConsoleProgress.h"
#include "DeviceUpdate.h"
#include "ExitCode.h"
#include "LoadGate.h"

#include "AppInfo.h"
#include "Catalog/JsonData.h"
#include "Cmd/FlashToolApi.h"
#include "Download/FileDownloader.h"
#include "Package/LoadPaths.h"
#include "Package/PackageExtractor.h"
#include "Package/PackageStore.h"
#include "Package/ScatterPolicy.h"
#include "Package/TemporaryWorkingFolder.h"
#include "Package/WorkingFolder.h"
#include "Utility/Md5Digest.h"
#include "Utility/ShutdownDeadline.h"
#include "Utility/SleepInhibitor.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTranslator>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <streambuf>
#include <unistd.h>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

std::atomic<bool> stopRequested{false};
// After the report of a run that drove devices, what may still end (an attempt
// stuck in an engine call) gets this long before the process ends with its exit code.
constexpr int kTeardownLimitMs = 15000;

extern "C" void onInterrupt(int)
{
    // A second Ctrl-C means now: the first one is still being honoured cleanly.
    if (stopRequested.exchange(true)) {
        _exit(ExitStopped);
    }
}

#ifdef _WIN32

// Windows has no sigaction: Ctrl-C and Ctrl-Break reach a console handler, on a
// thread of its own. Other events (the console closing, logoff) keep their default.
BOOL WINAPI onConsoleEvent(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
        return FALSE;
    }
    onInterrupt(SIGINT);
    return TRUE;
}

void installInterruptHandler()
{
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

#else

void installInterruptHandler()
{
    struct sigaction action = {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

#endif

// Log lines go nowhere unless asked for, so standard output carries only results.
class NullBuffer : public std::streambuf
{
protected:
    int overflow(int character) override { return character == EOF ? 0 : character; }
    std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};

const char* const kCommands = "Commands:\n"
                              "  catalog     check a firmware catalog (file or address) and show what it offers\n"
                              "  download    download the catalog's package (mirrors, resume, MD5 check)\n"
                              "  prepare     unpack a package and assemble its load in a working folder\n"
                              "  partitions  show the partition table of a prepared load\n"
                              "  update      the whole update: package, connect, life-cycle check, flash, reboot\n"
                              "  bench       the update of several devices at once from one load (a service bench)\n"
                              "\n"
                              "download, prepare, update and bench keep the computer awake until they end;\n"
                              "--allow-sleep lets it sleep.\n"
                              "\n"
                              "Run \"orvo4_cli COMMAND --help\" for the options of a command.\n\n";

// The options every command has, and what they decided.
struct Common
{
    bool json = false;
    QString command;
    QJsonObject report;
    ConsoleProgress::Style style = ConsoleProgress::Style::Lines;
};

class Runner
{
public:
    Runner(const QString& command, const QString& synopsis, const QString& description)
        : command_(command), synopsis_(synopsis)
    {
        parser_.setApplicationDescription(description);
        parser_.addHelpOption();
        parser_.addOption({QStringLiteral("json"), QStringLiteral("Print one JSON object on standard output.")});
        parser_.addOption({{QStringLiteral("q"), QStringLiteral("quiet")}, QStringLiteral("No progress output.")});
        parser_.addOption({{QStringLiteral("v"), QStringLiteral("verbose")},
                           QStringLiteral("Log lines of the core and the engine on standard error.")});
        parser_.addOption({QStringLiteral("language"),
                           QStringLiteral("Language of the window's messages: en (default) or ko."),
                           QStringLiteral("en|ko"), QStringLiteral("en")});
    }

    QCommandLineParser& parser() { return parser_; }

    // Parses; a usage problem ends the process with exit code 2, --help with 0.
    void parse(const QStringList& arguments, Common& common, QTranslator& translator)
    {
        if (!parser_.parse(arguments)) {
            usageError(parser_.errorText());
        }
        if (parser_.isSet(QStringLiteral("help"))) {
            std::fputs(qUtf8Printable(helpText()), stdout);
            std::exit(ExitOk);
        }
        common.json = parser_.isSet(QStringLiteral("json"));
        common.command = command_;
        common.style = ConsoleProgress::styleForStandardError(parser_.isSet(QStringLiteral("quiet")));
        // Never destroyed: the standard streams flush through it at exit, after statics go.
        static auto* nothing = new NullBuffer;
        std::cout.rdbuf(parser_.isSet(QStringLiteral("verbose")) ? std::cerr.rdbuf() : nothing);
        const QString language = parser_.value(QStringLiteral("language"));
        if (language == QLatin1String("en")) {
            if (translator.load(QStringLiteral(":/lang_en.qm"))) {
                QCoreApplication::installTranslator(&translator);
            }
        } else if (language != QLatin1String("ko")) {
            usageError(QStringLiteral("--language must be en or ko"));
        }
    }

    [[noreturn]] void usageError(const QString& problem) const
    {
        std::fprintf(stderr, "orvo4_cli %s: %s\n\n%s", qUtf8Printable(command_), qUtf8Printable(problem),
                     qUtf8Printable(QStringLiteral("Usage: orvo4_cli %1 %2\nRun \"orvo4_cli %1 --help\" for more.\n")
                                        .arg(command_, synopsis_)));
        std::exit(ExitUsage);
    }

    QString helpText()
    {
        QString text = parser_.helpText();
        // Qt names the program and appends the positional arguments; the synopsis says
        // all of that, with the command after the program.
        text.replace(QRegularExpression(QStringLiteral("^Usage: [^\n]*")),
                     QStringLiteral("Usage: orvo4_cli %1 %2").arg(command_, synopsis_));
        return text + QLatin1Char('\n') + QLatin1String(exitCodeHelp());
    }

private:
    QString command_;
    QString synopsis_;
    QCommandLineParser parser_;
};

// How a run or one device ended, for scripts.
void insertResult(QJsonObject& report, const StepResult& result)
{
    report.insert(QStringLiteral("ok"), result.ok());
    report.insert(QStringLiteral("exitCode"), result.exitCode);
    if (!result.ok()) {
        report.insert(QStringLiteral("message"), result.message);
        if (!result.hint.isEmpty()) {
            report.insert(QStringLiteral("hint"), result.hint);
        }
    }
}

// Ends a command: the report as JSON, or the message and hint for people.
int finish(Common& common, const StepResult& result, const QString& successText = QString())
{
    common.report.insert(QStringLiteral("command"), common.command);
    insertResult(common.report, result);
    if (common.json) {
        const QByteArray text = QJsonDocument(common.report).toJson(QJsonDocument::Indented);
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

int integerOption(Runner& runner, const QString& name, int minimum)
{
    bool ok = false;
    const int value = runner.parser().value(name).toInt(&ok);
    if (!ok || value < minimum) {
        runner.usageError(QStringLiteral("--%1 needs a whole number of at least %2").arg(name).arg(minimum));
    }
    return value;
}

// The factory-reset question: exactly one answer, never a default.
bool fullResetOption(Runner& runner)
{
    const bool full = runner.parser().isSet(QStringLiteral("full-reset"));
    const bool keep = runner.parser().isSet(QStringLiteral("keep-data"));
    if (full == keep) {
        runner.usageError(QStringLiteral("add --full-reset (erases all data on the device) or --keep-data "
                                         "(keeps the user's data)"));
    }
    return full;
}

void addStoreOption(QCommandLineParser& parser)
{
    parser.addOption(
        {QStringLiteral("no-store"),
         QStringLiteral("Neither use nor fill the package store (where the window and this tool keep "
                        "the package between runs): download into the output or working folder.")});
}

// The package store's folder, or empty when --no-store bypasses it.
QString storeFolderOption(const QCommandLineParser& parser)
{
    return parser.isSet(QStringLiteral("no-store")) ? QString() : PackageStore::defaultFolder();
}

// A copy of the kept package where the person asked for it: a second name for the same
// bytes when the volume allows, else a copy. A file of that name is replaced, as a download
// into it would have replaced it.
StepResult placeStoredPackage(const QString& stored, const QString& target)
{
    if (QFileInfo(target).absoluteFilePath() == QFileInfo(stored).absoluteFilePath()) {
        return {};
    }
    QFile::remove(target);
#ifdef Q_OS_UNIX
    if (::link(QFile::encodeName(stored).constData(), QFile::encodeName(target).constData()) == 0) {
        return {};
    }
#endif
    if (!QFile::copy(stored, target)) {
        return {
            ExitDownload, QStringLiteral("cannot place the kept package %1 at %2").arg(stored, target), {}};
    }
    return {};
}

// How the package came, for the report.
QString packageSource(const CliSteps::Package& package)
{
    if (package.reused) {
        return QStringLiteral("store");
    }
    return package.continued ? QStringLiteral("continued") : QStringLiteral("downloaded");
}

void addSleepOption(QCommandLineParser& parser)
{
    parser.addOption({QStringLiteral("allow-sleep"),
                      QStringLiteral("Let the computer sleep while this runs (by default it is kept awake).")});
}

// Keeps the computer awake from here to the end of the command, unless --allow-sleep.
void keepAwake(const QCommandLineParser& parser, SleepInhibitor& inhibitor, const QString& reason)
{
    if (!parser.isSet(QStringLiteral("allow-sleep"))) {
        inhibitor.acquire(reason);
    }
}

void addModeOptions(QCommandLineParser& parser)
{
    parser.addOption({QStringLiteral("full-reset"),
                      QStringLiteral("Erase the whole device and write every partition (the window's format box "
                                     "checked).")});
    parser.addOption({QStringLiteral("keep-data"),
                      QStringLiteral("Keep the user's data: userdata is not written (format box unchecked).")});
}

QJsonArray partitionTable(const DownloadPartitionInfoList& partitions)
{
    QJsonArray table;
    for (const DownloadPartitionInfo& partition : partitions) {
        QJsonObject row;
        row.insert(QStringLiteral("name"), partition.partitionName);
        row.insert(QStringLiteral("download"), partition.enabled);
        row.insert(QStringLiteral("startAddress"), partition.startAddress);
        row.insert(QStringLiteral("image"), partition.imageFile);
        const QFileInfo image(partition.imageFile);
        row.insert(QStringLiteral("imageSize"), image.exists() ? image.size() : -1);
        table.append(row);
    }
    return table;
}

// Puts the user's package into the working folder without copying its bytes when it can.
StepResult placePackage(const QString& package, const QString& workingFolder)
{
    const QFileInfo info(package);
    if (!info.isFile()) {
        return {ExitPackage, QStringLiteral("no package file %1").arg(package), {}};
    }
    if (!info.fileName().startsWith(QLatin1String("KXT")) || !info.fileName().endsWith(QLatin1String(".zip"))) {
        return {ExitPackage, QStringLiteral("%1 is not a firmware package (KXT*.zip)").arg(package), {}};
    }
    const QString target = QDir(workingFolder).filePath(info.fileName());
    if (QFileInfo(target).absoluteFilePath() == info.absoluteFilePath()) {
        return {};
    }
    QFile::remove(target);
    if (!QFile::link(info.absoluteFilePath(), target) && !QFile::copy(info.absoluteFilePath(), target)) {
        return {ExitPackage, QStringLiteral("cannot place %1 in %2").arg(package, workingFolder), {}};
    }
    return {};
}

// A working folder: the one given, or a temporary one removed at the end unless kept.
struct WorkingFolderChoice
{
    QString path;
    std::unique_ptr<TemporaryWorkingFolder> temporary;
};

StepResult chooseWorkingFolder(const QString& given, bool keep, WorkingFolderChoice& choice)
{
    if (!given.isEmpty()) {
        if (!QDir().mkpath(given)) {
            return {ExitPackage, QStringLiteral("cannot create the working folder %1").arg(given), {}};
        }
        choice.path = QFileInfo(given).absoluteFilePath();
        return {};
    }
    // Named like the window's working folders, so the window's housekeeping knows them; its
    // lock keeps that housekeeping away while this run still works in it.
    choice.temporary = std::make_unique<TemporaryWorkingFolder>(
        QDir::temp().filePath(QStringLiteral(ORVO4_APP_NAME) + QStringLiteral("-cli-XXXXXX")));
    if (!choice.temporary->isValid()) {
        return {ExitPackage, QStringLiteral("cannot create a temporary working folder"), {}};
    }
    choice.temporary->setAutoRemove(!keep);
    choice.path = choice.temporary->path();
    return {};
}

// --- commands ------------------------------------------------------------

int catalogCommand(const QStringList& arguments, QTranslator& translator)
{
    Runner runner(QStringLiteral("catalog"), QStringLiteral("[options] [FILE|ADDRESS]"),
                  QStringLiteral("Checks a firmware catalog and shows what it offers. Without an argument: v1.json "
                                 "beside the program, else this build's catalog address."));
    runner.parser().addPositionalArgument(QStringLiteral("source"), QStringLiteral("Catalog file or http(s) address."),
                                          QStringLiteral("[FILE|ADDRESS]"));
    Common common;
    runner.parse(arguments, common, translator);
    const QStringList positional = runner.parser().positionalArguments();
    if (positional.size() > 1) {
        runner.usageError(QStringLiteral("one catalog at a time"));
    }
    const QString source = positional.isEmpty() ? CliSteps::defaultCatalogSource() : positional.first();
    common.report.insert(QStringLiteral("source"), source);
    QJsonObject root;
    const StepResult result = CliSteps::loadCatalog(source, stopRequested, root);
    if (!result.ok()) {
        return finish(common, result);
    }
    const JsonData catalog(root);
    const QJsonObject summary = CliSteps::describeCatalog(catalog);
    common.report.insert(QStringLiteral("catalog"), summary);
    QString text = QStringLiteral("catalog %1: valid\n").arg(source);
    for (auto it = summary.begin(); it != summary.end(); ++it) {
        const QJsonValue value = it.value();
        QString shown;
        if (value.isArray()) {
            for (const QJsonValue& item : value.toArray()) {
                shown += (shown.isEmpty() ? QString() : QStringLiteral(" ")) + item.toString();
            }
        } else {
            shown = value.toVariant().toString();
        }
        text += QStringLiteral("  %1: %2\n").arg(it.key(), -16).arg(shown);
    }
    const QJsonObject store = CliSteps::describeStore(catalog, PackageStore::defaultFolder());
    common.report.insert(QStringLiteral("store"), store);
    const QString state = store.value(QStringLiteral("state")).toString();
    QString stored;
    if (state == QLatin1String("stored")) {
        stored = QStringLiteral("stored, %1").arg(store.value(QStringLiteral("path")).toString());
    } else if (state == QLatin1String("partial")) {
        stored = QStringLiteral("partly downloaded, %1 of %2 bytes in %3")
                     .arg(store.value(QStringLiteral("bytes")).toVariant().toLongLong())
                     .arg(catalog.packageSize())
                     .arg(store.value(QStringLiteral("path")).toString());
    } else if (state == QLatin1String("absent")) {
        stored = QStringLiteral("not stored (%1)").arg(store.value(QStringLiteral("folder")).toString());
    } else {
        stored = QStringLiteral("the store cannot keep it");
    }
    text += QStringLiteral("  %1: %2").arg(QStringLiteral("packageStore"), -16).arg(stored);
    return finish(common, result, text);
}

int downloadCommand(const QStringList& arguments, QTranslator& translator)
{
    Runner runner(QStringLiteral("download"), QStringLiteral("[options]"),
                  QStringLiteral("Downloads the catalog's firmware package with the window's mirror and resume "
                                 "logic and checks its MD5."));
    runner.parser().addOption({QStringLiteral("catalog"), QStringLiteral("Catalog file or address (default: v1.json "
                                                                         "beside the program, else the build's)."),
                               QStringLiteral("SOURCE")});
    runner.parser().addOption({{QStringLiteral("o"), QStringLiteral("output")},
                               QStringLiteral("Folder for the package (default: the current folder)."),
                               QStringLiteral("FOLDER"), QStringLiteral(".")});
    addStoreOption(runner.parser());
    addSleepOption(runner.parser());
    Common common;
    runner.parse(arguments, common, translator);
    if (!runner.parser().positionalArguments().isEmpty()) {
        runner.usageError(QStringLiteral("unexpected argument %1").arg(runner.parser().positionalArguments().first()));
    }
    const QString source = runner.parser().isSet(QStringLiteral("catalog"))
                               ? runner.parser().value(QStringLiteral("catalog"))
                               : CliSteps::defaultCatalogSource();
    const QString folder = runner.parser().value(QStringLiteral("output"));
    if (!QDir().mkpath(folder)) {
        return finish(common, {ExitDownload, QStringLiteral("cannot create %1").arg(folder), {}});
    }
    QJsonObject root;
    StepResult result = CliSteps::loadCatalog(source, stopRequested, root);
    if (!result.ok()) {
        return finish(common, result);
    }
    const JsonData catalog(root);
    const QString storeFolder = storeFolderOption(runner.parser());
    if (!storeFolder.isEmpty() && Md5Digest::isMd5Text(catalog.packageMd5())) {
        CliSteps::cleanPackageStore(storeFolder, catalog.packageMd5());
    }
    result = CliSteps::checkDiskSpace(folder, catalog, storeFolder);
    if (!result.ok()) {
        return finish(common, result);
    }
    SleepInhibitor awake;
    keepAwake(runner.parser(), awake, QStringLiteral("Downloading the firmware package"));
    ConsoleProgress progress(common.style);
    CliSteps::Package package;
    result = CliSteps::downloadPackage(catalog, folder, storeFolder, stopRequested, progress, package);
    QString placed = package.path;
    if (result.ok() && package.inStore) {
        placed = QDir(folder).filePath(FileDownloader::safeFileName(QUrl(catalog.primaryUrl())));
        result = placeStoredPackage(package.path, placed);
    }
    if (result.ok()) {
        common.report.insert(QStringLiteral("package"), QFileInfo(placed).absoluteFilePath());
        common.report.insert(QStringLiteral("size"), QFileInfo(placed).size());
        common.report.insert(QStringLiteral("md5"), catalog.packageMd5());
        common.report.insert(QStringLiteral("source"), packageSource(package));
        if (package.inStore) {
            common.report.insert(QStringLiteral("stored"), QDir::toNativeSeparators(package.path));
        }
    }
    const QString how = package.reused      ? QStringLiteral("kept from an earlier download")
                        : package.continued ? QStringLiteral("download continued")
                                            : QStringLiteral("downloaded");
    return finish(common, result, QStringLiteral("%1 (MD5 %2, %3)").arg(placed, catalog.packageMd5(), how));
}

int prepareCommand(const QStringList& arguments, QTranslator& translator)
{
    Runner runner(QStringLiteral("prepare"), QStringLiteral("[options] PACKAGE --work FOLDER --full-reset|--keep-data"),
                  QStringLiteral("Unpacks a firmware package (KXT*.zip) and assembles its load in a working folder, "
                                 "as the window does before it connects."));
    runner.parser().addPositionalArgument(QStringLiteral("package"), QStringLiteral("The package, KXT*.zip."),
                                          QStringLiteral("PACKAGE"));
    runner.parser().addOption({QStringLiteral("work"), QStringLiteral("Working folder (created when missing)."),
                               QStringLiteral("FOLDER")});
    runner.parser().addOption({QStringLiteral("mid-sys"),
                               QStringLiteral("The catalog's mid_sys policy (for example UPDATE)."),
                               QStringLiteral("POLICY")});
    addModeOptions(runner.parser());
    addSleepOption(runner.parser());
    Common common;
    runner.parse(arguments, common, translator);
    const QStringList positional = runner.parser().positionalArguments();
    if (positional.size() != 1) {
        runner.usageError(QStringLiteral("name one package"));
    }
    if (!runner.parser().isSet(QStringLiteral("work"))) {
        runner.usageError(QStringLiteral("add --work FOLDER"));
    }
    const bool fullReset = fullResetOption(runner);
    WorkingFolderChoice work;
    StepResult result = chooseWorkingFolder(runner.parser().value(QStringLiteral("work")), true, work);
    if (result.ok()) {
        result = placePackage(positional.first(), work.path);
    }
    bool legacy = false;
    SleepInhibitor awake;
    if (result.ok()) {
        keepAwake(runner.parser(), awake, QStringLiteral("Preparing the firmware package"));
        ConsoleProgress progress(common.style);
        result = CliSteps::preparePackage(work.path, PackageExtractor::Archive(), true, fullReset,
                                          runner.parser().value(QStringLiteral("mid-sys")), stopRequested,
                                          progress, legacy);
    }
    common.report.insert(QStringLiteral("workingFolder"), work.path);
    common.report.insert(QStringLiteral("mode"), fullReset ? QStringLiteral("full-reset") : QStringLiteral("keep-data"));
    if (result.ok()) {
        common.report.insert(QStringLiteral("load"), LoadPaths::loadFolder(work.path));
        common.report.insert(QStringLiteral("flashXml"), LoadPaths::flashXml(work.path));
        common.report.insert(QStringLiteral("legacyPackage"), legacy);
    }
    return finish(common, result, QStringLiteral("load ready in %1").arg(LoadPaths::loadFolder(work.path)));
}

int partitionsCommand(const QStringList& arguments, QTranslator& translator)
{
    Runner runner(QStringLiteral("partitions"), QStringLiteral("[options] PATH"),
                  QStringLiteral("Shows the partition table of a load: a working folder, a load folder or its "
                                 "flash.xml."));
    runner.parser().addPositionalArgument(QStringLiteral("path"), QStringLiteral("Working folder, load folder or "
                                                                                 "flash.xml."),
                                          QStringLiteral("PATH"));
    Common common;
    runner.parse(arguments, common, translator);
    const QStringList positional = runner.parser().positionalArguments();
    if (positional.size() != 1) {
        runner.usageError(QStringLiteral("name one load"));
    }
    const QString flashXml = CliSteps::findFlashXml(positional.first());
    if (flashXml.isEmpty()) {
        return finish(common, {ExitPackage, QStringLiteral("no flash.xml in %1").arg(positional.first()), {}});
    }
    QString scatter;
    QString storage;
    DownloadPartitionInfoList partitions;
    const StepResult result = CliSteps::readLoad(flashXml, scatter, partitions, storage);
    QString text;
    if (result.ok()) {
        common.report.insert(QStringLiteral("flashXml"), flashXml);
        common.report.insert(QStringLiteral("scatter"), scatter);
        common.report.insert(QStringLiteral("storage"), storage);
        common.report.insert(QStringLiteral("partitions"), partitionTable(partitions));
        text = QStringLiteral("%1 (%2)\n%3  %4  %5  %6  %7\n")
                   .arg(flashXml, storage)
                   .arg(QStringLiteral("name"), -14)
                   .arg(QStringLiteral("write"), -5)
                   .arg(QStringLiteral("start address"), -18)
                   .arg(QStringLiteral("image size"), 12)
                   .arg(QStringLiteral("image"));
        for (const QJsonValue& value : partitionTable(partitions)) {
            const QJsonObject row = value.toObject();
            const qint64 size = row.value(QStringLiteral("imageSize")).toVariant().toLongLong();
            text += QStringLiteral("%1  %2  %3  %4  %5\n")
                        .arg(row.value(QStringLiteral("name")).toString(), -14)
                        .arg(row.value(QStringLiteral("download")).toBool() ? QStringLiteral("yes")
                                                                            : QStringLiteral("no"),
                             -5)
                        .arg(row.value(QStringLiteral("startAddress")).toString(), -18)
                        .arg(size < 0 ? QStringLiteral("-") : QString::number(size), 12)
                        .arg(QFileInfo(row.value(QStringLiteral("image")).toString()).fileName());
        }
        text.chop(1);
    }
    return finish(common, result, text);
}

// The options of update and bench but --wait, which means something else for each.
void addUpdateOptions(QCommandLineParser& parser)
{
    parser.addOption({QStringLiteral("catalog"), QStringLiteral("Catalog file or address (default: v1.json beside "
                                                                "the program, else the build's)."),
                      QStringLiteral("SOURCE")});
    parser.addOption({QStringLiteral("package"), QStringLiteral("Use this package (KXT*.zip) instead of downloading."),
                      QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("work"), QStringLiteral("Working folder; a load prepared there earlier is used "
                                                             "as it is. Default: a temporary folder."),
                      QStringLiteral("FOLDER")});
    parser.addOption({QStringLiteral("keep-work"), QStringLiteral("Keep the temporary working folder.")});
    addStoreOption(parser);
    addModeOptions(parser);
    parser.addOption({QStringLiteral("accept-storage-warning"),
                      QStringLiteral("Continue when the device reports that 90% of its storage's life has passed "
                                     "(the window asks).")});
    parser.addOption({QStringLiteral("reset-on-layout-change"),
                      QStringLiteral("With --keep-data: when the firmware changes the partition layout, erase the "
                                     "device and write everything (the window asks).")});
    parser.addOption({QStringLiteral("stall-timeout"),
                      QStringLiteral("Seconds without write progress before the device counts as lost (default 10)."),
                      QStringLiteral("SECONDS"), QStringLiteral("10")});
    addSleepOption(parser);
}

// Ends a command that drove devices: the report first, then a deadline for the
// teardown that follows (attempts ending, sessions going, the engine's clean-up),
// which an engine call that never returns could otherwise hold up for ever.
int finishDeviceWork(Common& common, const StepResult& result, const QString& successText = QString())
{
    const int exitCode = finish(common, result, successText);
    std::fflush(nullptr);
    ShutdownDeadline::arm(kTeardownLimitMs, exitCode);
    return exitCode;
}

// What the device part of an update did, for update's report and each row of bench's.
void insertOutcome(QJsonObject& report, const DeviceUpdate::Outcome& outcome)
{
    report.insert(QStringLiteral("writtenMode"),
                  outcome.fullReset ? QStringLiteral("full-reset") : QStringLiteral("keep-data"));
    report.insert(QStringLiteral("resetAfterLayoutChange"), outcome.resetAfterLayoutChange);
    report.insert(QStringLiteral("lifeCycle"), outcome.lifeCycle);
    report.insert(QStringLiteral("bytesWritten"), outcome.bytesWritten);
    report.insert(QStringLiteral("errorCode"), outcome.errorCode);
}

// The answers and limits of update and bench, read once for every device.
DeviceUpdate::Settings updateSettings(Runner& runner, Common& common)
{
    QCommandLineParser& parser = runner.parser();
    if (!parser.positionalArguments().isEmpty()) {
        runner.usageError(QStringLiteral("unexpected argument %1").arg(parser.positionalArguments().first()));
    }
    if (parser.isSet(QStringLiteral("package")) && parser.isSet(QStringLiteral("catalog"))) {
        runner.usageError(QStringLiteral("--package and --catalog exclude each other"));
    }
    DeviceUpdate::Settings settings;
    settings.fullReset = fullResetOption(runner);
    settings.acceptStorageWarning = parser.isSet(QStringLiteral("accept-storage-warning"));
    settings.resetOnLayoutChange = parser.isSet(QStringLiteral("reset-on-layout-change"));
    settings.connectTimeoutMs = integerOption(runner, QStringLiteral("wait"), 1) * 1000;
    settings.stallTimeoutMs = integerOption(runner, QStringLiteral("stall-timeout"), 1) * 1000;
    common.report.insert(QStringLiteral("mode"),
                         settings.fullReset ? QStringLiteral("full-reset") : QStringLiteral("keep-data"));
    return settings;
}

// The load to write: the one prepared earlier in the working folder, or one made
// now from --package or from the catalog's package, downloaded.
struct LoadSource
{
    bool usePrepared = false;
    QString deviceName = QStringLiteral("Orvo4");
    // The package came through the store; after a successful update it goes when the
    // catalog says big files do not stay.
    QString storeFolder;
    bool removeStoredAfterSuccess = true;
};

// A successful update: the kept package's job is done.
void releaseStoredPackage(const LoadSource& source)
{
    if (!source.storeFolder.isEmpty() && source.removeStoredAfterSuccess) {
        CliSteps::cleanPackageStore(source.storeFolder, QString());
    }
}

StepResult obtainLoad(const QCommandLineParser& parser, Common& common, const QString& workPath,
                      ConsoleProgress& progress, DeviceUpdate::Settings& settings, LoadSource& source)
{
    const bool fullReset = settings.fullReset;
    StepResult result;
    source.usePrepared = !parser.isSet(QStringLiteral("package")) && !parser.isSet(QStringLiteral("catalog")) &&
                         QFileInfo(LoadPaths::flashXml(workPath)).isFile();
    if (source.usePrepared) {
        // The window's resume: the prepared load gets the chosen mode's scatter.
        common.report.insert(QStringLiteral("source"), QStringLiteral("prepared load"));
        if (!ScatterPolicy::prepareScatter(workPath, fullReset, false, QString())) {
            return {ExitPackage, QStringLiteral("the prepared load's scatter cannot be adapted"), {}};
        }
    } else {
        const QString package = parser.value(QStringLiteral("package"));
        if (package.isEmpty()) {
            const QString catalogSource = parser.isSet(QStringLiteral("catalog"))
                                              ? parser.value(QStringLiteral("catalog"))
                                              : CliSteps::defaultCatalogSource();
            common.report.insert(QStringLiteral("source"), catalogSource);
            progress.note(QStringLiteral("catalog %1").arg(catalogSource));
            QJsonObject root;
            result = CliSteps::loadCatalog(catalogSource, stopRequested, root);
            if (!result.ok()) {
                return result;
            }
            const JsonData catalog(root);
            common.report.insert(QStringLiteral("catalog"), CliSteps::describeCatalog(catalog));
            if (catalog.newerProgramAnnounced()) {
                return {ExitCatalog,
                        CliSteps::windowText("업데이트 알림") + QStringLiteral(": ") +
                            CliSteps::windowText("최신 버전이 있습니다.\n홈페이지에서 최신 버전을 다운받으세요."),
                        catalog.programDownloadUrl(1)};
            }
            source.deviceName = catalog.deviceName();
            settings.midSysPolicy = catalog.midSysOperation();
            const QString storeFolder = storeFolderOption(parser);
            const QString md5 = catalog.packageMd5();
            if (!storeFolder.isEmpty() && Md5Digest::isMd5Text(md5)) {
                CliSteps::cleanPackageStore(storeFolder, md5);
            }
            result = CliSteps::checkDiskSpace(workPath, catalog, storeFolder);
            if (!result.ok()) {
                return result;
            }
            // A kept package that does not read back intact goes, and the package is
            // downloaded once more.
            for (int round = 0; round < 2; ++round) {
                CliSteps::Package fetched;
                result = CliSteps::downloadPackage(catalog, workPath, storeFolder, stopRequested, progress,
                                                   fetched);
                if (!result.ok()) {
                    return result;
                }
                if (fetched.inStore) {
                    source.storeFolder = storeFolder;
                    source.removeStoredAfterSuccess = catalog.deleteWorkingFiles().value_or(true);
                }
                common.report.insert(QStringLiteral("packageSource"), packageSource(fetched));
                PackageExtractor::Archive archive;
                archive.path = fetched.path;
                archive.name = FileDownloader::safeFileName(QUrl(catalog.primaryUrl()));
                if (fetched.reused) {
                    archive.expectedMd5 = md5;
                }
                bool rejected = false;
                // A downloaded archive goes once unpacked; a kept one stays for the store.
                result = CliSteps::preparePackage(workPath, archive, fetched.inStore, fullReset,
                                                  settings.midSysPolicy, stopRequested, progress,
                                                  settings.legacyPackage, &rejected);
                if (!rejected) {
                    return result;
                }
                progress.note(
                    QStringLiteral("the kept package did not read back intact: downloading it again"));
                PackageStore(storeFolder).removeEntryIfFree(md5);
                WorkingFolder::removeContainersAndLoad(workPath);
            }
            return result;
        }
        common.report.insert(QStringLiteral("source"), QFileInfo(package).absoluteFilePath());
        result = placePackage(package, workPath);
        if (!result.ok()) {
            return result;
        }
        // The person's package stays.
        result =
            CliSteps::preparePackage(workPath, PackageExtractor::Archive(), true, fullReset,
                                     settings.midSysPolicy, stopRequested, progress, settings.legacyPackage);
    }
    return result;
}

int updateCommand(const QStringList& arguments, QTranslator& translator)
{
    Runner runner(
        QStringLiteral("update"), QStringLiteral("[options] --full-reset|--keep-data"),
        QStringLiteral("The whole update as the window runs it: the catalog's package is downloaded (or --package "
                       "is used, or the load already prepared in --work), prepared, and written to the device after "
                       "the storage life-cycle check; then the device reboots. The computer is kept awake until the "
                       "update ends (--allow-sleep lets it sleep). Ctrl-C stops cleanly."));
    QCommandLineParser& parser = runner.parser();
    addUpdateOptions(parser);
    parser.addOption({QStringLiteral("wait"), QStringLiteral("Seconds to wait for the device (default 120)."),
                      QStringLiteral("SECONDS"), QStringLiteral("120")});
    Common common;
    runner.parse(arguments, common, translator);
    DeviceUpdate::Settings settings = updateSettings(runner, common);

    WorkingFolderChoice work;
    StepResult result =
        chooseWorkingFolder(parser.value(QStringLiteral("work")), parser.isSet(QStringLiteral("keep-work")), work);
    if (!result.ok()) {
        return finish(common, result);
    }
    settings.workingFolder = work.path;
    common.report.insert(QStringLiteral("workingFolder"), work.path);
    // From the download through the write and the reboot: every return below ends it.
    SleepInhibitor awake;
    keepAwake(parser, awake, QStringLiteral("Updating the device firmware"));
    ConsoleProgress progress(common.style);
    LoadSource source;
    result = obtainLoad(parser, common, work.path, progress, settings, source);
    if (!result.ok()) {
        return finish(common, result);
    }

    DeviceUpdate device(settings, stopRequested, progress);
    const DeviceUpdate::Outcome outcome = device.run();
    insertOutcome(common.report, outcome);
    common.report.insert(QStringLiteral("hardwareInfo"), outcome.hardwareInfo);
    if (outcome.result.ok() && !source.usePrepared) {
        WorkingFolder::removeContainersAndLoad(work.path);
        releaseStoredPackage(source);
    }
    return finishDeviceWork(common, outcome.result,
                            CliSteps::windowText("%1의 펌웨어 업데이트가 완료되었습니다.").arg(source.deviceName));
}


// The bench's ports: comma-separated or the option repeated; each named once.
QStringList benchPorts(Runner& runner)
{
    QStringList ports;
    for (const QString& value : runner.parser().values(QStringLiteral("devices"))) {
        for (const QString& part : value.split(QLatin1Char(','))) {
            const QString port = part.trimmed();
            if (port.isEmpty()) {
                runner.usageError(QStringLiteral("--devices names an empty port"));
            }
            if (ports.contains(port)) {
                runner.usageError(QStringLiteral("--devices names port %1 twice").arg(port));
            }
            ports.append(port);
        }
    }
    return ports;
}

int benchCommand(const QStringList& arguments, QTranslator& translator)
{
    Runner runner(
        QStringLiteral("bench"), QStringLiteral("[options] --full-reset|--keep-data [--devices PORT,PORT...]"),
        QStringLiteral("Updates several devices at once from one load, for a service bench: the load is prepared "
                       "once (as by update, or taken from --work), then every listed device, or every device that "
                       "appears within --wait, is updated on its own session, pinned to its port. A device that "
                       "fails fails alone. The answers apply to every device. Ctrl-C stops every device cleanly."));
    QCommandLineParser& parser = runner.parser();
    addUpdateOptions(parser);
    parser.addOption({QStringLiteral("devices"),
                      QStringLiteral("The devices' ports, comma-separated (default: every device that appears)."),
                      QStringLiteral("PORTS")});
    parser.addOption({QStringLiteral("count"),
                      QStringLiteral("Without --devices: stop looking once this many devices were found."),
                      QStringLiteral("N"), QStringLiteral("0")});
    parser.addOption({QStringLiteral("wait"),
                      QStringLiteral("Seconds to wait for each listed device, or without --devices, to look for "
                                     "devices (default 120)."),
                      QStringLiteral("SECONDS"), QStringLiteral("120")});
    Common common;
    runner.parse(arguments, common, translator);
    BenchRun::Settings bench;
    bench.device = updateSettings(runner, common);
    bench.ports = benchPorts(runner);
    bench.count = integerOption(runner, QStringLiteral("count"), 0);
    if (bench.count > 0 && !bench.ports.isEmpty()) {
        runner.usageError(QStringLiteral("--count is for finding devices; with --devices every listed one is updated"));
    }
    bench.waitMs = bench.device.connectTimeoutMs;
    bench.style = common.style;

    WorkingFolderChoice work;
    StepResult result =
        chooseWorkingFolder(parser.value(QStringLiteral("work")), parser.isSet(QStringLiteral("keep-work")), work);
    if (!result.ok()) {
        return finish(common, result);
    }
    bench.device.workingFolder = work.path;
    common.report.insert(QStringLiteral("workingFolder"), work.path);
    SleepInhibitor awake;
    keepAwake(parser, awake, QStringLiteral("Updating the firmware of a bench of devices"));
    LoadSource source;
    {
        ConsoleProgress progress(common.style);
        result = obtainLoad(parser, common, work.path, progress, bench.device, source);
    }
    if (!result.ok()) {
        return finish(common, result);
    }
    // A device whose layout changed gets the load as a full reset for itself alone.
    const DeviceUpdate::Settings& shared = bench.device;
    LoadGate gate([folder = shared.workingFolder, legacy = shared.legacyPackage,
                   midSys = shared.midSysPolicy](bool fullReset) {
        return ScatterPolicy::prepareScatter(folder, fullReset, legacy, midSys);
    });
    bench.device.loadGate = &gate;
    if (common.style != ConsoleProgress::Style::Silent) {
        std::fprintf(stderr, "%s\n",
                     qUtf8Printable(bench.ports.isEmpty()
                                        ? QStringLiteral("looking for devices for %1 s%2")
                                              .arg(bench.waitMs / 1000)
                                              .arg(bench.count > 0 ? QStringLiteral(" (up to %1)").arg(bench.count)
                                                                   : QString())
                                        : QStringLiteral("updating %1").arg(bench.ports.join(QStringLiteral(", ")))));
    }

    // The devices' attempts end when the run goes, after the report.
    BenchRun run(bench, stopRequested);
    const QList<BenchRun::DeviceResult> results = run.run();

    QJsonArray devices;
    QStringList failures;
    int failedCode = 0;
    QString summary;
    for (const BenchRun::DeviceResult& device : results) {
        const StepResult& outcome = device.outcome.result;
        QJsonObject row;
        row.insert(QStringLiteral("port"), device.port);
        insertResult(row, outcome);
        insertOutcome(row, device.outcome);
        row.insert(QStringLiteral("seconds"), device.elapsedMs / 1000.0);
        devices.append(row);
        if (outcome.ok()) {
            summary += QStringLiteral("%1  ok      %2 bytes in %3\n")
                           .arg(device.port, -14)
                           .arg(device.outcome.bytesWritten)
                           .arg(ConsoleProgress::durationText(device.elapsedMs / 1000.0));
        } else {
            failures.append(device.port);
            if (failedCode == 0) {
                failedCode = outcome.exitCode;
            }
            summary += QStringLiteral("%1  FAILED  %2%3\n")
                           .arg(device.port, -14)
                           .arg(outcome.message.simplified())
                           .arg(outcome.hint.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(outcome.hint));
        }
    }
    common.report.insert(QStringLiteral("devices"), devices);

    StepResult overall;
    if (stopRequested) {
        overall = {ExitStopped, QStringLiteral("stopped"), {}};
    } else if (results.isEmpty()) {
        overall = {ExitNoDevice, QStringLiteral("no device appeared within %1 s").arg(bench.waitMs / 1000),
                   QStringLiteral("connect the devices, or look longer with --wait SECONDS")};
    } else if (!failures.isEmpty()) {
        overall = {failedCode,
                   QStringLiteral("%1 of %2 devices failed: %3")
                       .arg(failures.size())
                       .arg(results.size())
                       .arg(failures.join(QStringLiteral(", "))),
                   {}};
    }
    if (overall.ok() && !source.usePrepared) {
        WorkingFolder::removeContainersAndLoad(work.path);
        releaseStoredPackage(source);
    }
    if (!common.json && !results.isEmpty()) {
        // Every device's ending, the failures with their text, before the verdict.
        std::fputs(qUtf8Printable(summary), overall.ok() ? stdout : stderr);
    }
    return finishDeviceWork(common, overall, QStringLiteral("%1 of %1 devices updated").arg(results.size()));
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvo4_cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVO4_APP_VERSION));
    installInterruptHandler();

    const QStringList all = QCoreApplication::arguments();
    const QString command = all.value(1);
    // The command's own parser sees the program name and what follows the command.
    const QStringList rest = QStringList{all.value(0)} + all.mid(2);
    QTranslator translator;
    using Command = int (*)(const QStringList&, QTranslator&);
    const QHash<QString, Command> commands{{QStringLiteral("catalog"), catalogCommand},
                                           {QStringLiteral("download"), downloadCommand},
                                           {QStringLiteral("prepare"), prepareCommand},
                                           {QStringLiteral("partitions"), partitionsCommand},
                                           {QStringLiteral("update"), updateCommand},
                                           {QStringLiteral("bench"), benchCommand}};
    if (const Command run = commands.value(command)) {
        // The engine's life as in the window: started before any work, cleaned up
        // once the command's workers and sessions are gone.
        flashtool_startup(nullptr);
        const int exitCode = run(rest, translator);
        flashtool_cleanup();
        return exitCode;
    }
    if (command == QLatin1String("--version")) {
        std::printf("orvo4_cli %s\n", ORVO4_APP_VERSION);
        return ExitOk;
    }
    const QString usage = QStringLiteral("Usage: orvo4_cli COMMAND [options]\n\n"
                                         "Updates the Orvo4 without a window, for service benches and scripts.\n\n") +
                          QLatin1String(kCommands) + QLatin1String(exitCodeHelp());
    if (command == QLatin1String("--help") || command == QLatin1String("-h") || command == QLatin1String("help")) {
        std::fputs(qUtf8Printable(usage), stdout);
        return ExitOk;
    }
    std::fprintf(stderr, "%s%s", command.isEmpty() ? "" : qUtf8Printable(QStringLiteral("unknown command %1\n\n")
                                                                              .arg(command)),
                 qUtf8Printable(usage));
    return ExitUsage;
}
