// The test services broker (tests/wine/orvo4_testservices), through which a
// Windows test under Wine has nginx and tinyproxy started on the Linux side:
// it serves only a peer with its token, a service works as asked, and it ends
// with the connection that asked for it. On Linux this test starts the broker
// itself; under Wine it uses the one the runner started beside it.
#include "HostPath.h"
#include "TestServices.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// This is an upper limit, not a delay: the waits that use it return as soon as their condition
// holds, so only a failing test spends the full minute.
constexpr int kWaitMs = 60000;
// initTestCase writes these bytes to page.txt and the fetches are compared with them exactly,
// final newline included. The file is opened without Text mode, so Windows adds no "\r".
const QByteArray kBody = "served through the broker\n";

// One TCP connect to loopback, with nothing sent. A refusal and two seconds of silence both give
// false. It probes once, so a caller that must allow for a service still shutting down has to wrap
// it in QTRY_VERIFY_WITH_TIMEOUT.
bool accepts(quint16 port)
{
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    return probe.waitForConnected(2000);
}

// A file that cannot be opened reads as empty, so a caller may poll a log that does not exist yet.
// Each call reopens the file and so sees lines appended since the last one.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The body of a GET, or "error: ..." when it failed.
QByteArray fetch(const QUrl& url, const QString& caCertificate = QString(),
                 const QNetworkProxy& proxy = QNetworkProxy(QNetworkProxy::NoProxy))
{
    // Declared before the reply on purpose: the reply is a child of the manager, and locals die in
    // reverse order, so the unique_ptr frees it before the manager would.
    QNetworkAccessManager manager;
    // Set even for a direct fetch: without an explicit NoProxy the manager would follow the
    // application-wide proxy.
    manager.setProxy(proxy);
    QNetworkRequest request(url);
    if (!caCertificate.isEmpty()) {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        // Replaces the default CA list instead of adding to it, so only a certificate issued under
        // this file passes. An unreadable path gives an empty list, and the fetch then ends in
        // "error: ...".
        configuration.setCaCertificates(QSslCertificate::fromPath(caCertificate));
        request.setSslConfiguration(configuration);
    }
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    // qWaitFor runs the event loop while it waits; the reply makes no progress without it.
    if (!QTest::qWaitFor([&] { return reply->isFinished(); }, kWaitMs)) {
        return "error: no answer";
    }
    if (reply->error() != QNetworkReply::NoError) {
        return "error: " + reply->errorString().toUtf8();
    }
    return reply->readAll();
}

} // namespace

// The tests share one broker address, which initTestCase fills in before any test or _data
// function runs. Each test then opens its own leases or sockets, so that it depends on no service
// started by another.
class ServicesBrokerTest : public QObject
{
    Q_OBJECT

    TestServices::Address address;
    QTemporaryDir served;
#ifndef Q_OS_WIN
    // Declared before the process, so it is destroyed after it: ~QProcess kills a broker that is
    // still running, and only then does the folder with its address file go.
    QTemporaryDir brokerFolder;
    QProcess broker;
#endif

    // The root is translated with toHost because the broker opens it on the Linux side, where a
    // Wine path means nothing. No token is included: tests that write to a raw socket add it
    // themselves, or leave it out to be refused.
    QJsonObject nginxRequest(bool tls = false) const
    {
        return QJsonObject{{"service", "nginx"}, {"root", HostPath::toHost(served.path())}, {"tls", tls}};
    }

    // A connection that sends bytes of its own; what came back once the broker closed it.
    QByteArray exchange(const QByteArray& bytes, QTcpSocket& socket)
    {
        // The caller owns the socket so that it can check the state afterwards. The two fallback
        // texts, "not connected" and "still connected", are not JSON, so a comparison with a
        // parsed answer fails on them.
        socket.connectToHost(QHostAddress::LocalHost, address.port);
        if (!socket.waitForConnected(kWaitMs)) {
            return "not connected";
        }
        socket.write(bytes);
        QByteArray received;
        const bool closed = QTest::qWaitFor(
            [&] {
                // Read on every pass, so the answer is gathered while waiting for the close; the
                // readAll() after the wait takes whatever is still buffered.
                received += socket.readAll();
                return socket.state() == QAbstractSocket::UnconnectedState;
            },
            kWaitMs);
        return closed ? received + socket.readAll() : QByteArray("still connected");
    }

private slots:
    void initTestCase()
    {
        QVERIFY(served.isValid());
        QFile file(QDir(served.path()).filePath(QStringLiteral("page.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(kBody);
        file.close();
#ifdef Q_OS_WIN
        address = TestServices::addressFromEnvironment();
        QVERIFY2(address.isValid(), "ORVO4_TEST_SERVICES is not set: the runner starts the broker");
#else
        QVERIFY(brokerFolder.isValid());
        const QString addressFile = brokerFolder.filePath(QStringLiteral("address"));
        broker.setProcessChannelMode(QProcess::ForwardedChannels);
        broker.start(QStringLiteral(ORVO4_TESTSERVICES), {QStringLiteral("--address-file"), addressFile});
        // Waits for content, not mere existence, as an empty file holds no address yet. A broker
        // that has already exited also ends the wait, so a failed start shows at once in the
        // open() below.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(addressFile).size() > 0 || broker.state() == QProcess::NotRunning,
                                 kWaitMs);
        QFile written(addressFile);
        QVERIFY(written.open(QIODevice::ReadOnly));
        // The token is the broker's secret: nobody else on the machine may read it.
        QCOMPARE(written.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                 QFileDevice::Permissions());
        address = TestServices::parseAddress(written.readAll());
        QVERIFY(address.isValid());
#endif
    }

#ifndef Q_OS_WIN
    // Told to end, the broker stops what it started first.
    void cleanupTestCase()
    {
        // The lease is still open when the broker is told to end, so nginx cannot have stopped
        // because its lease closed.
        TestServices::Lease lease;
        QVERIFY2(lease.open(address, nginxRequest()), qPrintable(lease.errorText()));
        const quint16 port = static_cast<quint16>(lease.answer().value(QStringLiteral("httpPort")).toInt());
        broker.terminate();
        QVERIFY(broker.waitForFinished(kWaitMs));
        // terminate() sends SIGTERM here. A broker that did not handle it would die of the signal
        // and be reported as CrashExit.
        QCOMPARE(broker.exitStatus(), QProcess::NormalExit);
        QCOMPARE(broker.exitCode(), 0);
        // Probed once, without a retry: nginx has to be gone by the time the broker has exited.
        QVERIFY(!accepts(port));
    }
#endif

    // nginx as the test asked for it, its CA and access log readable where the
    // answer says, and gone once the lease is.
    void nginxServesTheFolder_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::newRow("http") << false;
        QTest::newRow("https") << true;
    }
    void nginxServesTheFolder()
    {
        QFETCH(bool, tls);
        TestServices::Lease lease;
        QVERIFY2(lease.open(address, nginxRequest(tls)), qPrintable(lease.errorText()));
        const QJsonObject answer = lease.answer();
        const quint16 httpPort = static_cast<quint16>(answer.value(QStringLiteral("httpPort")).toInt());
        const quint16 httpsPort = static_cast<quint16>(answer.value(QStringLiteral("httpsPort")).toInt());
        QCOMPARE(fetch(QUrl(QStringLiteral("http://127.0.0.1:%1/page.txt").arg(httpPort))), kBody);
        if (tls) {
            const QString ca = HostPath::fromHost(answer.value(QStringLiteral("caCertificate")).toString());
            QVERIFY2(!QSslCertificate::fromPath(ca).isEmpty(), qPrintable(ca));
            QCOMPARE(fetch(QUrl(QStringLiteral("https://127.0.0.1:%1/page.txt").arg(httpsPort)), ca), kBody);
        } else {
            // toInt() gives 0 for a missing value too, so the answer may either omit httpsPort or
            // set it to 0.
            QCOMPARE(httpsPort, quint16(0));
        }
        const QString log = HostPath::fromHost(answer.value(QStringLiteral("accessLog")).toString());
        // Polled because the client can have its page before nginx has written the log line.
        QTRY_VERIFY_WITH_TIMEOUT(contents(log).contains("/page.txt"), kWaitMs);
        lease.close();
        // A single probe, so close() may return only once the service has stopped listening.
        QVERIFY(!accepts(httpPort));
    }

    // tinyproxy hands a request for a name that resolves nowhere on to its upstream.
    void tinyproxyForwards()
    {
        TestServices::Lease nginx;
        QVERIFY2(nginx.open(address, nginxRequest()), qPrintable(nginx.errorText()));
        const int upstream = nginx.answer().value(QStringLiteral("httpPort")).toInt();
        TestServices::Lease proxy;
        QVERIFY2(proxy.open(address, QJsonObject{{"service", "tinyproxy"}, {"upstreamPort", upstream}}),
                 qPrintable(proxy.errorText()));
        const quint16 port = static_cast<quint16>(proxy.answer().value(QStringLiteral("port")).toInt());
        // The host name has no address, so the page can only arrive if the proxy passes the
        // request to the upstream port without resolving it. Getting kBody back shows that nginx
        // answered at the far end.
        QCOMPARE(fetch(QUrl(QStringLiteral("http://site.orvo4.test/page.txt")), QString(),
                       QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), port)),
                 kBody);
        proxy.close();
        QVERIFY(!accepts(port));
    }

    // A test that ends without a word (it crashed) ends its services too.
    void aServiceEndsWithItsConnection()
    {
        // Speaks the protocol by hand, since a Lease would not let the test drop the connection
        // abruptly. A request is one JSON object on one line: Compact output contains no line
        // break, so the added "\n" ends it.
        QJsonObject request = nginxRequest();
        request.insert(QStringLiteral("token"), QString::fromLatin1(address.token));
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, address.port);
        QVERIFY(socket.waitForConnected(kWaitMs));
        socket.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
        QTRY_VERIFY_WITH_TIMEOUT(socket.canReadLine(), kWaitMs);
        const QJsonObject answer = QJsonDocument::fromJson(socket.readLine()).object();
        QVERIFY2(answer.value(QStringLiteral("ok")).toBool(), socket.readAll().constData());
        const quint16 port = static_cast<quint16>(answer.value(QStringLiteral("httpPort")).toInt());
        QVERIFY(accepts(port));
        // abort() drops the connection at once without an orderly close, much as a dying process
        // would. The broker notices in its own time, hence the retry below.
        socket.abort();
        QTRY_VERIFY_WITH_TIMEOUT(!accepts(port), kWaitMs);
    }

    // A peer without the token learns nothing and starts nothing; the broker serves on.
    void refusesAPeerWithoutTheToken_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QJsonObject request = nginxRequest();
        const QByteArray line = QJsonDocument(request).toJson(QJsonDocument::Compact);
        QByteArray wrong = address.token;
        // Changes one character and keeps the length: a token starting "a1" becomes "b1", one
        // starting "7c" becomes "ac". It needs a non-empty token, which initTestCase has checked.
        wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
        const auto with = [&](const QByteArray& token) {
            QJsonObject asked = request;
            asked.insert(QStringLiteral("token"), QString::fromLatin1(token));
            return QJsonDocument(asked).toJson(QJsonDocument::Compact) + '\n';
        };
        QTest::newRow("no token") << line + '\n';
        QTest::newRow("wrong token") << with(wrong);
        // The right token plus one character, which a comparison of the leading part alone would
        // accept.
        QTest::newRow("the token and more") << with(address.token + "0");
        // An empty token would match if only as many bytes were compared as the peer sent.
        QTest::newRow("empty token") << with(QByteArray());
        QTest::newRow("not JSON") << QByteArray("nginx / 0 0\n");
        // Over the limit and with no "\n", so the broker has to give up on length; waiting for the
        // end of the line would never finish.
        QTest::newRow("endless line") << QByteArray(TestServices::kMaxLineBytes + 2, 'x');
    }
    void refusesAPeerWithoutTheToken()
    {
        QFETCH(QByteArray, bytes);
        QTcpSocket socket;
        const QByteArray received = exchange(bytes, socket);
        QCOMPARE(socket.state(), QAbstractSocket::UnconnectedState);
        // The whole object is compared, so every row must get the same bare refusal, with no extra
        // field hinting at what was wrong.
        QCOMPARE(QJsonDocument::fromJson(received).object(),
                 QJsonObject({{"ok", false}, {"error", "refused"}}));

        TestServices::Lease lease;
        QVERIFY2(lease.open(address, nginxRequest()), qPrintable(lease.errorText()));
    }

    // Requests the broker cannot serve get their reason.
    void refusesWhatItCannotServe_data()
    {
        QTest::addColumn<QJsonObject>("request");
        QTest::addColumn<QString>("error");
        // The expected text is only a fragment: the test looks for it inside errorText(), so the
        // wording around it may change.
        QTest::newRow("unknown service") << QJsonObject{{"service", "ftp"}} << "unknown service \"ftp\"";
        QTest::newRow("nginx without a folder") << QJsonObject{{"service", "nginx"}} << "is no folder here";
        QTest::newRow("nginx of a relative folder")
            << QJsonObject{{"service", "nginx"}, {"root", "www"}} << "is no folder here";
        QTest::newRow("nginx of a missing folder")
            << QJsonObject{{"service", "nginx"}, {"root", HostPath::toHost(served.filePath("missing"))}}
            << "is no folder here";
        QTest::newRow("tinyproxy without upstream")
            << QJsonObject{{"service", "tinyproxy"}} << "no upstream port";
    }
    void refusesWhatItCannotServe()
    {
        QFETCH(QJsonObject, request);
        QFETCH(QString, error);
        TestServices::Lease lease;
        QVERIFY(!lease.open(address, request));
        QVERIFY2(lease.errorText().contains(error), qPrintable(lease.errorText()));
        QVERIFY(!lease.isOpen());
    }

    // Without a broker a test hears why, rather than timing out.
    void noBrokerIsNamed()
    {
        TestServices::Lease lease;
        QVERIFY(!lease.open(TestServices::parseAddress("not an address"), nginxRequest()));
        QVERIFY2(lease.errorText().contains(QLatin1String(TestServices::kAddressVariable)),
                 qPrintable(lease.errorText()));
    }
};

// The guiless main still provides the QCoreApplication event loop that the sockets and network
// manager need, but requires no display.
QTEST_GUILESS_MAIN(ServicesBrokerTest)
#include "test_services_broker.moc"
