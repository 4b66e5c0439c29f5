// The Linux services a Windows test needs under Wine (nginx, tinyproxy), asked
// of the test services broker (tests/wine/orvo4_testservices), which the test
// runner starts beside each test. Its address reaches the test as
// ORVO4_TEST_SERVICES=PORT:TOKEN; a connection that does not bring the token is
// refused. One connection holds one service: it runs until the connection ends.
//
// The exchange is a line of JSON each way: the request with "token" and
// "service", the answer with "ok" and the service's facts or "error". A later
// {"stop": true} line has the broker stop the service before it closes the
// connection, so the service is gone once the lease is.
#ifndef ORVO4_TEST_TESTSERVICES_H
#define ORVO4_TEST_TESTSERVICES_H

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <memory>

class QTcpSocket;

namespace TestServices {

// The variable the runner sets for the test.
constexpr const char* kAddressVariable = "ORVO4_TEST_SERVICES";
// A request line longer than this is no request.
constexpr int kMaxLineBytes = 64 * 1024;

struct Address
{
    quint16 port = 0;
    QByteArray token;
    bool isValid() const { return port != 0 && !token.isEmpty(); }
};

// "PORT:TOKEN"; invalid when malformed.
Address parseAddress(const QByteArray& text);
// From ORVO4_TEST_SERVICES; invalid when unset.
Address addressFromEnvironment();

// One service of the broker, held while this object lives.
class Lease
{
public:
    Lease();
    ~Lease();
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    // Asks the broker at address for the service of request (its "service" and
    // parameters; the token is added). False, with errorText(), when the broker
    // is not reachable, refuses or could not start the service.
    bool open(const Address& address, QJsonObject request);
    // The broker's answer to a successful open().
    QJsonObject answer() const { return answer_; }
    QString errorText() const { return error_; }
    bool isOpen() const;
    // Stops the service and waits until the broker has; also done by the destructor.
    void close();

private:
    std::unique_ptr<QTcpSocket> socket_;
    QJsonObject answer_;
    QString error_;
};

} // namespace TestServices

#endif // ORVO4_TEST_TESTSERVICES_H
