// The title bar's close in the first second of a write, over and over: pressed
// with the click on "Start Update", on the next turn of the event loop, as the
// write starts and at the first progress reports. Every time the closing
// question comes up, says that the device is being written, and "No" lets the
// write finish. The close reaches the window as the platform delivers it: a
// window that a modal window blocks gets none, so a dialog left open (or a
// nested event loop) at that moment would swallow it.
#include "BaseDialog.h"
#include "DialogAnswerer.h"
#include "Fixtures.h"
#include "MainWindow.h"
#include "UpdateSite.h"
#include "Utility/ShutdownDeadline.h"
#include "VirtualDeviceFolder.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QWindow>
#include <QtTest>

#include <memory>

namespace {

constexpr int kWaitMs = 30000;
constexpr int kPartitions = 7;
constexpr qint64 kImageSize = 192 * 1024;
// A report every 100 ms: the write takes over a second.
constexpr int kDeviceSpeed = 1024 * 1024;
const char* const kLocalPackageName = "KXT07_v1.0.3_local.zip";
const QString kCloseTitle = QStringLiteral("프로그램 종료");
const QString kWriting = QStringLiteral("기기 업데이트 중입니다.");
const QString kDeviceWaits = QStringLiteral("기기가 연결되어 있습니다.");

// When in the first second the close comes.
enum class Moment
{
    WithTheClick,    // in the same turn as the click on "Start Update"
    NextTurn,        // the event loop's next turn after the click
    AsWritingStarts, // once the run says it writes
    FirstReport,     // once the first progress report is shown
    ThirdReport,
    SixthReport,
    NinthReport,
};

const Moment kMoments[] = {Moment::WithTheClick, Moment::NextTurn,    Moment::AsWritingStarts,
                           Moment::FirstReport,  Moment::ThirdReport, Moment::SixthReport,
                           Moment::NinthReport};
// Each moment this many times.
constexpr int kRounds = 2;

} // namespace

class CloseWhileWritingTest : public QObject
{
    Q_OBJECT

    UpdateSite site;
    QDir appDir{QCoreApplication::applicationDirPath()};
    std::unique_ptr<MainWindow> window;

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

    // The title bar's close as the platform hands it on (QWindow::close goes the platform's
    // way): nothing reaches a window that a modal window blocks. The window refuses to
    // close and asks instead, so a close that reached it returns false.
    struct Close
    {
        bool delivered = false;
        bool writing = false; // the run wrote when it came
    };
    Close titleBarClose()
    {
        Close close;
        close.writing = window->currentRun() && window->currentRun()->stage() == UpdateRun::Stage::Writing;
        close.delivered = !window->windowHandle()->close();
        return close;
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

    void cleanupTestCase() { QCOMPARE(site.stop(), 0); }

    void init() { UpdateSite::removeLocalFiles(); }

    void cleanup()
    {
        BaseDialog::setShowHook({});
        ShutdownDeadline::disarm();
        window.reset();
        UpdateSite::removeLocalFiles();
    }

    void closeInTheFirstSecondAlwaysAsks()
    {
        QVERIFY(QFile::copy(site.packagePath(), appDir.filePath(kLocalPackageName)));
        QVERIFY(Fixtures::writeFile(appDir.filePath("override.json"),
                                    R"({"config": {"use_local_firmware": true, "delete_file": true}})"));
        VirtualDeviceFolder device;
        QVERIFY(device.create(QString()));
        device.set(QStringLiteral("speed"), QString::number(kDeviceSpeed));

        // The closing question is answered "No"; any other dialog is a wrong turn.
        DialogAnswerer answerer([](const ShownDialog& shown, int) {
            return QString::fromLatin1(shown.title == kCloseTitle ? "button_no_base_dialog"
                                                                  : "button_ok_base_dialog");
        });

        window = std::make_unique<MainWindow>();
        window->prepareTopLevel();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));

        // What the current round waits for, and what its close found.
        Moment moment = Moment::WithTheClick;
        bool armed = false;
        int reports = 0;
        Close close;
        const auto closeLater = [&] {
            armed = false;
            // From the event loop, as the platform's event comes: not inside the run's signal.
            QTimer::singleShot(0, window.get(), [&] { close = titleBarClose(); });
        };
        connect(window.get(), &MainWindow::runStarted, this, [&](UpdateRun* run) {
            connect(run, &UpdateRun::stageChanged, this, [&](UpdateRun::Stage stage) {
                if (armed && moment == Moment::AsWritingStarts && stage == UpdateRun::Stage::Writing) {
                    closeLater();
                }
            });
            connect(run, &UpdateRun::writeProgress, this, [&] {
                ++reports;
                const int wanted = moment == Moment::FirstReport   ? 1
                                   : moment == Moment::ThirdReport ? 3
                                   : moment == Moment::SixthReport ? 6
                                   : moment == Moment::NinthReport ? 9
                                                                   : -1;
                if (armed && reports == wanted) {
                    closeLater();
                }
            });
        });

        click("button_start_select_language");
        QTRY_COMPARE_WITH_TIMEOUT(page("stackedWidget_main"), int(MainWindow::PageFirmwareInfo), kWaitMs);
        for (int round = 0; round < kRounds; ++round) {
            for (const Moment when : kMoments) {
                const QString what = QStringLiteral("round %1, moment %2").arg(round).arg(int(when));
                // The device rebooted after the last round: plugged in again, as a person does.
                device.set(QStringLiteral("present"), QStringLiteral("yes"));
                click("button_next_firmware_info_2");
                QTRY_VERIFY2_WITH_TIMEOUT(readyToUpdate(), qPrintable(what), kWaitMs);
                const int asked = answerer.dialogs.size();
                moment = when;
                reports = 0;
                close = Close();
                armed = true;
                click("button_update_device_connected");
                if (when == Moment::WithTheClick) {
                    armed = false;
                    close = titleBarClose();
                } else if (when == Moment::NextTurn) {
                    closeLater();
                }
                QTRY_VERIFY2_WITH_TIMEOUT(answerer.dialogs.size() == asked + 1, qPrintable(what), kWaitMs);
                QVERIFY2(close.delivered, qPrintable(what + ": a modal window blocked the close"));
                const ShownDialog& question = answerer.dialogs.last();
                QCOMPARE(question.title, kCloseTitle);
                QVERIFY2(question.text.startsWith(close.writing ? kWriting : kDeviceWaits),
                         qPrintable(what + ": " + question.text));
                // "No" by default: Enter keeps writing.
                QCOMPARE(question.focused, QStringLiteral("button_no_base_dialog"));
                // "No": the write goes on to its end.
                QTRY_COMPARE_WITH_TIMEOUT(page("stackedWidget_main"), int(MainWindow::PageUpdateComplete),
                                          kWaitMs);
                QVERIFY(window->isVisible());
                QVERIFY(!window->isStopRequested());
                click("button_goto_first");
                click("button_start_select_language");
                QTRY_COMPARE_WITH_TIMEOUT(page("stackedWidget_main"), int(MainWindow::PageFirmwareInfo),
                                          kWaitMs);
                // The local package is unpacked again by the next round.
                QVERIFY(appDir.exists(kLocalPackageName));
            }
        }
        QCOMPARE(answerer.dialogs.size(), kRounds * int(std::size(kMoments)));
        QString report;
        QVERIFY2(device.control({QStringLiteral("verify"), site.sampleLoadPath()}, &report) == 0,
                 qPrintable(report));
    }
};

QTEST_MAIN(CloseWhileWritingTest)
#include "test_gui_close_while_writing.moc"
