// The Linux side of a Windows test run under Wine: serves the services a
// Windows test cannot start itself (tests/support/TestServices.h describes
// the exchange). Listens on a free loopback port and answers only the peer
// that brings its token; each service ends with the connection that asked
// for it.
#ifndef ORVO4_TESTSERVICESBROKER_H
#define ORVO4_TESTSERVICESBROKER_H

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTcpServer>

class TestServicesBroker : public QObject
{
    Q_OBJECT

public:
    explicit TestServicesBroker(const QByteArray& token, QObject* parent = nullptr);
    ~TestServicesBroker() override;

    // False, with errorText(), when no loopback port could be had.
    bool listen();
    quint16 port() const { return server_.serverPort(); }
    QByteArray token() const { return token_; }
    QString errorText() const { return error_; }

private:
    void acceptConnections();

    QTcpServer server_;
    QByteArray token_;
    QString error_;
};

#endif // ORVO4_TESTSERVICESBROKER_H
