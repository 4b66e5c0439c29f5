// Every failure of the wizard leaves the person a way forward. Each row puts a
// real fault in the way (a catalog or package server, the package itself, the
// virtual device), drives the real window to it and checks the dialog that
// shows: Escape and the window manager's close leave it open, its button is
// enabled, and clicking it, once the person has mended the cause, leads to a
// state from which the update can succeed (the device connected and "Start
// Update" enabled), or back to the firmware information with the download
// button ready.
#include "CloseLoadingDialog.h"
#include "Cmd/ErrorText.h"
#include "Cmd/FailureCatalogue.h"
#include "Cmd/FlashToolApi.h"
#include "ContainerWriter.h"
#include "DialogAnswerer.h"
#include "FileSizeLimit.h"
#ifndef Q_OS_WIN
#include "FakeLogind.h"
#endif
#include "Fixtures.h"
#include "MainWindow.h"
#include "Package/PackageStore.h"
#include "RunPages.h"
#include "SampleLoad.h"
#include "UpdateSite.h"
#include "VirtualDeviceFolder.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QStackedWidget>
#include <QStorageInfo>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

constexpr int kWaitMs = 30000;
constexpr int kPartitions = 7;
constexpr qint64 kImageSize = 64 * 1024;
constexpr int kDeviceSpeed = 1024 * 1024;

const char* const kPackageName = UpdateSite::kPackageName;
const char* const kLocalPackageName = "KXT07_v1.0.3_local.zip";

const char* const kOk = "button_ok_base_dialog";
const char* const kYes = "button_yes_base_dialog";
const char* const kNo = "button_no_base_dialog";

// Where the catalog and the package come from in a row.
enum class Source
{
    Local,          // an override file and a package beside the program
    Served,         // v1.json beside the program, the package from the loopback server
    CatalogRefused, // the catalog address refuses connections until the row mends it
};

// Where a row ends once its dialogs are answered.
enum class End
{
    Ready,        // the device connected and "Start Update" enabled
    FirmwareInfo, // the firmware information page, "Firmware Download" enabled
    // The language page; from there START, "Firmware Download" and "Start
    // Update" lead to a verified device.
    StartAgain,
};

struct Fixture;

// One dialog a row expects: its title, what the person mends while it is open,
// and the button that answers it.
struct Step
{
    QString title;
    const char* button;
    std::function<void(Fixture&)> mend;
};

struct Row
{
    explicit Row(const char* rowName) : name(rowName) {}
    const char* name;
    Source source = Source::Local;
    QString packagePath = QStringLiteral("/") + QLatin1String(kPackageName); // on the server
    std::function<void(Fixture&)> before;                                    // the fault
    QStringList deviceSettings;
    bool keepUserData = false;
    bool startUpdate = false; // the fault shows once "Start Update" is pressed
    bool askClose = false;    // the title bar's close on the firmware information page
    bool english = false;     // the window in English
    int connectionTimeoutMs = kWaitMs;
    int watchdogMs = 10000;
    QString storageAnswer; // button of the storage question; empty: none expected
    QVector<Step> steps;
    End end = End::Ready;
    // After the last step: "Firmware Download" once more, and on to the device.
    bool downloadAgain = false;
    std::function<void(Fixture&)> after; // extra checks
};

// What one shown dialog did when the person tried to leave it without a button.
struct Seen
{
    QString title;
    QString blue;
    QString text;
    QString detail;
    bool keptOpenByEscape = false;
    bool keptOpenByClose = false;
    bool buttonEnabled = false;
    bool keptAwake = true; // the window held the computer awake while the dialog waited
    bool looking = true;   // the connect page's busy indicator still turned under the dialog
};

struct Fixture
{
    QDir appDir{QCoreApplication::applicationDirPath()};
    UpdateSite site;
    QByteArray damagedPackage;
    std::unique_ptr<VirtualDeviceFolder> device;
#ifndef Q_OS_WIN
    std::unique_ptr<FileSizeLimit> sizeLimit;
#endif
    MainWindow* window = nullptr;

    void serve(const QString& path, const QByteArray& data) const { QVERIFY(site.serve(path, data)); }
    void serveGood(const QString& path) const
    {
        QFile package(site.packagePath());
        QVERIFY(package.open(QIODevice::ReadOnly));
        serve(path, package.readAll());
    }
    void plug() const { device->set(QStringLiteral("present"), QStringLiteral("yes")); }
};

bool containsHangul(const QString& text)
{
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.unicode() >= 0xAC00 && c.unicode() <= 0xD7A3; });
}

quint16 refusedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

QString retryingText(int attempt)
{
    return RunPages::portRetryingText(attempt, 5);
}

// The catalogue's words of a failure, in the language installed now.
FailureWords wordsOf(FailureCatalogue::Code code)
{
    RunFailure failure;
    failure.code = code;
    return failureWords(failure);
}

const std::vector<Row>& rows()
{
    static const std::vector<Row> table = [] {
        std::vector<Row> all;
        const QString networkError = QStringLiteral("네트워크 오류");
        using Code = FailureCatalogue::Code;
        const QString preparationError = wordsOf(Code::PackageDamaged).title;
        const QString deviceFailure = wordsOf(Code::DeviceLost).title;
        const QString storageWornOut = wordsOf(Code::StorageWornOut).title;
        {
            Row row{"catalog unreachable, then retried"};
            row.source = Source::CatalogRefused;
            row.steps = {{networkError, kYes, [](Fixture& f) {
                              f.window->setCatalogAddress(
                                  f.site.server().httpsUrl(QStringLiteral("/v1.json")).toString());
                          }}};
            all.push_back(row);
        }
        {
            Row row{"package missing on the server, then there"};
            row.source = Source::Served;
            row.packagePath = QStringLiteral("/late/") + QLatin1String(kPackageName);
            row.steps = {{networkError, kYes,
                          [](Fixture& f) { f.serveGood(QStringLiteral("/late/") + kPackageName); }}};
            all.push_back(row);
        }
        {
            Row row{"package fails its checksum, then good"};
            row.source = Source::Served;
            row.packagePath = QStringLiteral("/swap/") + QLatin1String(kPackageName);
            row.before = [](Fixture& f) {
                f.serve(QStringLiteral("/swap/") + kPackageName, "not the package");
            };
            row.steps = {{QStringLiteral("펌웨어 파일 오류"), kYes,
                          [](Fixture& f) { f.serveGood(QStringLiteral("/swap/") + kPackageName); }}};
            all.push_back(row);
        }
        {
            // Its checksum matches the catalog, so only unpacking finds the damage:
            // Retry fetches it again, Cancel goes back with the working files gone.
            Row row{"downloaded package damaged"};
            row.source = Source::Served;
            row.packagePath = QStringLiteral("/damaged/") + QLatin1String(kPackageName);
            row.steps = {{preparationError, kYes, {}}, {preparationError, kNo, {}}};
            row.end = End::FirmwareInfo;
            row.after = [](Fixture& f) {
                const QDir work(f.window->currentWorkingPath());
                QVERIFY2(work.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                             .filter(QRegularExpression(QStringLiteral("^(KXT|merged)")))
                             .isEmpty(),
                         qPrintable(work.entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(' ')));
                int requests = 0;
                for (const QString& line : f.site.server().accessLog()) {
                    requests += line.contains(QLatin1String("/damaged/"));
                }
                QCOMPARE(requests, 2);
            };
            all.push_back(row);
        }
        {
            Row row{"local package damaged, then copied again"};
            row.before = [](Fixture& f) {
                QVERIFY(Fixtures::writeFile(f.appDir.filePath(kLocalPackageName), f.damagedPackage));
            };
            row.steps = {{preparationError, kYes, [](Fixture& f) {
                              QVERIFY(f.appDir.remove(kLocalPackageName));
                              QVERIFY(
                                  QFile::copy(f.site.packagePath(), f.appDir.filePath(kLocalPackageName)));
                          }}};
            all.push_back(row);
        }
        {
            Row row{"not enough disk space"};
            row.source = Source::Served;
            row.before = [](Fixture& f) {
                QJsonObject root =
                    Fixtures::catalog({f.site.server().httpUrl(QLatin1Char('/') + kPackageName).toString()},
                                      f.site.packageMd5(), 1048576, 1 << 30);
                QVERIFY(Fixtures::writeFile(f.appDir.filePath("v1.json"), QJsonDocument(root).toJson()));
            };
            row.steps = {{QStringLiteral("로컬 디스크 공간 부족"), kOk, {}}};
            row.end = End::FirmwareInfo;
            all.push_back(row);
        }
#ifndef Q_OS_WIN
        {
            // The disk fills during the download (a lowered file size limit), the catalog's
            // package larger than the room left: the room dialog at once, its amount in the
            // person's language, and OK goes back to the firmware information.
            Row row{"full disk during the download"};
            row.source = Source::Served;
            row.english = true;
            row.before = [](Fixture& f) {
                const qint64 size = QStorageInfo(f.appDir.path()).bytesAvailable() + (qint64(1) << 30);
                QJsonObject root =
                    Fixtures::catalog({f.site.server().httpUrl(QLatin1Char('/') + kPackageName).toString()},
                                      f.site.packageMd5(), size, 1);
                QVERIFY(Fixtures::writeFile(f.appDir.filePath("v1.json"), QJsonDocument(root).toJson()));
                f.sizeLimit = std::make_unique<FileSizeLimit>(64 * 1024);
                QVERIFY(f.sizeLimit->isActive());
            };
            row.steps = {
                {QStringLiteral("Low local disk space"), kOk, [](Fixture& f) { f.sizeLimit.reset(); }}};
            row.end = End::FirmwareInfo;
            all.push_back(row);
        }
#endif
        {
            Row row{"close asked, then not"};
            row.askClose = true;
            row.steps = {{QStringLiteral("프로그램 종료"), kNo, {}}};
            all.push_back(row);
        }
        {
            Row row{"no device in time, then plugged"};
            row.deviceSettings = QStringList{"present=no"};
            row.connectionTimeoutMs = 1500;
            row.steps = {{QStringLiteral("기기 연결 대기시간 초과"), kYes, [](Fixture& f) { f.plug(); }}};
            all.push_back(row);
        }
        {
            // A person who cannot find the pinhole button leaves the wait.
            Row row{"no device in time, back to the start"};
            row.source = Source::Served;
            row.deviceSettings = QStringList{"present=no"};
            row.connectionTimeoutMs = 1500;
            row.steps = {{QStringLiteral("기기 연결 대기시간 초과"), kNo, [](Fixture& f) { f.plug(); }}};
            row.end = End::StartAgain;
            all.push_back(row);
        }
        {
            Row row{"port file never ready, then ready"};
            row.deviceSettings = QStringList{"fail.connect=-5 Create COM File failed"};
            row.steps = {{wordsOf(Code::PortNotReady).title, kYes,
                          [](Fixture& f) { f.device->unset(QStringLiteral("fail.connect")); }}};
            row.after = [](Fixture& f) {
                // Five tries, then the question; the retry after the mend connects.
                QCOMPARE(f.device->eventsOf(QStringLiteral("connect")).size(), 6);
            };
            all.push_back(row);
        }
        {
            Row row{"port file never ready, cancelled"};
            row.deviceSettings = QStringList{"fail.connect=-5 Create COM File failed"};
            row.steps = {{wordsOf(Code::PortNotReady).title, kNo,
                          [](Fixture& f) { f.device->unset(QStringLiteral("fail.connect")); }}};
            row.downloadAgain = true;
            all.push_back(row);
        }
        {
            // The window's own question; "Cancel" tries again silently, on the connect page.
            Row row{"storage warning declined"};
            row.deviceSettings = QStringList{"life_cycle=WARNING"};
            row.startUpdate = true;
            // The "no" is said back with what it means; OK waits for the device again.
            row.steps = {{QStringLiteral("저장 공간 경고"), kNo, {}}, {QStringLiteral("업데이트 취소"), kOk, {}}};
            row.after = [](Fixture& f) { QCOMPARE(f.device->writes(), QStringList()); };
            all.push_back(row);
        }
        {
            Row row{"storage exhausted"};
            row.deviceSettings = QStringList{"life_cycle=EXHAUSTED"};
            row.startUpdate = true;
            row.steps = {{storageWornOut, kOk, {}}};
            all.push_back(row);
        }
        {
            Row row{"unplugged in a partition, then plugged"};
            row.deviceSettings = QStringList{"unplug_after_bytes=100000"};
            row.startUpdate = true;
            row.steps = {{deviceFailure, kOk, [](Fixture& f) {
                              f.device->unset(QStringLiteral("unplug_after_bytes"));
                              f.plug();
                          }}};
            all.push_back(row);
        }
        {
            // Deaf to the stop query while it stalls, as a hung transfer is: the
            // fresh attempt connects only once the stalled one has ended and let
            // the port go, and nothing of the stalled one is written after that.
            Row row{"stall while writing"};
            row.deviceSettings =
                QStringList{"stall_ms=2500", "stall_after_bytes=100000", "stall_ignores_stop=yes"};
            row.startUpdate = true;
            row.watchdogMs = 700;
            row.steps = {{QStringLiteral("기기 연결 오류"), kOk,
                          [](Fixture& f) { f.device->unset(QStringLiteral("stall_ms")); }}};
            row.after = [](Fixture& f) {
                const QStringList events = f.device->events();
                int freshConnection = -1;
                for (int i = 0; i < events.size(); ++i) {
                    if (events[i].startsWith(QLatin1String("connect "))) {
                        freshConnection = i;
                    }
                }
                QCOMPARE(f.device->eventsOf(QStringLiteral("connect")).size(), 2);
                for (int i = freshConnection; i < events.size(); ++i) {
                    QVERIFY2(!events[i].startsWith(QLatin1String("write ")), qPrintable(events.join('\n')));
                }
                QString violations;
                QVERIFY2(f.device->violations(&violations) == 0, qPrintable(violations));
            };
            all.push_back(row);
        }
        {
            Row row{"layout change, factory reset"};
            row.keepUserData = true;
            row.startUpdate = true;
            row.steps = {{QStringLiteral("초기화 필요 펌웨어"), kYes, {}}};
            all.push_back(row);
        }
        return all;
    }();
    return table;
}

} // namespace

class WayForwardTest : public QObject
{
    Q_OBJECT

    Fixture f;
    std::unique_ptr<MainWindow> window;
#ifndef Q_OS_WIN
    // The window keeps the computer awake through this stand-in logind (on
    // Windows through SetThreadExecutionState, which no test sees).
    std::unique_ptr<PrivateBus> bus;
    std::unique_ptr<FakeLogind> logind;
#endif

    template <class T> T* child(const char* name) { return window->findChild<T*>(QString::fromLatin1(name)); }
    int page(const char* stack) { return child<QStackedWidget>(stack)->currentIndex(); }

    void click(const char* name)
    {
        auto* button = child<QPushButton>(name);
        QVERIFY2(button && button->isVisible() && button->isEnabled(), name);
        QTest::mouseClick(button, Qt::LeftButton);
    }

    bool readyToUpdate()
    {
        return page("stackedWidget_main") == MainWindow::PageConnectDevice &&
               page("stackedWidget_connect_device") == 1 &&
               child<QPushButton>("button_update_device_connected")->isEnabled();
    }

    // The connect page shows that the tool is looking for the device.
    bool looking()
    {
        auto* indicator = child<QWidget>("spinner_looking_connect_device");
        return indicator && indicator->isVisible();
    }

    bool onFirmwareInfo()
    {
        return page("stackedWidget") == 1 && page("stackedWidget_main") == MainWindow::PageFirmwareInfo &&
               child<QPushButton>("button_next_firmware_info_2")->isEnabled();
    }

private slots:
    void initTestCase()
    {
#ifndef Q_OS_WIN
        bus = std::make_unique<PrivateBus>();
        QVERIFY2(bus->isRunning(), qPrintable(bus->errorText()));
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", bus->address().toUtf8());
        logind = std::make_unique<FakeLogind>(bus->address());
        QVERIFY(logind->isRegistered());
#endif
        UpdateSite::Options options;
        options.partitions = kPartitions;
        options.imageSize = kImageSize;
        options.secureLinkFolder = QStringLiteral(ORVO4_SLA_FOLDER);
        QVERIFY2(f.site.start(options), qPrintable(f.site.errorText()));
        // Looks like a package by name, but is no archive at all.
        f.damagedPackage = Fixtures::noise(64 * 1024, 7);
        f.serve(QStringLiteral("/damaged/") + kPackageName, f.damagedPackage);
    }

    void cleanupTestCase() { QCOMPARE(f.site.stop(), 0); }

    void init()
    {
        UpdateSite::removeLocalFiles();
        // Each row downloads the package anew, as on a machine that never kept it.
        QVERIFY(Fixtures::clearPackageStore());
    }

    void cleanup()
    {
#ifndef Q_OS_WIN
        f.sizeLimit.reset();
#endif
        window.reset();
        f.window = nullptr;
        f.device.reset();
        UpdateSite::removeLocalFiles();
    }

    void wayForward_data()
    {
        QTest::addColumn<int>("index");
        for (std::size_t i = 0; i < rows().size(); ++i) {
            QTest::newRow(rows()[i].name) << int(i);
        }
    }

    void wayForward()
    {
        QFETCH(int, index);
        const Row& row = rows()[std::size_t(index)];

        f.device = std::make_unique<VirtualDeviceFolder>();
        QVERIFY(f.device->create(QString()));
        f.device->set(QStringLiteral("speed"), QString::number(kDeviceSpeed));
        for (const QString& setting : row.deviceSettings) {
            f.device->set(setting.section(QLatin1Char('='), 0, 0), setting.section(QLatin1Char('='), 1));
        }

        QString catalogAddress = f.site.server().httpsUrl(QStringLiteral("/v1.json")).toString();
        if (row.source == Source::Local) {
            QVERIFY(QFile::copy(f.site.packagePath(), f.appDir.filePath(kLocalPackageName)));
            QVERIFY(Fixtures::writeFile(f.appDir.filePath("override.json"),
                                        R"({"config": {"use_local_firmware": true, "delete_file": true}})"));
            catalogAddress = QStringLiteral("https://127.0.0.1:%1/v1.json").arg(refusedPort());
        } else if (row.source == Source::Served) {
            const QJsonObject root = Fixtures::catalog({f.site.server().httpUrl(row.packagePath).toString()},
                                                       row.packagePath.startsWith(QLatin1String("/damaged/"))
                                                           ? Fixtures::md5Hex(f.damagedPackage)
                                                           : f.site.packageMd5(),
                                                       1048576);
            QVERIFY(Fixtures::writeFile(f.appDir.filePath("v1.json"), QJsonDocument(root).toJson()));
        } else {
            QVERIFY(Fixtures::writeFile(
                QDir(f.site.servedFolder()).filePath("v1.json"),
                QJsonDocument(Fixtures::catalog({f.site.server().httpUrl(row.packagePath).toString()},
                                                f.site.packageMd5(), 1048576))
                    .toJson()));
            catalogAddress = QStringLiteral("https://127.0.0.1:%1/v1.json").arg(refusedPort());
        }

        // Every BaseDialog: the person first tries to leave it without a button,
        // then mends the cause and answers the row's step; an unexpected one is
        // recorded and closed, so a wrong turn fails instead of hanging.
        QList<Seen> seen;
        const BaseDialog::ShowHook previous = BaseDialog::setShowHook([&](BaseDialog* dialog) {
            Seen shown;
            shown.title = dialog->findChild<QLabel*>("label_title_base_dialog")->text();
            auto* blue = dialog->findChild<QLabel*>("label_content_blue_base_dialog");
            shown.blue = blue->isHidden() ? QString() : blue->text();
            shown.text = dialog->findChild<QLabel*>("label_content_black_base_dialog")->text();
            if (auto* detail = dialog->findChild<QLabel*>("label_detail_base_dialog")) {
                shown.detail = detail->isHidden() ? QString() : detail->text();
            }
            shown.keptAwake = f.window && f.window->sleepInhibitor().isWanted();
            shown.looking = f.window && looking();
            QTest::keyClick(dialog, Qt::Key_Escape);
            shown.keptOpenByEscape = dialog->isVisible();
            dialog->close(); // what the window manager's close button does
            shown.keptOpenByClose = dialog->isVisible();
            const int i = seen.size();
            seen << shown;
            if (i < row.steps.size() && shown.title == row.steps[i].title) {
                if (row.steps[i].mend) {
                    row.steps[i].mend(f);
                }
                auto* button = dialog->findChild<QPushButton*>(QString::fromLatin1(row.steps[i].button));
                seen.last().buttonEnabled = button && button->isVisible() && button->isEnabled();
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
            dialog->QDialog::reject();
        });
        MessageBoxAnswerer boxes(row.storageAnswer);
        bool keptAwakeDuringBox = false;
        boxes.beforeAnswer = [this, &keptAwakeDuringBox] {
            keptAwakeDuringBox = keptAwakeDuringBox || window->sleepInhibitor().isWanted();
        };

        window = std::make_unique<MainWindow>();
        f.window = window.get();
        window->setCatalogAddress(catalogAddress);
        window->setConnectionTimeout(row.connectionTimeoutMs);
        window->setProgressWatchdogInterval(row.watchdogMs);
        window->prepareTopLevel();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        if (row.before) {
            row.before(f);
        }
        int acquisitions = 0;
        connect(&window->sleepInhibitor(), &SleepInhibitor::wantedChanged, this,
                [&acquisitions](bool wanted) { acquisitions += wanted; });
#ifndef Q_OS_WIN
        const int inhibitCallsBefore = logind->calls().size();
#endif

        // What the connect page said while it waited.
        QSet<QString> connectHints;
        bool lookingSeen = false;
        QTimer watcher;
        connect(&watcher, &QTimer::timeout, this, [&] {
            connectHints << child<QLabel>("label_text_dc_connect_device")->text();
            lookingSeen = lookingSeen || looking();
        });
        watcher.start(5);

        if (row.english) {
            auto* languages = child<QComboBox>("comboBox_select_language");
            languages->setCurrentIndex(1);
            emit languages->activated(1);
        }
        click("button_start_select_language");
        QTRY_VERIFY_WITH_TIMEOUT(onFirmwareInfo(), kWaitMs);
        QCOMPARE(acquisitions, 0); // a window idling on a page lets the computer sleep
        if (row.keepUserData) {
            window->chooseFormatMode(FormatMode::KeepUserData);
        }
        if (row.askClose) {
            window->close();
            // The question is modal: the person answers it before anything else.
            QTRY_COMPARE(seen.size(), 1);
            QVERIFY(window->isVisible());
            QCOMPARE(page("stackedWidget_main"), int(MainWindow::PageFirmwareInfo));
        }
        click("button_next_firmware_info_2");
        if (row.startUpdate) {
            QTRY_VERIFY_WITH_TIMEOUT(readyToUpdate(), kWaitMs);
            click("button_update_device_connected");
        }
        if (row.downloadAgain) {
            QTRY_VERIFY_WITH_TIMEOUT(seen.size() == row.steps.size() && onFirmwareInfo(), kWaitMs);
            click("button_next_firmware_info_2");
        }
        if (row.end == End::Ready) {
            // A fresh attempt connected: the person can start the update from here.
            QTRY_VERIFY_WITH_TIMEOUT(
                seen.size() == row.steps.size() && readyToUpdate() &&
                    (!row.startUpdate || (window->currentRun() &&
                                          window->currentRun()->stage() == UpdateRun::Stage::DeviceReady)),
                kWaitMs);
        } else if (row.end == End::FirmwareInfo) {
            QTRY_VERIFY_WITH_TIMEOUT(seen.size() == row.steps.size() && onFirmwareInfo(), kWaitMs);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(seen.size() == row.steps.size() && page("stackedWidget") == 0, kWaitMs);
            QVERIFY(!looking());
            click("button_start_select_language");
            QTRY_VERIFY_WITH_TIMEOUT(onFirmwareInfo(), kWaitMs);
            click("button_next_firmware_info_2");
            QTRY_VERIFY_WITH_TIMEOUT(readyToUpdate(), kWaitMs);
            click("button_update_device_connected");
            QTRY_COMPARE_WITH_TIMEOUT(page("stackedWidget_main"), int(MainWindow::PageUpdateComplete),
                                      kWaitMs);
            QString report;
            QVERIFY2(f.device->control({QStringLiteral("verify"), f.site.sampleLoadPath()}, &report) == 0,
                     qPrintable(report));
        }
        watcher.stop();
        BaseDialog::setShowHook(previous);

        // Kept awake from the download (or preparation) on, and let go while the
        // window waits for the person: at every dialog and at the end.
        QVERIFY(!window->sleepInhibitor().isWanted());
        const bool worked = QLatin1String(row.name) != QLatin1String("not enough disk space");
        QCOMPARE(acquisitions > 0, worked);
#ifndef Q_OS_WIN
        if (worked) {
            // Each hold the row took reached logind and was let go: a row that
            // took none fails here instead of passing at once.
            QTRY_VERIFY_WITH_TIMEOUT(logind->calls().size() > inhibitCallsBefore, kWaitMs);
            for (int call = inhibitCallsBefore; call < logind->calls().size(); ++call) {
                QTRY_VERIFY2_WITH_TIMEOUT(logind->released(call), qPrintable(QString::number(call)), kWaitMs);
            }
        } else {
            QCOMPARE(logind->calls().size(), inhibitCallsBefore);
        }
        QCOMPARE(logind->openHolds(), 0);
#endif

        QStringList titles;
        for (const Seen& shown : seen) {
            titles << shown.title;
            QVERIFY2(shown.keptOpenByEscape, qPrintable(shown.title + " closed on Escape"));
            QVERIFY2(shown.keptOpenByClose, qPrintable(shown.title + " closed by the window manager"));
            QVERIFY2(shown.buttonEnabled, qPrintable(shown.title + ": its button was not there to press"));
            QVERIFY2(!shown.keptAwake,
                     qPrintable(shown.title + ": the computer was kept awake while it waited"));
            QVERIFY2(!shown.looking,
                     qPrintable(shown.title + ": the page behind it still said it was looking"));
            // Plain words, never the engine's English, in the Korean window.
            QVERIFY2(!shown.text.contains(QLatin1String("partition")), qPrintable(shown.text));
        }
        QStringList expected;
        for (const Step& step : row.steps) {
            expected << step.title;
        }
        QCOMPARE(titles, expected);
        QCOMPARE(boxes.boxes.size(), row.storageAnswer.isEmpty() ? 0 : 1);
        QVERIFY2(!keptAwakeDuringBox, "the computer was kept awake while the storage question waited");
        if (row.deviceSettings.contains(QStringLiteral("present=no"))) {
            QVERIFY2(lookingSeen, "the connect page never showed that the tool was looking");
        }
        if (row.deviceSettings.contains(QStringLiteral("fail.connect=-5 Create COM File failed"))) {
            for (int attempt = 2; attempt <= 5; ++attempt) {
                QVERIFY2(connectHints.contains(retryingText(attempt)), qPrintable(retryingText(attempt)));
            }
            QVERIFY(!child<QLabel>("label_text_dc_connect_device")->text().contains(QLatin1String("(")));
        }
        if (QString(row.name).startsWith(QLatin1String("unplugged"))) {
            // The engine's words stay, small, under the person's.
            QVERIFY2(seen[0].detail.contains(QLatin1String("partition")), qPrintable(seen[0].detail));
            QCOMPARE(seen[0].text, wordsOf(FailureCatalogue::Code::DeviceLost).dialogText());
        }
        if (row.english) {
            for (const Seen& shown : seen) {
                for (const QString& text : {shown.title, shown.blue, shown.text, shown.detail}) {
                    QVERIFY2(!containsHangul(text), qPrintable(shown.title + ": " + text));
                }
            }
        }
        if (QLatin1String(row.name) == QLatin1String("full disk during the download")) {
            // The room the download still lacks, on the store's volume, never "0.0".
            static const QRegularExpression amount(
                QStringLiteral("^(\\d+\\.\\d)GB of free disk space needed on \\((.+)\\)\\.$"));
            const QRegularExpressionMatch match = amount.match(seen.value(0).blue);
            QVERIFY2(match.hasMatch(), qPrintable(seen.value(0).blue));
            QVERIFY2(match.captured(1) != QLatin1String("0.0"), qPrintable(seen.value(0).blue));
            QCOMPARE(match.captured(2), PackageStore::volumeRootOf(PackageStore::defaultFolder()));
            QCOMPARE(seen.value(0).text, QStringLiteral("Free enough disk space, and then try again."));
        }
        if (row.after) {
            row.after(f);
        }
    }

    // The closing dialog stays until the process ends, whatever is pressed.
    void closingDialogStays()
    {
        CloseLoadingDialog dialog(nullptr);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(dialog.isVisible());
        dialog.close();
        QVERIFY(dialog.isVisible());
    }
};

QTEST_MAIN(WayForwardTest)
#include "test_gui_way_forward.moc"
