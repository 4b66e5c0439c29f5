/*
 * Hands a call from the engine's calling thread to a worker and back through one condition
 * variable. run() posts call_ and waits for returned_; loop() takes it, runs it unlocked and sets
 * returned_. The destructor sets quit_ and joins.
 */
#include "CallbackThread.h"

CallbackThread::~CallbackThread()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void CallbackThread::run(const std::function<void()>& call)
{
    std::lock_guard<std::mutex> one(runMutex_);
    std::unique_lock<std::mutex> lock(mutex_);
    if (!thread_.joinable()) {
        thread_ = std::thread([this] { loop(); });
    }
    call_ = &call;
    returned_ = false;
    changed_.notify_all();
    changed_.wait(lock, [this] { return returned_; });
}

void CallbackThread::loop()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return quit_ || call_ != nullptr; });
        // quit_ ends the loop only when no call is pending.
        if (!call_) {
            return;
        }
        const std::function<void()>* call = call_;
        call_ = nullptr;
        // The caller's code runs without the lock: it may take as long as it likes.
        lock.unlock();
        (*call)();
        lock.lock();
        returned_ = true;
        changed_.notify_all();
    }
}
