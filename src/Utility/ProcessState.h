// Process-wide state shared across threads.
#ifndef ORVO4_PROCESSSTATE_H
#define ORVO4_PROCESSSTATE_H

#include <atomic>

namespace ProcessState {

// Set once the application is about to quit; long package loops on pool
// threads poll it and stop.
extern std::atomic<bool> quitting;

} // namespace ProcessState

#endif // ORVO4_PROCESSSTATE_H
