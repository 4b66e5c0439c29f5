// orvo4_cli while it waits for the device: what the PC sees, told on standard
// error in the language asked for and carried by the --json report with the USB
// events of the waits, as the same case codes the window shows. On Linux the
// test owns a umockdev testbed and the virtual device's VirtualUsbBus on it; the
// tool, started by the test, inherits the preload and the testbed (UMOCKDEV_DIR),
// so its USB watch sees the arrivals the bus makes. The bus follows the device's
// folder on this thread: every wait here turns the event loop (QTRY_). Under Wine
// no arrival can be faked: only the rows without USB events run there.
#include "DeviceControl.h"
#include "Fixtures.h"

#include "Cmd/FailureCatalogue.h"

#ifdef ORVO4_UMOCKDEV
#include "VirtualUsbBus.h"
#endif

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

#include <memory>

namespace {

using Case = DeviceSighting::Case;

// Bounds for waits; a passing run never comes near them.
constexpr int kWaitMs = 90000;
const char* const kNoFakeArrivals =
    "Wine cannot fake a USB arrival: the rows with USB events need the umockdev testbed of Linux";
// The case codes that need no USB event: what a system without fakeable arrivals can show.
const QStringList kWithoutEvents{"waiting", "usb-nothing"};
// How often the tool tells the time left while nothing changes, at most.
constexpr int kTimeLeftPaceMs = 15000;

// What make() gives with the catalogue's words in a run's --language: "en" (the program's
// translation) or "ko" (the sources).
template <typename Make> auto inLanguage(const QString& language, Make make)
{
    static QTranslator english;
    static const bool loaded = english.load(QStringLiteral(":/lang_en.qm"));
    const bool installed =
        language == QLatin1String("en") && loaded && QCoreApplication::installTranslator(&english);
    const auto words = make();
    if (installed) {
        QCoreApplication::removeTranslator(&english);
    }
    return words;
}

SightingWords wordsOf(const QString& code, const QString& language, const QString& group = QString())
{
    DeviceSighting sighting;
    for (const FailureCatalogue::SightingEntry& entry : FailureCatalogue::sightingTable()) {
        if (code == QLatin1String(entry.name)) {
            sighting.kase = entry.kase;
        }
    }
    sighting.event.group = group;
    return inLanguage(language, [&] { return sightingWords(sighting); });
}

QString timeLeft(qint64 remainingMs, const QString& language)
{
    return inLanguage(language, [&] { return FailureCatalogue::timeLeftText(remainingMs); });
}

// A run of the tool, watched while it goes: its standard error as it comes, with the
// test's event loop turning.
class Tool
{
public:
    Tool(const QString& folder, const QStringList& args, const QString& account)
    {
        // Read now: the testbed's UMOCKDEV_DIR is this process's once the bus made it.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ORVO4_VIRTUAL_DEVICE"), folder);
        if (!account.isEmpty()) {
            environment.insert(QStringLiteral("ORVO4_TEST_USB_ACCOUNT"), account);
        }
        process_.setProcessEnvironment(environment);
        process_.start(QStringLiteral(ORVO4_CLI), args);
    }
    ~Tool()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(kWaitMs);
        }
    }
    Tool(const Tool&) = delete;
    Tool& operator=(const Tool&) = delete;

    // Standard error so far, with "\n" line ends.
    const QString& err()
    {
        err_ += QString::fromUtf8(process_.readAllStandardError())
                    .replace(QLatin1String("\r\n"), QLatin1String("\n"));
        return err_;
    }
    bool finished()
    {
        err();
        out_ += QString::fromUtf8(process_.readAllStandardOutput());
        return process_.state() == QProcess::NotRunning;
    }
    int exitCode() const { return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1; }
    QJsonObject report() const { return QJsonDocument::fromJson(out_.toUtf8()).object(); }
    QString describe() const
    {
        return QStringLiteral("exit %1\nstdout:\n%2\nstderr:\n%3").arg(exitCode()).arg(out_, err_);
    }

private:
    QProcess process_;
    QString err_;
    QString out_;
};

// The log line of a wait whose USB watch has started (--verbose): a device plugged after
// it arrives in the watch's sight, not in its baseline.
const QString kWatching = QStringLiteral("what the PC sees: ");

// The codes of the report's cases in order, a case told again in a row once.
QStringList casesOf(const QJsonArray& sightings)
{
    QStringList codes;
    for (const QJsonValue& value : sightings) {
        const QString code = value.toObject().value(QStringLiteral("code")).toString();
        if (codes.isEmpty() || codes.last() != code) {
            codes.append(code);
        }
    }
    return codes;
}

// "arrived usb-device 0e8d:0003 cdc_acm waiting", "removed port 0e8d:0003 - usb-port-went" and the
// port's access after its driver: the report's events as a row expects them.
QStringList eventsOf(const QJsonArray& events)
{
    QStringList lines;
    for (const QJsonValue& value : events) {
        const QJsonObject event = value.toObject();
        const QString driver = event.value(QStringLiteral("driver")).toString();
        QString line = QStringLiteral("%1 %2 %3:%4 %5")
                           .arg(event.value(QStringLiteral("kind")).toString(),
                                event.value(QStringLiteral("what")).toString(),
                                event.value(QStringLiteral("vendor")).toString(),
                                event.value(QStringLiteral("product")).toString(),
                                driver.isEmpty() ? QStringLiteral("-") : driver);
        if (event.value(QStringLiteral("what")).toString() == QLatin1String("port")) {
            line += QLatin1Char(' ') + event.value(QStringLiteral("access")).toString();
        }
        lines.append(line + QLatin1Char(' ') + event.value(QStringLiteral("case")).toString());
    }
    return lines;
}

// Whether actual is expected, where an entry ending in "?" may be missing: the engine's scan
// of the virtual device may catch a device before the USB watch has told its port, and the
// watch stops once the device answers.
bool sameBut(const QStringList& actual, const QStringList& expected)
{
    int at = 0;
    for (const QString& entry : expected) {
        const bool optional = entry.endsWith(QLatin1Char('?'));
        const QString wanted = optional ? entry.chopped(1) : entry;
        if (at < actual.size() && actual.at(at) == wanted) {
            ++at;
        } else if (!optional) {
            return false;
        }
    }
    return at == actual.size();
}

} // namespace

class CliDeviceWaitTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString package_;

    // The virtual device's folder, its bus on Linux, and the control command.
    struct Bench
    {
        QTemporaryDir folder;
#ifdef ORVO4_UMOCKDEV
        std::unique_ptr<VirtualUsbBus> bus;
#endif
        int control(const QStringList& args) const
        {
            return DeviceControl::runIn(folder.path(), args);
        }
        void startBus()
        {
#ifdef ORVO4_UMOCKDEV
            bus = std::make_unique<VirtualUsbBus>(folder.path());
#endif
        }
    };

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        package_ = QDir(dir_.path()).filePath(QStringLiteral("KXT07_v1.0.3_full.zip"));
        QByteArray md5;
        QString error;
        QVERIFY2(Fixtures::makeSamplePackage(QDir(dir_.path()).filePath(QStringLiteral("load")), package_, 3,
                                             16 * 1024, md5, error),
                 qPrintable(error));
    }

    // update --json names each case of the wait with the window's codes, in order, with the
    // USB events that made them; standard error tells each new case in the catalogue's
    // words, in the language asked for, with the time left at a calm pace; --quiet keeps
    // the lines out, never the report.
    void updateTellsWhatThePcSees_data()
    {
        QTest::addColumn<QStringList>("settings"); // devicectl set KEY VALUE, "KEY;VALUE"
        QTest::addColumn<QString>("plug"); // "": never; "before": before the tool starts; "watching": once
                                           // watched; "nothing": once that is told
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("account"); // the test seam's account; empty: the process's (root in CI)
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("cases");
        QTest::addColumn<QStringList>("events");
        const QStringList tenSeconds{"--wait", "10"};
        QTest::newRow("nothing appears")
            << QStringList() << QString() << QStringList{"--wait", "12"} << QString() << 6
            << QStringList{"waiting", "usb-nothing"} << QStringList();
        QTest::newRow("nothing appears, in Korean")
            << QStringList() << QString() << QStringList{"--wait", "12", "--language", "ko"} << QString() << 6
            << QStringList{"waiting", "usb-nothing"} << QStringList();
        QTest::newRow("nothing appears, quiet")
            << QStringList() << QString() << QStringList{"--wait", "12", "--quiet"} << QString() << 6
            << QStringList{"waiting", "usb-nothing"} << QStringList();
        QTest::newRow("a port that goes")
            << QStringList{"port_lasts_ms;1000"} << "watching" << tenSeconds << QString() << 6
            << QStringList{"waiting", "usb-port-found", "usb-port-went"}
            << QStringList{"arrived usb-device 0e8d:0003 cdc_acm waiting",
                           "arrived port 0e8d:0003 cdc_acm allowed usb-port-found",
                           "removed port 0e8d:0003 cdc_acm allowed usb-port-went"};
        QTest::newRow("started normally")
            << QStringList{"usb_mode;normal"} << "watching" << tenSeconds << QString() << 6
            << QStringList{"waiting", "usb-no-port"} << QStringList{"arrived usb-device 0e8d:0001 - waiting"};
        QTest::newRow("no driver, in Korean")
            << QStringList{"usb_driver;no"} << "watching" << QStringList{"--wait", "10", "--language", "ko"}
            << QString() << 6 << QStringList{"waiting", "usb-no-driver"}
            << QStringList{"arrived usb-device 0e8d:0003 - waiting"};
        QTest::newRow("a port this account may not open")
            << QStringList{"port_access;denied"} << "watching" << tenSeconds << "4242:4242" << 6
            << QStringList{"waiting", "usb-port-denied"}
            << QStringList{"arrived usb-device 0e8d:0003 cdc_acm waiting",
                           "arrived port 0e8d:0003 cdc_acm denied usb-port-denied"};
        // A device plugged in before the tool looked is no arrival, yet it is told.
        QTest::newRow("started normally, plugged in before")
            << QStringList{"usb_mode;normal"} << "before" << tenSeconds << QString() << 6
            << QStringList{"waiting", "usb-no-port"} << QStringList();
        QTest::newRow("a port this account may not open, plugged in before")
            << QStringList{"port_access;denied"} << "before" << tenSeconds << "4242:4242" << 6
            << QStringList{"waiting?", "usb-port-denied"} << QStringList();
        QTest::newRow("a device that comes late")
            << QStringList() << "nothing" << QStringList{"--wait", "60"} << QString() << 0
            << QStringList{"waiting", "usb-nothing", "waiting?", "usb-port-found?"}
            << QStringList{"arrived usb-device 0e8d:0003 cdc_acm waiting?",
                           "arrived port 0e8d:0003 cdc_acm allowed usb-port-found?"};
    }
    void updateTellsWhatThePcSees()
    {
        QFETCH(QStringList, settings);
        QFETCH(QString, plug);
        QFETCH(QStringList, options);
        QFETCH(QString, account);
        QFETCH(int, exitCode);
        QFETCH(QStringList, cases);
        QFETCH(QStringList, events);
#ifndef ORVO4_UMOCKDEV
        if (plug == QLatin1String("before") || (!events.isEmpty() && plug != QLatin1String("nothing"))) {
            QSKIP(kNoFakeArrivals);
        }
        // Only the cases that need no event; a device that comes connects unseen.
        for (QString& code : cases) {
            code = kWithoutEvents.contains(code) ? code : QString();
        }
        cases.removeAll(QString());
        events.clear();
#endif
        Bench bench;
        QCOMPARE(bench.control({QStringLiteral("create"), QStringLiteral("--unplugged")}), 0);
        for (const QString& setting : settings) {
            QCOMPARE(bench.control(QStringList{QStringLiteral("set")} + setting.split(QLatin1Char(';'))), 0);
        }
        if (plug == QLatin1String("before")) {
            QCOMPARE(bench.control({QStringLiteral("plug")}), 0);
        }
        bench.startBus();
#ifdef ORVO4_UMOCKDEV
        if (plug == QLatin1String("before")) {
            QTRY_VERIFY_WITH_TIMEOUT(bench.bus->settled(), kWaitMs);
        }
#endif
        const int optionAt = options.indexOf(QStringLiteral("--language"));
        const QString language = optionAt >= 0 ? options.at(optionAt + 1) : QStringLiteral("en");
        const bool quiet = options.contains(QStringLiteral("--quiet"));
        const qint64 waitMs = options.at(options.indexOf(QStringLiteral("--wait")) + 1).toLongLong() * 1000;
        Tool tool(bench.folder.path(),
                  QStringList{QStringLiteral("update"), QStringLiteral("--package"), package_,
                              QStringLiteral("--full-reset"), QStringLiteral("--json"),
                              QStringLiteral("--verbose")} +
                      options,
                  account);
        if (plug == QLatin1String("watching")) {
            QTRY_VERIFY2_WITH_TIMEOUT(tool.err().contains(kWatching), qPrintable(tool.describe()), kWaitMs);
            QCOMPARE(bench.control({QStringLiteral("plug")}), 0);
        } else if (plug == QLatin1String("nothing")) {
            const QString told =
                QStringLiteral("seen: ") + wordsOf(QStringLiteral("usb-nothing"), language).seen;
            QTRY_VERIFY2_WITH_TIMEOUT(tool.err().contains(told), qPrintable(tool.describe()), kWaitMs);
            QCOMPARE(bench.control({QStringLiteral("plug")}), 0);
        }
        QTRY_VERIFY_WITH_TIMEOUT(tool.finished(), kWaitMs);
        QVERIFY2(tool.exitCode() == exitCode, qPrintable(tool.describe()));

        const QJsonObject report = tool.report();
        QCOMPARE(report.value(QStringLiteral("exitCode")).toInt(-1), exitCode);
        if (exitCode == 6) {
            QCOMPARE(report.value(QStringLiteral("failure")).toString(), QStringLiteral("no-device"));
        }
        const QJsonArray sightings = report.value(QStringLiteral("device_sightings")).toArray();
        QVERIFY2(sameBut(casesOf(sightings), cases), qPrintable(tool.describe()));
        QVERIFY2(sameBut(eventsOf(report.value(QStringLiteral("usb_events")).toArray()), events),
                 qPrintable(tool.describe()));
        cases = casesOf(sightings);
        // The last case, with its words in the run's language.
        const QString group = report.value(QStringLiteral("usb_events"))
                                  .toArray()
                                  .last()
                                  .toObject()
                                  .value(QStringLiteral("group"))
                                  .toString();
        const SightingWords last = wordsOf(cases.last(), language, group);
        QCOMPARE(report.value(QStringLiteral("sighting")).toString(), cases.last());
        QCOMPARE(report.value(QStringLiteral("seen")).toString(), last.seen);
        QCOMPARE(report.value(QStringLiteral("try")).toString(), last.nextStep);
        for (const QJsonValue& value : sightings) {
            QCOMPARE(value.toObject().value(QStringLiteral("wait")).toInt(), 1);
            const double at = value.toObject().value(QStringLiteral("at_ms")).toDouble(-1);
            QVERIFY2(at >= 0 && at <= waitMs + kWaitMs, qPrintable(tool.describe()));
        }
        for (const QJsonValue& value : report.value(QStringLiteral("usb_events")).toArray()) {
            const QJsonObject event = value.toObject();
            if (event.value(QStringLiteral("what")).toString() != QLatin1String("port")) {
                QCOMPARE(event.value(QStringLiteral("port")).toString(), QString());
                continue;
            }
            // The port's node, and the engine's name among its links.
            QVERIFY2(event.value(QStringLiteral("port")).toString().startsWith(QLatin1String("/dev/tty")),
                     qPrintable(tool.describe()));
            if (event.value(QStringLiteral("kind")).toString() == QLatin1String("arrived")) {
                QVERIFY2(event.value(QStringLiteral("aliases"))
                             .toArray()
                             .contains(QStringLiteral("/dev/serial/by-id/orvo4-virtual")),
                         qPrintable(tool.describe()));
            }
            if (event.value(QStringLiteral("access")).toString() == QLatin1String("denied")) {
                QVERIFY2(!group.isEmpty() && last.nextStep.contains(group), qPrintable(tool.describe()));
                QVERIFY2(event.value(QStringLiteral("permissions"))
                             .toString()
                             .startsWith(QLatin1String("crw-rw----")),
                         qPrintable(tool.describe()));
            }
        }

        // Standard error: each case that has words, told once as it came, with the time left
        // at the start and then seldom, never a line a second.
        const QStringList lines = tool.err().split(QLatin1Char('\n'));
        const QString first = timeLeft(waitMs, language);
        const QString timeLeftPrefix = first.left(first.indexOf(QLatin1Char(':')) + 1);
        const int timeLines =
            lines.filter(QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(timeLeftPrefix)))
                .size();
        if (quiet) {
            QVERIFY2(lines.filter(QRegularExpression(QStringLiteral("^(seen|try): "))).isEmpty(),
                     qPrintable(tool.describe()));
            QCOMPARE(timeLines, 0);
            return;
        }
        QVERIFY2(lines.contains(first), qPrintable(first + QLatin1Char('\n') + tool.describe()));
        int told = 0;
        for (const QString& code : cases) {
            const SightingWords words = wordsOf(code, language, group);
            if (words.seen.isEmpty()) {
                continue;
            }
            ++told;
            QVERIFY2(lines.count(QStringLiteral("seen: ") + words.seen.simplified()) == 1,
                     qPrintable(words.seen + QLatin1Char('\n') + tool.describe()));
            if (!words.nextStep.isEmpty()) {
                QVERIFY2(lines.count(QStringLiteral("try: ") + words.nextStep.simplified()) == 1,
                         qPrintable(words.nextStep + QLatin1Char('\n') + tool.describe()));
            }
        }
        QVERIFY2(timeLines >= 1 + told && timeLines <= 1 + told + int(waitMs / kTimeLeftPaceMs) + 1,
                 qPrintable(QStringLiteral("%1 lines of the time left\n").arg(timeLines) + tool.describe()));
    }

    // A bench: each bay says what it saw of its own device, in its report row and on its
    // lines. The bay whose device never comes sees nothing while the others' devices arrive
    // with their ports, and keep them or not; the bay whose port goes again says so; the
    // third updates.
    void benchTellsEachBaysSighting_data()
    {
        QTest::addColumn<bool>("json");
        QTest::newRow("report") << true;
        QTest::newRow("lines") << false;
    }
    void benchTellsEachBaysSighting()
    {
        QFETCH(bool, json);
        Bench bench;
        for (const char* bay : {"bay1", "bay2", "bay3"}) {
            QCOMPARE(bench.control({QStringLiteral("--name"), QLatin1String(bay), QStringLiteral("create"),
                                    QStringLiteral("--unplugged")}),
                     0);
        }
        QCOMPARE(bench.control({QStringLiteral("--name"), QStringLiteral("bay3"), QStringLiteral("set"),
                                QStringLiteral("port_lasts_ms"), QStringLiteral("1000")}),
                 0);
        bench.startBus();
        Tool tool(bench.folder.path(),
                  QStringList{QStringLiteral("bench"), QStringLiteral("--package"), package_,
                              QStringLiteral("--full-reset"), QStringLiteral("--devices"),
                              QStringLiteral("bay1,bay2,bay3"), QStringLiteral("--wait"),
                              QStringLiteral("12"), QStringLiteral("--verbose")} +
                      (json ? QStringList{QStringLiteral("--json")} : QStringList()),
                  QString());
        QTRY_VERIFY2_WITH_TIMEOUT(tool.err().count(kWatching) >= 3, qPrintable(tool.describe()), kWaitMs);
        for (const char* bay : {"bay2", "bay3"}) {
            QCOMPARE(bench.control({QStringLiteral("--name"), QLatin1String(bay), QStringLiteral("plug")}),
                     0);
        }
        QTRY_VERIFY_WITH_TIMEOUT(tool.finished(), kWaitMs);
        QVERIFY2(tool.exitCode() == 6, qPrintable(tool.describe()));
#ifdef ORVO4_UMOCKDEV
        const QString bay3Case = QStringLiteral("usb-port-went");
#else
        const QString bay3Case = QStringLiteral("usb-nothing");
#endif
        const QList<std::pair<QString, QString>> failed{{"bay1", "usb-nothing"}, {"bay3", bay3Case}};
        const QStringList lines = tool.err().split(QLatin1Char('\n'));
        if (!json) {
            // The summary: after each failed bay's line, what the PC saw of it; nothing for the one updated.
            for (const auto& [bay, code] : failed) {
                const QString seen = bay.leftJustified(14) + QStringLiteral("  seen: ") +
                                     wordsOf(code, QStringLiteral("en")).seen;
                QVERIFY2(lines.count(seen) == 1, qPrintable(seen + QLatin1Char('\n') + tool.describe()));
            }
            QVERIFY2(lines.filter(QRegularExpression(QStringLiteral("^bay2 +  seen: "))).isEmpty(),
                     qPrintable(tool.describe()));
            QVERIFY2(lines.contains(QStringLiteral("error: 2 of 3 devices failed: bay1, bay3")),
                     qPrintable(tool.describe()));
            return;
        }
        QMap<QString, QJsonObject> byPort;
        for (const QJsonValue& value : tool.report().value(QStringLiteral("devices")).toArray()) {
            byPort.insert(value.toObject().value(QStringLiteral("port")).toString(), value.toObject());
        }
        QCOMPARE(byPort.keys(), (QStringList{"bay1", "bay2", "bay3"}));
        for (const auto& [bay, code] : failed) {
            const SightingWords words = wordsOf(code, QStringLiteral("en"));
            const QJsonObject row = byPort.value(bay);
            QCOMPARE(row.value(QStringLiteral("failure")).toString(), QStringLiteral("no-device"));
            QVERIFY2(row.value(QStringLiteral("sighting")).toString() == code, qPrintable(tool.describe()));
            QCOMPARE(row.value(QStringLiteral("seen")).toString(), words.seen);
            QCOMPARE(row.value(QStringLiteral("try")).toString(), words.nextStep);
            // Its progress lines are its own: what it saw, told on its line once.
            const QString seen = bay.leftJustified(14) + QStringLiteral(" seen: ") + words.seen;
            QVERIFY2(lines.count(seen) == 1, qPrintable(seen + QLatin1Char('\n') + tool.describe()));
        }
        // The bay that updated saw its port, unless the engine caught the device first.
        QVERIFY2(byPort["bay2"].value(QStringLiteral("ok")).toBool(), qPrintable(tool.describe()));
        const QStringList beforeItsDevice{"waiting", "usb-port-found"};
        QVERIFY2(beforeItsDevice.contains(byPort["bay2"].value(QStringLiteral("sighting")).toString()),
                 qPrintable(tool.describe()));
    }
};

QTEST_GUILESS_MAIN(CliDeviceWaitTest)
#include "test_cli_device_wait.moc"
