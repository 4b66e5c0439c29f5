/*
 * Gives a test its own message bus and a login service on it whose sleep holds can be observed.
 * PrivateBus writes a configuration, starts the daemon and takes the address it prints; FakeLogind
 * connects to that address under a private connection name. Each Inhibit call adds one entry to
 * calls_ and one to readEnds_, so the same index serves both. Whether a hold is still open is
 * found by polling its pipe when asked, not by a notification.
 */
#include "FakeLogind.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// Bounds each wait for the daemon: its start, its address line and its end.
constexpr int kStartMs = 10000;

const char* const kConfig =
    R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

} // namespace

PrivateBus::PrivateBus()
{
    const QString config = QDir(dir_.path()).filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(
            QString::fromLatin1(kConfig).arg(QDir(dir_.path()).filePath(QStringLiteral("socket"))).toUtf8()) <
            0) {
        error_ = QStringLiteral("cannot write %1").arg(config);
        return;
    }
    // Closing flushes the buffered text to disk, which must happen before the daemon reads the
    // file.
    file.close();
    daemon_.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                   QStringLiteral("--print-address")});
    if (!daemon_.waitForStarted(kStartMs)) {
        error_ = QStringLiteral("dbus-daemon did not start: %1").arg(daemon_.errorString());
        return;
    }
    // The daemon prints its address once it listens.
    QByteArray output;
    QElapsedTimer clock;
    clock.start();
    // The line may come in pieces, so output is gathered until a newline. A daemon that exits
    // early ends the loop at once instead of using up the time.
    while (!output.contains('\n') && clock.elapsed() < kStartMs && daemon_.state() == QProcess::Running) {
        daemon_.waitForReadyRead(kStartMs);
        output += daemon_.readAllStandardOutput();
    }
    if (!output.contains('\n')) {
        error_ = QStringLiteral("dbus-daemon printed no address: %1")
                     .arg(QString::fromUtf8(daemon_.readAllStandardError()));
        return;
    }
    // Only set here, at the very end, so that isRunning() stays false on each earlier return.
    address_ = QString::fromUtf8(output.left(output.indexOf('\n'))).trimmed();
}

PrivateBus::~PrivateBus()
{
    // Asks politely first and kills only if that is not enough; the daemon must be gone before its
    // temporary folder is removed.
    if (daemon_.state() != QProcess::NotRunning) {
        daemon_.terminate();
        if (!daemon_.waitForFinished(kStartMs)) {
            daemon_.kill();
            daemon_.waitForFinished(kStartMs);
        }
    }
}

// The object's own address makes the connection name unique among living instances, so several can
// share a process without sharing a connection.
FakeLogind::FakeLogind(const QString& address)
    : connectionName_(QStringLiteral("fake-logind-%1").arg(reinterpret_cast<quintptr>(this)))
{
    QDBusConnection bus = QDBusConnection::connectToBus(address, connectionName_);
    registered_ =
        bus.isConnected() && bus.registerService(QStringLiteral("org.freedesktop.login1")) &&
        bus.registerObject(QStringLiteral("/org/freedesktop/login1"), this, QDBusConnection::ExportAllSlots);
}

// Names are given back before the connection is dropped, then the read ends not yet closed by
// released() are closed.
FakeLogind::~FakeLogind()
{
    QDBusConnection bus(connectionName_);
    bus.unregisterObject(QStringLiteral("/org/freedesktop/login1"));
    bus.unregisterService(QStringLiteral("org.freedesktop.login1"));
    QDBusConnection::disconnectFromBus(connectionName_);
    for (int fd : readEnds_) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

QDBusUnixFileDescriptor FakeLogind::Inhibit(const QString& what, const QString& who, const QString& why,
                                            const QString& mode)
{
    calls_.append({what, who, why, mode});
    int ends[2] = {-1, -1};
    // Close-on-exec keeps the write end out of programs started later; a copy inherited there
    // would hold the pipe open and hide the caller's release.
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        // A placeholder keeps readEnds_ in step with calls_. It reads as already released, since
        // no descriptor was handed out.
        readEnds_.append(-1);
        return QDBusUnixFileDescriptor();
    }
    readEnds_.append(ends[0]);
    // The reply carries its own copy; ours goes so that only the caller's keeps the pipe open.
    QDBusUnixFileDescriptor handed(ends[1]);
    ::close(ends[1]);
    return handed;
}

// Not a pure query: on seeing end of file it closes the read end and stores -1, which later calls
// take as released. An index out of range gives false.
bool FakeLogind::released(int index)
{
    if (index < 0 || index >= readEnds_.size()) {
        return false;
    }
    int& fd = readEnds_[index];
    if (fd < 0) {
        return true;
    }
    pollfd watched = {fd, POLLIN, 0};
    // A timeout of 0 makes this a snapshot: nothing to report means a write end is still open.
    if (::poll(&watched, 1, 0) <= 0) {
        return false;
    }
    char byte = 0;
    // Only a read of 0 bytes proves end of file. If the caller wrote something instead, one byte
    // is consumed and the hold still counts as open.
    if ((watched.revents & (POLLHUP | POLLIN)) != 0 && ::read(fd, &byte, 1) == 0) {
        ::close(fd);
        fd = -1;
        return true;
    }
    return false;
}

int FakeLogind::openHolds()
{
    int open = 0;
    for (int i = 0; i < readEnds_.size(); ++i) {
        if (!released(i)) {
            ++open;
        }
    }
    return open;
}
