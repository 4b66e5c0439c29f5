#include "Interrupt.h"

#include "ExitCode.h"

#include <QMetaObject>
#include <QSocketNotifier>

#include <csignal>
#include <unistd.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#endif

namespace {

// What the handler can reach: a flag, and a way to wake the main thread that is
// safe inside a signal handler (a byte into a pipe) or from Windows's console thread
// (a queued call).
std::atomic<bool> stopFlag{false};
std::atomic<Interrupt*> instance{nullptr};
#ifndef _WIN32
int wakePipe[2] = {-1, -1};
#endif

void onInterrupt()
{
    if (stopFlag.exchange(true)) {
        _exit(ExitStopped);
    }
#ifdef _WIN32
    if (Interrupt* const target = instance.load()) {
        QMetaObject::invokeMethod(target, "stopRequested", Qt::QueuedConnection);
    }
#else
    const char byte = 1;
    // Nothing to do when it fails: the pipe is full, so the loop wakes anyway.
    [[maybe_unused]] const ssize_t written = write(wakePipe[1], &byte, 1);
#endif
}

#ifdef _WIN32

// Windows has no sigaction: Ctrl-C and Ctrl-Break reach a console handler, on a
// thread of its own. Other events (the console closing, logoff) keep their default.
BOOL WINAPI onConsoleEvent(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
        return FALSE;
    }
    onInterrupt();
    return TRUE;
}

#else

extern "C" void onSignal(int)
{
    onInterrupt();
}

#endif

} // namespace

Interrupt::Interrupt()
{
    instance = this;
#ifdef _WIN32
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
#else
    if (pipe(wakePipe) == 0) {
        for (const int end : wakePipe) {
            fcntl(end, F_SETFL, fcntl(end, F_GETFL) | O_NONBLOCK);
            fcntl(end, F_SETFD, FD_CLOEXEC);
        }
        notifier_ = std::make_unique<QSocketNotifier>(wakePipe[0], QSocketNotifier::Read);
        connect(notifier_.get(), &QSocketNotifier::activated, this, &Interrupt::onWoken);
    }
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
#endif
}

Interrupt::~Interrupt()
{
    // The handlers stay: a late Ctrl-C still ends the process with the stopped code.
    instance = nullptr;
    notifier_.reset();
}

const std::atomic<bool>& Interrupt::flag() const
{
    return stopFlag;
}

void Interrupt::onWoken()
{
#ifndef _WIN32
    char bytes[16];
    while (read(wakePipe[0], bytes, sizeof bytes) > 0) {
    }
#endif
    if (!emitted_) {
        emitted_ = true;
        emit stopRequested();
    }
}
