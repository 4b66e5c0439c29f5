// Behind a proxy, the catalog and the package come through it. A real proxy
// (tinyproxy) runs on loopback and hands every request on to the loopback
// nginx, which then sees the proxied request's absolute address; the host name
// is not a loopback name, so nothing lets Qt go around the proxy, and without
// the proxy the name does not even resolve.
#include "Catalog/JSONHandler.h"
#include "Download/FileDownloader.h"
#include "Fixtures.h"
#include "NginxServer.h"
#include "TinyProxy.h"

#include <QDir>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

constexpr int kWaitMs = 30000;
const char* const kHost = "catalog.orvo4.test";
const char* const kPackageName = "KXT07_v1.0.3_full.zip";

} // namespace

class SystemProxyTest : public QObject
{
    Q_OBJECT

    QTemporaryDir served;
    std::unique_ptr<NginxServer> nginx;
    QByteArray packageMd5;

    static QString remote(const QString& path)
    {
        return QStringLiteral("http://%1/%2").arg(QLatin1String(kHost), path);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(served.isValid());
        const QByteArray package = Fixtures::noise(256 * 1024, 3);
        packageMd5 = Fixtures::md5Hex(package);
        QVERIFY(Fixtures::writeFile(QDir(served.path()).filePath(kPackageName), package));
        const QJsonObject catalog =
            Fixtures::catalog({remote(QLatin1String(kPackageName))}, packageMd5, package.size());
        QVERIFY(
            Fixtures::writeFile(QDir(served.path()).filePath("v1.json"), QJsonDocument(catalog).toJson()));
        nginx = std::make_unique<NginxServer>(served.path());
        QVERIFY2(nginx->isRunning(), qPrintable(nginx->errorText()));
    }

    void cleanup()
    {
        qunsetenv("http_proxy");
        qunsetenv("HTTP_PROXY");
    }

    void catalogAndPackageComeThroughTheProxy()
    {
        TinyProxy proxy(nginx->httpPort());
        QTRY_VERIFY2_WITH_TIMEOUT(proxy.ready(), qPrintable(proxy.output()), kWaitMs);
        qputenv("http_proxy", proxy.address().toUtf8());
        const int before = nginx->accessLog().size();

        JSONHandler catalog;
        QSignalSpy loaded(&catalog, &JSONHandler::signal_json_loaded);
        QSignalSpy failed(&catalog, &JSONHandler::signal_json_load_failed);
        catalog.fetch(remote(QStringLiteral("v1.json")));
        QTRY_VERIFY_WITH_TIMEOUT(loaded.size() + failed.size() > 0, kWaitMs);
        QVERIFY2(failed.isEmpty(), failed.isEmpty() ? "" : qPrintable(failed.first().first().toString()));

        QTemporaryDir work;
        FileDownloader downloader;
        int finished = 0;
        bool success = false;
        QString message;
        connect(&downloader, &FileDownloader::signal_download_finished, this,
                [&](bool ok, QString& text, QString) {
                    ++finished;
                    success = ok;
                    message = text;
                });
        downloader.start(QUrl(remote(QLatin1String(kPackageName))), QDir(work.path()).filePath(kPackageName));
        QTRY_COMPARE_WITH_TIMEOUT(finished, 1, kWaitMs);
        QVERIFY2(success, qPrintable(message));
        QCOMPARE(downloader.md5Hex(), QString::fromLatin1(packageMd5));

        // The name resolves nowhere: the proxy is the only way these reached the server.
        const QStringList requests = nginx->accessLog().mid(before);
        QVERIFY2(requests.filter(QStringLiteral("/v1.json")).size() == 1, qPrintable(requests.join('\n')));
        QVERIFY2(!requests.filter(QLatin1String(kPackageName)).isEmpty(), qPrintable(requests.join('\n')));
    }

    // The same request without a proxy set goes straight out, and the made-up name does not resolve.
    void withoutAProxyTheRequestGoesDirect()
    {
        const int before = nginx->accessLog().size();
        JSONHandler catalog;
        QSignalSpy failed(&catalog, &JSONHandler::signal_json_load_failed);
        catalog.fetch(remote(QStringLiteral("v1.json")));
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, kWaitMs);
        QCOMPARE(nginx->accessLog().size(), before);
    }
};

QTEST_GUILESS_MAIN(SystemProxyTest)
#include "test_system_proxy.moc"
