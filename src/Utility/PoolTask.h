// Work for Qt's global thread pool, handed over in an order ThreadSanitizer
// can see. Debian's Qt orders its pool, its event queue and its futures with
// futexes the sanitizer cannot see, so what a piece of work captured (written
// on the starting thread, read on the pool's) looked raced. Here the work
// crosses under a std::mutex, and a result comes back through a Handoff, not
// through the future: the future only says when the work has run.
#ifndef ORVO4_POOLTASK_H
#define ORVO4_POOLTASK_H

#include <QFuture>

#include <functional>
#include <mutex>
#include <utility>

namespace PoolTask {

// Starts the work on QThreadPool::globalInstance(); the future finishes once it
// has returned. The work must not throw.
QFuture<void> run(std::function<void()> work);

} // namespace PoolTask

// One value passed from the thread that makes it to the thread that reads it
// once the work's future has finished.
template <class T> class Handoff
{
public:
    void put(T value)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        value_ = std::move(value);
    }

    T take()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return std::move(value_);
    }

private:
    std::mutex mutex_;
    T value_{};
};

#endif // ORVO4_POOLTASK_H
