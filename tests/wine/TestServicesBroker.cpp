/*
 * Runs nginx or tinyproxy on behalf of a peer that asks over a loopback TCP connection. Messages
 * are single lines of JSON: the first line carries the token, the service name and its settings,
 * and the answer carries ports and paths or an error. Each accepted socket gets its own Session,
 * which holds the started service for as long as the connection lasts, so a peer that exits or
 * crashes releases it too. The broker does nothing until listen() has succeeded, and both classes
 * rely on a running Qt event loop.
 */
#include "TestServicesBroker.h"

#include "NginxServer.h"
#include "TestServices.h"
#include "TinyProxy.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

// A peer that has not asked within this time is not a test.
constexpr int kRequestMs = 30000;
constexpr int kProxyReadyMs = 30000;

void report(const QString& text)
{
    std::fprintf(stderr, "orvo4_testservices: %s\n", qPrintable(text));
    std::fflush(stderr);
}

// Compares without stopping at the first difference, so the time taken tells nothing of the token.
bool sameToken(const QByteArray& given, const QByteArray& expected)
{
    if (given.size() != expected.size()) {
        return false;
    }
    // Differing bits pile up here and are never cleared: 'a' against 'b' leaves 3, and later equal
    // bytes keep it at 3.
    char difference = 0;
    for (int i = 0; i < given.size(); ++i) {
        difference |= static_cast<char>(given[i] ^ expected[i]);
    }
    return difference == 0;
}

// One connection: its request, then the service it holds until it ends.
class Session : public QObject
{
    Q_OBJECT

public:
    Session(QTcpSocket* socket, const QByteArray& token, QObject* parent)
        : QObject(parent), socket_(socket), token_(token)
    {
        // The server is the parent of the sockets it hands out, so this moves the socket's
        // lifetime over to the session.
        socket_->setParent(this);
        connect(socket_, &QTcpSocket::readyRead, this, &Session::read);
        connect(socket_, &QTcpSocket::disconnected, this, &Session::end);
        deadline_.setSingleShot(true);
        connect(&deadline_, &QTimer::timeout, this, [this] { refuse(QStringLiteral("no request in time")); });
        deadline_.start(kRequestMs);
    }

    ~Session() override
    {
        // The services first, while the connection that held them is still an object.
        nginx_.reset();
        proxy_.reset();
    }

private:
    void read()
    {
        // One readyRead may bring several lines or only part of one. Complete lines are handled in
        // turn, and an unfinished one stays buffered for the next signal.
        while (socket_->canReadLine()) {
            const QByteArray line = socket_->readLine(TestServices::kMaxLineBytes + 1);
            if (!serving_) {
                serve(line);
            } else if (QJsonDocument::fromJson(line).object().value(QStringLiteral("stop")).toBool()) {
                end();
                return;
            }
            // A refusal in serve() has already ended the session, so lines still buffered must not
            // be handled.
            if (ended_) {
                return;
            }
        }
        // What remains has no line end yet. Without this limit a peer could make the buffer grow
        // for as long as it kept sending.
        if (socket_->bytesAvailable() > TestServices::kMaxLineBytes) {
            refuse(QStringLiteral("a request line longer than %1 bytes").arg(TestServices::kMaxLineBytes));
        }
    }

    void serve(const QByteArray& line)
    {
        // The deadline covers only the wait for the first line. A service that has started may be
        // held without a time limit.
        deadline_.stop();
        // Malformed JSON yields an empty object, hence an empty token, which cannot match because
        // listen() rejects an empty one.
        const QJsonObject request = QJsonDocument::fromJson(line).object();
        if (!sameToken(request.value(QStringLiteral("token")).toString().toLatin1(), token_)) {
            refuse(QStringLiteral("no or a wrong token"));
            return;
        }
        const QString service = request.value(QStringLiteral("service")).toString();
        QJsonObject answer;
        QString error;
        if (service == QLatin1String("nginx")) {
            error = startNginx(request, answer);
        } else if (service == QLatin1String("tinyproxy")) {
            error = startProxy(request, answer);
        } else {
            error = QStringLiteral("unknown service \"%1\"").arg(service);
        }
        if (!error.isEmpty()) {
            report(service + QStringLiteral(": ") + error);
            answer = QJsonObject{{"ok", false}, {"error", error}};
        } else {
            answer.insert(QStringLiteral("ok"), true);
            serving_ = true;
        }
        // Compact JSON contains no raw line breaks, so the added one marks the end of the answer.
        socket_->write(QJsonDocument(answer).toJson(QJsonDocument::Compact) + '\n');
        if (!serving_) {
            socket_->disconnectFromHost();
        }
    }

    QString startNginx(const QJsonObject& request, QJsonObject& answer)
    {
        const QString root = request.value(QStringLiteral("root")).toString();
        const QFileInfo folder(root);
        if (!folder.isAbsolute() || !folder.isDir()) {
            return QStringLiteral("the served folder \"%1\" is no folder here").arg(root);
        }
        const NginxServer::Tls tls =
            request.value(QStringLiteral("tls")).toBool() ? NginxServer::Tls::On : NginxServer::Tls::Off;
        // A missing or non-numeric value becomes 0, a fraction is cut (1500.9 gives 1500), and
        // negatives are raised to 0 below.
        const qint64 slow =
            static_cast<qint64>(request.value(QStringLiteral("slowBytesPerSecond")).toDouble());
        nginx_ = std::make_unique<NginxServer>(root, tls, slow < 0 ? 0 : slow);
        if (!nginx_->isRunning()) {
            // The text is copied before the reset destroys the object it comes from.
            const QString error = nginx_->errorText();
            nginx_.reset();
            return error;
        }
        answer = QJsonObject{{"httpPort", nginx_->httpPort()},
                             {"httpsPort", nginx_->httpsPort()},
                             {"caCertificate", nginx_->caCertificatePath()},
                             {"accessLog", nginx_->accessLogPath()}};
        return QString();
    }

    QString startProxy(const QJsonObject& request, QJsonObject& answer)
    {
        // toInt() gives 0 for a missing value, a string or a fraction such as 80.5, so the range
        // check catches these as well and the cast to quint16 loses nothing.
        const int upstream = request.value(QStringLiteral("upstreamPort")).toInt();
        if (upstream <= 0 || upstream > 65535) {
            return QStringLiteral("no upstream port");
        }
        proxy_ = std::make_unique<TinyProxy>(static_cast<quint16>(upstream));
        if (!proxy_->waitForReady(kProxyReadyMs)) {
            const QString error = QStringLiteral("tinyproxy did not come up: ") + proxy_->output();
            proxy_.reset();
            return error;
        }
        answer = QJsonObject{{"port", proxy_->port()}};
        return QString();
    }

    // The reason goes to stderr only; the peer just reads "refused".
    void refuse(const QString& why)
    {
        report(QStringLiteral("refused a connection: ") + why);
        socket_->write(QJsonDocument(QJsonObject{{"ok", false}, {"error", QStringLiteral("refused")}})
                           .toJson(QJsonDocument::Compact) +
                       '\n');
        end();
    }

    // Stops the service, then lets the peer see the connection close.
    void end()
    {
        if (ended_) {
            return;
        }
        // Set before disconnecting, because disconnectFromHost() can emit disconnected at once and
        // call end() again.
        ended_ = true;
        deadline_.stop();
        nginx_.reset();
        proxy_.reset();
        // Gone once what was written has left: an answer is never cut off.
        connect(socket_, &QTcpSocket::disconnected, this, &QObject::deleteLater);
        socket_->disconnectFromHost();
        // If the peer closed first, disconnected has already been emitted and the connection made
        // above would not fire. Deletion is deferred since read() or a socket signal may still be
        // on the stack.
        if (socket_->state() == QAbstractSocket::UnconnectedState) {
            deleteLater();
        }
    }

    QTcpSocket* socket_;
    QByteArray token_;
    QTimer deadline_;
    // Turns true once a service has started and stays so; from then on a line can only ask to
    // stop.
    bool serving_ = false;
    bool ended_ = false;
    std::unique_ptr<NginxServer> nginx_;
    std::unique_ptr<TinyProxy> proxy_;
};

} // namespace

TestServicesBroker::TestServicesBroker(const QByteArray& token, QObject* parent)
    : QObject(parent), token_(token)
{
    connect(&server_, &QTcpServer::newConnection, this, &TestServicesBroker::acceptConnections);
}

TestServicesBroker::~TestServicesBroker() = default;

bool TestServicesBroker::listen()
{
    // An empty token would equal the one read from a request that has none, letting every peer in.
    if (token_.isEmpty()) {
        error_ = QStringLiteral("no token");
        return false;
    }
    // Port 0 lets the system pick a free port, so brokers running side by side do not collide.
    if (!server_.listen(QHostAddress::LocalHost, 0)) {
        error_ = server_.errorString();
        return false;
    }
    return true;
}

void TestServicesBroker::acceptConnections()
{
    // One newConnection signal can stand for several waiting sockets, so the queue is drained
    // until it returns null. Sessions delete themselves when they end; the broker, as parent,
    // deletes those still open.
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        new Session(socket, token_, this);
    }
}

#include "TestServicesBroker.moc"
