/*
 * Holds a service of the test services broker for as long as one TCP connection to it stays open.
 * The address comes from the environment as port and token, open() sends one line of JSON with the
 * token added and waits for one line back, and close() asks for the stop and waits for the broker
 * to hang up. All waiting is done by blocking calls on the socket with a time limit, so no event
 * loop is needed. The answer is kept only when the broker says "ok"; a failed open() leaves
 * neither a socket nor an answer.
 */
#include "TestServices.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QJsonDocument>
#include <QTcpSocket>

namespace TestServices {

namespace {

// Starting nginx includes making its certificates; a loaded machine under Wine is slow.
constexpr int kAnswerMs = 120000;
constexpr int kConnectMs = 10000;
constexpr int kStopMs = 30000;

} // namespace

// Splits at the first colon, so "4711:ab:c" gives port 4711 and token "ab:c". No colon, nothing
// before it, or a port outside 1 to 65535 gives the default address with port 0. An empty token
// passes here and is turned down by isValid().
Address parseAddress(const QByteArray& text)
{
    Address address;
    const int colon = text.indexOf(':');
    if (colon <= 0) {
        return address;
    }
    bool ok = false;
    const uint port = text.left(colon).toUInt(&ok);
    if (!ok || port == 0 || port > 65535) {
        return address;
    }
    address.port = static_cast<quint16>(port);
    address.token = text.mid(colon + 1).trimmed();
    return address;
}

Address addressFromEnvironment()
{
    return parseAddress(qgetenv(kAddressVariable));
}

Lease::Lease() = default;

Lease::~Lease()
{
    close();
}

// Ends a lease still held before asking for the new one, so one object never holds two services.
// The request is taken by value: the token goes into this copy, not into the caller's object.
bool Lease::open(const Address& address, QJsonObject request)
{
    close();
    answer_ = QJsonObject();
    if (!address.isValid()) {
        error_ = QStringLiteral("no test services broker: %1 is not set to PORT:TOKEN (the Windows tests run "
                                "through tests/wine/run_test.sh, which starts one)")
                     .arg(QLatin1String(kAddressVariable));
        return false;
    }
    const QString service = request.value(QStringLiteral("service")).toString();
    socket_ = std::make_unique<QTcpSocket>();
    socket_->connectToHost(QHostAddress::LocalHost, address.port);
    if (!socket_->waitForConnected(kConnectMs)) {
        error_ = QStringLiteral("the test services broker on port %1 is not reachable: %2")
                     .arg(address.port)
                     .arg(socket_->errorString());
        socket_.reset();
        return false;
    }
    request.insert(QStringLiteral("token"), QString::fromLatin1(address.token));
    // Compact JSON has no line breaks of its own, so the added one marks the end of the request.
    socket_->write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    // One line back, however it arrives.
    const QDeadlineTimer deadline(kAnswerMs);
    // A part of a line keeps the loop waiting; a closed connection or the deadline ends it. The
    // line is looked for once more afterwards, since it may have arrived together with the end of
    // the connection.
    while (!socket_->canReadLine() && socket_->state() == QAbstractSocket::ConnectedState &&
           !deadline.hasExpired()) {
        socket_->waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
    }
    if (!socket_->canReadLine()) {
        error_ = QStringLiteral("the test services broker gave no answer for %1").arg(service);
        socket_.reset();
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument reply = QJsonDocument::fromJson(socket_->readLine(kMaxLineBytes), &parseError);
    answer_ = reply.object();
    if (parseError.error != QJsonParseError::NoError || !reply.isObject()) {
        error_ = QStringLiteral("the test services broker's answer is not a JSON object: %1")
                     .arg(parseError.errorString());
    } else if (!answer_.value(QStringLiteral("ok")).toBool()) {
        error_ = QStringLiteral("the test services broker could not start %1: %2")
                     .arg(service, answer_.value(QStringLiteral("error")).toString());
    } else {
        return true;
    }
    // Both failures above come here: the error text has been taken from the answer, which is then
    // emptied.
    answer_ = QJsonObject();
    socket_.reset();
    return false;
}

bool Lease::isOpen() const
{
    return socket_ && socket_->state() == QAbstractSocket::ConnectedState;
}

void Lease::close()
{
    if (!socket_) {
        return;
    }
    if (socket_->state() == QAbstractSocket::ConnectedState) {
        socket_->write("{\"stop\":true}\n");
        socket_->flush();
        // The broker closes the connection once the service has stopped.
        const QDeadlineTimer deadline(kStopMs);
        while (socket_->state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
            socket_->readAll();
            socket_->waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
        }
    }
    // Reached after the broker hung up, after the deadline, or when the connection was already
    // gone; it drops whatever is left without waiting.
    socket_->abort();
    socket_.reset();
}

} // namespace TestServices
