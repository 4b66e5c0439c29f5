// One road, two front-ends: each row puts one fault in the way of an update
// (the virtual device, the catalog's package on the loopback nginx, the disk)
// and drives both orvo4_cli and the real window, in English, into it. Both must
// name the same failure and tell the person the same next step, the catalogue's:
// the tool in its --json report and exit code, the window in the dialog it
// shows, with no Korean left in either.
#include "Cmd/FailureCatalogue.h"
#include "Cmd/UpdateRun.h"
#include "DialogAnswerer.h"
#include "FileSizeLimit.h"
#include "Fixtures.h"
#include "MainWindow.h"
#include "Package/PackageStore.h"
#include "UpdateSite.h"
#include "VirtualDeviceFolder.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using Code = FailureCatalogue::Code;

// Generous bounds; a passing run never comes near them.
constexpr int kWaitMs = 60000;
// Both front-ends count a write without progress this long as a stall.
constexpr int kStallSeconds = 3;

const char* const kOk = "button_ok_base_dialog";
const char* const kNo = "button_no_base_dialog"; // "Cancel", "To the main"

// The catalog's package in a row.
enum class Package
{
    Good,
    NeedsTooMuchRoom, // the catalog asks for more room than any disk has
    FillsTheDisk,     // the disk fills while it arrives (Linux: a lowered file-size limit)
    Unreachable,      // nothing listens at its address
    WrongChecksum,    // other bytes than the catalog's MD5
    Damaged,          // the catalog's MD5, but no archive
};

// How the person answers the window's dialog of the row.
struct Answer
{
    // Null leaves the dialog open (its only button would try again); the window closes with it.
    const char* button;
    bool endsRun;  // the window's run ends with the failure
    bool question; // the dialog is a question the window asks first; its answer is the failure
};
const Answer kLeftOpen{nullptr, false, false};
const Answer kOkEnds{kOk, true, false};
const Answer kCancelEnds{kNo, true, false}; // "Cancel", "To the main"
// The storage question's "Cancel": the window then says what was not done, and its OK
// waits for the device again.
const Answer kCancelAsked{kNo, false, true};
const Answer kToTheMainAsked{kNo, true, true};

struct Row
{
    const char* name;
    Code expected;
    QStringList device; // devicectl commands after "create", ";" between arguments
    Package package;
    Answer window;
    FormatMode mode = FormatMode::FullReset;
    int waitSeconds = 30; // for the device
};

const std::vector<Row>& rows()
{
    using P = Package;
    static const std::vector<Row> table{
        {"secure link refused",
         Code::SecureLinkRefused,
         {"set;da_sla;ENABLED", "set;sla_rejects;yes"},
         P::Good,
         kLeftOpen},
        {"storage worn out", Code::StorageWornOut, {"set;life_cycle;EXHAUSTED"}, P::Good, kLeftOpen},
        // The tool without --accept-storage-warning.
        {"storage warning declined",
         Code::StorageWarningDeclined,
         {"set;life_cycle;WARNING"},
         P::Good,
         kCancelAsked},
        // The window's "To the main"; the tool without --reset-on-layout-change.
        {"layout change without the answer",
         Code::LayoutChange,
         {},
         P::Good,
         kToTheMainAsked,
         FormatMode::KeepUserData},
        {"no device in time", Code::NoDevice, {"unplug"}, P::Good, kCancelEnds, FormatMode::FullReset, 1},
        {"device lost mid-write", Code::DeviceLost, {"fault;unplug-after;100000"}, P::Good, kLeftOpen},
        {"stall", Code::Stalled, {"fault;stall;60000;100000"}, P::Good, kLeftOpen},
        {"full disk before the download", Code::NoRoom, {}, P::NeedsTooMuchRoom, kOkEnds},
        {"full disk during the download", Code::NoRoom, {}, P::FillsTheDisk, kOkEnds},
        {"network gone", Code::Network, {}, P::Unreachable, kCancelEnds},
        {"wrong package checksum", Code::PackageChecksum, {}, P::WrongChecksum, kCancelEnds},
        {"broken package", Code::PackageDamaged, {}, P::Damaged, kCancelEnds},
    };
    return table;
}

bool hasHangul(const QString& text)
{
    static const QRegularExpression hangul(
        QStringLiteral("[\\x{1100}-\\x{11FF}\\x{3130}-\\x{318F}\\x{AC00}-\\x{D7A3}]"));
    return text.contains(hangul);
}

quint16 refusedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

#ifdef Q_OS_WIN
// Windows has no file size limit; the row that needs one is skipped there.
struct FileSizeLimit
{
    explicit FileSizeLimit(qint64) {}
    bool isActive() const { return false; }
};
#endif

// The disk fills from now on in the full-disk row; null in the others.
std::unique_ptr<FileSizeLimit> diskFillsFor(const Row& row)
{
    return row.package == Package::FillsTheDisk ? std::make_unique<FileSizeLimit>(64 * 1024) : nullptr;
}

// What orvo4_cli said.
struct ToolSaw
{
    int exitCode = -1; // -1: it did not exit on its own
    QJsonObject report;
    QString ending;
    QString out;
    QString err;

    QString describe() const { return QStringLiteral("%1\nstdout:\n%2\nstderr:\n%3").arg(ending, out, err); }
};

// What the window did: the first failure of its run, how many dialogs it had shown by
// then, and how the run ended.
struct WindowSaw
{
    RunFailure failure;
    int dialogsBefore = -1;
    bool ended = false;
    RunFailure endedWith;
};

} // namespace

class OneRoadTest : public QObject
{
    Q_OBJECT

    UpdateSite site;
    QByteArray noise;
    QString unreachable;
    QDir appDir{QCoreApplication::applicationDirPath()};

    // The row's catalog, the same file for both front-ends.
    QString writeCatalog(const Row& row)
    {
        QString path = QStringLiteral("/") + QLatin1String(UpdateSite::kPackageName);
        QByteArray md5 = site.packageMd5();
        qint64 size = 1048576;
        int requiredMiB = 1;
        switch (row.package) {
        case Package::Good:
            break;
        case Package::NeedsTooMuchRoom:
            requiredMiB = 1 << 30;
            break;
        case Package::FillsTheDisk:
            // Larger than the room left where either store is, so a write that fails means a
            // full disk.
            size = std::max(PackageStore::bytesAvailableOn(QDir::tempPath()),
                            PackageStore::bytesAvailableOn(PackageStore::defaultFolder())) +
                   (qint64(1) << 30);
            break;
        case Package::Unreachable:
            break;
        case Package::WrongChecksum:
            path = QStringLiteral("/swap") + path;
            break;
        case Package::Damaged:
            path = QStringLiteral("/damaged") + path;
            md5 = Fixtures::md5Hex(noise);
            break;
        }
        const QString url =
            row.package == Package::Unreachable ? unreachable : site.server().httpUrl(path).toString();
        const QString file = appDir.filePath(QStringLiteral("v1.json"));
        return Fixtures::writeFile(file,
                                   QJsonDocument(Fixtures::catalog({url}, md5, size, requiredMiB)).toJson())
                   ? file
                   : QString();
    }

    static bool setUpDevice(VirtualDeviceFolder& device, const Row& row)
    {
        if (!device.create(QString())) {
            return false;
        }
        for (const QString& command : row.device) {
            if (device.control(command.split(QLatin1Char(';'))) != 0) {
                return false;
            }
        }
        return true;
    }

    // orvo4_cli update against the row's device and catalog. On Linux with a home, a
    // temporary folder and so a package store of its own, never the window's; Windows
    // takes those from the shell's known folders, whatever the environment says.
    ToolSaw runTool(const Row& row, const QString& catalog, const QString& home)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
#ifndef Q_OS_WIN
        for (const char* name : {"HOME", "XDG_CACHE_HOME", "TMPDIR"}) {
            environment.insert(QLatin1String(name), home);
        }
#else
        Q_UNUSED(home)
#endif
        QProcess process;
        process.setProcessEnvironment(environment);
        const QStringList args{QStringLiteral("update"),
                               QStringLiteral("--json"),
                               QStringLiteral("--language"),
                               QStringLiteral("en"),
                               row.mode == FormatMode::FullReset ? QStringLiteral("--full-reset")
                                                                 : QStringLiteral("--keep-data"),
                               QStringLiteral("--catalog"),
                               catalog,
                               QStringLiteral("--wait"),
                               QString::number(row.waitSeconds),
                               QStringLiteral("--stall-timeout"),
                               QString::number(kStallSeconds)};
        ToolSaw saw;
        {
            const std::unique_ptr<FileSizeLimit> fills = diskFillsFor(row);
            if (fills && !fills->isActive()) {
                saw.ending = QStringLiteral("the file-size limit could not be lowered");
                return saw;
            }
            process.start(QStringLiteral(ORVO4_CLI), args);
            if (!process.waitForStarted(kWaitMs)) {
                saw.ending = QStringLiteral("did not start: ") + process.errorString();
                return saw;
            }
        }
        if (!process.waitForFinished(kWaitMs)) {
            process.kill();
            process.waitForFinished(kWaitMs);
            saw.ending = QStringLiteral("killed after %1 s").arg(kWaitMs / 1000);
        } else if (process.exitStatus() == QProcess::CrashExit) {
            saw.ending = QStringLiteral("crashed");
        } else {
            saw.exitCode = process.exitCode();
            saw.ending = QStringLiteral("exited with %1").arg(saw.exitCode);
        }
        saw.out = QString::fromUtf8(process.readAllStandardOutput());
        saw.err = QString::fromUtf8(process.readAllStandardError());
        saw.report = QJsonDocument::fromJson(saw.out.toUtf8()).object();
        return saw;
    }

private slots:
    void initTestCase()
    {
        UpdateSite::Options options;
        options.secureLinkFolder = QStringLiteral(ORVO4_SLA_FOLDER);
        QVERIFY2(site.start(options), qPrintable(site.errorText()));
        noise = Fixtures::noise(64 * 1024, 11);
        const QString name = QLatin1String(UpdateSite::kPackageName);
        QVERIFY(site.serve(QStringLiteral("/swap/") + name, noise));
        QVERIFY(site.serve(QStringLiteral("/damaged/") + name, noise));
        unreachable = QStringLiteral("http://127.0.0.1:%1/%2").arg(refusedPort()).arg(name);
    }

    void cleanupTestCase()
    {
        QCOMPARE(site.stop(), 0);
    }

    void init()
    {
        UpdateSite::removeLocalFiles();
        QVERIFY(Fixtures::clearPackageStore());
    }

    void cleanup()
    {
        UpdateSite::removeLocalFiles();
    }

    void sameFailureBothWays_data()
    {
        QTest::addColumn<int>("index");
        for (std::size_t i = 0; i < rows().size(); ++i) {
            QTest::newRow(rows()[i].name) << int(i);
        }
    }

    void sameFailureBothWays()
    {
        QFETCH(int, index);
        const Row& row = rows()[std::size_t(index)];
#ifdef Q_OS_WIN
        if (row.package == Package::FillsTheDisk) {
            QSKIP("Windows has no file-size limit to fill the disk with");
        }
#endif
        const QString catalog = writeCatalog(row);
        QVERIFY(!catalog.isEmpty());

        // The tool first, on a device of its own.
        ToolSaw tool;
        {
            VirtualDeviceFolder device;
            QVERIFY(setUpDevice(device, row));
            QTemporaryDir home;
            QVERIFY(home.isValid());
            tool = runTool(row, catalog, home.path());
        }
        // The tool's report.
        const QString tell = tool.describe();
        QVERIFY2(tool.exitCode == FailureCatalogue::exitCode(row.expected), qPrintable(tell));
        QCOMPARE(tool.report.value(QStringLiteral("exitCode")).toInt(), tool.exitCode);
        const QString toolCode = tool.report.value(QStringLiteral("failure")).toString();
        const QString toolNext = tool.report.value(QStringLiteral("next")).toString();
        for (const char* field : {"message", "next", "detail", "hint"}) {
            const QString words = tool.report.value(QLatin1String(field)).toString();
            QVERIFY2(!hasHangul(words),
                     qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(field), words)));
        }

#ifndef Q_OS_WIN
        const QDir windowStore(PackageStore::defaultFolder());
        QVERIFY2(!windowStore.exists() ||
                     windowStore.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 "the tool used the window's package store");
#else
        // One store for both: what the tool kept goes, so the window downloads as the tool did.
        QVERIFY(Fixtures::clearPackageStore());
#endif

        // Then the window, on a fresh device, with the person's answer.
        VirtualDeviceFolder device;
        QVERIFY(setUpDevice(device, row));
        WindowSaw seen;
        DialogAnswerer answerer([&row](const ShownDialog&, int shownIndex) {
            return shownIndex == 0 && row.window.button ? QString::fromLatin1(row.window.button) : QString();
        });
        std::unique_ptr<FileSizeLimit> fills;
        auto window = std::make_unique<MainWindow>();
        const auto child = [&window](const char* name) {
            return window->findChild<QWidget*>(QLatin1String(name));
        };
        const auto page = [&window](const char* stack) {
            return window->findChild<QStackedWidget*>(QLatin1String(stack))->currentIndex();
        };
        const auto click = [&child](const char* name) {
            auto* button = qobject_cast<QPushButton*>(child(name));
            QVERIFY2(button && button->isVisible() && button->isEnabled(), name);
            QTest::mouseClick(button, Qt::LeftButton);
        };
        connect(window.get(), &MainWindow::runStarted, this, [&seen, &answerer](UpdateRun* run) {
            connect(run, &UpdateRun::failed, run, [&seen, &answerer](const RunFailure& failure) {
                if (!seen.failure.failed()) {
                    seen.failure = failure;
                    seen.dialogsBefore = answerer.dialogs.size();
                }
            });
            connect(run, &UpdateRun::ended, run, [&seen, &answerer](const UpdateRun::Outcome& outcome) {
                seen.ended = true;
                seen.endedWith = outcome.failure;
                if (!seen.failure.failed() && outcome.failure.failed()) {
                    seen.failure = outcome.failure;
                    seen.dialogsBefore = answerer.dialogs.size();
                }
            });
        });
        window->setConnectionTimeout(row.waitSeconds * 1000);
        window->setProgressWatchdogInterval(kStallSeconds * 1000);
        window->prepareTopLevel();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        auto* language = qobject_cast<QComboBox*>(child("comboBox_select_language"));
        language->setCurrentIndex(1);
        emit language->activated(1); // English, as the person picks it
        RunFailure expectedFailure;
        expectedFailure.code = row.expected;
        const FailureWords expected = failureWords(expectedFailure);
        QVERIFY2(!expected.nextStep.isEmpty() && !hasHangul(expected.nextStep),
                 qPrintable(expected.nextStep));

        click("button_start_select_language");
        QTRY_VERIFY_WITH_TIMEOUT(page("stackedWidget_main") == MainWindow::PageFirmwareInfo &&
                                     child("button_next_firmware_info_2")->isEnabled(),
                                 kWaitMs);
        window->chooseFormatMode(row.mode);
        fills = diskFillsFor(row);
        QVERIFY(!fills || fills->isActive());
        click("button_next_firmware_info_2");
        // The device ready: the person presses "Start Update", once.
        QTRY_VERIFY_WITH_TIMEOUT(seen.failure.failed() ||
                                     (page("stackedWidget_main") == MainWindow::PageConnectDevice &&
                                      page("stackedWidget_connect_device") == 1 &&
                                      child("button_update_device_connected")->isEnabled()),
                                 kWaitMs);
        if (!seen.failure.failed()) {
            click("button_update_device_connected");
        }
        QTRY_VERIFY_WITH_TIMEOUT(seen.failure.failed() && !answerer.dialogs.isEmpty(), kWaitMs);
        if (row.window.endsRun) {
            QTRY_VERIFY_WITH_TIMEOUT(seen.ended, kWaitMs);
        }
        fills.reset();

        // The window's dialog of the failure: the first one after the failure, or the
        // question the row answered when that answer ended the run. Its words, whole.
        QCOMPARE(seen.dialogsBefore, row.window.question ? 1 : 0);
        const int failureDialog = row.window.question && !row.window.endsRun ? 1 : 0;
        QTRY_COMPARE_WITH_TIMEOUT(answerer.dialogs.size(), failureDialog + 1, kWaitMs);
        const ShownDialog& dialog = answerer.dialogs.at(failureDialog);
        const QString shown = QStringList{dialog.title, dialog.blueText, dialog.text, dialog.detail,
                                          dialog.buttons.join(QLatin1Char('|'))}
                                  .join(QLatin1Char('\n'));
        QVERIFY2(!hasHangul(shown), qPrintable(shown));

        // One failure, one next step, on both roads.
        const QString windowCode = FailureCatalogue::name(seen.failure.code);
        QCOMPARE(toolCode, FailureCatalogue::name(row.expected));
        QCOMPARE(windowCode, toolCode);
        if (row.window.endsRun) {
            QCOMPARE(FailureCatalogue::name(seen.endedWith.code), windowCode);
        }
        QCOMPARE(toolNext, expected.nextStep);
        QVERIFY2(dialog.text.contains(toolNext),
                 qPrintable(shown + QStringLiteral("\n-- next step: ") + toolNext));
        window.reset();
    }
};

QTEST_MAIN(OneRoadTest)
#include "test_gui_one_road.moc"
