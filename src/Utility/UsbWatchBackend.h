// The platform's half of UsbWatch: a thread of its own that takes the baseline
// and reports what changes (udev on Linux, in UsbWatchLinux.cpp; SetupAPI and
// the device-change notifications on Windows, in UsbWatchWindows.cpp). It knows
// nothing of Qt's threads: what it finds goes to the sink, called on its thread,
// which carries it to the owner's.
#ifndef ORVO4_USBWATCHBACKEND_H
#define ORVO4_USBWATCHBACKEND_H

#include "UsbWatch.h"

#include <QElapsedTimer>

#include <functional>
#include <memory>

class UsbWatch::Backend
{
public:
    struct Settings
    {
        Account account;
        // The account is this process's own (no test seam): Linux then asks the system
        // itself, which also honours access lists such as udev's uaccess.
        bool ownAccount = true;
        // Started by UsbWatch::start(); UsbEvent::atMs is read from it.
        QElapsedTimer clock;
    };
    struct Sink
    {
        // Once, before any change.
        std::function<void(const QList<UsbEvent>&)> baseline;
        std::function<void(const UsbEvent&)> changed;
    };

    Backend(Settings settings, Sink sink);
    // Stops, waiting for the thread.
    ~Backend();
    Backend(const Backend&) = delete;
    Backend& operator=(const Backend&) = delete;

    // Makes the thread and waits until it watches (not for its baseline). False, with
    // the reason, when the system offers no watch; the thread has then ended.
    bool start(QString& error);
    // Asks the thread to end at once and waits for it; the sink is not called after it
    // returns. Idempotent.
    void stop();

private:
    struct Platform;
    std::unique_ptr<Platform> p;
};

#endif // ORVO4_USBWATCHBACKEND_H
