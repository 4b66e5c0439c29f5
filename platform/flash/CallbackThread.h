// A thread of the engine's own that makes calls into the caller's callback
// block, one at a time, while the thread that called the engine waits. A real
// engine may call back from its transfer thread; a device set to
// callback_thread=engine makes the stand-in do the same, so a program that
// assumes its own thread is caught.
#ifndef ORVO4_CALLBACKTHREAD_H
#define ORVO4_CALLBACKTHREAD_H

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class CallbackThread
{
public:
    CallbackThread() = default;
    ~CallbackThread();
    CallbackThread(const CallbackThread&) = delete;
    CallbackThread& operator=(const CallbackThread&) = delete;

    // Runs call on the thread, started on first use, and returns once call has returned.
    void run(const std::function<void()>& call);

private:
    void loop();

    // Two engine calls of one session may call back at once; the thread takes one at a time.
    std::mutex runMutex_;
    std::mutex mutex_;
    std::condition_variable changed_;
    const std::function<void()>* call_ = nullptr;
    bool returned_ = false;
    bool quit_ = false;
    std::thread thread_;
};

#endif // ORVO4_CALLBACKTHREAD_H
