// The command-line tool as a service bench runs it: orvo4_cli started as a
// process against a virtual device, a sample package and a loopback nginx.
// Each row checks the exit code, the message, and what reached the device;
// every command's --json output must parse. A failure is told in the failure
// catalogue's words, taken here from the catalogue itself, never re-typed.
#include "CatalogWriter.h"
#include "ConsoleInterrupt.h"
#include "ContainerWriter.h"
#include "DeviceControl.h"
#ifndef Q_OS_WIN
#include "FakeLogind.h"
#endif
#include "Fixtures.h"
#include "GoldenDocuments.h"
#include "NginxServer.h"
#include "SampleLoad.h"

#include "Cmd/FailureCatalogue.h"
#include "Package/LoadPaths.h"
#include "Package/PackageStore.h"
#include "Package/WorkingFolder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

using Code = FailureCatalogue::Code;

// Bounds for waits; a passing run never comes near them.
constexpr int kWaitMs = 60000;
// Shared by the served file, the catalog's address, the failing paths below and the access-log
// count in packageStoreAcrossRuns, which recognises a package request by this name alone. A second
// name in any of these places would make the counts or the paths disagree.
const char* const kPackageName = "KXT07_v1.0.3_full.zip";

// The program's English translation, loaded once; null when it cannot be.
QTranslator* englishTranslator()
{
    static QTranslator english;
    // Both statics are set on the first call, so a load that fails once is not tried again and
    // each later call gives null. inLanguage() then makes its words untranslated, and the English
    // rows fail on a comparison instead of on a null pointer.
    static const bool loaded = english.load(QStringLiteral(":/lang_en.qm"));
    return loaded ? &english : nullptr;
}

// What make() gives with the catalogue's words in a run's --language: "en" (the program's
// translation) or "ko" (the sources).
template <typename Make> auto inLanguage(const QString& language, Make make)
{
    // Null for "ko" as well as for a translation that did not load: the source texts are Korean,
    // so nothing needs installing for them. Installing needs the application object, which the
    // main macro at the end of the file creates before the tests run.
    QTranslator* const english = language == QLatin1String("en") ? englishTranslator() : nullptr;
    const bool installed = english && QCoreApplication::installTranslator(english);
    // Taken by value while the translator is still installed: words are translated when they are
    // made, not when they are compared, so making them after the removal below would give the
    // source language.
    const auto words = make();
    if (installed) {
        // The translator is taken out again so that the next call starts from the Korean sources.
        // Left installed, it would turn the expected words of a following "ko" row into English
        // ones. It is removed only when it was really installed.
        QCoreApplication::removeTranslator(english);
    }
    return words;
}

// For failures that carry more than their code, such as the volume the README test fills in. The
// words are made inside inLanguage(), so a caller may mix languages freely from one call to the
// next.
FailureWords catalogueWords(const RunFailure& failure, const QString& language = QStringLiteral("en"))
{
    return inLanguage(language, [&] { return failureWords(failure); });
}

// For failures told by their code alone: the other fields of RunFailure keep their defaults. Where
// the catalogue puts a run's own values into the cause, as with NoRoom, the result is no match for
// a real run's cause, and failureReports() compares only the title there.
FailureWords catalogueWords(Code code, const QString& language = QStringLiteral("en"))
{
    RunFailure failure;
    failure.code = code;
    return catalogueWords(failure, language);
}

// The catalogue's words of a sighting in a run's --language.
SightingWords catalogueSightingWords(const DeviceSighting& sighting,
                                     const QString& language = QStringLiteral("en"))
{
    return inLanguage(language, [&] { return sightingWords(sighting); });
}

// A cell of a README table: one line, its bars escaped.
QString readmeCell(const QString& text)
{
    // simplified() turns line breaks and runs of blanks into one space, because a line break would
    // end the table row; an unescaped bar would open another cell. So "a", a line break and "b |
    // c" become "a b \| c".
    return text.simplified().replace(QLatin1Char('|'), QStringLiteral("\\|"));
}

// Whether the README holds table between its markers "<!-- NAME: begin -->" and
// "<!-- NAME: end -->". When it does not, the README as it must read goes into the
// temporary folder, to copy over the checked-in one, and the failure says so.
bool readmeHas(const QString& name, const QString& table)
{
    QFile readme(QStringLiteral(ORVO4_README));
    if (!readme.open(QIODevice::ReadOnly)) {
        qWarning("cannot read %s", qPrintable(readme.fileName()));
        return false;
    }
    const QString text = QString::fromUtf8(readme.readAll());
    // The begin marker includes its line end, so the text between the markers starts with the
    // table's header row. The README is read without text mode, so it has to be stored with plain
    // "\n" line ends for the marker and the table to match.
    const QString begin = QStringLiteral("<!-- %1: begin -->\n").arg(name);
    const QString end = QStringLiteral("<!-- %1: end -->").arg(name);
    const int from = text.indexOf(begin);
    const int to = text.indexOf(end);
    // Covers a missing marker and a pair in the wrong order. With no begin marker from is -1; with
    // no end marker to is -1, which is never greater than a from of 0 or more.
    if (from < 0 || to <= from) {
        qWarning("the README does not mark its %s table", qPrintable(name));
        return false;
    }
    // An exact comparison, blanks and final line end included: the callers build each table with
    // "\n" after its last row, so the end marker has to stand at the start of the next line.
    if (text.mid(from + begin.size(), to - from - begin.size()) == table) {
        return true;
    }
    const QString expected = QDir::temp().filePath(QStringLiteral("README.md"));
    // Keeps all text up to and including the begin marker and all from the end marker on, and puts
    // the program's table between them, so copying the file over the checked-in one changes
    // nothing but this table.
    Fixtures::writeFile(expected, (text.left(from + begin.size()) + table + text.mid(to)).toUtf8());
    qWarning("the README's %s table is not the program's: %s has it as it must read", qPrintable(name),
             qPrintable(expected));
    return false;
}

// The report's "message" of a failure: its title, with the dialog's code line where it
// has one, and its cause.
QString reportMessage(Code code, const QString& language = QStringLiteral("en"))
{
    const FailureWords words = catalogueWords(code, language);
    // The code line is left out when it is empty or only repeats the cause. With title T, code
    // line B and cause C the message is "T (B): C"; with B equal to C it is "T: C". Both texts go
    // in through one arg() call, so a "%2" inside the title would stay as it is.
    const QString title = words.blue.isEmpty() || words.blue == words.cause
                              ? words.title
                              : QStringLiteral("%1 (%2)").arg(words.title, words.blue);
    return title + QStringLiteral(": ") + words.cause;
}

// The console's lines of a failure.
QString errorLine(Code code, const QString& language = QStringLiteral("en"))
{
    // The console prints a failure on one line, so line breaks in the words are folded into blanks
    // here. The JSON report keeps the words as they are, which is why the JSON rows compare with
    // reportMessage() directly.
    return QStringLiteral("error: ") + reportMessage(code, language).simplified();
}

QString nextLine(Code code, const QString& language = QStringLiteral("en"))
{
    // The same folding as in errorLine(): the rows look for this text as one whole line of
    // standard error, so a next step of several lines must become one first.
    return QStringLiteral("next: ") + catalogueWords(code, language).nextStep.simplified();
}

// What await() learns about one run of the tool. The -1 of a run that crashed, hung or never
// started equals none of the exit codes the rows expect, so such a run cannot pass for an expected
// failure.
struct Run
{
    // -1 unless the run exited on its own.
    int exitCode = -1;
    // Both streams hold "\n" line ends whatever the platform, and only what was still unread when
    // await() collected them: a test that polls standard error beforehand keeps that part itself.
    QString out;
    QString err;
    // How it ended, so that a rare failure names itself: "exited with 7",
    // "crashed (signal 6)" or "killed at the time-out of 60 s".
    QString ending;
    // Counted from the clock the caller started just before the process, so it includes the
    // start-up. It is only printed by describe(), and no row sets a limit on it.
    qint64 elapsedMs = 0;
};

// A virtual device in its own folder, driven through the control command.
class Device
{
public:
    QString folder() const { return dir_.path(); }
    int control(const QStringList& args, QString* output = nullptr) const
    {
        // The folder is the link between the two sides: the control command works on it here, and
        // environmentFor() names the same folder to the tool. The rows take a return value of 0 as
        // success.
        return DeviceControl::runIn(folder(), args, output);
    }
    // "CMD:NAME" of every command the device received, oldest first.
    QStringList commands() const
    {
        QString log;
        control({QStringLiteral("log")}, &log);
        QStringList result;
        // Reads the log of the unnamed device. A bench's bays have logs of their own, which the
        // bench tests fetch with --name. The blank before "command" keeps the pattern from
        // matching inside a longer word.
        const QRegularExpression command(QStringLiteral(" command (CMD:\\S+)"));
        for (const QString& line : log.split(QLatin1Char('\n'))) {
            const QRegularExpressionMatch match = command.match(line);
            if (match.hasMatch()) {
                result << match.captured(1);
            }
        }
        return result;
    }
    // Partitions written, in order.
    QStringList writes() const
    {
        QString log;
        control({QStringLiteral("log")}, &log);
        QStringList result;
        // The blanks on both sides make the partition name a whole word: from a line holding "
        // write userdata " the capture is "userdata". Lines without a write are skipped, so a
        // device that was never written gives an empty list.
        const QRegularExpression write(QStringLiteral(" write (\\S+) "));
        for (const QString& line : log.split(QLatin1Char('\n'))) {
            const QRegularExpressionMatch match = write.match(line);
            if (match.hasMatch()) {
                result << match.captured(1);
            }
        }
        return result;
    }

private:
    // Removed together with the Device, so each test and each data row starts with a fresh one.
    // Declare a Device before the QProcess that uses it: locals are destroyed in reverse order,
    // and QProcess ends its program on destruction, before the folder goes.
    QTemporaryDir dir_;
};

QProcessEnvironment environmentFor(const Device& device)
{
    // Starts from the test's own environment, not an empty one, because the tool has to use the
    // same temporary location as the test: workingFolderInUseSurvivesTheCleanUp() looks there for
    // the folder the tool makes.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ORVO4_VIRTUAL_DEVICE"), device.folder());
    return environment;
}

// The tool's output as text with "\n" line ends: a Windows console program ends
// its text lines with "\r\n", and the rows compare lines.
QString consoleText(const QByteArray& bytes)
{
    return QString::fromUtf8(bytes).replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

// Waits for a started run of the tool and says how it ended.
Run await(QProcess& process, const QElapsedTimer& started)
{
    Run run;
    // The process must still be starting or running when await() is called. For one that has
    // already ended, Qt's waitForStarted() gives false, and the run would be told as one that did
    // not start, with the exit code left at -1.
    if (!process.waitForStarted(kWaitMs)) {
        run.ending = QStringLiteral("did not start (%1)").arg(process.errorString());
    } else if (!process.waitForFinished(kWaitMs)) {
        process.kill();
        // kill() only asks for the end, so the process is waited for once more; the output read
        // below then holds all it wrote. The reported bound is 60000 / 1000 = 60 seconds.
        process.waitForFinished(kWaitMs);
        run.ending = QStringLiteral("killed at the time-out of %1 s").arg(kWaitMs / 1000);
    } else if (process.exitStatus() == QProcess::CrashExit) {
        run.ending = QStringLiteral("crashed (signal %1)").arg(process.exitCode());
    } else {
        run.exitCode = process.exitCode();
        run.ending = QStringLiteral("exited with %1").arg(run.exitCode);
    }
    run.elapsedMs = started.elapsed();
    run.out = consoleText(process.readAllStandardOutput());
    // Reading drains the process's buffer, so text that a caller has already taken while polling
    // is not here again. portTriesStartOverOnceTheDeviceAnswered() therefore puts its own part
    // back in front.
    run.err = consoleText(process.readAllStandardError());
    return run;
}

Run runCli(const QStringList& args, const Device& device)
{
    QProcess process;
    process.setProcessEnvironment(environmentFor(device));
    QElapsedTimer clock;
    clock.start();
    process.start(QStringLiteral(ORVO4_CLI), args);
    return await(process, clock);
}

QString describe(const Run& run)
{
    // Both outputs go in with a single arg() call on purpose. In a chain of calls, a "%4" that
    // happens to stand in the tool's standard output would be taken for the place of standard
    // error and replaced.
    return QStringLiteral("%1 after %2 s\nstdout:\n%3\nstderr:\n%4")
        .arg(run.ending)
        .arg(run.elapsedMs / 1000.0)
        .arg(run.out, run.err);
}

} // namespace

// The tests share one sample load, its package, one catalog and one nginx, all built in
// initTestCase(), which Qt Test runs before the first data function; the data functions rely on
// that for the port and the paths. Devices are not shared. The package store is, so a test that
// depends on its contents either clears it first or passes --no-store.
class CliTest : public QObject
{
    Q_OBJECT

private:
    // The root of the files the tests make for themselves, apart from the devices' folders.
    // Declared before the server, so it is also destroyed after it.
    QTemporaryDir dir_;
    // The unpacked load the package is made from. It is the reference for the device's "verify"
    // command, the layout given to devices that must already match, and the input of the
    // "partitions" command, so no test may change it.
    QString load_;
    QString package_;
    // A file with the same bytes as the served v1.json, so that a row can choose between reading
    // the catalog from disk and asking the server for it.
    QString catalogFile_;
    std::unique_ptr<NginxServer> nginx_;

    QString path(const QString& name) const { return QDir(dir_.path()).filePath(name); }

    // The test's catalog with one change, as a file of its own.
    QString catalogVariant(const QString& name,
                           const std::function<void(QJsonObject& root, QJsonObject& recovery)>& change)
    {
        QFile file(catalogFile_);
        if (!file.open(QIODevice::ReadOnly)) {
            return QString();
        }
        QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
        // Each toObject() gives a copy, not a view into root. The levels are therefore taken out
        // from the outside in, changed, and put back from the inside out; leaving out one insert
        // below would lose the change.
        QJsonObject device = root.value(QStringLiteral("device")).toObject();
        QJsonObject model = device.value(QStringLiteral("kx-t07")).toObject();
        QJsonObject firmware = model.value(QStringLiteral("firmware")).toObject();
        QJsonObject recovery = firmware.value(QStringLiteral("recovery")).toObject();
        // change() may alter root and recovery, but not the "device" branch through root: the
        // device object copied out above is put back over it afterwards. The "app" version that
        // failureReports_data() sets is outside that branch and stays.
        change(root, recovery);
        firmware.insert(QStringLiteral("recovery"), recovery);
        model.insert(QStringLiteral("firmware"), firmware);
        device.insert(QStringLiteral("kx-t07"), model);
        root.insert(QStringLiteral("device"), device);
        const QString variant = path(name);
        // An empty string stands for a catalog that could not be read or written. The caller
        // passes it on as the --catalog value, so the row then fails with a different failure code
        // than the one it expects.
        return Fixtures::writeFile(variant, QJsonDocument(root).toJson()) ? variant : QString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        load_ = path(QStringLiteral("load"));
        SampleLoad::Options options;
        // The same 7 is given to GoldenDocuments::samplePartitions() in updateEndings(); change
        // both together, or the expected documents describe another load. The images are small, 64
        // * 1024 = 65536, to keep the many whole updates short.
        options.partitions = 7;
        options.imageSize = 64 * 1024;
        QString error;
        QVERIFY2(SampleLoad::generate(load_, options, error), qPrintable(error));
        QVERIFY(QDir().mkpath(path(QStringLiteral("www"))));
        // Packed straight into the served folder, so the rows that name the package by path and
        // those that download it use the very same file, and one checksum holds for both.
        package_ = path(QStringLiteral("www/") + QLatin1String(kPackageName));
        const ContainerWriter::Result packed =
            ContainerWriter::pack(load_, package_, ContainerWriter::Options());
        QVERIFY2(packed.ok, qPrintable(packed.error));

        // The server has to run before the catalog is written: the package's address in the
        // catalog contains the port, which is known only from the running server.
        nginx_ = std::make_unique<NginxServer>(path(QStringLiteral("www")));
        QVERIFY2(nginx_->isRunning(), qPrintable(nginx_->errorText()));
        const QByteArray catalog = CatalogWriter::catalog(
            package_, {nginx_->httpUrl(QStringLiteral("/") + QLatin1String(kPackageName)).toString()}, error);
        // An empty result is the writer's sign of failure, with the reason in error. Checked here,
        // because an empty catalog file would otherwise show up much later as unrelated failures
        // in the rows that read it.
        QVERIFY2(!catalog.isEmpty(), qPrintable(error));
        catalogFile_ = path(QStringLiteral("v1.json"));
        QFile file(catalogFile_);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(catalog);
        // Closed at once so that the bytes have left the buffer before another process reads the
        // file. The served copy below is closed by its destructor at the end of this function,
        // also before the first row runs.
        file.close();
        QFile served(path(QStringLiteral("www/v1.json")));
        QVERIFY(served.open(QIODevice::WriteOnly));
        served.write(catalog);
    }

    // Stops the server while its folder still exists; the folder goes only with the test object.
    void cleanupTestCase() { nginx_.reset(); }

    // Every command's --json output is one valid JSON object saying how it ended; a failure
    // names its short code, the catalogue's words and the catalogue's exit code.
    void jsonOutputParses_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("failure");
        const QString work = path(QStringLiteral("work-json"));
        // Uses the server's port, so it depends on initTestCase() having run. The address is
        // loopback: no row of this table needs an outside network.
        const QString catalogUrl = QStringLiteral("http://127.0.0.1:%1/v1.json").arg(nginx_->httpPort());
        QTest::newRow("catalog file") << QStringList{"catalog", catalogFile_} << 0 << QString();
        QTest::newRow("catalog address") << QStringList{"catalog", catalogUrl} << 0 << QString();
        QTest::newRow("catalog missing") << QStringList{"catalog", path(QStringLiteral("none.json"))} << 3
                                         << QStringLiteral("catalog-unreadable");
        QTest::newRow("download") << QStringList{"download", "--catalog", catalogUrl, "--output",
                                                 path(QStringLiteral("downloaded"))}
                                  << 0 << QString();
        // Fills the work folder that the "partitions" row after it lists, so the two rows must
        // keep this order. A data row that needs a load of its own should use another folder.
        QTest::newRow("prepare") << QStringList{"prepare", package_, "--work", work, "--keep-data"} << 0
                                 << QString();
        QTest::newRow("partitions") << QStringList{"partitions", work} << 0 << QString();
        QTest::newRow("partitions missing") << QStringList{"partitions", path(QStringLiteral("nowhere"))} << 5
                                            << QStringLiteral("load-unreadable");
        QTest::newRow("update") << QStringList{"update",       "--catalog", catalogFile_,
                                               "--full-reset", "--wait",    "20"}
                                << 0 << QString();
    }
    void jsonOutputParses()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, failure);
        Device device;
        QCOMPARE(device.control({QStringLiteral("create")}), 0);
        // One ready device is made for each row, though only the update needs it, so the commands
        // run under equal conditions. --json goes last, after the command's own arguments.
        const Run run = runCli(args + QStringList{QStringLiteral("--json")}, device);
        QCOMPARE(run.exitCode, exitCode);
        QJsonParseError error;
        // The whole of standard output has to be the document: Qt's parser reports an error for
        // text after the closing brace as well, so a stray progress line on standard output fails
        // the row.
        const QJsonDocument document = QJsonDocument::fromJson(run.out.toUtf8(), &error);
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(describe(run)));
        const QJsonObject report = document.object();
        QCOMPARE(report.value(QStringLiteral("command")).toString(), args.first());
        QCOMPARE(report.value(QStringLiteral("exitCode")).toInt(), exitCode);
        QCOMPARE(report.value(QStringLiteral("ok")).toBool(), exitCode == 0);
        if (exitCode != 0) {
            const Code code = FailureCatalogue::fromName(failure);
            QCOMPARE(report.value(QStringLiteral("failure")).toString(), failure);
            // Ties the number in the row to the catalogue's own, so an exit code changed in only
            // one of the two places fails here. The words are compared unfolded, as the JSON
            // carries them.
            QCOMPARE(FailureCatalogue::exitCode(code), exitCode);
            QCOMPARE(report.value(QStringLiteral("message")).toString(), reportMessage(code));
            QCOMPARE(report.value(QStringLiteral("next")).toString(), catalogueWords(code).nextStep);
        } else if (args.first() == QLatin1String("partitions")) {
            // A success must leave the "failure" key out altogether, not give it an empty value: a
            // script may test for the key alone.
            QVERIFY(!report.contains(QStringLiteral("failure")));
            const QJsonArray table = report.value(QStringLiteral("partitions")).toArray();
            QVERIFY(!table.isEmpty());
            QVERIFY(!table.first().toObject().value(QStringLiteral("name")).toString().isEmpty());
        } else if (args.first() == QLatin1String("download")) {
            QVERIFY(QFile::exists(report.value(QStringLiteral("package")).toString()));
        }
    }

    // --verbose shows each log message of the core on a line of its own, apart
    // from the tool's own words, which come last: the catalogue's words and the technical
    // reason in the log above them.
    void verboseShowsOneLinePerMessage()
    {
        const QString catalog = path(QStringLiteral("failing-check.json"));
        // Valid JSON with nothing in it, so reading and parsing succeed and it is one of the
        // catalog's own checks that fails, which is the message the pattern below looks for.
        QVERIFY(Fixtures::writeFile(catalog, "{}"));
        Device device;
        const Run run = runCli({QStringLiteral("catalog"), catalog, QStringLiteral("--verbose")}, device);
        QCOMPARE(run.exitCode, 3);
        QVERIFY2(run.err.endsWith(QLatin1Char('\n')), qPrintable(describe(run)));
        // Trimmed first, since the final line end would leave an empty last element and
        // lines.last() would then not be the next step. That the line end is there is checked just
        // above.
        const QStringList lines = run.err.trimmed().split(QLatin1Char('\n'));
        // The pattern is anchored at both ends and allows no colon after the check's own, so a log
        // line with the technical reason or another message run onto its end does not match.
        const QRegularExpression logged(QStringLiteral("^catalog file \\S+ fails check \\d+: [^:]+$"));
        QVERIFY2(!lines.filter(logged).isEmpty(), qPrintable(describe(run)));
        const int error = lines.indexOf(errorLine(Code::CatalogUnreadable));
        QVERIFY2(error >= 0, qPrintable(describe(run)));
        QVERIFY2(lines.indexOf(logged) < error, qPrintable(describe(run)));
        // From the error line on, only the tool's own labelled lines may follow. A log message
        // printed late, between the error and the next step, fails here even though it stands on a
        // line of its own.
        for (const QString& line : lines.mid(error + 1)) {
            QVERIFY2(QRegularExpression(QStringLiteral("^(detail|next|hint): ")).match(line).hasMatch(),
                     qPrintable(describe(run)));
        }
        QVERIFY2(lines.last() == nextLine(Code::CatalogUnreadable), qPrintable(describe(run)));
    }

    // Whole updates and the ways they end, with the answers given or missing. A failure's
    // lines are the catalogue's: its own words for each code (a refused secure link and
    // a worn-out storage are no lost connection), the next step, and the option's hint.
    void updateEndings_data()
    {
        QTest::addColumn<QStringList>("deviceSetup"); // devicectl commands, ";"-separated arguments
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("failure"); // the short code; empty on success
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("flashCommands");
        QTest::addColumn<bool>("verified");
        // Later split at the semicolons into "create", "--layout" and the folder, so that the
        // device starts with the partition layout of the sample load. A plain "create" gives a
        // device for which the load is a layout change, as the rows below show.
        const QString sameLayout = QStringLiteral("create;--layout;") + QDir(dir_.path()).filePath("load");
        const QStringList full{"CMD:FLASH-UPDATE", "CMD:REBOOT"};
        QTest::newRow("full reset") << QStringList{"create"} << QStringList{"--full-reset"} << 0 << QString()
                                    << QStringLiteral("has been completed") << full << true;
        // Not marked verified: keeping the data leaves userdata unwritten, so this row is checked
        // by the list of written partitions instead. The same layout lets WRITE-PARTITIONS go
        // through, and no FLASH-UPDATE follows.
        QTest::newRow("keep data, same layout") << QStringList{sameLayout} << QStringList{"--keep-data"} << 0
                                                << QString() << QStringLiteral("has been completed")
                                                << QStringList{"CMD:WRITE-PARTITIONS", "CMD:REBOOT"} << false;
        // The layout change is learnt from the device's answer to WRITE-PARTITIONS, so that
        // command is in the log even though the run then stops for want of an answer. No reboot
        // follows, and the hint names the option that would have answered.
        QTest::newRow("layout change without the answer")
            << QStringList{"create"} << QStringList{"--keep-data"} << 8 << QStringLiteral("layout-change")
            << QStringLiteral("hint: add --reset-on-layout-change") << QStringList{"CMD:WRITE-PARTITIONS"}
            << false;
        // The same device as in the row before. With the answer given, the refused
        // WRITE-PARTITIONS is followed by a full reset through FLASH-UPDATE, and because
        // everything is then written the device is verified against the load.
        QTest::newRow("layout change with the answer")
            << QStringList{"create"} << QStringList{"--keep-data", "--reset-on-layout-change"} << 0
            << QString() << QStringLiteral("has been completed")
            << QStringList{"CMD:WRITE-PARTITIONS", "CMD:FLASH-UPDATE", "CMD:REBOOT"} << true;
        // The question comes before the first flash command, so the list of commands is empty:
        // without the answer nothing on the device has been touched.
        QTest::newRow("storage warning without the answer")
            << QStringList{"create", "set;life_cycle;WARNING"} << QStringList{"--full-reset"} << 8
            << QStringLiteral("storage-warning-declined")
            << QStringLiteral("hint: add --accept-storage-warning") << QStringList() << false;
        QTest::newRow("storage warning with the answer")
            << QStringList{"create", "set;life_cycle;WARNING"}
            << QStringList{"--full-reset", "--accept-storage-warning"} << 0 << QString()
            << QStringLiteral("has been completed") << full << true;
        // The accepting option is given on purpose: it answers a warning, not a storage at its end
        // of life. The run still ends with 7 instead of 8, and no flash command is sent.
        QTest::newRow("storage worn out") << QStringList{"create", "set;life_cycle;EXHAUSTED"}
                                          << QStringList{"--full-reset", "--accept-storage-warning"} << 7
                                          << QStringLiteral("storage-worn-out")
                                          << QStringLiteral("reached end of life") << QStringList() << false;
        // The empty message matches any output, so this row rests on the catalogue's error and
        // next lines. They differ from those of a lost connection, which shares the exit code 7.
        QTest::newRow("secure link refused")
            << QStringList{"create", "set;da_sla;ENABLED", "set;sla_rejects;yes"}
            << QStringList{"--full-reset"} << 7 << QStringLiteral("secure-link-refused") << QString()
            << QStringList() << false;
        QTest::newRow("port never ready")
            << QStringList{"create", "fault;connect;-5;Create COM File failed"} << QStringList{"--full-reset"}
            << 7 << QStringLiteral("port-not-ready") << QStringLiteral("trying again") << QStringList()
            << false;
        // The threshold must be reached while this small load is being written: the row expects a
        // FLASH-UPDATE in the log and no reboot. Check it again when the sample's size changes.
        QTest::newRow("unplugged mid-write")
            << QStringList{"create", "fault;unplug-after;150000"} << QStringList{"--full-reset"} << 7
            << QStringLiteral("device-lost") << QStringLiteral("device disconnected while writing")
            << QStringList{"CMD:FLASH-UPDATE"} << false;
        // A stall time-out of 2 keeps the row short. The device stays connected here, so the
        // result has to be "stalled" and not "device-lost", though both end with 7.
        QTest::newRow("stalled") << QStringList{"create", "fault;stall;60000;100000"}
                                 << QStringList{"--full-reset", "--stall-timeout", "2"} << 7
                                 << QStringLiteral("stalled") << QString() << QStringList{"CMD:FLASH-UPDATE"}
                                 << false;
        // Gives its own --wait, which keeps updateEndings() from adding the usual 20, so the run
        // gives up after the shorter time.
        QTest::newRow("no device") << QStringList{"create;--unplugged"}
                                   << QStringList{"--full-reset", "--wait", "1"} << 6
                                   << QStringLiteral("no-device")
                                   << QStringLiteral("hint: connect the device, or wait longer with --wait")
                                   << QStringList() << false;
        // A usage problem and not an outcome of the update: exit code 2 with no entry of the
        // catalogue. The empty failure name makes updateEndings() skip the checks of the error and
        // next lines.
        QTest::newRow("no mode") << QStringList{"create"} << QStringList() << 2 << QString()
                                 << QStringLiteral("--keep-data") << QStringList() << false;
    }
    void updateEndings()
    {
        QFETCH(QStringList, deviceSetup);
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, failure);
        QFETCH(QString, message);
        QFETCH(QStringList, flashCommands);
        QFETCH(bool, verified);
        Device device;
        for (const QString& step : deviceSetup) {
            // The steps run in the order of the row, so a "create" has to come before the settings
            // for that device. A step that the control command refuses ends the row before the
            // tool is started.
            QCOMPARE(device.control(step.split(QLatin1Char(';'))), 0);
        }
        QStringList command{QStringLiteral("update"), QStringLiteral("--package"), package_};
        if (!args.contains(QStringLiteral("--wait"))) {
            command << QStringLiteral("--wait") << QStringLiteral("20");
        }
        const Run run = runCli(command + args, device);
        // Checked with the run's whole output as the message, because two differing numbers alone
        // would not say what the tool had met.
        QVERIFY2(run.exitCode == exitCode, qPrintable(describe(run)));
        QVERIFY2((run.out + run.err).contains(message), qPrintable(describe(run)));
        if (!failure.isEmpty()) {
            const Code code = FailureCatalogue::fromName(failure);
            QCOMPARE(FailureCatalogue::exitCode(code), exitCode);
            const QStringList lines = run.err.split(QLatin1Char('\n'));
            QVERIFY2(lines.contains(errorLine(code)),
                     qPrintable(errorLine(code) + QLatin1Char('\n') + describe(run)));
            QVERIFY2(lines.contains(nextLine(code)),
                     qPrintable(nextLine(code) + QLatin1Char('\n') + describe(run)));
            // Exactly one error line for a run, however many tries it took: tries that will be
            // repeated must not be printed as errors of their own.
            QCOMPARE(run.err.count(QStringLiteral("error: ")), 1);
        }
        // Reduced to the three commands that change or restart the device; others the tool sends
        // do not matter to these rows. The comparison is of the whole list, so order and
        // repetition count: a second FLASH-UPDATE would fail the "full reset" row.
        QStringList flashes = device.commands().filter(
            QRegularExpression(QStringLiteral("^CMD:(FLASH-UPDATE|WRITE-PARTITIONS|REBOOT)$")));
        QCOMPARE(flashes, flashCommands);
        if (verified) {
            QString output;
            QVERIFY2(device.control({QStringLiteral("verify"), load_}, &output) == 0, qPrintable(output));
        }
        // The tag is a plain C string. Comparing it with a QByteArray compares the characters; two
        // bare pointers would be compared by address.
        if (QTest::currentDataTag() == QByteArray("keep data, same layout")) {
            QVERIFY(!device.writes().isEmpty());
            QVERIFY(!device.writes().contains(QStringLiteral("userdata")));
        }
        // The tool ran the engine's life as the window does: started before its first call,
        // every session destroyed before the clean-up.
        QString log;
        device.control({QStringLiteral("log")}, &log);
        QVERIFY2(!log.contains(QLatin1String(" refused ")) &&
                     !log.contains(QLatin1String("cleanup-open-sessions")),
                 qPrintable(log));
        // Only rows with a single attempt and a normal ending are compared whole: the golden text
        // describes one attempt, while a layout change answered with yes makes two.
        const bool oneAttempt = QTest::currentDataTag() == QByteArray("full reset") ||
                                QTest::currentDataTag() == QByteArray("keep data, same layout");
        if (oneAttempt) {
            // What the tool handed the engine, whole, against the same texts as the window's.
            QFile file(QDir(device.folder()).filePath(QStringLiteral("received.log")));
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QString received = QString::fromUtf8(file.readAll());
            // The tool's working folder has a new name in each run, so it is read from the
            // received text itself: "flash.xml: /tmp/a/merged/download_agent/flash.xml" gives
            // "/tmp/a". Both kinds of slash are accepted for Windows. The folder then goes to
            // normalise() together with the tool's own.
            const QRegularExpressionMatch work =
                QRegularExpression(
                    QStringLiteral("flash.xml: (.*)[/\\\\]merged[/\\\\]download_agent[/\\\\]flash.xml"))
                    .match(received);
            QVERIFY2(work.hasMatch(), qPrintable(received));
            GoldenDocuments::Attempt attempt;
            // Taken from the row's arguments, since one of the two rows resets and the other keeps
            // the data. The secure link is off because neither row enables it on its device.
            attempt.fullReset = args.contains(QStringLiteral("--full-reset"));
            attempt.secureLink = false;
            attempt.partitions = GoldenDocuments::samplePartitions(7, attempt.fullReset);
            QCOMPARE(GoldenDocuments::normalise(received, work.captured(1),
                                                QFileInfo(QStringLiteral(ORVO4_CLI)).absolutePath()),
                     GoldenDocuments::expectedUpdate(attempt));
        }
    }

    // The failures the tool meets before or without a device, each with its short code, the
    // catalogue's exit code and words in the language asked for, and the option's hint.
    void failureReports_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("hint"); // a part of the hint; empty: none
        const QString newer =
            catalogVariant(QStringLiteral("newer.json"), [](QJsonObject& root, QJsonObject&) {
                QJsonObject app = root.value(QStringLiteral("app")).toObject();
                // Stands for a version above the program's own. The change is made in root,
                // outside the device branch that catalogVariant() writes back, so it survives.
                app.insert(QStringLiteral("version"), 999999);
                root.insert(QStringLiteral("app"), app);
            });
        const QString noRoom =
            catalogVariant(QStringLiteral("no-room.json"), [](QJsonObject&, QJsonObject& recovery) {
                // 2147483647 is 2^31 - 1, the largest value of a 32-bit signed integer. The row
                // needs a demand beyond the free room of the machine it runs on, which is why its
                // message is later compared only in part.
                recovery.insert(QStringLiteral("required_disk_size"), 2147483647);
            });
        // Nothing is served under this folder, so the running server answers that the file is
        // missing. That gives a download failure without depending on an outside network or on a
        // port that happens to be closed.
        const QString absentUrl =
            nginx_->httpUrl(QStringLiteral("/absent/") + QLatin1String(kPackageName)).toString();
        const QString absent =
            catalogVariant(QStringLiteral("absent.json"), [absentUrl](QJsonObject&, QJsonObject& recovery) {
                recovery.insert(QStringLiteral("urls"), QJsonArray{absentUrl});
            });
        const QString damaged = path(QStringLiteral("damaged/") + QLatin1String(kPackageName));
        QVERIFY(QDir().mkpath(path(QStringLiteral("damaged"))));
        // 4096 equal bytes under the usual package name: the file exists and can be read, so the
        // failure is about its contents and not about a missing file. The "missing" path beside it
        // is never created.
        QVERIFY(Fixtures::writeFile(damaged, QByteArray(4096, 'x')));
        const QString missing = path(QStringLiteral("missing/") + QLatin1String(kPackageName));
        // The device is unplugged in each row. A package problem reported as itself, and not as
        // "no-device", shows that the tool looks at the package before it waits. --no-store keeps
        // a copy left by an earlier test from taking part.
        const QStringList update{"update", "--full-reset", "--no-store", "--wait", "5"};
        QTest::newRow("newer program") << update + QStringList{"--catalog", newer} << "newer-program"
                                       << "en"
                                       << "support/orvo4/tool";
        // The same catalog as in the row before, now in the source language: the words change,
        // while the short code, the exit code and the address in the hint stay.
        QTest::newRow("newer program, in Korean")
            << update + QStringList{"--catalog", newer} << "newer-program"
            << "ko"
            << "support/orvo4/tool";
        QTest::newRow("no room") << QStringList{"download", "--catalog", noRoom, "--output", path("no-room")}
                                 << "no-room"
                                 << "en" << QString();
        // --no-store matters here: only the address in this catalog was changed, so a stored copy
        // of the same package could satisfy the command without any request.
        QTest::newRow("network") << QStringList{"download", "--catalog",    absent,
                                                "--output", path("absent"), "--no-store"}
                                 << "network"
                                 << "en" << QString();
        QTest::newRow("package missing") << update + QStringList{"--package", missing} << "package-missing"
                                         << "en" << QString();
        QTest::newRow("package damaged") << update + QStringList{"--package", damaged} << "package-damaged"
                                         << "en" << QString();
        QTest::newRow("prepare, package damaged, in Korean")
            << QStringList{"prepare", damaged, "--work", path("work-damaged"), "--full-reset"}
            << "package-damaged"
            << "ko" << QString();
        QTest::newRow("bench, no device")
            << QStringList{"bench", "--package", package_, "--full-reset", "--wait", "1"} << "no-device"
            << "en"
            << "--wait";
    }
    void failureReports()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, failure);
        QFETCH(QString, language);
        QFETCH(QString, hint);
        Device device;
        QCOMPARE(device.control({QStringLiteral("create"), QStringLiteral("--unplugged")}), 0);
        const Run run = runCli(
            args + QStringList{QStringLiteral("--json"), QStringLiteral("--language"), language}, device);
        const Code code = FailureCatalogue::fromName(failure);
        QVERIFY2(run.exitCode == FailureCatalogue::exitCode(code), qPrintable(describe(run)));
        const QJsonObject report = QJsonDocument::fromJson(run.out.toUtf8()).object();
        QCOMPARE(report.value(QStringLiteral("failure")).toString(), failure);
        QCOMPARE(report.value(QStringLiteral("exitCode")).toInt(), run.exitCode);
        QCOMPARE(report.value(QStringLiteral("ok")).toBool(), false);
        // Made in the row's language, as the tool was asked to speak. The failure's short name
        // compared above is the same in both languages.
        const FailureWords words = catalogueWords(code, language);
        const QString message = report.value(QStringLiteral("message")).toString();
        if (code == Code::NoRoom) {
            // The volume and the amount are the machine's.
            QVERIFY2(message.startsWith(words.title + QStringLiteral(": ")), qPrintable(describe(run)));
        } else {
            QCOMPARE(message, reportMessage(code, language));
        }
        QCOMPARE(report.value(QStringLiteral("next")).toString(), words.nextStep);
        // A row without a hint demands that the key is absent, not merely empty. Otherwise only a
        // part is compared, as the rest of the hint is in the language of the run.
        QVERIFY2(hint.isEmpty() ? !report.contains(QStringLiteral("hint"))
                                : report.value(QStringLiteral("hint")).toString().contains(hint),
                 qPrintable(describe(run)));
        if (code == Code::Network) {
            // The downloader's own words as the detail.
            QVERIFY2(!report.value(QStringLiteral("detail")).toString().isEmpty(), qPrintable(describe(run)));
        }
        QString log;
        device.control({QStringLiteral("log")}, &log);
        // Looks for any command at all, not just the writing ones: these failures must leave even
        // a device that could be reached without a single command.
        QVERIFY2(!log.contains(QLatin1String(" command ")), qPrintable(log));
    }

    // The README's table of the failure catalogue is the catalogue: code, exit code, and the
    // cause and next step in English.
    void readmeListsTheFailureCatalogue()
    {
        QString table = QStringLiteral("| Failure | Exit code | Cause | Next step |\n|---|---|---|---|\n");
        for (const FailureCatalogue::Entry& entry : FailureCatalogue::table()) {
            // The entry for "no failure" has no place in a table of failures, so it is left out
            // here as it is in helpTexts().
            if (entry.code == Code::None) {
                continue;
            }
            RunFailure failure;
            failure.code = entry.code;
            FailureWords words = catalogueWords(failure);
            // This cause contains a volume and an amount, which in the README must not be those of
            // one machine. The failure is worded again with a placeholder volume, and the amount,
            // printed for 0 by the program's own roomAmountText(), is replaced by "N.N". The next
            // step stays from the first wording.
            if (entry.code == Code::NoRoom) {
                failure.volume = QStringLiteral("VOLUME");
                words.cause = catalogueWords(failure).cause.replace(roomAmountText(0), QStringLiteral("N.N"));
            }
            table += QStringLiteral("| `%1` | %2 | %3 | %4 |\n")
                         .arg(QLatin1String(entry.name))
                         .arg(entry.exitCode)
                         .arg(readmeCell(words.cause), readmeCell(words.nextStep));
        }
        QVERIFY(readmeHas(QStringLiteral("failure catalogue"), table));
    }

    // Beside it, the table of what the PC sees while the device is waited for: code, what the
    // PC sees and what to try in English, for every case that has words.
    void readmeListsTheDeviceSightings()
    {
        QString table = QStringLiteral("| Sighting | What the PC sees | What to try |\n|---|---|---|\n");
        for (const FailureCatalogue::SightingEntry& entry : FailureCatalogue::sightingTable()) {
            DeviceSighting sighting;
            sighting.kase = entry.kase;
            // A placeholder for the cases whose words name a group; without it the table would
            // show a gap in the sentence. Cases that do not use the group are unaffected.
            sighting.event.group = QStringLiteral("GROUP");
            const SightingWords words = catalogueSightingWords(sighting);
            // A case without words has nothing to tell the reader, so it gets no row. A case given
            // words later appears in the expected table by itself, and the README then has to
            // follow.
            if (words.seen.isEmpty()) {
                continue;
            }
            table += QStringLiteral("| `%1` | %2 | %3 |\n")
                         .arg(QLatin1String(entry.name), readmeCell(words.seen), readmeCell(words.nextStep));
        }
        QVERIFY(readmeHas(QStringLiteral("device sightings"), table));
    }

    // A usage problem ends the command there with exit code 2: the problem and the usage
    // line on standard error, no report, nothing sent to the device, the engine left clean.
    void usageErrorsEndTheCommand_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("problem");
        // Named in several rows but never created by the test. usageErrorsEndTheCommand() checks
        // afterwards that it still does not exist, which shows that the command ended before
        // preparing anything.
        const QString work = path(QStringLiteral("work-usage"));
        QTest::newRow("unknown option")
            << QStringList{"partitions", "--nope", work} << "Unknown option 'nope'";
        QTest::newRow("language") << QStringList{"catalog", "--language", "fr", catalogFile_}
                                  << "--language must be en or ko";
        QTest::newRow("two catalogs")
            << QStringList{"catalog", catalogFile_, catalogFile_} << "one catalog at a time";
        QTest::newRow("download, an argument")
            << QStringList{"download", "extra"} << "unexpected argument extra";
        QTest::newRow("prepare without --work")
            << QStringList{"prepare", package_, "--full-reset"} << "add --work FOLDER";
        QTest::newRow("prepare without a mode")
            << QStringList{"prepare", package_, "--work", work} << "add --full-reset";
        QTest::newRow("update, package and catalog")
            << QStringList{"update", "--package", package_, "--catalog", catalogFile_, "--full-reset"}
            << "--package and --catalog exclude each other";
        // Two modes at once get the same words as no mode at all: in both cases the tool does not
        // choose for the person.
        QTest::newRow("update, both modes")
            << QStringList{"update", "--package", package_, "--full-reset", "--keep-data"}
            << "add --full-reset";
        QTest::newRow("update, wait not a number")
            << QStringList{"update", "--package", package_, "--full-reset", "--wait", "soon"}
            << "--wait needs a whole number of at least 1";
        QTest::newRow("update, stall time-out zero")
            << QStringList{"update", "--package", package_, "--full-reset", "--stall-timeout", "0"}
            << "--stall-timeout needs a whole number of at least 1";
        QTest::newRow("bench, port named twice")
            << QStringList{"bench", "--package", package_, "--full-reset", "--devices", "bay1,bay1"}
            << "--devices names port bay1 twice";
        // Splitting "bay1,,bay2" at the commas gives three names, the middle one empty. The tool
        // has to say so instead of going on with the other two.
        QTest::newRow("bench, empty port")
            << QStringList{"bench", "--package", package_, "--full-reset", "--devices", "bay1,,bay2"}
            << "--devices names an empty port";
        // Written with an equals sign because a separate "-1" begins with a dash like an option.
        // The lower bound here is 0, unlike the 1 of --wait and --stall-timeout.
        QTest::newRow("bench, count below zero")
            << QStringList{"bench", "--package", package_, "--full-reset", "--count=-1"}
            << "--count needs a whole number of at least 0";
        QTest::newRow("bench, count with devices")
            << QStringList{"bench",     "--package", package_,  "--full-reset",
                           "--devices", "bay1",      "--count", "2"}
            << "--count is for finding devices";
    }
    void usageErrorsEndTheCommand()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, problem);
        Device device;
        // Both the unnamed device and bay1 are created and plugged in, so a command that went on
        // after its usage problem would find a device to work with and leave a trace in one of the
        // logs read below.
        QCOMPARE(device.control({QStringLiteral("create")}), 0);
        QCOMPARE(device.control({QStringLiteral("--name"), QStringLiteral("bay1"), QStringLiteral("create")}),
                 0);
        const Run run = runCli(args + QStringList{QStringLiteral("--json")}, device);
        QVERIFY2(run.exitCode == 2, qPrintable(describe(run)));
        QVERIFY2(run.err.contains(problem), qPrintable(describe(run)));
        // Exactly one usage line, and it is that of the command given as the first argument, not
        // of the program as a whole. Standard output must stay empty even though --json was asked
        // for.
        QVERIFY2(run.err.count(QStringLiteral("Usage: orvo4_cli %1 ").arg(args.first())) == 1,
                 qPrintable(describe(run)));
        QVERIFY2(run.out.isEmpty(), qPrintable(describe(run)));
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("work-usage"))));
        // The empty name stands for the unnamed device, whose log is fetched without --name.
        // Besides commands, a mere attempt to connect is ruled out too.
        for (const QString& name : {QString(), QStringLiteral("bay1")}) {
            QString log;
            device.control(name.isEmpty()
                               ? QStringList{QStringLiteral("log")}
                               : QStringList{QStringLiteral("--name"), name, QStringLiteral("log")},
                           &log);
            QVERIFY2(!log.contains(QLatin1String(" connect ")) && !log.contains(QLatin1String(" command ")),
                     qPrintable(log));
        }
        // The control command gives 0 when the engine noted no breach of its calling rules, and
        // otherwise the text says which.
        QString violations;
        QVERIFY2(device.control({QStringLiteral("violations")}, &violations) == 0, qPrintable(violations));
    }

    // The port's tries start over once a device answered: a port that was slow to open
    // before the layout change does not shorten the tries after it. Still, a port that
    // fails after every answer ends after five tries, never in an endless round.
    void portTriesStartOverOnceTheDeviceAnswered()
    {
        Device device;
        const QString notReady = QStringLiteral("Create COM File failed");
        QCOMPARE(device.control({QStringLiteral("create")}), 0);
        // Makes the port fail before the device has answered. This is the first series of tries,
        // which the test lets run only until its second try is announced.
        QCOMPARE(device.control(
                     {QStringLiteral("fault"), QStringLiteral("connect"), QStringLiteral("-5"), notReady}),
                 0);
        // Only the full reset after the layout change writes with FLASH-UPDATE.
        QCOMPARE(device.control({QStringLiteral("fault"), QStringLiteral("FLASH-UPDATE"),
                                 QStringLiteral("-5"), notReady}),
                 0);
        QProcess process;
        process.setProcessEnvironment(environmentFor(device));
        QElapsedTimer clock;
        clock.start();
        process.start(QStringLiteral(ORVO4_CLI),
                      {QStringLiteral("update"), QStringLiteral("--package"), package_,
                       QStringLiteral("--keep-data"), QStringLiteral("--reset-on-layout-change"),
                       QStringLiteral("--wait"), QStringLiteral("20")});
        QString err;
        const QString again = QStringLiteral("trying again (2 of 5)");
        // Each read empties the process's buffer, so the pieces have to be added up: a line can
        // arrive in parts, and the condition is evaluated again and again until it holds.
        QTRY_VERIFY_WITH_TIMEOUT((err += consoleText(process.readAllStandardError())).contains(again),
                                 kWaitMs);
        // The port opens from the next tries on (before the fifth).
        QCOMPARE(device.control({QStringLiteral("unset"), QStringLiteral("fail.connect")}), 0);
        Run run = await(process, clock);
        // Puts back what the polling above had already read, so that the checks below and a
        // failure's description see the whole of standard error in its order.
        run.err.prepend(err);
        QVERIFY2(run.exitCode == FailureCatalogue::exitCode(Code::PortNotReady), qPrintable(describe(run)));
        QVERIFY2(run.err.split(QLatin1Char('\n')).contains(errorLine(Code::PortNotReady)),
                 qPrintable(describe(run)));
        // Cuts off everything up to the first notice of the layout change, and with it the tries
        // of the slow port at the start; the numbers collected below belong to the second series
        // alone.
        const QString afterLayout =
            run.err.section(QStringLiteral("the firmware changes the partition layout"), 1);
        QStringList tries;
        const QRegularExpression retrying(QStringLiteral("trying again \\((\\d) of 5\\)"));
        for (auto match = retrying.globalMatch(afterLayout); match.hasNext();) {
            tries << match.next().captured(1);
        }
        // The first try is not announced, so five tries show as 2, 3, 4 and 5. Had the count gone
        // on from the first series, where a second try was already used, the list would not start
        // at 2. The five FLASH-UPDATE commands checked below are the same five tries seen from the
        // device.
        QVERIFY2(tries == (QStringList{"2", "3", "4", "5"}), qPrintable(describe(run)));
        // The device had answered before its port failed: each wait again says to plug it in again.
        const QString replug =
            inLanguage(QStringLiteral("en"), [] { return FailureCatalogue::replugText(); });
        QVERIFY2(afterLayout.split(QLatin1Char('\n')).contains(replug), qPrintable(describe(run)));
        QCOMPARE(device.commands().count(QStringLiteral("CMD:FLASH-UPDATE")), 5);
    }

    // Ctrl-C (or SIGTERM) during the write ends the run through the engine's stop query.
    void interruptStopsCleanly()
    {
        if (!ConsoleInterrupt::available()) {
            QSKIP("Wine's consoles pass no Ctrl-C or Ctrl-Break to another program");
        }
        Device device;
        QCOMPARE(device.control({QStringLiteral("create")}), 0);
        // Slows the write down, so that the interrupt arrives while it is still going on; at full
        // speed this small load could be finished first and the exit code would be 0.
        QCOMPARE(device.control({QStringLiteral("fault"), QStringLiteral("speed"), QStringLiteral("65536")}),
                 0);
        QProcess process;
        process.setProcessEnvironment(environmentFor(device));
        // Has to come before start(), since it sets up how the process will be started; send()
        // further down relies on it.
        ConsoleInterrupt::prepare(process);
        process.start(QStringLiteral(ORVO4_CLI),
                      {QStringLiteral("update"), QStringLiteral("--package"), package_,
                       QStringLiteral("--full-reset"), QStringLiteral("--wait"), QStringLiteral("20")});
        // The interrupt is sent only after the device has logged a write. Sent earlier, it would
        // end the wait or the preparation, which is another way out than the one tested here.
        QTRY_VERIFY_WITH_TIMEOUT(device.writes().size() >= 1, kWaitMs);
        QVERIFY(ConsoleInterrupt::send(process));
        QVERIFY(process.waitForFinished(kWaitMs));
        const QString err = consoleText(process.readAllStandardError());
        // 130 is 128 + 2, the shells' usual code for a program ended by Ctrl-C. The process
        // returns it by itself after its clean-up, and the missing reboot shows that the device
        // was not told to start with half a firmware.
        QCOMPARE(process.exitCode(), 130);
        QVERIFY2(err.split(QLatin1Char('\n')).contains(errorLine(Code::Stopped)), qPrintable(err));
        QVERIFY(!device.commands().contains(QStringLiteral("CMD:REBOOT")));
    }

    // A bench: every device on its own session from one prepared load; each device
    // that fails fails alone, with its own text, and the others write and verify.
    void benchUpdatesEachDeviceAlone_data()
    {
        QTest::addColumn<QStringList>("deviceSetup"); // "bay;devicectl arguments;..." per step
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("outcomes"); // "bay ok" or "bay EXIT failure"
        const QString layout = QStringLiteral("create;--layout;") + QDir(dir_.path()).filePath("load");
        const QStringList four{"bay1", "bay2", "bay3", "bay4"};
        QStringList plain;
        // The plain set-up: one "create" for each bay. The rows add further steps behind it, and
        // as steps run in order the device exists before its settings are changed.
        for (const QString& bay : four) {
            plain << bay + QStringLiteral(";create");
        }
        QTest::newRow("four at once")
            << plain << QStringList{"--full-reset", "--devices", "bay1,bay2,bay3,bay4"} << 0
            << QStringList{"bay1 ok", "bay2 ok", "bay3 ok", "bay4 ok"};
        QTest::newRow("one unplugged mid-write")
            << plain + QStringList{"bay3;fault;unplug-after;150000"}
            << QStringList{"--full-reset", "--devices", "bay1,bay2,bay3,bay4"} << 7
            << QStringList{"bay1 ok", "bay2 ok", "bay3 7 device-lost", "bay4 ok"};
        // Four devices, three different failures. bay2 and bay3 end with 7 and bay4 with 8, and
        // the bench as a whole with 7, because bay2 is the first that failed. bay1 has the load's
        // layout and keeps its data untouched by the others' trouble.
        QTest::newRow("worn out, wrong secure-link answer, layout change without the answer")
            << QStringList{"bay1;" + layout, "bay2;" + layout,          "bay2;set;life_cycle;EXHAUSTED",
                           "bay3;" + layout, "bay3;set;da_sla;ENABLED", "bay3;set;sla_rejects;yes",
                           "bay4;create"}
            << QStringList{"--keep-data", "--devices", "bay1,bay2,bay3,bay4"} << 7
            << QStringList{"bay1 ok", "bay2 7 storage-worn-out", "bay3 7 secure-link-refused",
                           "bay4 8 layout-change"};
        QStringList secureLink = plain;
        for (const QString& bay : four) {
            secureLink << bay + QStringLiteral(";set;da_sla;ENABLED");
        }
        // The library ends an exchange by releasing every answer it holds: the
        // devices' exchanges must not overlap.
        QTest::newRow("four at once, each with the secure link")
            << secureLink << QStringList{"--full-reset", "--devices", "bay1,bay2,bay3,bay4"} << 0
            << QStringList{"bay1 ok", "bay2 ok", "bay3 ok", "bay4 ok"};
        // An engine that calls back from its own thread: each device's stop query
        // and progress still reach its own attempt.
        QTest::newRow("callbacks from the engine's thread, one stalled, one not")
            << QStringList{"bay1;create", "bay1;set;callback_thread;engine", "bay2;create",
                           "bay2;set;callback_thread;engine", "bay2;fault;stall;60000;100000"}
            << QStringList{"--full-reset", "--devices", "bay1,bay2", "--stall-timeout", "2"} << 7
            << QStringList{"bay1 ok", "bay2 7 stalled"};
        // No ports are named: --count 2 makes the bench find two devices. One option set leads to
        // two ways of writing, as bay1 has the load's layout and keeps its data, while bay2 needs
        // the full reset that the answer allows.
        QTest::newRow("layout change with the answer, found by looking")
            << QStringList{"bay1;" + layout, "bay2;create"}
            << QStringList{"--keep-data", "--reset-on-layout-change", "--count", "2"} << 0
            << QStringList{"bay1 ok", "bay2 ok"};
    }
    void benchUpdatesEachDeviceAlone()
    {
        QFETCH(QStringList, deviceSetup);
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QStringList, outcomes);
        Device device;
        for (const QString& step : deviceSetup) {
            QStringList parts = step.split(QLatin1Char(';'));
            // The first part is the bay, the others are the control command's arguments:
            // "bay3;fault;unplug-after;150000" becomes --name bay3 fault unplug-after 150000.
            const QString bay = parts.takeFirst();
            QCOMPARE(device.control(QStringList{QStringLiteral("--name"), bay} + parts), 0);
        }
        const Run run =
            runCli(QStringList{QStringLiteral("bench"), QStringLiteral("--package"), package_,
                               QStringLiteral("--wait"), QStringLiteral("20"), QStringLiteral("--json"),
                               QStringLiteral("--language"), QStringLiteral("ko")} +
                       args,
                   device);
        QVERIFY2(run.exitCode == exitCode, qPrintable(describe(run)));
        const QJsonObject report = QJsonDocument::fromJson(run.out.toUtf8()).object();
        QCOMPARE(report.value(QStringLiteral("exitCode")).toInt(), exitCode);
        if (exitCode != 0) {
            // The bench's failure is the first failed device's, with its exit code.
            QCOMPARE(FailureCatalogue::exitCode(
                         FailureCatalogue::fromName(report.value(QStringLiteral("failure")).toString())),
                     exitCode);
        }
        // Keyed by port, so the order of the report's rows does not matter. Comparing the sizes
        // catches a missing device, and also one reported twice, since its second row replaces the
        // first in the map.
        QMap<QString, QJsonObject> byPort;
        for (const QJsonValue& value : report.value(QStringLiteral("devices")).toArray()) {
            byPort.insert(value.toObject().value(QStringLiteral("port")).toString(), value.toObject());
        }
        QCOMPARE(byPort.size(), outcomes.size());
        for (const QString& expected : outcomes) {
            // "bay3 7 device-lost" gives the bay "bay3" and the rest "7 device-lost", which is
            // split once more below into exit code and failure; "bay1 ok" gives the rest "ok".
            const QString bay = expected.section(QLatin1Char(' '), 0, 0);
            const QString rest = expected.section(QLatin1Char(' '), 1);
            const QJsonObject row = byPort.value(bay);
            QString log;
            device.control({QStringLiteral("--name"), bay, QStringLiteral("log")}, &log);
            QString verified;
            // Run for each bay before the outcome is looked at, since the three cases want
            // different answers: 0 after a full reset, not 0 after a failure, and no check where
            // data was kept.
            const int verify =
                device.control({QStringLiteral("--name"), bay, QStringLiteral("verify"), load_}, &verified);
            if (rest == QLatin1String("ok")) {
                QVERIFY2(row.value(QStringLiteral("ok")).toBool(), qPrintable(describe(run)));
                QVERIFY2(log.contains(QLatin1String(" reboot DISCONNECT")), qPrintable(log));
                // The mode that was written, not the one asked for: with --keep-data and an
                // allowed reset, one bay can report "full-reset" while its neighbour kept its
                // data.
                if (row.value(QStringLiteral("writtenMode")).toString() == QLatin1String("full-reset")) {
                    QVERIFY2(verify == 0, qPrintable(bay + QLatin1Char('\n') + verified));
                } else {
                    // Kept data: userdata is never written, whatever another device needed.
                    QVERIFY2(!log.contains(QLatin1String(" write userdata ")), qPrintable(log));
                }
            } else {
                QVERIFY2(!row.value(QStringLiteral("ok")).toBool(), qPrintable(describe(run)));
                QCOMPARE(row.value(QStringLiteral("exitCode")).toInt(),
                         rest.section(QLatin1Char(' '), 0, 0).toInt());
                // Each device's own failure, in the language asked for.
                const QString failure = rest.section(QLatin1Char(' '), 1);
                QCOMPARE(row.value(QStringLiteral("failure")).toString(), failure);
                QCOMPARE(row.value(QStringLiteral("message")).toString(),
                         reportMessage(FailureCatalogue::fromName(failure), QStringLiteral("ko")));
                QVERIFY2(!log.contains(QLatin1String(" reboot DISCONNECT")), qPrintable(log));
                // A failed device must not hold the complete load. Together with the missing
                // reboot this shows that the reported failure was a real one and not merely a
                // wrong report.
                QVERIFY(verify != 0);
            }
            // Each device saw only its own port; no engine call was refused, no session left open.
            QVERIFY2(!log.contains(QLatin1String(" refused ")), qPrintable(log));
            QVERIFY2(!log.contains(QLatin1String("port-taken-over")), qPrintable(log));
            // Matches a connect to anything but this bay. For bay1, " connect bay2" matches and
            // fails the row, while " connect bay1" at the end of a line does not. The multi-line
            // option lets "$" stand at each line's end; without it only the last line of the log
            // could be accepted.
            const QRegularExpression otherPort(QStringLiteral(" connect (?!%1$)").arg(bay),
                                               QRegularExpression::MultilineOption);
            QVERIFY2(!log.contains(otherPort), qPrintable(log));
        }
        QString rootLog;
        device.control({QStringLiteral("log")}, &rootLog);
        // Sessions left open at the engine's clean-up are looked for in the unnamed log, as the
        // clean-up belongs to the whole process and not to one bay.
        QVERIFY2(!rootLog.contains(QLatin1String("cleanup-open-sessions")), qPrintable(rootLog));
        // No refused call, no session left open, no overlapping secure-link exchange, on any bay.
        QString violations;
        QVERIFY2(device.control({QStringLiteral("violations")}, &violations) == 0, qPrintable(violations));
    }

    // A device whose write hangs deaf to the stop query fails alone, within a
    // bounded time: the report names every device's result before the hung
    // engine call is left to the process's deadline.
    void benchDeviceHungInTheEngineFailsAlone()
    {
        Device device;
        for (const char* bay : {"bay1", "bay2", "bay3"}) {
            QCOMPARE(device.control({QStringLiteral("--name"), QLatin1String(bay), QStringLiteral("create")}),
                     0);
        }
        QCOMPARE(
            device.control({QStringLiteral("--name"), QStringLiteral("bay2"), QStringLiteral("fault"),
                            QStringLiteral("stall"), QStringLiteral("600000"), QStringLiteral("100000")}),
            0);
        // Turns the stall into one that the stop query cannot end. Without this setting the row
        // would be the ordinary stall already covered by the bench table.
        QCOMPARE(device.control({QStringLiteral("--name"), QStringLiteral("bay2"), QStringLiteral("set"),
                                 QStringLiteral("stall_ignores_stop"), QStringLiteral("yes")}),
                 0);
        const Run run = runCli(
            {QStringLiteral("bench"), QStringLiteral("--package"), package_, QStringLiteral("--full-reset"),
             QStringLiteral("--devices"), QStringLiteral("bay1,bay2,bay3"), QStringLiteral("--stall-timeout"),
             QStringLiteral("2"), QStringLiteral("--wait"), QStringLiteral("20"), QStringLiteral("--json")},
            device);
        // The bounded time is shown by this check too: if the tool waited for the hung call,
        // await() would kill it after kWaitMs and the exit code would be -1.
        QVERIFY2(run.exitCode == 7, qPrintable(describe(run)));
        const QJsonObject report = QJsonDocument::fromJson(run.out.toUtf8()).object();
        QCOMPARE(report.value(QStringLiteral("exitCode")).toInt(), 7);
        QMap<QString, QJsonObject> byPort;
        for (const QJsonValue& value : report.value(QStringLiteral("devices")).toArray()) {
            byPort.insert(value.toObject().value(QStringLiteral("port")).toString(), value.toObject());
        }
        // The map returns its keys sorted, so this compares which ports were reported and not the
        // order in which they finished.
        QCOMPARE(byPort.keys(), (QStringList{"bay1", "bay2", "bay3"}));
        QVERIFY2(byPort["bay1"].value(QStringLiteral("ok")).toBool(), qPrintable(describe(run)));
        QVERIFY2(byPort["bay3"].value(QStringLiteral("ok")).toBool(), qPrintable(describe(run)));
        QCOMPARE(byPort["bay2"].value(QStringLiteral("exitCode")).toInt(), 7);
        QCOMPARE(byPort["bay2"].value(QStringLiteral("failure")).toString(), QStringLiteral("stalled"));
        // The neighbours are checked on the devices themselves and not just in the report: leaving
        // the hung call behind must not cut their writes short.
        for (const char* bay : {"bay1", "bay3"}) {
            QString verified;
            QVERIFY2(device.control(
                         {QStringLiteral("--name"), QLatin1String(bay), QStringLiteral("verify"), load_},
                         &verified) == 0,
                     qPrintable(verified));
        }
    }

    // Ctrl-C while the devices are still awaited ends every one of them as stopped.
    void benchInterruptWhileConnecting()
    {
        if (!ConsoleInterrupt::available()) {
            QSKIP("Wine's consoles pass no Ctrl-C or Ctrl-Break to another program");
        }
        Device device;
        for (const char* bay : {"bay1", "bay2"}) {
            QCOMPARE(device.control({QStringLiteral("--name"), QLatin1String(bay), QStringLiteral("create"),
                                     QStringLiteral("--unplugged")}),
                     0);
        }
        QProcess process;
        process.setProcessEnvironment(environmentFor(device));
        QElapsedTimer clock;
        clock.start();
        ConsoleInterrupt::prepare(process);
        // The wait of 120 s is longer than the 60 s this test allows, so the run cannot end by
        // giving up on the devices; only the interrupt can end it in time.
        process.start(QStringLiteral(ORVO4_CLI),
                      {QStringLiteral("bench"), QStringLiteral("--package"), package_,
                       QStringLiteral("--full-reset"), QStringLiteral("--devices"),
                       QStringLiteral("bay1,bay2"), QStringLiteral("--wait"), QStringLiteral("120"),
                       QStringLiteral("--json")});
        QString err;
        // Both devices have to have announced their wait before the interrupt is sent. The text is
        // collected over several reads, so the two announcements may arrive apart.
        QTRY_VERIFY_WITH_TIMEOUT(
            (err += consoleText(process.readAllStandardError())).count(QStringLiteral("waiting up to")) == 2,
            kWaitMs);
        QVERIFY(ConsoleInterrupt::send(process));
        const Run run = await(process, clock);
        QVERIFY2(run.exitCode == 130, qPrintable(describe(run)));
        const QJsonArray devices =
            QJsonDocument::fromJson(run.out.toUtf8()).object().value("devices").toArray();
        // The size is checked first: over an empty list the loop below would run no checks at all
        // and pass.
        QCOMPARE(devices.size(), 2);
        for (const QJsonValue& row : devices) {
            QCOMPARE(row.toObject().value(QStringLiteral("exitCode")).toInt(), 130);
            QCOMPARE(row.toObject().value(QStringLiteral("failure")).toString(), QStringLiteral("stopped"));
        }
        QString violations;
        QVERIFY2(device.control({QStringLiteral("violations")}, &violations) == 0, qPrintable(violations));
    }

    // Ctrl-C stops every device of a bench through its engine's stop query.
    void benchInterruptStopsEveryDevice()
    {
        if (!ConsoleInterrupt::available()) {
            QSKIP("Wine's consoles pass no Ctrl-C or Ctrl-Break to another program");
        }
        Device device;
        for (const char* bay : {"bay1", "bay2"}) {
            QCOMPARE(device.control({QStringLiteral("--name"), QLatin1String(bay), QStringLiteral("create")}),
                     0);
            // Each bay is slowed down by itself, so that both are still writing when the interrupt
            // comes; a bay that had finished could no longer be stopped.
            QCOMPARE(device.control({QStringLiteral("--name"), QLatin1String(bay), QStringLiteral("fault"),
                                     QStringLiteral("speed"), QStringLiteral("65536")}),
                     0);
        }
        QProcess process;
        process.setProcessEnvironment(environmentFor(device));
        ConsoleInterrupt::prepare(process);
        process.start(QStringLiteral(ORVO4_CLI),
                      {QStringLiteral("bench"), QStringLiteral("--package"), package_,
                       QStringLiteral("--full-reset"), QStringLiteral("--devices"),
                       QStringLiteral("bay1,bay2"), QStringLiteral("--wait"), QStringLiteral("20")});
        // Looks at the bay's own log, as Device::writes() reads that of the unnamed device. Both
        // bays have to be writing before the signal goes out, or one of them would be stopped
        // while still waiting.
        const auto writing = [&](const char* bay) {
            QString log;
            device.control({QStringLiteral("--name"), QLatin1String(bay), QStringLiteral("log")}, &log);
            return log.contains(QLatin1String(" write "));
        };
        QTRY_VERIFY_WITH_TIMEOUT(writing("bay1") && writing("bay2"), kWaitMs);
        QVERIFY(ConsoleInterrupt::send(process));
        QVERIFY(process.waitForFinished(kWaitMs));
        QCOMPARE(process.exitCode(), 130);
        for (const char* bay : {"bay1", "bay2"}) {
            QString log;
            device.control({QStringLiteral("--name"), QLatin1String(bay), QStringLiteral("log")}, &log);
            QVERIFY2(log.contains(QLatin1String("stopped by the caller")), qPrintable(log));
            QVERIFY2(!log.contains(QLatin1String("CMD:REBOOT")), qPrintable(log));
        }
    }

    // A window starting while an update waits for its device clears leftover working folders
    // from the same temporary location; the update's own folder is in use and stays.
    void workingFolderInUseSurvivesTheCleanUp()
    {
        Device device;
        QCOMPARE(device.control({QStringLiteral("create"), QStringLiteral("--unplugged")}), 0);
        const QDir temp = QDir::temp();
        const QStringList pattern{QStringLiteral("Orvo4_Recovery_Tool-cli-*")};
        // The temporary location is shared with other runs, so the folders already there are noted
        // before the tool starts and taken off the list afterwards. What remains must be exactly
        // the one folder of this run.
        const QStringList before = temp.entryList(pattern, QDir::Dirs);
        QProcess process;
        process.setProcessEnvironment(environmentFor(device));
        ConsoleInterrupt::prepare(process);
        process.start(QStringLiteral(ORVO4_CLI),
                      {QStringLiteral("update"), QStringLiteral("--package"), package_,
                       QStringLiteral("--keep-data"), QStringLiteral("--wait"), QStringLiteral("120")});
        QString err;
        // The waiting message comes after the preparation, so by then the working folder exists
        // and is filled, as the check of flash.xml below confirms.
        QTRY_VERIFY_WITH_TIMEOUT(
            (err += consoleText(process.readAllStandardError())).contains(QStringLiteral("waiting up to")),
            kWaitMs);
        QStringList made = temp.entryList(pattern, QDir::Dirs);
        for (const QString& name : before) {
            made.removeAll(name);
        }
        QCOMPARE(made.size(), 1);
        const QString working = temp.filePath(made.first());
        QVERIFY(QFileInfo(LoadPaths::flashXml(working)).isFile());

        // Called in this process, which is not the owner of the folder, just as a window starting
        // beside the tool would call it. It runs over the real temporary location.
        WorkingFolder::removeLeftoverWorkingFolders(QDir::tempPath());

        QVERIFY(QFileInfo(LoadPaths::flashXml(working)).isFile());
        if (!ConsoleInterrupt::available()) {
            qInfo("not checked under Wine, whose consoles pass no Ctrl-C to another program: that the "
                  "tool removes its folder on the way out");
            // A killed process cannot tidy up, so this branch ends before the check that the
            // folder is gone and leaves it behind for a later clean-up.
            process.kill();
            QVERIFY(process.waitForFinished(kWaitMs));
            return;
        }
        QVERIFY(ConsoleInterrupt::send(process));
        // Waits by running the event loop until the state changes. The order matters: the exit
        // code is valid, and the folder's removal can be judged, only after the process has ended.
        QTRY_COMPARE_WITH_TIMEOUT(process.state(), QProcess::NotRunning, kWaitMs);
        QCOMPARE(process.exitCode(), 130);
        // Its owner removes it on the way out.
        QVERIFY(!QFileInfo::exists(working));
    }

#ifdef Q_OS_WIN
    void keepingTheComputerAwake()
    {
        QSKIP(
            "the hold is asked of systemd-logind over D-Bus on Linux; Windows's hold, the thread's execution "
            "state, is checked by test_gui_windows_platform");
    }
#else
    // An update keeps the computer awake from its start to its end: one Inhibit while it
    // waits for the device, let go by the end. --allow-sleep asks nothing, and without a
    // system bus the update runs as before, saying once that the computer may sleep.
    void updateKeepsTheComputerAwake_data()
    {
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<bool>("busPresent");
        QTest::addColumn<int>("inhibitCalls");
        QTest::newRow("kept awake") << QStringList() << true << 1;
        QTest::newRow("allowed to sleep") << QStringList{"--allow-sleep"} << true << 0;
        QTest::newRow("no system bus") << QStringList() << false << 0;
    }
    void updateKeepsTheComputerAwake()
    {
        QFETCH(QStringList, extra);
        QFETCH(bool, busPresent);
        QFETCH(int, inhibitCalls);
        PrivateBus bus;
        QVERIFY2(bus.isRunning(), qPrintable(bus.errorText()));
        FakeLogind logind(bus.address());
        QVERIFY(logind.isRegistered());
        Device device;
        QCOMPARE(device.control({QStringLiteral("create"), QStringLiteral("--unplugged")}), 0);
        QProcessEnvironment environment = environmentFor(device);
        // D-Bus clients take the system bus's address from this variable when it is set. For the
        // row without a bus it names a socket that does not exist, so connecting fails instead of
        // reaching the machine's real system bus.
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
                           busPresent ? bus.address()
                                      : QStringLiteral("unix:path=") + path(QStringLiteral("no-bus")));
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(ORVO4_CLI),
                      QStringList{QStringLiteral("update"), QStringLiteral("--package"), package_,
                                  QStringLiteral("--full-reset"), QStringLiteral("--wait"),
                                  QStringLiteral("60"), QStringLiteral("--verbose")} +
                          extra);
        QString err;
        QTRY_VERIFY_WITH_TIMEOUT(
            (err += consoleText(process.readAllStandardError())).contains(QStringLiteral("waiting up to")),
            kWaitMs);
        // Past the preparation, waiting for the device: held.
        QTRY_COMPARE_WITH_TIMEOUT(logind.calls().size(), inhibitCalls, kWaitMs);
        if (inhibitCalls > 0) {
            QCOMPARE(logind.calls().first().what, QStringLiteral("sleep:idle"));
            QCOMPARE(logind.calls().first().mode, QStringLiteral("block"));
            QCOMPARE(logind.openHolds(), 1);
        }
        // The device appears only now, so the hold has been seen during the wait. The update can
        // then go on to a normal end, which the exit code 0 below requires.
        QCOMPARE(device.control({QStringLiteral("plug")}), 0);
        QTRY_COMPARE_WITH_TIMEOUT(process.state(), QProcess::NotRunning, kWaitMs);
        // Adds what was written after the polling stopped, because the sentence about sleep is
        // counted over the whole run: once without a bus, not at all with one, even when sleep is
        // allowed.
        err += consoleText(process.readAllStandardError());
        QVERIFY2(process.exitCode() == 0, qPrintable(err));
        QCOMPARE(logind.calls().size(), inhibitCalls);
        QCOMPARE(logind.openHolds(), 0);
        QCOMPARE(err.count(QStringLiteral("cannot be kept awake")), busPresent ? 0 : 1);
    }

    // download and prepare keep the computer awake until they end, each with its reason;
    // catalog and partitions are quick and ask nothing.
    void commandsKeepTheComputerAwake_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("reason"); // empty: no Inhibit expected
        const QString catalogUrl = QStringLiteral("http://127.0.0.1:%1/v1.json").arg(nginx_->httpPort());
        // Downloads and prepares into folders of its own, so that the rows do not meet files of
        // the other tests. The two "allowed to sleep" rows repeat the same command and differ only
        // in the option.
        const QStringList download{"download", "--catalog", catalogUrl, "--output", path("awake-download")};
        const QStringList prepare{"prepare", package_, "--work", path("awake-work"), "--full-reset"};
        QTest::newRow("download") << download << QStringLiteral("Downloading the firmware package");
        QTest::newRow("download, allowed to sleep") << download + QStringList{"--allow-sleep"} << QString();
        QTest::newRow("prepare") << prepare << QStringLiteral("Preparing the firmware package");
        QTest::newRow("prepare, allowed to sleep") << prepare + QStringList{"--allow-sleep"} << QString();
        QTest::newRow("catalog") << QStringList{"catalog", catalogFile_} << QString();
        QTest::newRow("partitions") << QStringList{"partitions", load_} << QString();
    }
    void commandsKeepTheComputerAwake()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, reason);
        PrivateBus bus;
        QVERIFY2(bus.isRunning(), qPrintable(bus.errorText()));
        FakeLogind logind(bus.address());
        QVERIFY(logind.isRegistered());
        // The device is never created: none of these commands needs one, and the environment only
        // points to an empty folder.
        Device device;
        QProcessEnvironment environment = environmentFor(device);
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), bus.address());
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(ORVO4_CLI), args);
        // The stand-in answers on this thread: the wait keeps the event loop running.
        QTRY_COMPARE_WITH_TIMEOUT(process.state(), QProcess::NotRunning, kWaitMs);
        QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
                 qPrintable(QString::fromUtf8(process.readAll())));
        if (reason.isEmpty()) {
            QCOMPARE(logind.calls().size(), 0);
            return;
        }
        // The process has already ended here, but its call may still be waiting in this thread's
        // event queue, so both the call and the release of the hold are waited for.
        QTRY_COMPARE_WITH_TIMEOUT(logind.calls().size(), 1, kWaitMs);
        QCOMPARE(logind.calls().first().what, QStringLiteral("sleep:idle"));
        QCOMPARE(logind.calls().first().why, reason);
        QCOMPARE(logind.calls().first().who, QStringLiteral("orvo4_cli"));
        QCOMPARE(logind.calls().first().mode, QStringLiteral("block"));
        QTRY_COMPARE_WITH_TIMEOUT(logind.openHolds(), 0, kWaitMs);
    }
#endif

    // download, catalog and update share the package store with the window: the package
    // is downloaded once, used again without a request, bypassed with --no-store, and gone
    // after a successful update; a copy the person asked for outlives it.
    void packageStoreAcrossRuns()
    {
        // Earlier tests download through the same store, so it is emptied first; the states below
        // depend on starting with nothing.
        QVERIFY(Fixtures::clearPackageStore());
        Device device;
        QCOMPARE(device.control({QStringLiteral("create")}), 0);
        const QByteArray md5 = Fixtures::fileMd5Hex(package_);
        // Counts the log lines that name the package; each match adds 1, as true converts to 1.
        // Other tests have asked for this name too, so the checks use differences from a first
        // count and not totals.
        const auto requests = [this] {
            int count = 0;
            for (const QString& line : nginx_->accessLog()) {
                count += line.contains(QLatin1String(kPackageName));
            }
            return count;
        };
        // Gives the report only of a run that ended with 0. Output that is no JSON, or has no exit
        // code, reads as -1 and gives an empty object, so the comparisons that follow fail on an
        // empty text.
        const auto report = [&device](const QStringList& args) {
            const Run run = runCli(args + QStringList{QStringLiteral("--json")}, device);
            const QJsonObject object = QJsonDocument::fromJson(run.out.toUtf8()).object();
            return object.value(QStringLiteral("exitCode")).toInt(-1) == 0 ? object : QJsonObject();
        };
        // Asks the tool itself for the state, through the catalog command, in a new process each
        // time. What it reports was therefore kept on disk and not in memory.
        const auto stored = [&report, this] {
            return report({QStringLiteral("catalog"), catalogFile_})
                .value(QStringLiteral("store"))
                .toObject()
                .value(QStringLiteral("state"))
                .toString();
        };
        const auto download = [&report, this](const QString& folder, const QStringList& more = {}) {
            return report(QStringList{QStringLiteral("download"), QStringLiteral("--catalog"), catalogFile_,
                                      QStringLiteral("--output"), path(folder)} +
                          more);
        };
        const int before = requests();
        QCOMPARE(stored(), QStringLiteral("absent"));

        QJsonObject result = download(QStringLiteral("store-1"));
        QCOMPARE(result.value(QStringLiteral("source")).toString(), QStringLiteral("downloaded"));
        QCOMPARE(Fixtures::fileMd5Hex(result.value(QStringLiteral("package")).toString()), md5);
        // Waited for, because the server may write its log line a moment after the tool has
        // received the last byte and ended.
        QTRY_COMPARE_WITH_TIMEOUT(requests(), before + 1, kWaitMs);
        QCOMPARE(stored(), QStringLiteral("stored"));

        result = download(QStringLiteral("store-2"));
        QCOMPARE(result.value(QStringLiteral("source")).toString(), QStringLiteral("store"));
        QCOMPARE(Fixtures::fileMd5Hex(result.value(QStringLiteral("package")).toString()), md5);
        // The store holds the package at this point, so "downloaded" shows that the option really
        // passes it by. The absent "stored" key says that this copy was not put there either.
        result = download(QStringLiteral("store-3"), {QStringLiteral("--no-store")});
        QCOMPARE(result.value(QStringLiteral("source")).toString(), QStringLiteral("downloaded"));
        QVERIFY(!result.contains(QStringLiteral("stored")));
        // Only the download that bypassed the store asked the server.
        QTRY_COMPARE_WITH_TIMEOUT(requests(), before + 2, kWaitMs);

        result = report({QStringLiteral("update"), QStringLiteral("--catalog"), catalogFile_,
                         QStringLiteral("--full-reset"), QStringLiteral("--wait"), QStringLiteral("20")});
        QCOMPARE(result.value(QStringLiteral("packageSource")).toString(), QStringLiteral("store"));
        QCOMPARE(device.control({QStringLiteral("verify"), load_}), 0);
        // Gone after the update, as the catalog's delete_file (absent: true) asks; the
        // copies the person asked for stay.
        QCOMPARE(stored(), QStringLiteral("absent"));
        for (const char* folder : {"store-1", "store-2", "store-3"}) {
            QCOMPARE(Fixtures::fileMd5Hex(
                         path(QLatin1String(folder) + QLatin1Char('/') + QLatin1String(kPackageName))),
                     md5);
        }
        // Still two requests after four uses of the package: store-1 and store-3 were downloaded,
        // while store-2 and the update took the stored copy.
        QCOMPARE(requests(), before + 2);

        // Part of it, as a killed download leaves it.
        const PackageStore store(PackageStore::defaultFolder());
        QVERIFY(store.prepare());
        QFile whole(package_);
        QVERIFY(whole.open(QIODevice::ReadOnly));
        QVERIFY(Fixtures::writeFile(store.partialPath(QString::fromLatin1(md5)), whole.read(1000)));
        PackageStore::Record record;
        record.md5 = QString::fromLatin1(md5);
        // The record gives the size of the whole package while the partial file holds 1000 bytes.
        // The tool has to report the bytes that are there, "1000 of" the full size, as the text
        // output below shows.
        record.size = whole.size();
        record.url = nginx_->httpUrl(QStringLiteral("/") + QLatin1String(kPackageName)).toString();
        record.etag = "\"1-2\"";
        QVERIFY(store.writeRecord(record));
        const QJsonObject partial =
            report({QStringLiteral("catalog"), catalogFile_}).value(QStringLiteral("store")).toObject();
        QCOMPARE(partial.value(QStringLiteral("state")).toString(), QStringLiteral("partial"));
        QCOMPARE(partial.value(QStringLiteral("bytes")).toInt(), 1000);
        const Run text = runCli({QStringLiteral("catalog"), catalogFile_}, device);
        QVERIFY2(text.out.contains(QStringLiteral("partly downloaded, 1000 of %1 bytes").arg(whole.size())),
                 qPrintable(text.out));
    }

    // Every help text in one table: the exit codes, a usage line naming the
    // command and each argument once, and for the commands that work long the
    // word that the computer is kept awake and how to let it sleep.
    void helpTexts_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("keepsAwake");
        // The only row with a single argument: the program's own help has no command to name, so
        // the usage-line check at the end of helpTexts() is left out for it.
        QTest::newRow("program") << QStringList{"--help"} << true;
        QTest::newRow("catalog") << QStringList{"catalog", "--help"} << false;
        QTest::newRow("download") << QStringList{"download", "--help"} << true;
        QTest::newRow("prepare") << QStringList{"prepare", "--help"} << true;
        QTest::newRow("partitions") << QStringList{"partitions", "--help"} << false;
        QTest::newRow("update") << QStringList{"update", "--help"} << true;
        QTest::newRow("bench") << QStringList{"bench", "--help"} << true;
    }
    void helpTexts()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, keepsAwake);
        Device device;
        const Run run = runCli(args, device);
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.contains(QStringLiteral("Exit codes:")), qPrintable(run.out));
        QVERIFY2(run.out.contains(QStringLiteral("130")), qPrintable(run.out));
        // Every short code of the catalogue, listed under its exit code.
        QMap<QString, int> listed;
        int listedCode = -1;
        // Reads the list that follows the heading "by exit code:". A line such as "  7  stalled,
        // device-lost," starts a new code, a line indented by at least seven blanks continues the
        // one before, and the first line of another kind ends the list.
        for (const QString& line :
             run.out.section(QStringLiteral("by exit code:\n"), 1).split(QLatin1Char('\n'))) {
            const QRegularExpressionMatch first =
                QRegularExpression(QStringLiteral("^  (\\d+) +(\\S.*)$")).match(line);
            QString names;
            if (first.hasMatch()) {
                listedCode = first.captured(1).toInt();
                names = first.captured(2);
            } else if (line.startsWith(QStringLiteral("       "))) {
                names = line;
            } else {
                break;
            }
            // Empty parts are skipped because a line that is continued may end with a comma. Each
            // name is trimmed, so the indent of a continuation line does not become part of it.
            for (const QString& name : names.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                listed.insert(name.trimmed(), listedCode);
            }
        }
        for (const FailureCatalogue::Entry& entry : FailureCatalogue::table()) {
            if (entry.code != Code::None) {
                // A name that is not listed reads as -1 and so differs from its exit code. This
                // catches a failure added to the catalogue but not to the help, as well as one
                // listed under the wrong code.
                QVERIFY2(listed.value(QLatin1String(entry.name), -1) == entry.exitCode, qPrintable(run.out));
            }
        }
        if (keepsAwake) {
            QVERIFY2(run.out.contains(QStringLiteral("--allow-sleep")), qPrintable(run.out));
            QVERIFY2(run.out.contains(QStringLiteral("awake")), qPrintable(run.out));
        }
        if (args.size() == 2) {
            const QString usage = run.out.section(QLatin1Char('\n'), 0, 0);
            QVERIFY2(usage.startsWith(QStringLiteral("Usage: orvo4_cli %1 [options]").arg(args.first())),
                     qPrintable(usage));
            const QStringList words = usage.split(QLatin1Char(' '));
            // A set keeps each word once, so a command or argument named twice in the usage line
            // makes the set smaller than the list.
            QVERIFY2(QSet<QString>(words.begin(), words.end()).size() == words.size(), qPrintable(usage));
        }
    }
};

QTEST_GUILESS_MAIN(CliTest)
#include "test_cli.moc"
