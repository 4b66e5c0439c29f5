#include "FaultServer.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <condition_variable>
#include <mutex>

using Behaviour = FaultServer::Behaviour;

namespace {

// Read in both directions: behaviourOf() turns a path into a behaviour, pathSegment() a behaviour
// into its path. A new behaviour needs a row here to be reachable.
const struct
{
    Behaviour behaviour;
    const char* segment;
} kSegments[] = {
    {Behaviour::Normal, "normal"},
    {Behaviour::Slow, "slow"},
    {Behaviour::SlowNoRanges, "slow-no-ranges"},
    {Behaviour::Drop, "drop"},
    {Behaviour::IgnoreRange, "ignore-range"},
    {Behaviour::WrongRange, "wrong-range"},
    {Behaviour::WrongTotal, "wrong-total"},
    {Behaviour::NotFound, "not-found"},
    {Behaviour::Unavailable, "unavailable"},
    {Behaviour::Redirect, "redirect"},
    {Behaviour::NoLength, "no-length"},
    {Behaviour::Stall, "stall"},
    {Behaviour::StallMidBody, "stall-mid-body"},
    {Behaviour::Silent, "silent"},
    {Behaviour::OtherBody, "other-body"},
};

bool behaviourOf(const QByteArray& path, Behaviour* behaviour)
{
    // "/slow/a.bin" loses its first slash and splits into "slow" and "a.bin", so the file name
    // never matters.
    const QByteArray segment = path.mid(1).split('/').value(0);
    for (const auto& entry : kSegments) {
        if (segment == entry.segment) {
            *behaviour = entry.behaviour;
            return true;
        }
    }
    return false;
}

QByteArray statusLine(int status)
{
    switch (status) {
    case 200:
        return "HTTP/1.1 200 OK\r\n";
    case 206:
        return "HTTP/1.1 206 Partial Content\r\n";
    case 302:
        return "HTTP/1.1 302 Found\r\n";
    case 404:
        return "HTTP/1.1 404 Not Found\r\n";
    case 416:
        return "HTTP/1.1 416 Range Not Satisfiable\r\n";
    default:
        return "HTTP/1.1 503 Service Unavailable\r\n";
    }
}

} // namespace

// Read and written by the test's thread and the server's: a std::mutex, so that
// a thread checker sees the order (Debian's Qt orders its QMutex through futexes
// it cannot see).
struct FaultServerShared
{
    mutable std::mutex mutex;
    QByteArray body;
    QByteArray otherBody;
    QUrl redirectTarget;
    QByteArray etag;
    int trickleBytes = 32 * 1024;
    int trickleIntervalMs = 40;
    QList<FaultServer::Request> requests;
};

// One accepted connection: reads one request, answers as its path says, then closes.
class FaultConnection : public QObject
{
    Q_OBJECT

public:
    FaultConnection(QTcpSocket* socket, std::shared_ptr<FaultServerShared> shared)
        : socket_(socket), shared_(std::move(shared))
    {
        // A socket from nextPendingConnection() starts as the server's child. Taking it over ties
        // it to this object; otherwise deleting the server at shutdown would destroy it while
        // socket_ still points to it.
        socket_->setParent(this);
        connect(socket_, &QTcpSocket::readyRead, this, &FaultConnection::onReadyRead);
        // The connection removes itself once the peer or its own close ends the socket.
        connect(socket_, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    }

private:
    void onReadyRead()
    {
        if (answered_) {
            socket_->readAll();
            return;
        }
        buffer_ += socket_->readAll();
        const int end = buffer_.indexOf("\r\n\r\n");
        if (end < 0) {
            return;
        }
        answered_ = true;
        FaultServer::Request request;
        const QList<QByteArray> lines = buffer_.left(end).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = requestLine.value(0);
        request.path = requestLine.value(1);
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines[i].indexOf(':');
            if (colon < 0) {
                continue;
            }
            const QByteArray name = lines[i].left(colon).trimmed().toLower();
            const QByteArray value = lines[i].mid(colon + 1).trimmed();
            if (name == "range") {
                request.range = value;
            } else if (name == "accept-encoding") {
                request.acceptEncoding = value;
            } else if (name == "if-range") {
                request.ifRange = value;
            }
        }
        {
            const std::lock_guard<std::mutex> lock(shared_->mutex);
            shared_->requests.append(request);
        }
        answer(request);
    }

    void answer(const FaultServer::Request& request)
    {
        Behaviour behaviour = Behaviour::NotFound;
        if (!behaviourOf(request.path, &behaviour)) {
            behaviour = Behaviour::NotFound;
        }
        QByteArray body;
        QUrl redirectTarget;
        QByteArray etag;
        {
            const std::lock_guard<std::mutex> lock(shared_->mutex);
            body = behaviour == Behaviour::OtherBody ? shared_->otherBody : shared_->body;
            redirectTarget = shared_->redirectTarget;
            etag = shared_->etag;
            trickleBytes_ = shared_->trickleBytes;
            trickleIntervalMs_ = shared_->trickleIntervalMs;
        }
        const qint64 size = body.size();

        switch (behaviour) {
        case Behaviour::NotFound:
        case Behaviour::Unavailable: {
            const QByteArray page = "<html><body>no file here</body></html>";
            send(behaviour == Behaviour::NotFound ? 404 : 503,
                 "Content-Type: text/html\r\nContent-Length: " + QByteArray::number(page.size()) + "\r\n", page,
                 Ending::Close);
            return;
        }
        case Behaviour::Redirect:
            send(302, "Location: " + redirectTarget.toEncoded() + "\r\nContent-Length: 0\r\n", {}, Ending::Close);
            return;
        case Behaviour::Silent:
            return;
        case Behaviour::NoLength:
            send(200, {}, body, Ending::Close);
            return;
        case Behaviour::SlowNoRanges:
            startTrickle(200, "Content-Length: " + QByteArray::number(size) + "\r\n", body);
            return;
        case Behaviour::IgnoreRange:
            send(200, "Accept-Ranges: bytes\r\nContent-Length: " + QByteArray::number(size) + "\r\n", body,
                 Ending::Close);
            return;
        default:
            break;
        }

        // The rest honours "Range: bytes=N-" in its own way.
        qint64 first = -1;
        if (request.range.startsWith("bytes=") && request.range.endsWith('-')) {
            bool ok = false;
            first = request.range.mid(6, request.range.size() - 7).toLongLong(&ok);
            if (!ok) {
                first = -1;
            }
        }
        if (first >= size) {
            send(416, "Content-Range: bytes */" + QByteArray::number(size) + "\r\nContent-Length: 0\r\n", {},
                 Ending::Close);
            return;
        }
        int status = 200;
        QByteArray headers = "Accept-Ranges: bytes\r\n";
        if (!etag.isEmpty()) {
            headers += "ETag: " + etag + "\r\n";
        }
        QByteArray part = body;
        if (first >= 0) {
            status = 206;
            qint64 from = first;
            qint64 total = size;
            if (behaviour == Behaviour::WrongRange) {
                from = first >= 1000 ? first - 1000 : first + 1000;
                from = qMin(from, size - 1);
            } else if (behaviour == Behaviour::WrongTotal) {
                total = size + 1;
            }
            part = body.mid(static_cast<int>(from));
            headers += "Content-Range: bytes " + QByteArray::number(from) + '-' + QByteArray::number(size - 1) +
                       '/' + QByteArray::number(total) + "\r\n";
        }
        headers += "Content-Length: " + QByteArray::number(part.size()) + "\r\n";

        switch (behaviour) {
        case Behaviour::Slow:
            startTrickle(status, headers, part);
            return;
        case Behaviour::Drop:
            send(status, headers, part.left(part.size() / 2), Ending::Close);
            return;
        case Behaviour::Stall:
            send(status, headers, {}, Ending::KeepOpen);
            return;
        case Behaviour::StallMidBody:
            send(status, headers, part.left(part.size() / 4), Ending::KeepOpen);
            return;
        default:
            send(status, headers, part, Ending::Close);
            return;
        }
    }

    // Whether send() closes after the body. KeepOpen serves both the stalls and the trickle, which
    // closes by itself later.
    enum class Ending
    {
        Close,
        KeepOpen
    };

    void send(int status, const QByteArray& headers, const QByteArray& body, Ending ending)
    {
        socket_->write(statusLine(status) + headers + "Connection: close\r\n\r\n");
        socket_->write(body);
        if (ending == Ending::Close) {
            // Closes only after the queued bytes have been written, so the answer is not cut short
            // here.
            socket_->disconnectFromHost();
        }
    }

    // Sends the headers at once and the body in chunks from a timer, then closes. With 32768-byte
    // chunks, 102400 bytes take four: three full ones and one of 4096. The timer is a child of the
    // connection, so it stops if the client leaves early.
    void startTrickle(int status, const QByteArray& headers, const QByteArray& body)
    {
        send(status, headers, {}, Ending::KeepOpen);
        pending_ = body;
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this, timer] {
            // Keep at most one chunk queued, so the pace is the server's, not the buffer's.
            if (socket_->bytesToWrite() > 0) {
                return;
            }
            socket_->write(pending_.left(trickleBytes_));
            pending_.remove(0, trickleBytes_);
            if (pending_.isEmpty()) {
                timer->stop();
                socket_->disconnectFromHost();
            }
        });
        timer->start(trickleIntervalMs_);
    }

    QTcpSocket* socket_;
    std::shared_ptr<FaultServerShared> shared_;
    QByteArray buffer_;
    bool answered_ = false;
    QByteArray pending_;
    int trickleBytes_ = 0;
    int trickleIntervalMs_ = 0;
};

// Lives on the server's thread: owns the listening socket and the connections,
// and ends them there.
class FaultServerWorker : public QObject
{
    Q_OBJECT

public:
    explicit FaultServerWorker(std::shared_ptr<FaultServerShared> shared) : shared_(std::move(shared)) {}

    ~FaultServerWorker() override
    {
        delete server_;
        for (const QPointer<FaultConnection>& connection : connections_) {
            delete connection.data();
        }
    }

    // Must run on the worker's own thread, because the server object created here belongs to the
    // thread that creates it. Gives the port, or 0 on failure.
    quint16 listen()
    {
        server_ = new QTcpServer(this);
        connect(server_, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, hence the loop.
            while (QTcpSocket* socket = server_->nextPendingConnection()) {
                // Deleted when its socket disconnects, or at shutdown.
                connections_.append(new FaultConnection(socket, shared_));
            }
        });
        // Port 0 lets the system pick a free one, so servers in parallel tests do not collide.
        if (!server_->listen(QHostAddress::LocalHost, 0)) {
            return 0;
        }
        return server_->serverPort();
    }

private:
    std::shared_ptr<FaultServerShared> shared_;
    QTcpServer* server_ = nullptr;
    QList<QPointer<FaultConnection>> connections_;
};

// The server's thread: the worker is made, listens and ends on it. Its start
// (the port) and its end cross to the test's thread under a std::mutex, not
// through Qt's queue, which a thread checker cannot see into.
class FaultServerThread : public QThread
{
public:
    explicit FaultServerThread(std::shared_ptr<FaultServerShared> shared) : shared_(std::move(shared)) {}

    // The port once the worker listens; 0 when it could not.
    quint16 waitListening()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return listened_; });
        return port_;
    }

    // Asks the event loop to end and waits until the worker is gone.
    void end()
    {
        quit();
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return ended_; });
        }
        wait();
    }

protected:
    void run() override
    {
        {
            FaultServerWorker worker(shared_);
            const quint16 port = worker.listen();
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                port_ = port;
                listened_ = true;
            }
            changed_.notify_all();
            exec();
        }
        shared_.reset();
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            ended_ = true;
        }
        changed_.notify_all();
    }

private:
    std::shared_ptr<FaultServerShared> shared_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool listened_ = false;
    quint16 port_ = 0;
    bool ended_ = false;
};

FaultServer::FaultServer(const QByteArray& body) : shared_(std::make_shared<FaultServerShared>())
{
    shared_->body = body;
    shared_->otherBody = body;
    for (int i = 0; i < shared_->otherBody.size(); i += 4099) {
        shared_->otherBody[i] = static_cast<char>(shared_->otherBody[i] ^ 0x5a);
    }
    thread_ = std::make_unique<FaultServerThread>(shared_);
    thread_->start();
    port_ = thread_->waitListening();
}

FaultServer::~FaultServer()
{
    thread_->end();
}

bool FaultServer::isListening() const
{
    return port_ != 0;
}

quint16 FaultServer::port() const
{
    return port_;
}

QUrl FaultServer::url(Behaviour behaviour, const QString& fileName) const
{
    // The last two values go in with one arg() call, so a file name containing "%3" or the like is
    // not taken for a placeholder.
    return QUrl(QStringLiteral("http://127.0.0.1:%1/%2/%3").arg(port_).arg(pathSegment(behaviour), fileName));
}

QString FaultServer::pathSegment(Behaviour behaviour)
{
    for (const auto& entry : kSegments) {
        if (entry.behaviour == behaviour) {
            return QString::fromLatin1(entry.segment);
        }
    }
    return QString();
}

void FaultServer::setRedirectTarget(const QUrl& target)
{
    const std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->redirectTarget = target;
}

void FaultServer::setEtag(const QByteArray& etag)
{
    const std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->etag = etag;
}

void FaultServer::setTrickle(int chunkBytes, int intervalMs)
{
    const std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->trickleBytes = chunkBytes;
    shared_->trickleIntervalMs = intervalMs;
}

QList<FaultServer::Request> FaultServer::requests() const
{
    const std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->requests;
}

QByteArray FaultServer::otherBody() const
{
    const std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->otherBody;
}

#include "FaultServer.moc"
