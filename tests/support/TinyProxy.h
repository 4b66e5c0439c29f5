// A real HTTP proxy (tinyproxy) on a free loopback port, handing every request
// on to one upstream port on loopback. Under Wine it runs on the Linux side,
// through the test services broker (TestServices.h).
#ifndef ORVO4_TEST_TINYPROXY_H
#define ORVO4_TEST_TINYPROXY_H

#include <QString>

#ifdef Q_OS_WIN
#include "TestServices.h"
#else
#include <QProcess>
#include <QTemporaryDir>
#endif

class TinyProxy
{
public:
    explicit TinyProxy(quint16 upstreamPort);
    ~TinyProxy();
    TinyProxy(const TinyProxy&) = delete;
    TinyProxy& operator=(const TinyProxy&) = delete;

    // Accepting connections on its port.
    bool ready();
    // ready() within timeoutMs; false early when the proxy has ended.
    bool waitForReady(int timeoutMs);
    quint16 port() const { return port_; }
    QString address() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }
    // What went wrong: the proxy's output, or why it did not start.
    QString output();

private:
    quint16 port_ = 0;
#ifdef Q_OS_WIN
    TestServices::Lease lease_;
    bool started_ = false;
#else
    QTemporaryDir dir_;
    QProcess process_;
    QString error_;
#endif
};

#endif // ORVO4_TEST_TINYPROXY_H
