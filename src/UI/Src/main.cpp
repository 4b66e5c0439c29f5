// Process entry: start the flash engine, run the one main window, stop the
// engine when the event loop has returned.
#include "ApplicationRun.h"

int main(int argc, char* argv[])
{
    return runApplication(argc, argv);
}
