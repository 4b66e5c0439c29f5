// The last word on closing: once armed, the process ends when the time is up,
// whatever the event loop, the thread pool or an engine call that never
// returns are doing. Closing waits for sessions and attempts to end; this
// makes sure that wait has an end.
#ifndef ORVO4_SHUTDOWNDEADLINE_H
#define ORVO4_SHUTDOWNDEADLINE_H

namespace ShutdownDeadline {

// Ends the process with exitCode after milliseconds unless disarmed first. A
// second call keeps the earlier deadline: closing never takes longer for it.
// The watch runs on a thread of its own, so a blocked user-interface thread
// or pool cannot hold it up.
void arm(int milliseconds, int exitCode = 0);
// Called when closing has finished on its own.
void disarm();
bool isArmed();

} // namespace ShutdownDeadline

#endif // ORVO4_SHUTDOWNDEADLINE_H
