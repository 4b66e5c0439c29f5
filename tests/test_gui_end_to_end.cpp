// Whole updates through the real window, in-process and offscreen: the catalog
// over HTTPS from a loopback nginx trusted through a test CA, the package (made
// by our package tool) over HTTP, and the virtual device behind the flash engine
// stand-in. Each row of the table goes from START to its ending and checks the
// device's storage and event log afterwards.
#include "CloseLoadingDialog.h"
#include "Cmd/ErrorText.h"
#include "Cmd/FailureCatalogue.h"
#include "Cmd/FlashToolApi.h"
#include "ContainerWriter.h"
#include "DialogAnswerer.h"
#include "Fixtures.h"
#include "GoldenDocuments.h"
#include "MainWindow.h"
#include "SampleLoad.h"
#include "UpdateSite.h"
#include "Utility/ShutdownDeadline.h"
#include "VirtualDeviceFolder.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QStackedWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>
#include <vector>

namespace {

// Bounds for waits; a passing run never comes near them.
constexpr int kWaitMs = 30000;
// The product waits 120 s for a device; rows with a device plugged need far less.
constexpr int kConnectionTimeoutMs = 30000;
// Slow enough that progress is visible, fast enough that a row takes seconds.
constexpr int kDeviceSpeed = 1024 * 1024;
constexpr int kPartitions = 7; // preloader .. userdata: every partition the program handles on its own
constexpr qint64 kImageSize = 128 * 1024;
// Above this a heartbeat gap means a blocking call on the user-interface thread.
constexpr qint64 kHeartbeatLimitMs = 250;

const char* const kPackageName = UpdateSite::kPackageName;
const char* const kLocalPackageName = "KXT07_v1.0.3_local.zip";

// Titles of the window's dialogs.
const QString kConnectionError = QStringLiteral("기기 연결 오류");
const QString kDeviceFailure = QStringLiteral("기기 업데이트 오류");
const QString kConnectionTimeout = QStringLiteral("기기 연결 대기시간 초과");
const QString kFormatNeeded = QStringLiteral("초기화 필요 펌웨어");
const QString kCloseProgram = QStringLiteral("프로그램 종료");
const QString kStorageWarning = QStringLiteral("저장 공간 경고");
// The "no" said back, with what to do to update anyway.
const QString kStorageDeclined = QStringLiteral("업데이트 취소");

const char* const kOk = "button_ok_base_dialog";
const char* const kYes = "button_yes_base_dialog";
const char* const kNo = "button_no_base_dialog";

using Device = VirtualDeviceFolder;

enum class Ending
{
    Complete,     // the end page
    ReadyAgain,   // back on the connect page, a fresh attempt connected and waiting
    FreshAttempt, // the job list stopped without a dialog; a fresh attempt connected and waiting
    Closed,       // the program quit after the closing dialog
    FirstPage,    // back on the language page, nothing written
};

enum class Written
{
    Everything,      // the storage verifies against the load
    WithoutUserData, // every partition of the load but userdata (and mid_sys, not asked for)
    Interrupted,     // some partitions, then the job list was stopped
    Nothing,
};

// One dialog a row expects, what happens to the device before it is answered,
// and the button that answers it.
struct DialogStep
{
    QString title;
    const char* button;
    std::function<void(Device&)> before;
};

struct Row
{
    explicit Row(const char* rowName) : name(rowName) {}
    const char* name;
    QStringList deviceSettings;   // "key=value" on top of the plugged device
    bool deviceHasLayout = false; // a full update was made before: keep-data writes may go
    bool keepUserData = false;
    bool localFirmware = false;
    int connectionTimeoutMs = kConnectionTimeoutMs;
    int watchdogMs = 10000;
    QVector<DialogStep> dialogs;
    // Removes the connect fault once the first attempt has failed.
    bool faultOnce = false;
    // After the dialogs: START and "Firmware Download" once more.
    bool downloadAgain = false;
    int updatesStarted = 1;
    Ending ending = Ending::Complete;
    Written written = Written::Everything;
    bool heartbeat = false;
    // One attempt from scan to reboot: what the engine received is compared whole.
    bool golden = false;
    // The title bar's close once the device is being written.
    bool closeWhileWriting = false;
    // After the end page: "To the main", English, START, and back to Korean.
    bool languageRoundTrip = false;
};

void plug(Device& device)
{
    device.set(QStringLiteral("present"), QStringLiteral("yes"));
}

const std::vector<Row>& rows()
{
    static const std::vector<Row> table = [] {
        std::vector<Row> all;
        {
            Row row{"happy path"};
            row.heartbeat = true;
            row.golden = true;
            row.languageRoundTrip = true;
            // The boot ROM asks for its secure link too, answered through the window's own callbacks.
            row.deviceSettings = QStringList{"brom_sla=yes"};
            all.push_back(row);
        }
        {
            Row row{"keep user data"};
            row.deviceHasLayout = true;
            row.golden = true;
            row.keepUserData = true;
            row.written = Written::WithoutUserData;
            all.push_back(row);
        }
        {
            Row row{"storage warning, continue"};
            row.deviceSettings = QStringList{"life_cycle=WARNING"};
            row.dialogs = {{kStorageWarning, kYes, {}}};
            all.push_back(row);
        }
        {
            Row row{"storage warning, cancel"};
            row.deviceSettings = QStringList{"life_cycle=WARNING"};
            row.dialogs = {{kStorageWarning, kNo, {}}, {kStorageDeclined, kOk, {}}};
            row.ending = Ending::FreshAttempt;
            row.written = Written::Nothing;
            all.push_back(row);
        }
        {
            Row row{"storage exhausted"};
            row.deviceSettings = QStringList{"life_cycle=EXHAUSTED"};
            row.dialogs = {{kDeviceFailure, kOk, {}}};
            row.ending = Ending::ReadyAgain;
            row.written = Written::Nothing;
            all.push_back(row);
        }
        {
            Row row{"layout change, factory reset update"};
            row.keepUserData = true;
            row.dialogs = {{kFormatNeeded, kYes, {}}};
            row.updatesStarted = 2;
            all.push_back(row);
        }
        {
            Row row{"no device in time, then plugged"};
            row.deviceSettings = QStringList{"present=no"};
            row.connectionTimeoutMs = 1500;
            row.dialogs = {{kConnectionTimeout, kYes, plug}};
            all.push_back(row);
        }
        {
            Row row{"port file not ready once"};
            row.deviceSettings = QStringList{"fail.connect=-5 Create COM File failed"};
            row.faultOnce = true;
            all.push_back(row);
        }
        {
            Row row{"stall while writing"};
            row.deviceSettings = QStringList{"stall_ms=2500", "stall_after_bytes=300000"};
            row.watchdogMs = 700;
            row.dialogs = {
                {kConnectionError, kOk, [](Device& device) { device.unset(QStringLiteral("stall_ms")); }}};
            row.updatesStarted = 2;
            all.push_back(row);
        }
        {
            Row row{"unplugged in a partition"};
            row.deviceSettings = QStringList{"unplug_after_bytes=300000"};
            row.dialogs = {{kDeviceFailure, kOk, plug}};
            row.updatesStarted = 2;
            all.push_back(row);
        }
        {
            Row row{"local firmware"};
            row.localFirmware = true;
            all.push_back(row);
        }
        {
            Row row{"second download after a layout change"};
            row.keepUserData = true;
            row.dialogs = {{kFormatNeeded, kNo, {}}};
            row.downloadAgain = true;
            row.updatesStarted = 2;
            all.push_back(row);
        }
        // Enter, where a person at the keyboard presses it, chooses the safe answer.
        {
            Row row{"close asked while writing, Enter keeps writing"};
            row.closeWhileWriting = true;
            row.dialogs = {{kCloseProgram, kEnterKey, {}}};
            all.push_back(row);
        }
        {
            Row row{"storage warning, Enter cancels"};
            row.deviceSettings = QStringList{"life_cycle=WARNING"};
            row.dialogs = {{kStorageWarning, kEnterKey, {}}, {kStorageDeclined, kOk, {}}};
            row.ending = Ending::FreshAttempt;
            row.written = Written::Nothing;
            all.push_back(row);
        }
        {
            Row row{"layout change, Enter goes back to the start"};
            row.keepUserData = true;
            row.dialogs = {{kFormatNeeded, kEnterKey, {}}};
            row.ending = Ending::FirstPage;
            row.written = Written::Nothing;
            all.push_back(row);
        }
        {
            // Last: once the application has quit, every later modal dialog ends at once.
            Row row{"closing during the update"};
            row.deviceSettings = QStringList{"stall_ms=60000", "stall_after_bytes=200000"};
            row.dialogs = {{kCloseProgram, kYes, {}}};
            row.ending = Ending::Closed;
            row.written = Written::Interrupted;
            all.push_back(row);
        }
        return all;
    }();
    return table;
}

QString deviceLostText()
{
    RunFailure lost;
    lost.code = FailureCatalogue::Code::DeviceLost;
    return failureWords(lost).dialogText();
}

quint16 refusedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort(); // closed when server goes: connections are refused
}

} // namespace

class EndToEndTest : public QObject
{
    Q_OBJECT

    QDir appDir{QCoreApplication::applicationDirPath()};
    UpdateSite site;
    std::unique_ptr<MainWindow> window;

    template <class T> T* child(const char* name) { return window->findChild<T*>(QString::fromLatin1(name)); }
    int page(const char* stack) { return child<QStackedWidget>(stack)->currentIndex(); }

    void click(const char* name)
    {
        auto* button = child<QPushButton>(name);
        QVERIFY2(button && button->isVisible() && button->isEnabled(), name);
        QTest::mouseClick(button, Qt::LeftButton);
    }

    int packageRequests() const
    {
        int count = 0;
        for (const QString& line : site.server().accessLog()) {
            count += line.contains(QLatin1String(kPackageName));
        }
        return count;
    }

    // The partitions a keep-data update writes: those of the load but userdata,
    // and mid_sys, which the catalog does not ask to update.
    static QStringList partitionsKeepingUserData()
    {
        SampleLoad::Options options;
        options.partitions = kPartitions;
        QStringList names;
        for (const SampleLoad::Partition& partition : SampleLoad::partitions(options)) {
            if (partition.download && partition.name != QLatin1String("userdata") &&
                partition.name != QLatin1String("mid_sys")) {
                names << partition.name;
            }
        }
        return names;
    }

    void chooseLanguage(int index)
    {
        auto* box = child<QComboBox>("comboBox_select_language");
        box->setCurrentIndex(index);
        emit box->activated(index); // what choosing an item with the mouse or the keys emits
    }

    // After an update, back to the start and through every language: the texts
    // the catalog filled (version, size, the data-loss warning, the device's
    // name, the closing sentence) are there in the language chosen.
    void checkCatalogTextsAfterLanguageSwitches()
    {
        click("button_goto_first");
        QCOMPARE(page("stackedWidget"), 0);
        struct Expected
        {
            int index;
            QString versionCaption;
            QString warning;
            QString completion;
        };
        const QVector<Expected> languages{
            {1, "Latest firmware version: ", "※ When updating via PC, all data in Orvo4 will be initialized.",
             "The firmware update for Orvo4 has been completed."},
            {0, "최신 펌웨어 버전 : ", "※ PC를 통한 업데이트 시 Orvo4 내 모든 데이터가 초기화됩니다.",
             "Orvo4의 펌웨어 업데이트가 완료되었습니다."},
        };
        for (const Expected& language : languages) {
            chooseLanguage(language.index);
            click("button_start_select_language");
            QTRY_COMPARE(page("stackedWidget"), 1);
            QCOMPARE(page("stackedWidget_main"), int(MainWindow::PageFirmwareInfo));
            QCOMPARE(child<QLabel>("label_firmware_text_firmware_info")->text(), language.versionCaption);
            QCOMPARE(child<QLabel>("label_firmware_version_firmware_info")->text(),
                     QStringLiteral("v1.0.3(0.00GB)"));
            QVERIFY2(child<QLabel>("label_format_info_firmware_info")->text().startsWith(language.warning),
                     qPrintable(child<QLabel>("label_format_info_firmware_info")->text()));
            QCOMPARE(child<QLabel>("label_device_name_firmware_info")->text(), QStringLiteral("[ Orvo4 ]"));
            QCOMPARE(child<QLabel>("label_name_device_connected")->text(), QStringLiteral("Orvo4"));
            QCOMPARE(child<QLabel>("label_update_complete_info")->text(), language.completion);
            QCOMPARE(child<QLabel>("label_fwVersion_download")->text(),
                     QStringLiteral("Orvo4 Firmware v1.0.3"));
            // The firmware page has no way back to the languages (only the end
            // page has one): the next round starts where a later "To the main" would.
            child<QStackedWidget>("stackedWidget")->setCurrentIndex(0);
        }
    }

    // The wizard on the connect page with the device answered and the
    // download agent identified: "Start Update" can be pressed.
    void waitUntilReadyToUpdate()
    {
        QTRY_VERIFY_WITH_TIMEOUT(page("stackedWidget_main") == MainWindow::PageConnectDevice &&
                                     page("stackedWidget_connect_device") == 1 &&
                                     child<QPushButton>("button_update_device_connected")->isEnabled(),
                                 kWaitMs);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(site.startWithCatalog({kPartitions, kImageSize, 0, QStringLiteral(ORVO4_SLA_FOLDER)}),
                 qPrintable(site.errorText()));
    }

    void cleanupTestCase() { QCOMPARE(site.stop(), 0); }

    void init()
    {
        UpdateSite::removeLocalFiles();
        // Each row downloads the package anew, as on a machine that never kept it.
        QVERIFY(Fixtures::clearPackageStore());
    }

    void cleanup()
    {
        // Closing armed the end of the process; the test process goes on.
        ShutdownDeadline::disarm();
        window.reset();
        UpdateSite::removeLocalFiles();
    }

    void update_data()
    {
        QTest::addColumn<int>("index");
        for (std::size_t i = 0; i < rows().size(); ++i) {
            QTest::newRow(rows()[i].name) << int(i);
        }
    }

    void update()
    {
        QFETCH(int, index);
        const Row& row = rows()[std::size_t(index)];

        Device device;
        QVERIFY(device.create(row.deviceHasLayout ? site.sampleLoadPath() : QString()));
        device.set(QStringLiteral("speed"), QString::number(kDeviceSpeed));
        device.set(QStringLiteral("da_sla"), QStringLiteral("ENABLED"));
        for (const QString& setting : row.deviceSettings) {
            device.set(setting.section(QLatin1Char('='), 0, 0), setting.section(QLatin1Char('='), 1));
        }

        if (row.localFirmware) {
            QVERIFY(QFile::copy(site.packagePath(), appDir.filePath(kLocalPackageName)));
            QVERIFY(Fixtures::writeFile(appDir.filePath("override.json"),
                                        R"({"config": {"use_local_firmware": true, "delete_file": true}})"));
        }
        const int requestsBefore = site.server().accessLog().size();
        const int packagesBefore = packageRequests();

        // Every dialog of the window goes through here: the row's steps in
        // order, anything else is recorded and closed.
        DialogAnswerer answerer([&row, &device](const ShownDialog& shown, int i) {
            if (i < row.dialogs.size() && shown.title == row.dialogs[i].title) {
                if (row.dialogs[i].before) {
                    row.dialogs[i].before(device);
                }
                return QString::fromLatin1(row.dialogs[i].button);
            }
            return QString::fromLatin1(shown.buttons.size() == 1 ? kOk : kNo);
        });
        // No standard message box comes up on the way: the storage question is the window's own dialog.
        MessageBoxAnswerer boxes(QString::fromLatin1(kNo));

        window = std::make_unique<MainWindow>();
        window->setCatalogAddress(row.localFirmware
                                      ? QStringLiteral("https://127.0.0.1:%1/v1.json").arg(refusedPort())
                                      : site.catalogAddress());
        window->setConnectionTimeout(row.connectionTimeoutMs);
        window->setProgressWatchdogInterval(row.watchdogMs);
        window->prepareTopLevel();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));

        // The worst wait of the user-interface thread, and whether progress showed.
        QElapsedTimer sinceBeat;
        qint64 worstGap = 0;
        int progressSeen = 0;
        QTimer heartbeat;
        heartbeat.setInterval(10);
        connect(&heartbeat, &QTimer::timeout, this, [&] {
            worstGap = std::max(worstGap, sinceBeat.restart());
            const int value = child<QProgressBar>("progressBar_update")->value();
            progressSeen += value > 0 && value < 100;
        });
        if (row.heartbeat) {
            sinceBeat.start();
            heartbeat.start();
        }

        if (row.faultOnce) {
            // The first attempt fails on the port file; the fault goes before the
            // silent retry connects.
            connect(window.get(), &MainWindow::runStarted, this, [&device](UpdateRun* run) {
                connect(run, &UpdateRun::portRetrying,
                        [&device] { device.unset(QStringLiteral("fail.connect")); });
            });
        }

        click("button_start_select_language");
        QTRY_COMPARE_WITH_TIMEOUT(page("stackedWidget_main"), int(MainWindow::PageFirmwareInfo), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(page("stackedWidget"), 1, kWaitMs);
        const QString workingPath = window->currentWorkingPath();
        if (row.keepUserData) {
            window->chooseFormatMode(FormatMode::KeepUserData);
            QCOMPARE(window->formatMode(), FormatMode::KeepUserData);
        }
        click("button_next_firmware_info_2");

        // The run of every update started.
        std::vector<QPointer<UpdateRun>> started;
        for (int update = 0; update < row.updatesStarted; ++update) {
            if (update > 0 && row.downloadAgain) {
                QTRY_COMPARE_WITH_TIMEOUT(page("stackedWidget"), 0, kWaitMs);
                const int requests = packageRequests();
                click("button_start_select_language");
                QCOMPARE(page("stackedWidget_main"), int(MainWindow::PageFirmwareInfo));
                click("button_next_firmware_info_2");
                QTRY_COMPARE(page("stackedWidget_main"), int(MainWindow::PageConnectDevice));
                QCOMPARE(packageRequests(), requests);
            }
            waitUntilReadyToUpdate();
            if (QTest::currentTestFailed()) {
                return;
            }
            started.push_back(window->currentRun());
            click("button_update_device_connected");
            if (QTest::currentTestFailed()) {
                return;
            }
            QTRY_COMPARE(page("stackedWidget_main"), int(MainWindow::PageUpdateStart));
            QVERIFY(window->sleepInhibitor().isWanted()); // writing: kept awake
        }
        if (row.closeWhileWriting) {
            QTRY_VERIFY_WITH_TIMEOUT(!device.writes().isEmpty(), kWaitMs);
            window->close(); // the title bar's close; the dialog is answered by Enter
            QTRY_COMPARE(answerer.dialogs.size(), 1);
            QCOMPARE(answerer.dialogs[0].focused, QStringLiteral("button_no_base_dialog"));
            QVERIFY(window->isVisible());
        }

        switch (row.ending) {
        case Ending::Complete:
            QTRY_COMPARE_WITH_TIMEOUT(page("stackedWidget_main"), int(MainWindow::PageUpdateComplete),
                                      kWaitMs);
            heartbeat.stop();
            // The working files are cleaned, on the pool, soon after the end page shows.
            if (row.localFirmware) {
                QTRY_VERIFY_WITH_TIMEOUT(!appDir.exists("merged"), kWaitMs);
                QVERIFY(appDir.exists(kLocalPackageName)); // the user's package stays
            } else {
                QTRY_VERIFY2_WITH_TIMEOUT(!QDir(workingPath).exists("merged"), qPrintable(workingPath),
                                          kWaitMs);
            }
            QCOMPARE(child<QProgressBar>("progressBar_update")->value(), 0);
            break;
        case Ending::FreshAttempt: {
            // Not left on the update page without a button: the same run waits with a
            // fresh attempt, the declined one ended.
            waitUntilReadyToUpdate();
            QCOMPARE(window->currentRun(), started.back().data());
            QCOMPARE(window->currentRun()->stage(), UpdateRun::Stage::DeviceReady);
            QCOMPARE(child<QProgressBar>("progressBar_update")->value(), 0);
            break;
        }
        case Ending::ReadyAgain:
            QTRY_COMPARE_WITH_TIMEOUT(answerer.dialogs.size(), 1, kWaitMs);
            // The person's words, the engine's text only in the detail line.
            QVERIFY2(!answerer.dialogs[0].text.contains(getErrorText(1004)),
                     qPrintable(answerer.dialogs[0].text));
            QCOMPARE(answerer.dialogs[0].detail, QStringLiteral("[1004] ") + getErrorText(1004));
            // A fresh attempt of the same run connects again; the person can retry from here.
            waitUntilReadyToUpdate();
            QCOMPARE(window->currentRun(), started.back().data());
            break;
        case Ending::FirstPage:
            QTRY_COMPARE_WITH_TIMEOUT(answerer.dialogs.size(), row.dialogs.size(), kWaitMs);
            QTRY_COMPARE(page("stackedWidget"), 0);
            QTRY_VERIFY(!window->currentRun());
            break;
        case Ending::Closed: {
            QTRY_VERIFY_WITH_TIMEOUT(device.eventsOf(QStringLiteral("stall")).size() == 1, kWaitMs);
            QEventLoop loop;
            QTimer::singleShot(0, window.get(), [this] { window->close(); });
            QTimer::singleShot(kWaitMs, &loop, [&loop] { loop.exit(1); });
            QCOMPARE(loop.exec(), 0); // ended by the application's quit
            int closingShown = 0;
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* closing = qobject_cast<CloseLoadingDialog*>(widget)) {
                    closingShown += closing->isVisible();
                    closing->deleteLater();
                }
            }
            QCOMPARE(closingShown, 1);
            // The quit came from the run's end, not from the limit.
            QVERIFY(!window->currentRun());
            QVERIFY(answerer.dialogs.size() == 1);
            QVERIFY(answerer.dialogs[0].text.startsWith(QStringLiteral("기기 업데이트 중입니다.")));
            break;
        }
        }

        // Every ending lets the computer sleep again: done, a failure, a fresh attempt
        // waiting for the person, or closing.
        QVERIFY(!window->sleepInhibitor().isWanted());

        QStringList shownTitles;
        for (const ShownDialog& shown : answerer.dialogs) {
            shownTitles << shown.title;
        }
        QStringList expectedTitles;
        for (const DialogStep& step : row.dialogs) {
            expectedTitles << step.title;
        }
        QCOMPARE(shownTitles, expectedTitles);
        // Each dialog by its words, not only its title.
        const QMap<QString, QPair<QString, QString>> texts{
            {kFormatNeeded,
             {QStringLiteral("ERROR CODE : 2001"),
              QStringLiteral("해당 버전은 Orvo4의 기기 전체 초기화가\n필요한 펌웨어입니다.\n업데이트 시 "
                             "Orvo4 내 모든 데이터가 "
                             "삭제됩니다.\n펌웨어 업데이트 전, Orvo4의 데이터 백업을 권장합니다.")}},
            {kConnectionTimeout,
             {QString(),
              QStringLiteral(
                  "기기 연결 대기시간이 초과되었습니다.\n업데이트할 기기를 연결해 주세요.\n\n※ Orvo4만 "
                  "인식 가능합니다.")}},
            {kConnectionError,
             {QString(),
              QStringLiteral("기기 연결에 문제가 발생했습니다.\n업데이트할 기기를 다시 연결해 주세요.")}},
            {kDeviceFailure, {QString(), deviceLostText()}},
            {kStorageDeclined,
             {QString(),
              QStringLiteral("기기의 저장 공간 수명이 90% 이상 지나 업데이트를 진행하지 않았습니다.\n그래도 "
                             "업데이트하려면 다시 시도하여 계속을 선택해 주세요.")}},
            {kStorageWarning,
             {QString(),
              QStringLiteral("기기 저장 공간 수명의 90%가 지났습니다.\n가능한 한 빨리 새 기기로 바꿔 사용해 "
                             "주세요.\n그래도 업데이트를 계속하시겠습니까?")}},
        };
        for (const ShownDialog& shown : answerer.dialogs) {
            if (texts.contains(shown.title) &&
                !(shown.title == kDeviceFailure && row.ending == Ending::ReadyAgain)) {
                QCOMPARE(shown.blueText, texts[shown.title].first);
                QCOMPARE(shown.text, texts[shown.title].second);
            }
        }
        if (expectedTitles.contains(kFormatNeeded)) {
            // The layout change asks for a full reset: the next run starts as one.
            QCOMPARE(window->formatMode(), FormatMode::FullReset);
        }
        for (const ShownDialog& shown : answerer.dialogs) {
            if (shown.title == kStorageWarning) {
                // Going on is the second choice; Enter cancels.
                QCOMPARE(shown.buttons, QStringList({"계속", "취소"}));
                QCOMPARE(shown.focused, QStringLiteral("button_no_base_dialog"));
            }
        }
        if (row.deviceSettings.contains(QStringLiteral("brom_sla=yes"))) {
            QCOMPARE(device.eventsOf(QStringLiteral("brom-sla")), QStringList{"verified"});
        }
        QStringList boxTexts;
        for (const ShownDialog& shown : boxes.boxes) {
            boxTexts << shown.title + QLatin1String(": ") + shown.text;
        }
        QVERIFY2(boxTexts.isEmpty(), qPrintable(boxTexts.join(QLatin1Char('\n'))));

        switch (row.written) {
        case Written::Everything: {
            QString report;
            QVERIFY2(device.control({QStringLiteral("verify"), site.sampleLoadPath()}, &report) == 0,
                     qPrintable(report));
            break;
        }
        case Written::WithoutUserData:
            QCOMPARE(device.writes(), partitionsKeepingUserData());
            QVERIFY(
                device.eventsOf(QStringLiteral("command")).contains(QStringLiteral("CMD:WRITE-PARTITIONS")));
            break;
        case Written::Interrupted:
            QVERIFY(!device.writes().isEmpty());
            QVERIFY(device.writes().size() < partitionsKeepingUserData().size() + 2);
            break;
        case Written::Nothing:
            QCOMPARE(device.writes(), QStringList());
            break;
        }
        if (row.faultOnce) {
            QCOMPARE(device.eventsOf(QStringLiteral("connect")).size(), 2);
        }
        if (row.golden) {
            GoldenDocuments::Attempt attempt;
            attempt.fullReset = !row.keepUserData;
            attempt.partitions = GoldenDocuments::samplePartitions(kPartitions, attempt.fullReset);
            QCOMPARE(GoldenDocuments::normalise(device.received(), workingPath,
                                                QCoreApplication::applicationDirPath()),
                     GoldenDocuments::expectedUpdate(attempt));
        }
        if (row.localFirmware) {
            QCOMPARE(site.server().accessLog().size(), requestsBefore); // no network at all
        } else {
            QCOMPARE(packageRequests() - packagesBefore, 1);
        }

        if (row.languageRoundTrip) {
            checkCatalogTextsAfterLanguageSwitches();
        }
        if (row.heartbeat) {
            qInfo("worst heartbeat gap on the user-interface thread: %lld ms", worstGap);
            QVERIFY2(worstGap <= kHeartbeatLimitMs, qPrintable(QString::number(worstGap)));
            QVERIFY2(progressSeen > 0, "no update progress between 0 and 100 was shown");
        }
    }
};

QTEST_MAIN(EndToEndTest)
#include "test_gui_end_to_end.moc"
