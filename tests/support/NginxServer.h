// A real nginx for one test process: its own configuration, pid, logs and temporary
// folders in a temporary directory, listening on free loopback ports, serving one folder
// over HTTP and, on request, over HTTPS with a test CA made at start. Under Wine the
// same nginx runs on the Linux side, started by the test services broker
// (TestServices.h) for as long as this object lives.
#ifndef ORVO4_TEST_NGINXSERVER_H
#define ORVO4_TEST_NGINXSERVER_H

#include <QString>
#include <QStringList>
#include <QUrl>

#ifdef Q_OS_WIN
#include "TestServices.h"
#else
#include <QProcess>
#include <QTemporaryDir>
#endif

class NginxServer
{
public:
    enum class Tls
    {
        Off,
        On
    };

    // Starts nginx serving rootFolder; isRunning() tells whether it came up (errorText() why not).
    // With slowBytesPerSecond, "/slow/..." serves the same folder at that rate per connection.
    explicit NginxServer(const QString& rootFolder, Tls tls = Tls::Off, qint64 slowBytesPerSecond = 0);
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    bool isRunning() const;
    QString errorText() const;

    quint16 httpPort() const;
    quint16 httpsPort() const;
    // path is absolute within the served folder, e.g. "/KXT07.zip".
    QUrl httpUrl(const QString& path) const;
    QUrl httpsUrl(const QString& path) const;
    // PEM file of the test CA that signed the server certificate (empty without TLS).
    QString caCertificatePath() const;

    // One line per finished request: method, URI, "Range", "Accept-Encoding", status,
    // body bytes sent, "If-Range", separated by tabs ("-" for an absent header).
    QStringList accessLog() const;
    // The file accessLog() reads.
    QString accessLogPath() const { return accessLogPath_; }

    // Adds the test CA to the process's default SSL configuration, so every later
    // request of this process trusts it. For tests only; the product never does this.
    static bool trustCertificateAuthority(const QString& caCertificatePath);

private:
#ifdef Q_OS_WIN
    bool askBroker(const QString& rootFolder);

    TestServices::Lease lease_;
#else
    bool makeCertificates();
    bool writeConfiguration(const QString& rootFolder);
    bool launch();
    void stop();

    QTemporaryDir prefix_;
    QProcess process_;
#endif
    QString caCertificatePath_;
    QString accessLogPath_;
    Tls tls_;
    qint64 slowBytesPerSecond_ = 0;
    quint16 httpPort_ = 0;
    quint16 httpsPort_ = 0;
    bool running_ = false;
    QString error_;
};

#endif // ORVO4_TEST_NGINXSERVER_H
