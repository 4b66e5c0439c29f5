// The process's life around the one window: the engine started before it, the
// event loop run, then the window and the engine ended in that order.
#ifndef ORVO4_APPLICATIONRUN_H
#define ORVO4_APPLICATIONRUN_H

#include <functional>

class MainWindow;

// Returns the event loop's exit code. prepare runs once the window exists and
// before it is shown (tests set their seams there).
int runApplication(int argc, char* argv[], const std::function<void(MainWindow&)>& prepare = {});

#endif // ORVO4_APPLICATIONRUN_H
