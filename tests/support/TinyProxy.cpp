/*
 * Runs a proxy for a test and tells when it can be used, in one of two ways chosen at compile
 * time. On Windows a broker lease holds the proxy and the broker's answer names its port;
 * elsewhere the constructor picks a port, writes a configuration and starts the process itself.
 * Construction does not wait until the port accepts connections, so a test calls waitForReady()
 * first and reads output() when that fails.
 */
#include "TinyProxy.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QThread>

#ifndef Q_OS_WIN
#include <QDir>
#include <QFile>
#include <QTcpServer>
#endif

namespace {

// Tries a real connection for up to 200 ms and drops it on return, so the proxy sees a short
// connection without a request for each successful probe.
bool accepts(quint16 port)
{
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    return probe.waitForConnected(200);
}

} // namespace

#ifdef Q_OS_WIN

TinyProxy::TinyProxy(quint16 upstreamPort)
{
    started_ = lease_.open(TestServices::addressFromEnvironment(),
                           QJsonObject{{"service", "tinyproxy"}, {"upstreamPort", upstreamPort}});
    // A failed lease has an empty answer, which makes the port 0; ready() and waitForReady() check
    // started_ before they probe it.
    port_ = static_cast<quint16>(lease_.answer().value(QStringLiteral("port")).toInt());
}

TinyProxy::~TinyProxy() = default;

bool TinyProxy::ready()
{
    return started_ && lease_.isOpen() && accepts(port_);
}

bool TinyProxy::waitForReady(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (started_ && lease_.isOpen()) {
        if (accepts(port_)) {
            return true;
        }
        if (deadline.hasExpired()) {
            break;
        }
        QThread::msleep(50);
    }
    return false;
}

QString TinyProxy::output()
{
    return started_ ? QString() : lease_.errorText();
}

#else

TinyProxy::TinyProxy(quint16 upstreamPort)
{
    {
        // Listening without a port number lets the system choose a free one. The block ends the
        // listener, which frees the port for the proxy to bind.
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost)) {
            port_ = probe.serverPort();
        }
    }
    if (port_ == 0 || !dir_.isValid()) {
        error_ = QStringLiteral("no free port or temporary folder for tinyproxy");
        return;
    }
    const QString config = QDir(dir_.path()).filePath(QStringLiteral("tinyproxy.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) {
        error_ = QStringLiteral("cannot write %1").arg(config);
        return;
    }
    file.write(QStringLiteral("Port %1\nListen 127.0.0.1\nTimeout 30\nAllow 127.0.0.1\n"
                              "Upstream http 127.0.0.1:%2\n")
                   .arg(port_)
                   .arg(upstreamPort)
                   .toUtf8());
    file.close();
    process_.setProcessChannelMode(QProcess::MergedChannels);
    // With -d tinyproxy stays in the foreground, so process_ is the proxy itself: its state,
    // output and end can be followed, and kill() reaches it.
    process_.start(QStringLiteral("tinyproxy"), {QStringLiteral("-d"), QStringLiteral("-c"), config});
}

TinyProxy::~TinyProxy()
{
    process_.kill();
    process_.waitForFinished();
}

bool TinyProxy::ready()
{
    return process_.state() != QProcess::NotRunning && accepts(port_);
}

bool TinyProxy::waitForReady(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!ready()) {
        if (process_.state() == QProcess::NotRunning || deadline.hasExpired()) {
            return false;
        }
        // Also how the process's end is noticed without an event loop.
        process_.waitForFinished(50);
    }
    return true;
}

// Reading empties the process's buffer, so a second call returns only what was written since,
// after the same start error if there was one.
QString TinyProxy::output()
{
    return error_ + QString::fromUtf8(process_.readAll());
}

#endif
