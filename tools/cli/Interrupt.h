// Ctrl-C (and SIGTERM) for the command-line tool: the handler raises a flag and
// wakes the event loop, which emits stopRequested, so a command stops its run
// there and waits for it to end; nothing looks at the flag on a timer. A second
// Ctrl-C ends the process at once with the stopped code: the first one is
// still being honoured cleanly.
#ifndef ORVO4_CLI_INTERRUPT_H
#define ORVO4_CLI_INTERRUPT_H

#include <QObject>

#include <atomic>
#include <memory>

class QSocketNotifier;

class Interrupt : public QObject
{
    Q_OBJECT

public:
    // Installs the handlers; one per process, made by main on the main thread.
    Interrupt();
    ~Interrupt() override;
    Interrupt(const Interrupt&) = delete;
    Interrupt& operator=(const Interrupt&) = delete;

    bool requested() const { return flag().load(); }
    // Raised by the first Ctrl-C: for what polls by its nature (the engine's stop query).
    const std::atomic<bool>& flag() const;

signals:
    // On the main thread, once, after the first Ctrl-C.
    void stopRequested();

private:
    void onWoken();

    std::unique_ptr<QSocketNotifier> notifier_;
    bool emitted_ = false;
};

#endif // ORVO4_CLI_INTERRUPT_H
