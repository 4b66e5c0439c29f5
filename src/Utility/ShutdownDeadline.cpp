#include "ShutdownDeadline.h"

#include "Logger.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

struct Watch
{
    std::mutex mutex;
    std::condition_variable changed;
    bool armed = false;
    // Tells a watch thread of an earlier arming that it was disarmed since.
    unsigned generation = 0;
};

// Never destroyed: the watch thread may still wait on it while static
// objects go at exit.
Watch& watch()
{
    static Watch* const instance = new Watch;
    return *instance;
}

} // namespace

namespace ShutdownDeadline {

void arm(int milliseconds, int exitCode)
{
    Watch& w = watch();
    unsigned generation = 0;
    {
        const std::lock_guard<std::mutex> lock(w.mutex);
        if (w.armed) {
            return;
        }
        w.armed = true;
        generation = ++w.generation;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    std::thread([deadline, exitCode, milliseconds, generation] {
        Watch& shared = watch();
        std::unique_lock<std::mutex> lock(shared.mutex);
        if (shared.changed.wait_until(lock, deadline, [&shared, generation] {
                return !shared.armed || shared.generation != generation;
            })) {
            return;
        }
        LOGE("closing did not finish within %d ms (an engine call or a session that does not end); ending "
             "the process",
             milliseconds);
        std::fflush(nullptr);
        // Static destructors and the thread pool's wait are exactly what may hang.
        std::_Exit(exitCode);
    }).detach();
}

void disarm()
{
    Watch& w = watch();
    {
        const std::lock_guard<std::mutex> lock(w.mutex);
        w.armed = false;
    }
    w.changed.notify_all();
}

bool isArmed()
{
    Watch& w = watch();
    const std::lock_guard<std::mutex> lock(w.mutex);
    return w.armed;
}

} // namespace ShutdownDeadline
