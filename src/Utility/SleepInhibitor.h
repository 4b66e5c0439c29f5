// Keeps the computer awake while long work runs (a download of gigabytes, the
// preparation of a load, writing the device): a sleeping computer in the middle
// of a write leaves a device without firmware.
//
// acquire() and release() are idempotent and never wait: on Linux the request
// to systemd-logind goes out asynchronously, on Windows the call returns at once.
// The hold ends at release(), at the application's aboutToQuit and in the
// destructor; if the process dies, the system ends it with the process.
#ifndef ORVO4_SLEEPINHIBITOR_H
#define ORVO4_SLEEPINHIBITOR_H

#include <QObject>
#include <QString>

class QDBusPendingCallWatcher;

class SleepInhibitor : public QObject
{
    Q_OBJECT

public:
    explicit SleepInhibitor(QObject* parent = nullptr);
    ~SleepInhibitor() override;
    SleepInhibitor(const SleepInhibitor&) = delete;
    SleepInhibitor& operator=(const SleepInhibitor&) = delete;

    // Asks the system not to sleep; reason is shown by the system's tools.
    // A second call while held changes nothing.
    void acquire(const QString& reason);
    // Lets the system sleep again; without a hold, nothing happens.
    void release();

    // Between acquire() and release().
    bool isWanted() const { return wanted_; }
    // The system has granted the hold and this object keeps it.
    bool isHolding() const;
    // The system has been asked and has not answered yet.
    bool isAsking() const;

signals:
    // acquire() and release() that changed something.
    void wantedChanged(bool wanted);
    void holdingChanged(bool holding);

private:
    void startPlatformHold();
    void endPlatformHold();
    void reportUnavailable(const QString& why);

    bool wanted_ = false;
    bool unavailableReported_ = false;
    QString reason_;
#if defined(Q_OS_WIN)
    bool windowsHold_ = false;
#elif defined(Q_OS_LINUX)
    void takeLogindReply(QDBusPendingCallWatcher* watcher);
    // The request to logind still on its way.
    QDBusPendingCallWatcher* pending_ = nullptr;
    // The descriptor logind handed out: sleep stays blocked while it is open.
    int logindFd_ = -1;
#endif
};

#endif // ORVO4_SLEEPINHIBITOR_H
