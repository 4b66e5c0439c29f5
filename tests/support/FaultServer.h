// Our fault-injecting HTTP/1.1 server on loopback, for what a real web server will not do:
// trickle, stall, drop the connection, lie about ranges, fail with an error status.
// It serves one body; the first path segment of a request picks the behaviour
// (url(Behaviour::Slow, "a.zip") is "http://127.0.0.1:<port>/slow/a.zip"). It runs on its
// own thread, so it answers whatever the test's event loop is doing. Every response closes
// its connection.
#ifndef ORVO4_TEST_FAULTSERVER_H
#define ORVO4_TEST_FAULTSERVER_H

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <memory>

class FaultServerThread;
struct FaultServerShared;

class FaultServer
{
public:
    enum class Behaviour
    {
        Normal,       // Content-Length, "Accept-Ranges: bytes", a range gets 206
        Slow,         // as Normal, but the body trickles (setTrickle)
        SlowNoRanges, // trickles the whole body with 200, no Accept-Ranges, ignores Range
        Drop,         // as Normal, but closes the connection after half the body
        IgnoreRange,  // advertises ranges, yet always answers 200 with the whole body
        WrongRange,   // a range gets 206 from another offset, its Content-Range saying so
        WrongTotal,   // a range gets 206 from the right offset with a total one byte too big
        NotFound,     // 404
        Unavailable,  // 503
        Redirect,     // 302 to the redirect target
        NoLength,     // 200 without Content-Length or ranges, ended by closing
        Stall,        // headers as Normal, then nothing, connection kept open
        StallMidBody, // as Normal for a quarter of the body, then nothing, connection kept open
        Silent,       // reads the request, answers nothing, connection kept open
        OtherBody     // as Normal, with a body of the same length whose bytes differ
    };

    struct Request
    {
        QByteArray method;
        QByteArray path;
        QByteArray range;          // empty when absent
        QByteArray acceptEncoding; // empty when absent
        QByteArray ifRange;        // empty when absent
    };

    explicit FaultServer(const QByteArray& body);
    ~FaultServer();
    FaultServer(const FaultServer&) = delete;
    FaultServer& operator=(const FaultServer&) = delete;

    bool isListening() const;
    quint16 port() const;
    QUrl url(Behaviour behaviour, const QString& fileName) const;
    static QString pathSegment(Behaviour behaviour);

    void setRedirectTarget(const QUrl& target);
    // An "ETag" sent with the body's responses (none when empty). If-Range is never honoured,
    // as by a server that ignores it.
    void setEtag(const QByteArray& etag);
    // Slow bodies send chunkBytes every intervalMs (default 32 KiB every 40 ms).
    void setTrickle(int chunkBytes, int intervalMs);

    // Requests received so far, in arrival order.
    QList<Request> requests() const;
    // The body OtherBody serves.
    QByteArray otherBody() const;

private:
    std::shared_ptr<FaultServerShared> shared_;
    std::unique_ptr<FaultServerThread> thread_;
    quint16 port_ = 0;
};

#endif // ORVO4_TEST_FAULTSERVER_H
