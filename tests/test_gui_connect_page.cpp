// The connect page while the real window waits for the device. Each row puts
// the virtual device in one state, plugged in while the page waits, on a faked
// USB bus (Linux: the device's folder mirrored into a umockdev testbed, which
// the run's USB watch reads through libudev), and checks what the page says in
// Korean and in English, that the time left counts down, and that the way back
// to the start works by the mouse, by Tab and Enter, and by Escape: the run
// stops, nothing is written and the window is at the language page. The
// time-out dialog says what the PC saw and how long OK waits; after a failure
// once the device had answered, the page says to plug it in again.
#include "Cmd/FailureCatalogue.h"
#include "DeviceWaitView.h"
#include "DialogAnswerer.h"
#include "Fixtures.h"
#include "MainWindow.h"
#include "RunPages.h"
#include "UpdateSite.h"
#include "VirtualDeviceFolder.h"
#ifdef ORVO4_UMOCKDEV
#include "VirtualUsbBus.h"
#endif

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Bounds for waits; a passing row never comes near them.
constexpr int kWaitMs = 60000;
// The page's rows wait longer than any case takes to show, so no time-out comes first.
constexpr int kPageWaitMs = 90000;
constexpr int kPartitions = 7;
constexpr qint64 kImageSize = 64 * 1024;
constexpr int kDeviceSpeed = 4 * 1024 * 1024;

const char* const kLocalPackageName = "KXT07_v1.0.3_local.zip";
const char* const kOk = "button_yes_base_dialog"; // the time-out's OK, beside "To the main"
const char* const kSingleOk = "button_ok_base_dialog";

// A person's account, never root's: root may open any port.
const UsbWatch::Account kPerson{4242, {4242}};

using Case = DeviceSighting::Case;

enum class Language
{
    Korean = 0,
    English = 1,
};

// How the person leaves the wait.
enum class Way
{
    Mouse,    // clicks "To the main"
    TabEnter, // Tab reaches it, Enter presses it
    Escape,   // on the page
    None,     // the device answers and the update runs to its end
};

struct Pass
{
    Language language;
    Way way;
};

struct Row
{
    const char* name;
    QStringList deviceSettings; // "key=value" on top of the default device
    bool plug = true;           // plugged in once the page waits
    bool personAccount = false; // the run judges ports for a person's account, not root's
    Case expected = Case::Waiting;
    // The case needs USB events of the faked bus (Linux only).
    bool needsEvents = true;
    QVector<Pass> passes;
};

const QVector<Pass> kLeaveEveryWay{
    {Language::Korean, Way::Mouse}, {Language::English, Way::TabEnter}, {Language::Korean, Way::Escape}};

const std::vector<Row>& rows()
{
    static const std::vector<Row> table{
        {"nothing appears", {}, false, false, Case::NothingAppeared, true, kLeaveEveryWay},
        {"a device started normally", {"usb_mode=normal"}, true, false, Case::NoPort, true, kLeaveEveryWay},
        {"a device without its driver",
         {"usb_driver=no"},
         true,
         false,
         Case::DriverMissing,
         true,
         kLeaveEveryWay},
        {"a port that goes", {"port_lasts_ms=1000"}, true, false, Case::PortWent, true, kLeaveEveryWay},
        {"a port this account cannot open",
         {"port_access=denied"},
         true,
         true,
         Case::PortDenied,
         true,
         kLeaveEveryWay},
        {"the device comes late",
         {},
         true,
         false,
         Case::Waiting,
         false,
         {{Language::Korean, Way::None}, {Language::English, Way::None}}},
    };
    return table;
}

bool hasHangul(const QString& text)
{
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.unicode() >= 0xAC00 && c.unicode() <= 0xD7A3; });
}

const char* wayName(Way way)
{
    switch (way) {
    case Way::Mouse:
        return "mouse";
    case Way::TabEnter:
        return "Tab and Enter";
    case Way::Escape:
        return "Escape";
    case Way::None:
        break;
    }
    return "update";
}

} // namespace

class ConnectPageTest : public QObject
{
    Q_OBJECT

    UpdateSite site;
    QDir appDir{QCoreApplication::applicationDirPath()};
    std::unique_ptr<VirtualDeviceFolder> device;
#ifdef ORVO4_UMOCKDEV
    std::unique_ptr<VirtualUsbBus> bus;
#endif
    std::unique_ptr<MainWindow> window;

    template <class T = QWidget> T* child(const char* name)
    {
        return window->findChild<T*>(QString::fromLatin1(name));
    }
    int page(const char* stack)
    {
        return child<QStackedWidget>(stack)->currentIndex();
    }
    DeviceWaitView& waitView()
    {
        return window->runPages().deviceWait();
    }
    QPushButton* back()
    {
        return waitView().backButton();
    }

    void click(QPushButton* button)
    {
        QVERIFY2(button && button->isVisible() && button->isEnabled(),
                 qPrintable(button ? button->objectName() : QStringLiteral("(none)")));
        QTest::mouseClick(button, Qt::LeftButton);
    }
    void click(const char* name)
    {
        click(child<QPushButton>(name));
    }

    // The key goes where a person's key goes: the focused widget, else the window.
    void press(Qt::Key key)
    {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : window.get(), key);
    }

    bool waiting()
    {
        const UpdateRun* run = window->currentRun();
        return run && run->stage() == UpdateRun::Stage::WaitingForDevice && waitView().isCountingDown() &&
               page("stackedWidget_main") == MainWindow::PageConnectDevice &&
               page("stackedWidget_connect_device") == RunPages::PageRequestConnection;
    }

    bool onFirmwareInfo()
    {
        return page("stackedWidget") == 1 && page("stackedWidget_main") == MainWindow::PageFirmwareInfo &&
               child<QPushButton>("button_next_firmware_info_2")->isEnabled();
    }

    bool readyToUpdate()
    {
        return page("stackedWidget_main") == MainWindow::PageConnectDevice &&
               page("stackedWidget_connect_device") == RunPages::PageDeviceConnected &&
               child<QPushButton>("button_update_device_connected")->isEnabled();
    }

    // The seconds the page says are left; -1 when it says none.
    int secondsLeft()
    {
        auto* label = child<QLabel>("label_time_left_connect_device");
        static const QRegularExpression time(QStringLiteral("(\\d+):(\\d\\d)"));
        const QRegularExpressionMatch match = time.match(label->text());
        if (!label->isVisible() || !match.hasMatch()) {
            return -1;
        }
        return match.captured(1).toInt() * 60 + match.captured(2).toInt();
    }

    // Language, START, "Firmware Download": the run waits for the device.
    void startWaiting(Language language, int connectionTimeoutMs)
    {
        QCOMPARE(page("stackedWidget"), 0);
        auto* languages = child<QComboBox>("comboBox_select_language");
        languages->setCurrentIndex(int(language));
        emit languages->activated(int(language));
        window->setConnectionTimeout(connectionTimeoutMs);
        click("button_start_select_language");
        QTRY_VERIFY_WITH_TIMEOUT(onFirmwareInfo(), kWaitMs);
        click("button_next_firmware_info_2");
        QTRY_VERIFY_WITH_TIMEOUT(waiting(), kWaitMs);
    }

    // The time left is at most the wait, and a later reading is smaller.
    void checkCountdown(int waitMs)
    {
        const int first = secondsLeft();
        QVERIFY2(first > 0 && first <= (waitMs + 999) / 1000, qPrintable(QString::number(first)));
        QTRY_VERIFY_WITH_TIMEOUT(secondsLeft() >= 0 && secondsLeft() < first, kWaitMs);
    }

    void checkLanguage(const QString& text, Language language)
    {
        QVERIFY2(!text.isEmpty(), "no words");
        QVERIFY2(hasHangul(text) == (language == Language::Korean), qPrintable(text));
    }

    void plug()
    {
        device->set(QStringLiteral("present"), QStringLiteral("yes"));
    }

    // Unplugged before a pass, so the pass's plug is an arrival, not the watch's baseline.
    void unplug()
    {
        device->set(QStringLiteral("present"), QStringLiteral("no"));
#ifdef ORVO4_UMOCKDEV
        QTRY_VERIFY_WITH_TIMEOUT(bus->settled(), kWaitMs);
#endif
    }

    void openWindow(bool personAccount)
    {
        window = std::make_unique<MainWindow>();
        window->setProgressWatchdogInterval(10000);
        if (personAccount) {
            // Right after the run is made, before it starts to wait.
            connect(window.get(), &MainWindow::runStarted, this,
                    [](UpdateRun* run) { run->setUsbAccount(kPerson); });
        }
        window->prepareTopLevel();
        window->show();
        QApplication::setActiveWindow(window.get());
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }

private slots:
    void initTestCase()
    {
        UpdateSite::Options options;
        options.partitions = kPartitions;
        options.imageSize = kImageSize;
        options.secureLinkFolder = QStringLiteral(ORVO4_SLA_FOLDER);
        QVERIFY2(site.start(options), qPrintable(site.errorText()));
    }

    void cleanupTestCase()
    {
        QCOMPARE(site.stop(), 0);
    }

    void init()
    {
        UpdateSite::removeLocalFiles();
        QVERIFY(Fixtures::clearPackageStore());
        // The package beside the program, in local mode: no download, a short unpacking.
        QVERIFY(QFile::copy(site.packagePath(), appDir.filePath(kLocalPackageName)));
        QVERIFY(Fixtures::writeFile(appDir.filePath("override.json"),
                                    R"({"config": {"use_local_firmware": true, "delete_file": true}})"));
        device = std::make_unique<VirtualDeviceFolder>();
        QVERIFY(device->create(QString()));
        device->set(QStringLiteral("speed"), QString::number(kDeviceSpeed));
        device->set(QStringLiteral("present"), QStringLiteral("no"));
#ifdef ORVO4_UMOCKDEV
        bus = std::make_unique<VirtualUsbBus>(
            QDir::fromNativeSeparators(qEnvironmentVariable(VirtualDeviceFolder::VirtualDeviceVariable)));
#endif
    }

    void cleanup()
    {
        window.reset();
#ifdef ORVO4_UMOCKDEV
        bus.reset();
#endif
        device.reset();
        UpdateSite::removeLocalFiles();
    }

    void whatThePageSays_data()
    {
        QTest::addColumn<int>("index");
        for (std::size_t i = 0; i < rows().size(); ++i) {
            QTest::newRow(rows()[i].name) << int(i);
        }
    }

    void whatThePageSays()
    {
        QFETCH(int, index);
        const Row& row = rows()[std::size_t(index)];
#ifndef ORVO4_UMOCKDEV
        if (row.needsEvents) {
#ifdef Q_OS_WIN
            QSKIP("Wine cannot fake a USB arrival: the watch's events come from the faked bus on Linux only");
#else
            QSKIP("the faked USB bus needs the test to run under umockdev's preload");
#endif
        }
#endif
        for (const QString& setting : row.deviceSettings) {
            device->set(setting.section(QLatin1Char('='), 0, 0), setting.section(QLatin1Char('='), 1));
        }
        DialogAnswerer dialogs{QString()}; // none is expected: any one fails the row below
        openWindow(row.personAccount);

        for (const Pass& pass : row.passes) {
            const QByteArray where =
                QByteArray(pass.language == Language::Korean ? "Korean, " : "English, ") + wayName(pass.way);
            unplug();
            startWaiting(pass.language, kPageWaitMs);
            // Nothing to say yet: only the wait and its time.
            if (window->currentRun()->deviceSighting().kase == Case::Waiting) {
                QVERIFY2(!child<QWidget>("widget_sighting_connect_device")->isVisible(), where);
            }
            QVERIFY2(waitView().isLooking(), where);
            checkLanguage(child<QLabel>("label_time_left_connect_device")->text(), pass.language);
            checkCountdown(kPageWaitMs);
            QCOMPARE(child<QLabel>("label_info_connect_device_2")
                         ->text()
                         .contains(FailureCatalogue::replugText().toHtmlEscaped()),
                     false);
            if (row.plug) {
                plug();
            }

            if (pass.way == Way::None) {
                // The device answers: the wait's words and time go, and the update runs.
                QTRY_VERIFY_WITH_TIMEOUT(readyToUpdate(), kWaitMs);
                QVERIFY2(!waitView().isCountingDown(), where);
                QVERIFY2(!child<QWidget>("widget_sighting_connect_device")->isVisible(), where);
                click("button_update_device_connected");
                QTRY_COMPARE_WITH_TIMEOUT(page("stackedWidget_main"), int(MainWindow::PageUpdateComplete),
                                          kWaitMs);
                QString report;
                QVERIFY2(device->control({QStringLiteral("verify"), site.sampleLoadPath()}, &report) == 0,
                         qPrintable(report));
                click("button_goto_first");
                QTRY_COMPARE(page("stackedWidget"), 0);
                continue;
            }

            // What the PC sees, in the person's language, beside the picture.
            QTRY_VERIFY2_WITH_TIMEOUT(window->currentRun()->deviceSighting().kase == row.expected,
                                      qPrintable(window->currentRun()->deviceSighting().code()), kWaitMs);
            const SightingWords words = sightingWords(window->currentRun()->deviceSighting());
            auto* seen = child<QLabel>("label_seen_connect_device");
            auto* nextStep = child<QLabel>("label_next_step_connect_device");
            QTRY_COMPARE(seen->text(), words.seen);
            QVERIFY2(seen->isVisible(), where);
            QCOMPARE(nextStep->text(), words.nextStep);
            QVERIFY2(nextStep->isVisible(), where);
            checkLanguage(seen->text(), pass.language);
            checkLanguage(nextStep->text(), pass.language);
            if (row.expected == Case::PortDenied) {
                // The group that may open the port, as the system names it.
                const QString group = window->currentRun()->deviceSighting().event.group;
                QVERIFY2(!group.isEmpty(), where);
                QVERIFY2(nextStep->text().contains(group), qPrintable(nextStep->text()));
            }
            // Still counting down while the words show.
            QVERIFY2(waitView().isCountingDown(), where);

            switch (pass.way) {
            case Way::Mouse:
                click(back());
                break;
            case Way::TabEnter:
                // The page's only button waits for Tab: Enter alone leaves nothing.
                QVERIFY2(!back()->hasFocus(), where);
                press(Qt::Key_Tab);
                QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(back()));
                press(Qt::Key_Return);
                break;
            case Way::Escape:
                press(Qt::Key_Escape);
                break;
            case Way::None:
                break;
            }
            // The run stopped and ended; the window is at the start, nothing written.
            QTRY_VERIFY2_WITH_TIMEOUT(!window->currentRun() && page("stackedWidget") == 0, where, kWaitMs);
            QVERIFY2(!waitView().isCountingDown(), where);
            QVERIFY2(!waitView().isLooking(), where);
            QCOMPARE(device->writes(), QStringList());
            QCOMPARE(dialogs.dialogs.size(), 0);
        }
        QCOMPARE(dialogs.dialogs.size(), 0);
    }

    // The time-out's dialog: the document's words, then what the PC saw and how
    // long OK waits again; OK waits again, and the page's way back still leaves.
    void timeOutDialog_data()
    {
        QTest::addColumn<QStringList>("deviceSettings");
        QTest::addColumn<bool>("plugWhileWaiting");
        QTest::addColumn<int>("waitMs");
        QTest::addColumn<int>("expected"); // DeviceSighting::Case
        QTest::addColumn<bool>("needsEvents");
        QTest::newRow("nothing seen yet") << QStringList() << false << 3000 << int(Case::Waiting) << false;
        QTest::newRow("a device started normally")
            << QStringList{"usb_mode=normal"} << true << 9000 << int(Case::NoPort) << true;
    }

    void timeOutDialog()
    {
        QFETCH(QStringList, deviceSettings);
        QFETCH(bool, plugWhileWaiting);
        QFETCH(int, waitMs);
        QFETCH(int, expected);
        QFETCH(bool, needsEvents);
#ifndef ORVO4_UMOCKDEV
        if (needsEvents) {
#ifdef Q_OS_WIN
            QSKIP("Wine cannot fake a USB arrival: the watch's events come from the faked bus on Linux only");
#else
            QSKIP("the faked USB bus needs the test to run under umockdev's preload");
#endif
        }
#else
        Q_UNUSED(needsEvents)
#endif
        for (const QString& setting : deviceSettings) {
            device->set(setting.section(QLatin1Char('='), 0, 0), setting.section(QLatin1Char('='), 1));
        }
        // OK on each time-out: the run waits again.
        DialogAnswerer dialogs{QString::fromLatin1(kOk)};
        RunFailure failure;
        openWindow(false);
        connect(window.get(), &MainWindow::runStarted, this, [&failure](UpdateRun* run) {
            connect(run, &UpdateRun::failed, run, [&failure](const RunFailure& failed) { failure = failed; });
        });

        for (const Language language : {Language::Korean, Language::English}) {
            const int shown = dialogs.dialogs.size();
            unplug();
            startWaiting(language, waitMs);
            if (plugWhileWaiting) {
                plug();
            }
            QTRY_COMPARE_WITH_TIMEOUT(dialogs.dialogs.size(), shown + 1, kWaitMs);
            const ShownDialog dialog = dialogs.dialogs.last();
            QCOMPARE(failure.code, FailureCatalogue::Code::NoDevice);
            const FailureWords words = failureWords(failure);
            QCOMPARE(dialog.title, words.title);
            // The document's text stays as it was.
            QCOMPARE(dialog.text, words.dialogText());
            // Under it, what the PC saw while it waited (nothing to say before the
            // first grace period ends), and how long OK waits.
            const Case saw = failure.sighting.kase;
            if (expected == int(Case::Waiting)) {
                QVERIFY2(saw == Case::Waiting || saw == Case::Unwatched, qPrintable(failure.sighting.code()));
            } else {
                QCOMPARE(int(saw), expected);
            }
            QCOMPARE(failure.waitMs, qint64(waitMs));
            const SightingWords seen = sightingWords(failure.sighting);
            QStringList note;
            if (!seen.seen.isEmpty()) {
                note << seen.seen + QLatin1Char('\n') + seen.nextStep;
            }
            note << FailureCatalogue::waitAgainText(waitMs);
            QCOMPARE(dialog.note, note.join(QStringLiteral("\n\n")));
            checkLanguage(dialog.note, language);
            QVERIFY2(dialog.note.contains(QString::number(waitMs / 1000)), qPrintable(dialog.note));

            // OK waited again, as long, and the page counts down anew.
            QTRY_VERIFY_WITH_TIMEOUT(waiting(), kWaitMs);
            QVERIFY(secondsLeft() <= (waitMs + 999) / 1000);
            click(back());
            QTRY_VERIFY_WITH_TIMEOUT(!window->currentRun() && page("stackedWidget") == 0, kWaitMs);
            QCOMPARE(dialogs.dialogs.size(), shown + 1);
        }
    }

    // A failure once the device had answered (it went during the write): the
    // page says to plug it in again, until it answers again.
    void plugInAgainAfterALostDevice()
    {
        // OK on the device's failure: the run waits again. The device unplugged itself
        // and stays away until the page has said to plug it in again.
        DialogAnswerer dialogs(QString::fromLatin1(kSingleOk));
        RunFailure lost;
        lost.code = FailureCatalogue::Code::DeviceLost;
        openWindow(false);
        for (const Language language : {Language::Korean, Language::English}) {
            const int shown = dialogs.dialogs.size();
            unplug();
            device->set(QStringLiteral("unplug_after_bytes"), QStringLiteral("100000"));
            startWaiting(language, kPageWaitMs);
            // The first wait of a run says nothing of plugging in again.
            QVERIFY(!child<QLabel>("label_info_connect_device_2")
                         ->text()
                         .contains(FailureCatalogue::replugText().toHtmlEscaped()));
            plug();
            QTRY_VERIFY_WITH_TIMEOUT(readyToUpdate(), kWaitMs);
            click("button_update_device_connected");
            QTRY_COMPARE_WITH_TIMEOUT(dialogs.dialogs.size(), shown + 1, kWaitMs);
            QCOMPARE(dialogs.dialogs.last().title, failureWords(lost).title);

            QTRY_VERIFY_WITH_TIMEOUT(waiting(), kWaitMs);
            QVERIFY(window->currentRun()->replugNeeded());
            auto* instruction = child<QLabel>("label_info_connect_device_2");
            QTRY_COMPARE(instruction->text(), FailureCatalogue::replugText().toHtmlEscaped());
            checkLanguage(instruction->text(), language);
            checkCountdown(kPageWaitMs);

            plug();
            QTRY_VERIFY_WITH_TIMEOUT(readyToUpdate(), kWaitMs);
            // Answered again: the page's next visit asks for the device as usual.
            QVERIFY(!instruction->text().contains(FailureCatalogue::replugText().toHtmlEscaped()));
            click("button_update_device_connected");
            QTRY_COMPARE_WITH_TIMEOUT(page("stackedWidget_main"), int(MainWindow::PageUpdateComplete),
                                      kWaitMs);
            click("button_goto_first");
            QTRY_COMPARE(page("stackedWidget"), 0);
            QCOMPARE(dialogs.dialogs.size(), shown + 1);
        }
    }
};

QTEST_MAIN(ConnectPageTest)
#include "test_gui_connect_page.moc"
