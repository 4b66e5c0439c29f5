// A private D-Bus daemon for one test process (its own session-type configuration,
// listening on a socket in a temporary folder) and, on it, a stand-in for
// systemd-logind's sleep inhibitor: it answers Inhibit with the write end of a
// pipe, records each call, and sees the caller let go when the read end gets EOF.
#ifndef ORVO4_TEST_FAKELOGIND_H
#define ORVO4_TEST_FAKELOGIND_H

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QVector>

class PrivateBus
{
public:
    // Starts dbus-daemon; isRunning() tells whether it came up (errorText() why not).
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool isRunning() const { return !address_.isEmpty(); }
    QString errorText() const { return error_; }
    // For DBUS_SYSTEM_BUS_ADDRESS.
    QString address() const { return address_; }

private:
    QTemporaryDir dir_;
    QProcess daemon_;
    QString address_;
    QString error_;
};

class FakeLogind : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    struct Call
    {
        QString what;
        QString who;
        QString why;
        QString mode;
    };

    // Connects to the bus at address and takes logind's name and object path.
    explicit FakeLogind(const QString& address);
    ~FakeLogind() override;

    bool isRegistered() const { return registered_; }
    QVector<Call> calls() const { return calls_; }
    // Descriptors handed out whose every copy in the caller is still open.
    int openHolds();
    // Whether the caller closed the descriptor of call number index.
    bool released(int index);

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why,
                                    const QString& mode);

private:
    QString connectionName_;
    bool registered_ = false;
    QVector<Call> calls_;
    QVector<int> readEnds_; // -1 once EOF was seen and the end closed
};

#endif // ORVO4_TEST_FAKELOGIND_H
