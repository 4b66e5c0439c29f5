#include "Utility/PoolTask.h"

#include <QFutureInterface>
#include <QRunnable>
#include <QThreadPool>

namespace {

// One lock for every hand-over: it is held only while a function is moved,
// and it exists before any thread does, so its own start is never a race.
std::mutex handoverMutex;

class Task : public QRunnable
{
public:
    explicit Task(std::function<void()> work)
    {
        const std::lock_guard<std::mutex> lock(handoverMutex);
        work_ = std::move(work);
        done_.reportStarted();
    }

    QFuture<void> future() { return done_.future(); }

    void run() override
    {
        std::function<void()> work;
        {
            const std::lock_guard<std::mutex> lock(handoverMutex);
            work = std::move(work_);
        }
        work();
        // The work's captures go on this thread, before the future says it has run.
        work = nullptr;
        done_.reportFinished();
    }

private:
    std::function<void()> work_;
    QFutureInterface<void> done_;
};

} // namespace

QFuture<void> PoolTask::run(std::function<void()> work)
{
    auto* task = new Task(std::move(work));
    QFuture<void> future = task->future();
    // The pool deletes the task once it has run.
    QThreadPool::globalInstance()->start(task);
    return future;
}
