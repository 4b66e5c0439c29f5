/*
 * Serves a folder over HTTP on the loopback address, and over HTTPS when asked, for as long as the
 * object lives. On Linux the constructor makes a private folder, certificates and a configuration,
 * then starts nginx as a child process and waits until its ports accept connections. On Windows it
 * asks a test services broker for the server and translates the paths in the answer. Either way
 * the same members are filled in, so the accessors at the end work alike; check isRunning() before
 * using a port or URL.
 */
#include "NginxServer.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>

#ifdef Q_OS_WIN
#include "HostPath.h"
#else
#include <QDeadlineTimer>
#include <QDir>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#endif

#ifdef Q_OS_WIN

NginxServer::NginxServer(const QString& rootFolder, Tls tls, qint64 slowBytesPerSecond)
    : tls_(tls), slowBytesPerSecond_(slowBytesPerSecond)
{
    running_ = askBroker(rootFolder);
}

NginxServer::~NginxServer() = default;

// Sends the served folder under its Linux name, as the broker runs on that side, and turns the
// returned paths back into names this process can open.
bool NginxServer::askBroker(const QString& rootFolder)
{
    // Empty outside Wine, so the request ends here with an explanation instead of reaching the
    // broker.
    const QString root = HostPath::toHost(rootFolder);
    if (root.isEmpty()) {
        error_ =
            QStringLiteral("the served folder %1 has no Linux name (not run under Wine?)").arg(rootFolder);
        return false;
    }
    const QJsonObject request{{"service", "nginx"},
                              {"root", root},
                              {"tls", tls_ == Tls::On},
                              {"slowBytesPerSecond", double(slowBytesPerSecond_)}};
    if (!lease_.open(TestServices::addressFromEnvironment(), request)) {
        error_ = lease_.errorText();
        return false;
    }
    const QJsonObject answer = lease_.answer();
    // A missing or non-numeric port turns into 0 and a missing path into an empty string, which
    // the check below catches.
    httpPort_ = static_cast<quint16>(answer.value(QStringLiteral("httpPort")).toInt());
    httpsPort_ = static_cast<quint16>(answer.value(QStringLiteral("httpsPort")).toInt());
    accessLogPath_ = HostPath::fromHost(answer.value(QStringLiteral("accessLog")).toString());
    if (tls_ == Tls::On) {
        caCertificatePath_ = HostPath::fromHost(answer.value(QStringLiteral("caCertificate")).toString());
    }
    // The HTTPS port and the CA certificate are required only with Tls::On.
    if (httpPort_ == 0 || (tls_ == Tls::On && (httpsPort_ == 0 || caCertificatePath_.isEmpty())) ||
        accessLogPath_.isEmpty()) {
        error_ = QStringLiteral("the test services broker's answer lacks a port or a path");
        // An incomplete answer gives the lease up at once, not only when this object is destroyed.
        lease_.close();
        return false;
    }
    return true;
}

#else

namespace {

const char* const kNginx = "/usr/sbin/nginx";

// A port nobody listens on right now; nginx may still lose it to a race, so launch retries.
quint16 freeLoopbackPort()
{
    QTcpServer probe;
    // Port 0 lets the system choose. The probe closes on return, which frees the port for nginx.
    if (!probe.listen(QHostAddress::LocalHost, 0)) {
        return 0;
    }
    return probe.serverPort();
}

// The inside of an nginx quoted string.
QString quoted(QString text)
{
    // Backslashes go first: a"b becomes a\"b. The other way round, the backslash just added before
    // the quote would itself be doubled and the quote would end the string.
    return text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('"'), QStringLiteral("\\\""));
}

bool accepts(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(200);
}

// Runs a tool to its end in the given folder, which lets the callers use bare file names. *error
// is written only on failure and holds the command line with the tool's output, stderr included.
bool runTool(const QString& program, const QStringList& arguments, const QString& folder, QString* error)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // waitForFinished() is also false when the program could not be started; the exit status and
    // code mean something only after it has succeeded.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        *error = program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) + QLatin1String(": ") +
                 QString::fromLocal8Bit(process.readAll());
        // After a timeout the tool may still be running, so it is ended before its QProcess is
        // destroyed.
        process.kill();
        process.waitForFinished(1000);
        return false;
    }
    return true;
}

} // namespace

NginxServer::NginxServer(const QString& rootFolder, Tls tls, qint64 slowBytesPerSecond)
    : tls_(tls), slowBytesPerSecond_(slowBytesPerSecond)
{
    if (!prefix_.isValid()) {
        error_ = QStringLiteral("no temporary folder");
        return;
    }
    // The configuration puts its five temporary folders below this one. nginx creates only the
    // last level itself, so the parent has to exist.
    QDir(prefix_.path()).mkpath(QStringLiteral("temp"));
    accessLogPath_ = prefix_.filePath(QStringLiteral("access.log"));
    if (tls_ == Tls::On) {
        // The certificates must exist before the launch, because nginx loads them while starting.
        // They are made once and serve every attempt.
        if (!makeCertificates()) {
            return;
        }
        caCertificatePath_ = prefix_.filePath(QStringLiteral("ca.pem"));
    }
    // A port taken between the probe and nginx's bind makes nginx exit: try again.
    for (int attempt = 0; attempt < 5 && !running_; ++attempt) {
        httpPort_ = freeLoopbackPort();
        httpsPort_ = tls_ == Tls::On ? freeLoopbackPort() : 0;
        // The first probe is closed before the second opens, so both can get the same port; such a
        // pair is skipped and counts as an attempt. Without TLS the HTTPS port is 0 and cannot
        // clash.
        if (httpPort_ == 0 || httpPort_ == httpsPort_) {
            continue;
        }
        // A configuration that cannot be written is not a matter of ports, so there is no further
        // attempt.
        if (!writeConfiguration(rootFolder)) {
            return;
        }
        running_ = launch();
    }
}

NginxServer::~NginxServer()
{
    // nginx has to end before the members go, as its configuration and logs lie in the private
    // folder.
    stop();
}

// Makes a test CA and a server certificate signed by it, all in the private folder. Clients have
// to trust only ca.pem, see trustCertificateAuthority().
bool NginxServer::makeCertificates()
{
    const QString folder = prefix_.path();
    QFile extensions(prefix_.filePath(QStringLiteral("server.ext")));
    if (!extensions.open(QIODevice::WriteOnly)) {
        error_ = QStringLiteral("cannot write server.ext");
        return false;
    }
    extensions.write("basicConstraints=CA:FALSE\n"
                     "keyUsage=critical,digitalSignature,keyEncipherment\n"
                     "extendedKeyUsage=serverAuth\n"
                     "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
    // Flushes the text to disk; openssl reads this file in the last step below.
    extensions.close();
    const QString openssl = QStringLiteral("openssl");
    // With -nodes the keys stay unencrypted, so neither openssl nor nginx asks for a passphrase.
    const QStringList ecKey = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                               QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    // Three steps that build on each other: the self-signed CA, the server's key and request, then
    // the request signed by the CA. The && stops at the first failure, whose text stays in error_.
    return runTool(openssl,
                   QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ecKey +
                       QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"),
                                   QStringLiteral("-out"), QStringLiteral("ca.pem"), QStringLiteral("-days"),
                                   QStringLiteral("2"), QStringLiteral("-subj"),
                                   QStringLiteral("/CN=Orvo4 Test CA"), QStringLiteral("-addext"),
                                   QStringLiteral("basicConstraints=critical,CA:TRUE"),
                                   QStringLiteral("-addext"),
                                   QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")},
                   folder, &error_) &&
           runTool(openssl,
                   QStringList{QStringLiteral("req")} + ecKey +
                       QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"),
                                   QStringLiteral("-out"), QStringLiteral("server.csr"),
                                   QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")},
                   folder, &error_) &&
           runTool(openssl,
                   {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                    QStringLiteral("server.csr"), QStringLiteral("-CA"), QStringLiteral("ca.pem"),
                    QStringLiteral("-CAkey"), QStringLiteral("ca.key"), QStringLiteral("-CAcreateserial"),
                    QStringLiteral("-out"), QStringLiteral("server.pem"), QStringLiteral("-days"),
                    QStringLiteral("2"), QStringLiteral("-extfile"), QStringLiteral("server.ext")},
                   folder, &error_);
}

bool NginxServer::writeConfiguration(const QString& rootFolder)
{
    // Quoted in the configuration, so a folder may have blanks in its name.
    const QString prefix = quoted(prefix_.path());
    // Made absolute because nginx would resolve a relative root against its own prefix folder, not
    // this process's current one.
    const QString root = quoted(QDir(rootFolder).absolutePath());
    QString text;
    // One process, no workers: nothing switches to another user that could not read
    // the private temporary folders when the tests run as root.
    text +=
        QStringLiteral("master_process off;\n"
                       "pid \"%1/nginx.pid\";\n"
                       "error_log \"%1/error.log\" warn;\n"
                       "events { worker_connections 64; }\n"
                       "http {\n"
                       "    log_format orvo4 '$request_method\\t$uri\\t$http_range\\t$http_accept_encoding"
                       "\\t$status\\t$body_bytes_sent\\t$http_if_range';\n"
                       "    access_log \"%1/access.log\" orvo4;\n"
                       "    client_body_temp_path \"%1/temp/body\";\n"
                       "    proxy_temp_path \"%1/temp/proxy\";\n"
                       "    fastcgi_temp_path \"%1/temp/fastcgi\";\n"
                       "    uwsgi_temp_path \"%1/temp/uwsgi\";\n"
                       "    scgi_temp_path \"%1/temp/scgi\";\n"
                       "    types { application/zip zip; application/json json; }\n"
                       "    default_type application/octet-stream;\n"
                       "    sendfile on;\n"
                       "    server {\n"
                       "        listen 127.0.0.1:%2;\n"
                       "        root \"%3\";\n"
                       "%4"
                       "    }\n")
            .arg(prefix)
            .arg(httpPort_)
            .arg(root)
            .arg(slowBytesPerSecond_ > 0
                     ? QStringLiteral("        location /slow/ { alias \"%1/\"; limit_rate %2; }\n")
                           .arg(root)
                           .arg(slowBytesPerSecond_)
                     : QString());
    // The second server block shares the root but has no /slow/ location: the limited rate exists
    // only over HTTP, where /slow/a.zip sends the root's a.zip at slowBytesPerSecond_.
    if (tls_ == Tls::On) {
        text += QStringLiteral("    server {\n"
                               "        listen 127.0.0.1:%1 ssl;\n"
                               "        ssl_certificate \"%2/server.pem\";\n"
                               "        ssl_certificate_key \"%2/server.key\";\n"
                               "        root \"%3\";\n"
                               "    }\n")
                    .arg(httpsPort_)
                    .arg(prefix)
                    .arg(root);
    }
    text += QStringLiteral("}\n");
    // Rewritten for each attempt, since the ports change; Truncate drops the previous text.
    QFile configuration(prefix_.filePath(QStringLiteral("nginx.conf")));
    if (!configuration.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        error_ = QStringLiteral("cannot write nginx.conf");
        return false;
    }
    configuration.write(text.toUtf8());
    return true;
}

// Returns true only once each needed port accepts a connection, so a test can send its first
// request right away. On failure nginx is stopped and error_ holds its output and error log.
bool NginxServer::launch()
{
    const QString prefix = prefix_.path();
    process_.setProcessChannelMode(QProcess::MergedChannels);
    // "daemon off" keeps nginx as the direct child, so process_ can watch and end it. The error
    // log is also given by -e, so that it is used before the configuration has been read.
    process_.start(QString::fromLatin1(kNginx),
                   {QStringLiteral("-p"), prefix, QStringLiteral("-e"), prefix + QStringLiteral("/error.log"),
                    QStringLiteral("-c"), prefix + QStringLiteral("/nginx.conf"), QStringLiteral("-g"),
                    QStringLiteral("daemon off;")});
    if (!process_.waitForStarted(5000)) {
        error_ = QStringLiteral("cannot start %1: %2").arg(QLatin1String(kNginx), process_.errorString());
        return false;
    }
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        // nginx exits when it cannot bind a port; leaving the loop here saves the rest of the 10
        // seconds.
        if (process_.state() != QProcess::Running) {
            break;
        }
        if (accepts(httpPort_) && (tls_ == Tls::Off || accepts(httpsPort_))) {
            return true;
        }
        // Serves as the pause between tries and also lets QProcess notice an exit, as no event
        // loop runs here.
        process_.waitForFinished(50);
    }
    QFile log(prefix + QStringLiteral("/error.log"));
    log.open(QIODevice::ReadOnly);
    error_ = QStringLiteral("nginx did not come up: ") + QString::fromLocal8Bit(process_.readAll()) +
             QString::fromLocal8Bit(log.readAll());
    stop();
    return false;
}

// Does nothing when no process runs, so it can be called after a failed launch and again by the
// destructor.
void NginxServer::stop()
{
    if (process_.state() == QProcess::NotRunning) {
        return;
    }
    // Asks politely first; only if nginx is still there after 5 seconds is it killed.
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
    running_ = false;
}

#endif

bool NginxServer::isRunning() const
{
    // The stored result of the start, not a fresh look at the process.
    return running_;
}

// Read it when isRunning() is false. An attempt that failed before a successful one leaves its
// text here.
QString NginxServer::errorText() const
{
    return error_;
}

quint16 NginxServer::httpPort() const
{
    return httpPort_;
}

quint16 NginxServer::httpsPort() const
{
    return httpsPort_;
}

QUrl NginxServer::httpUrl(const QString& path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(httpPort_).arg(path));
}

QUrl NginxServer::httpsUrl(const QString& path) const
{
    return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(httpsPort_).arg(path));
}

// Empty with Tls::Off, and also when making the certificates failed.
QString NginxServer::caCertificatePath() const
{
    return caCertificatePath_;
}

// One line per request, with tab-separated method, path, Range, Accept-Encoding, status, body
// bytes and If-Range; nginx writes "-" for a header that was not sent. A line is written when its
// request ends, so it may appear shortly after the client has its data.
QStringList NginxServer::accessLog() const
{
    QFile log(accessLogPath_);
    if (!log.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Adds the CA to the defaults of the whole process, next to those already there. Only connections
// configured afterwards pick it up, so call it before making requests. False when the file yields
// no certificate, and then nothing changes.
bool NginxServer::trustCertificateAuthority(const QString& caCertificatePath)
{
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(caCertificatePath);
    if (certificates.isEmpty()) {
        return false;
    }
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(certificates);
    QSslConfiguration::setDefaultConfiguration(configuration);
    return true;
}
