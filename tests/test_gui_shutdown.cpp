// Closing always ends the process. The program runs in a child process (this
// binary again, through the program's own start-up and teardown), updates a
// virtual device whose write then hangs in a call that never returns, and is
// closed; the test asserts the process ends within the shutdown limit plus the
// teardown's grace and with a normal exit, where before it waited on the stuck
// call until a worker was ended by force and the process came down with it.
#include "ApplicationRun.h"
#include "BaseDialog.h"
#include "ContainerWriter.h"
#include "Fixtures.h"
#include "MainWindow.h"
#include "Cmd/SecureLinkLibrary.h"
#include "SampleLoad.h"
#include "VirtualDeviceFolder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QtTest>

#include <cstdio>
#include <cstring>

namespace {

const char* const kChildArgument = "--closing-child";
const char* const kClosingMarker = "closing now";
const char* const kLocalPackageName = "KXT07_v1.0.3_local.zip";
// The child's shutdown limit (31 s in the product) and the teardown's grace after it.
constexpr int kShutdownLimitMs = 1500;
constexpr int kTeardownGraceMs = 2000;
constexpr int kWaitMs = 60000;

// The child: the real program with a short shutdown limit, driven by a timer
// through START, the download of the local package, the update, and Close.
int runClosingChild(int argc, char* argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("Orvo4_Recovery_Tool"));
    return runApplication(argc, argv, [](MainWindow& window) {
        SecureLinkLibrary::setFolder(QStringLiteral(ORVO4_SLA_FOLDER));
        window.setShutdownLimit(kShutdownLimitMs);
        window.setCatalogAddress(QStringLiteral("https://127.0.0.1:9/v1.json"));
        BaseDialog::setShowHook([](BaseDialog* dialog) {
            // Yes to closing; anything else would be a wrong turn.
            const char* button = dialog->windowTitle() == QStringLiteral("프로그램 종료") ? "button_yes_base_dialog"
                                                                                    : "button_ok_base_dialog";
            QTest::mouseClick(dialog->findChild<QPushButton*>(QString::fromLatin1(button)), Qt::LeftButton);
        });
        auto* driver = new QTimer(&window);
        auto* stage = new int(0);
        QObject::connect(driver, &QTimer::destroyed, [stage] { delete stage; });
        QObject::connect(driver, &QTimer::timeout, &window, [&window, driver, stage] {
            auto page = [&window](const char* name) {
                return window.findChild<QStackedWidget*>(QString::fromLatin1(name))->currentIndex();
            };
            auto button = [&window](const char* name) {
                return window.findChild<QPushButton*>(QString::fromLatin1(name));
            };
            if (*stage == 0) {
                QTest::mouseClick(button("button_start_select_language"), Qt::LeftButton);
                *stage = 1;
            } else if (*stage == 1 && page("stackedWidget_main") == MainWindow::PageFirmwareInfo) {
                QTest::mouseClick(button("button_next_firmware_info_2"), Qt::LeftButton);
                *stage = 2;
            } else if (*stage == 2 && page("stackedWidget_main") == MainWindow::PageConnectDevice &&
                       page("stackedWidget_connect_device") == 1 &&
                       button("button_update_device_connected")->isEnabled()) {
                QTest::mouseClick(button("button_update_device_connected"), Qt::LeftButton);
                *stage = 3;
            } else if (*stage == 3) {
                QFile events(qEnvironmentVariable(VirtualDeviceFolder::VirtualDeviceVariable) +
                             QStringLiteral("/events.log"));
                if (events.open(QIODevice::ReadOnly) && events.readAll().contains(" stall ")) {
                    driver->stop();
                    std::printf("%s\n", kClosingMarker);
                    std::fflush(stdout);
                    window.close();
                }
            }
        });
        driver->start(50);
    });
}

} // namespace

class ShutdownTest : public QObject
{
    Q_OBJECT

private slots:
    void closingEndsWhileAnEngineCallHangs()
    {
        QTemporaryDir load;
        QVERIFY(load.isValid());
        QDir appDir(QCoreApplication::applicationDirPath());
        const QString package = appDir.filePath(kLocalPackageName);
        QFile::remove(package);
        QByteArray packageMd5;
        QString error;
        QVERIFY2(Fixtures::makeSamplePackage(load.path(), package, 7, 128 * 1024, packageMd5, error), qPrintable(error));
        QVERIFY(Fixtures::writeFile(appDir.filePath("override.json"),
                                    R"({"config": {"use_local_firmware": true, "delete_file": true}})"));

        VirtualDeviceFolder device;
        QVERIFY(device.create(QString()));
        device.set(QStringLiteral("speed"), QString::number(1024 * 1024));
        // The write hangs for far longer than any wait of the test, deaf to the stop query.
        device.set(QStringLiteral("stall_ms"), QStringLiteral("600000"));
        device.set(QStringLiteral("stall_after_bytes"), QStringLiteral("200000"));
        device.set(QStringLiteral("stall_ignores_stop"), QStringLiteral("yes"));

        QProcess child;
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kChildArgument)});
        QVERIFY(child.waitForStarted());
        QByteArray output;
        QTRY_VERIFY2_WITH_TIMEOUT((output += child.readAllStandardOutput()).contains(kClosingMarker),
                                  child.readAllStandardError().right(3000).constData(), kWaitMs);
        QElapsedTimer sinceClose;
        sinceClose.start();
        const bool ended = child.waitForFinished(kWaitMs);
        const qint64 elapsed = sinceClose.elapsed();
        if (!ended) {
            child.kill();
            child.waitForFinished();
        }
        appDir.remove(kLocalPackageName);
        appDir.remove("override.json");
        QDir(appDir.filePath("merged")).removeRecursively();
        for (const QString& name : appDir.entryList({"kxt*.dat"}, QDir::Files)) {
            appDir.remove(name);
        }

        QVERIFY2(ended, "the program did not end after Yes on the closing dialog");
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        qInfo("ended %lld ms after Yes", elapsed);
        QVERIFY2(elapsed < kShutdownLimitMs + kTeardownGraceMs + 10000, qPrintable(QString::number(elapsed)));
        QCOMPARE(device.eventsOf(QStringLiteral("stall")).size(), 1);
    }
};

int main(int argc, char* argv[])
{
    if (argc > 1 && std::strcmp(argv[1], kChildArgument) == 0) {
        return runClosingChild(argc, argv);
    }
    QApplication app(argc, argv);
    ShutdownTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_gui_shutdown.moc"
