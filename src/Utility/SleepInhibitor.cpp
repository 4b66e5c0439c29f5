#include "SleepInhibitor.h"

#include "Utility/Logger.h"

#include <QCoreApplication>

#if defined(Q_OS_WIN)
#include <windows.h>
#elif defined(Q_OS_LINUX)
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>

#include <fcntl.h>
#include <unistd.h>
#endif

SleepInhibitor::SleepInhibitor(QObject* parent) : QObject(parent)
{
    // A program that quits mid-work lets the computer sleep again at once, not only
    // when this object's owner is destroyed after the event loop.
    if (QCoreApplication* application = QCoreApplication::instance()) {
        connect(application, &QCoreApplication::aboutToQuit, this, &SleepInhibitor::release);
    }
}

SleepInhibitor::~SleepInhibitor()
{
    release();
}

void SleepInhibitor::acquire(const QString& reason)
{
    if (wanted_) {
        return;
    }
    wanted_ = true;
    reason_ = reason;
    LOGI("keeping the computer awake: %s", qUtf8Printable(reason));
    startPlatformHold();
    emit wantedChanged(true);
}

void SleepInhibitor::release()
{
    if (!wanted_) {
        return;
    }
    wanted_ = false;
    endPlatformHold();
    emit wantedChanged(false);
}

void SleepInhibitor::reportUnavailable(const QString& why)
{
    // Said once: the work goes on, and a person who retries does not need it again.
    if (unavailableReported_) {
        return;
    }
    unavailableReported_ = true;
    LOGW("the computer may go to sleep during the work: it cannot be kept awake (%s)", qUtf8Printable(why));
}

#if defined(Q_OS_WIN)

// The execution state belongs to the calling thread: acquire and release run on
// this object's thread.
void SleepInhibitor::startPlatformHold()
{
    if (windowsHold_) {
        return;
    }
    if (SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED) == 0) {
        reportUnavailable(QStringLiteral("SetThreadExecutionState failed"));
        return;
    }
    windowsHold_ = true;
    emit holdingChanged(true);
}

void SleepInhibitor::endPlatformHold()
{
    if (!windowsHold_) {
        return;
    }
    SetThreadExecutionState(ES_CONTINUOUS);
    windowsHold_ = false;
    LOGI("the computer may sleep again");
    emit holdingChanged(false);
}

bool SleepInhibitor::isHolding() const
{
    return windowsHold_;
}

bool SleepInhibitor::isAsking() const
{
    return false;
}

#elif defined(Q_OS_LINUX)

namespace {

const QString kLogindService = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kLogindInterface = QStringLiteral("org.freedesktop.login1.Manager");
// A connection of our own: one that failed (no system bus yet) is dropped and
// tried afresh at the next acquire, which the shared default connection is not.
const QString kConnectionName = QStringLiteral("orvo4-sleep-inhibitor");
// The answer is awaited asynchronously; this only bounds a logind that never answers.
constexpr int kLogindTimeoutMs = 10000;

} // namespace

void SleepInhibitor::startPlatformHold()
{
    if (pending_ || logindFd_ >= 0) {
        return;
    }
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SystemBus, kConnectionName);
    if (!bus.isConnected()) {
        const QString why = QStringLiteral("no system bus: %1").arg(bus.lastError().message());
        QDBusConnection::disconnectFromBus(kConnectionName);
        reportUnavailable(why);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kLogindService, kLogindPath, kLogindInterface,
                                                       QStringLiteral("Inhibit"));
    const QString who = QCoreApplication::applicationName().isEmpty() ? QStringLiteral("Orvo4 Recovery Tool")
                                                                      : QCoreApplication::applicationName();
    call << QStringLiteral("sleep:idle") << who << reason_ << QStringLiteral("block");
    pending_ = new QDBusPendingCallWatcher(bus.asyncCall(call, kLogindTimeoutMs), this);
    connect(pending_, &QDBusPendingCallWatcher::finished, this, &SleepInhibitor::takeLogindReply);
}

void SleepInhibitor::takeLogindReply(QDBusPendingCallWatcher* watcher)
{
    // A released request's watcher is gone and never reports: this one is wanted.
    pending_ = nullptr;
    watcher->deleteLater();
    const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *watcher;
    if (reply.isError()) {
        reportUnavailable(QStringLiteral("%1: %2").arg(reply.error().name(), reply.error().message()));
        return;
    }
    const int granted = reply.value().fileDescriptor();
    // Our own copy: the reply's copy goes with the watcher.
    logindFd_ = granted >= 0 ? ::fcntl(granted, F_DUPFD_CLOEXEC, 0) : -1;
    if (logindFd_ < 0) {
        reportUnavailable(QStringLiteral("logind answered without a usable descriptor"));
        return;
    }
    LOGI("logind blocks sleep until the work ends");
    emit holdingChanged(true);
}

void SleepInhibitor::endPlatformHold()
{
    // A request still on its way: without its watcher, Qt closes the descriptor
    // of the answer as soon as it arrives.
    delete pending_;
    pending_ = nullptr;
    if (logindFd_ < 0) {
        return;
    }
    ::close(logindFd_);
    logindFd_ = -1;
    LOGI("the computer may sleep again");
    emit holdingChanged(false);
}

bool SleepInhibitor::isHolding() const
{
    return logindFd_ >= 0;
}

bool SleepInhibitor::isAsking() const
{
    return pending_ != nullptr;
}

#else

void SleepInhibitor::startPlatformHold()
{
    reportUnavailable(QStringLiteral("not supported on this system"));
}

void SleepInhibitor::endPlatformHold() {}

bool SleepInhibitor::isHolding() const
{
    return false;
}

bool SleepInhibitor::isAsking() const
{
    return false;
}

#endif
