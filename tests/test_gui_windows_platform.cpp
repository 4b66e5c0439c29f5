// Windows's own ways of what the Linux tests check through Linux mechanisms:
// the computer kept awake through the thread's execution state, the log folder
// from the registry's "Common AppData", the driver probe through SetupAPI, and
// the window's size from the desktop's scale in the registry (LogPixels), on
// the real windows platform. On Linux the same behaviours are tested by
// test_sleep_inhibitor, test_diagnostics and test_gui_desktop_scale.
#include "Utility/DefaultLogFolder.h"
#include "Utility/FileUtils.h"
#include "Utility/Logger.h"
#include "Utility/PrintDriverVersion.h"
#include "Utility/SleepInhibitor.h"
#include "WindowChild.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include <sstream>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

// Two minutes, the upper bound for the driver probe and for the child window. Both waits can end
// earlier, so the full time passes only when something hangs.
constexpr int kWaitMs = 120000;

// QSettings with NativeFormat takes a path of this form as a registry key, not as a file.
const char kShellFolders[] =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
const char kDesktop[] = "HKEY_CURRENT_USER\\Control Panel\\Desktop";

#ifdef Q_OS_WIN
// What the thread's execution state is now, read by setting it to itself.
EXECUTION_STATE executionState()
{
    // The call returns the state before it, but ES_CONTINUOUS alone also clears the thread's
    // standing requirements. The second call puts them back; without it, looking at a hold would
    // end it. The state belongs to the calling thread.
    const EXECUTION_STATE state = SetThreadExecutionState(ES_CONTINUOUS);
    SetThreadExecutionState(state);
    return state;
}
#endif

} // namespace

class WindowsPlatformTest : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs this before each test function and data row, and a skip here keeps the test's
    // body from running.
    void init()
    {
#ifndef Q_OS_WIN
        QSKIP("Windows's own mechanisms; on Linux test_sleep_inhibitor, test_diagnostics and "
              "test_gui_desktop_scale check the same behaviours");
#endif
    }

    void keptAwakeThroughTheExecutionState()
    {
#ifdef Q_OS_WIN
        const EXECUTION_STATE before = executionState();
        // Fails only when both bits are set, that is when a lasting hold is already there.
        // ES_CONTINUOUS alone is the plain state and passes.
        QVERIFY2(!(before & ES_SYSTEM_REQUIRED) || !(before & ES_CONTINUOUS), "held before the test");
        {
            SleepInhibitor inhibitor;
            inhibitor.acquire(QStringLiteral("test"));
            QVERIFY(inhibitor.isHolding());
            // The mask leaves other bits out of the comparison. ES_SYSTEM_REQUIRED lasts only
            // together with ES_CONTINUOUS; alone it would just restart the idle timer once.
            QCOMPARE(executionState() & (ES_CONTINUOUS | ES_SYSTEM_REQUIRED),
                     EXECUTION_STATE(ES_CONTINUOUS | ES_SYSTEM_REQUIRED));
            // A second acquire keeps the one hold.
            inhibitor.acquire(QStringLiteral("again"));
            // One release answers two acquires, so holds must not be counted.
            inhibitor.release();
            QVERIFY(!inhibitor.isHolding());
            QCOMPARE(executionState() & ES_SYSTEM_REQUIRED, EXECUTION_STATE(0));
            // No release follows: the destructor at the end of this scope has to end the hold,
            // which the check after the scope reads.
            inhibitor.acquire(QStringLiteral("held when the owner goes"));
            QVERIFY(inhibitor.isHolding());
        }
        QCOMPARE(executionState() & ES_SYSTEM_REQUIRED, EXECUTION_STATE(0));
#endif
    }

    void logFolderFromCommonAppData()
    {
        // Declared before the guard, so at the end the registry value is put back first and the
        // folder deleted after it.
        QTemporaryDir machineData;
        QVERIFY(machineData.isValid());
        QSettings shellFolders(QString::fromLatin1(kShellFolders), QSettings::NativeFormat);
        // An invalid QVariant means that the value was absent, so the guard removes it again
        // instead of writing an empty one.
        const QVariant saved = shellFolders.value(QStringLiteral("Common AppData"));
        // Runs on every return, also when a failing QCOMPARE leaves the function early.
        const auto restore = qScopeGuard([&] {
            if (saved.isValid()) {
                shellFolders.setValue(QStringLiteral("Common AppData"), saved);
            } else {
                shellFolders.remove(QStringLiteral("Common AppData"));
            }
            shellFolders.sync();
        });

        const QString folder = QDir::toNativeSeparators(machineData.path());
        shellFolders.setValue(QStringLiteral("Common AppData"), folder);
        // Brings the new value to the registry before getDefaultLogFolder looks for it.
        shellFolders.sync();
        QCOMPARE(QString::fromStdString(getDefaultLogFolder()),
                 folder + QStringLiteral("\\Kelvra_Updater_Logs"));

        // Without the value the logs go beside the program.
        shellFolders.remove(QStringLiteral("Common AppData"));
        shellFolders.sync();
        QCOMPARE(QString::fromStdString(getDefaultLogFolder()),
                 QDir::toNativeSeparators(FileUtils::appDir()) + QStringLiteral("\\Kelvra_Updater_Logs"));
    }

    // Wine's device tree has no USB serial port of the device: the probe walks the
    // ports class through SetupAPI, matches nothing and logs nothing, and ends.
    void driverProbeThroughSetupApi()
    {
        std::ostringstream stream;
        // The logger keeps the address of a local stream, so the guard must take it out before the
        // stream is destroyed.
        Logger::addStreamSink(&stream, Logger::V);
        const auto removeSink = qScopeGuard([&] { Logger::removeStreamSink(&stream); });
        // Declared after the guard, so the pool goes first; its destructor waits for running
        // tasks, and none can log to a stream already taken out.
        QThreadPool pool;
        pool.start(new PrintDriverVersion);
        QVERIFY(pool.waitForDone(kWaitMs));
        // Read only once the pool is idle, so no other thread is still writing to the stream.
        const QString log = QString::fromStdString(stream.str());
        QVERIFY2(!log.contains(QStringLiteral("szDeviceInstanceID")), qPrintable(log));
        QVERIFY2(!log.contains(QStringLiteral("Driver version is")), qPrintable(log));
    }

    void windowFollowsTheDesktopScale_data()
    {
        QTest::addColumn<int>("logPixels");
        QTest::addColumn<QSize>("pixels");
        QTest::newRow("100 %") << 96 << QSize(900, 620);
        // 144 / 96 = 1.5, so 900 x 620 becomes 1350 x 930.
        QTest::newRow("150 %") << 144 << QSize(1350, 930);
    }

    void windowFollowsTheDesktopScale()
    {
        QFETCH(int, logPixels);
        QFETCH(QSize, pixels);
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            QFAIL("the windows platform under Wine needs an X display (DISPLAY); the test runner gives one");
        }
        {
            // The scope closes the settings, so the value is written before the child process
            // starts and reads its scale.
            QSettings desktop(QString::fromLatin1(kDesktop), QSettings::NativeFormat);
            desktop.setValue(QStringLiteral("LogPixels"), logPixels);
            desktop.sync();
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // These variables would choose the platform or scale themselves and hide the effect of
        // LogPixels.
        for (const char* name : {"QT_QPA_PLATFORM", "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS",
                                 "QT_AUTO_SCREEN_SCALE_FACTOR", "QT_ENABLE_HIGHDPI_SCALING", "QT_FONT_DPI"}) {
            env.remove(QString::fromLatin1(name));
        }
        const WindowChild::Shown window =
            WindowChild::show(env, {QStringLiteral("-platform"), QStringLiteral("windows")}, kWaitMs);
        QVERIFY2(window.problem.isEmpty(), window.problem.constData());
        // The child reports device-independent sizes: at factor 1.5 a width of 900 is 1350 pixels.
        const QSize shown(qRound(window.width * window.factor), qRound(window.height * window.factor));
        QVERIFY2(shown == pixels,
                 qPrintable(QStringLiteral("shown at %1 x %2 pixels (factor %3, logical dpi %4)")
                                .arg(shown.width())
                                .arg(shown.height())
                                .arg(window.factor)
                                .arg(window.dpi)));
        // The size in Qt's own units stays the same in both rows; only the factor changes.
        QCOMPARE(QSize(window.width, window.height), QSize(900, 620));
    }
};

int main(int argc, char* argv[])
{
    // The window test starts this same program again. The child must branch off before an
    // application object exists here, as a process can have only one.
    if (WindowChild::isChild(argc, argv)) {
        return WindowChild::run(argc, argv);
    }
    QCoreApplication app(argc, argv);
    WindowsPlatformTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_gui_windows_platform.moc"
