// The real program's window in a child process of a window test: the child is
// the test binary again, started with kArgument, running the program's own
// start-up; once the window is shown it prints its scale and size and ends.
// Header-only: it draws, and the support library does not link the window layer.
#ifndef ORVO4_TEST_WINDOWCHILD_H
#define ORVO4_TEST_WINDOWCHILD_H

#include "ApplicationRun.h"
#include "MainWindow.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace WindowChild {

constexpr const char* kArgument = "--window-child";

inline bool isChild(int argc, char* argv[])
{
    return argc > 1 && std::strcmp(argv[1], kArgument) == 0;
}

// The child's main.
inline int run(int argc, char* argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("Orvo4_Recovery_Tool"));
    return runApplication(argc, argv, [](MainWindow& window) {
        QTimer::singleShot(0, &window, [&window] {
            std::printf("scale %.4f size %dx%d dpi %.2f\n", window.devicePixelRatioF(), window.width(),
                        window.height(), window.screen()->logicalDotsPerInch());
            std::fflush(stdout);
            QCoreApplication::exit(0);
        });
    });
}

// What the child showed; problem is empty when it ended well and said it all.
struct Shown
{
    double factor = 0;
    int width = 0;
    int height = 0;
    double dpi = 0;
    QByteArray problem;
};

inline Shown show(const QProcessEnvironment& environment, const QStringList& qtArguments, int waitMs)
{
    Shown shown;
    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                QStringList{QString::fromLatin1(kArgument)} + qtArguments);
    if (!child.waitForStarted()) {
        shown.problem = "the window child did not start: " + child.errorString().toUtf8();
        return shown;
    }
    const bool ended = child.waitForFinished(waitMs);
    if (!ended) {
        child.kill();
        child.waitForFinished();
    }
    const QByteArray output = child.readAllStandardOutput();
    const QByteArray errors = child.readAllStandardError().right(3000);
    if (!ended || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        shown.problem = "the window child failed: " + errors;
    } else if (std::sscanf(output.constData(), "scale %lf size %dx%d dpi %lf", &shown.factor, &shown.width,
                           &shown.height, &shown.dpi) != 4) {
        shown.problem = "the window child said no size: " + output + errors;
    }
    return shown;
}

} // namespace WindowChild

#endif // ORVO4_TEST_WINDOWCHILD_H
