#include "ApplicationRun.h"

#include "Cmd/FlashToolApi.h"
#include "DesktopScale.h"
#include "MainWindow.h"
#include "UiFonts.h"
#include "Utility/FileUtils.h"
#include "Utility/Md5Digest.h"
#include "Utility/ShutdownDeadline.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

int runApplication(int argc, char* argv[], const std::function<void(MainWindow&)>& prepare)
{
    // The file utilities resolve the program folder from the path the
    // program was started with, before any Qt object exists. A bare name
    // found through PATH says nothing about the folder; the file utilities
    // then ask Qt once the application exists.
    const QString program = QString::fromLocal8Bit(argc > 0 ? argv[0] : "");
    if (program.contains(QLatin1Char('/')) || program.contains(QDir::separator())) {
        FileUtils::setAppDir(QFileInfo(program).absoluteDir().absolutePath());
    }

    Md5Digest::initialiseLibrary();
    // Engine failures show up later as command errors, so the status is not checked.
    flashtool_startup(nullptr);

    DesktopScale::prepare(argc, argv);
    int exitCode = 0;
    {
        QApplication app(argc, argv);
        UiFonts::installKoreanFontSubstitution();

        auto* window = new MainWindow;
        if (prepare) {
            prepare(*window);
        }
        window->prepareTopLevel();
        window->show();
        exitCode = app.exec();

        // The window goes first: it waits for pending connection attempts and its
        // workers destroy their engine sessions; only then is the engine cleaned up.
        delete window;
        flashtool_cleanup();
    }
    // The application's end waited for the thread pool; closing is done.
    ShutdownDeadline::disarm();
    return exitCode;
}
