// Driver for bench/parse_bench.sh: start-up to the first shown window, offscreen.
//
//   startup_bench window   the program's start (engine start-up, fonts, MainWindow) as main.cpp does it
//   startup_bench hello    a bare QLabel: the baseline, built the same way
//
// Prints the CLOCK_REALTIME time in nanoseconds at which the window was first
// exposed, then quits; the script subtracts the time it started the process.

#include "Cmd/FlashToolApi.h"
#include "MainWindow.h"
#include "UiFonts.h"
#include "Utility/FileUtils.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QWindow>

#include <cstdio>
#include <ctime>
#include <memory>

namespace {

// Quits at the first expose event of the watched window, the moment it is shown.
class FirstExpose : public QObject
{
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Expose && !seen_) {
            seen_ = true;
            timespec now{};
            clock_gettime(CLOCK_REALTIME, &now);
            std::printf("%lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
            std::fflush(stdout);
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool seen_ = false;
};

} // namespace

int main(int argc, char* argv[])
{
    const bool window = argc > 1 && QByteArray(argv[1]) == "window";
    if (window) {
        FileUtils::setAppDir(QFileInfo(QString::fromLocal8Bit(argv[0])).absoluteDir().absolutePath());
        flashtool_startup(nullptr);
    }
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    int exitCode = 0;
    {
        QApplication app(argc, argv);
        FirstExpose watcher;
        std::unique_ptr<QWidget> shown;
        if (window) {
            UiFonts::installKoreanFontSubstitution();
            auto* main = new MainWindow;
            main->prepareTopLevel();
            shown.reset(main);
        } else {
            shown = std::make_unique<QLabel>(QStringLiteral("Hello"));
        }
        // The window handle exists once shown; its expose event is what we wait for.
        shown->winId();
        shown->windowHandle()->installEventFilter(&watcher);
        shown->show();
        exitCode = app.exec();
        if (window) {
            flashtool_cleanup();
        }
    }
    return exitCode;
}
