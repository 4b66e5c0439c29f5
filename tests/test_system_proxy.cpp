// Behind a proxy, the catalog and the package come through it. A real proxy
// (tinyproxy) runs on loopback and hands every request on to the loopback
// nginx, which then sees the proxied request's absolute address; the host name
// is not a loopback name, so nothing lets Qt go around the proxy, and without
// the proxy the name does not even resolve. The proxy is set where the system
// keeps it: http_proxy on Linux, the account's Internet settings on Windows
// (under Wine this test's own registry).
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

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

constexpr int kWaitMs = 30000;
const char* const kHost = "catalog.orvo4.test";
const char* const kPackageName = "KXT07_v1.0.3_full.zip";

#ifdef Q_OS_WIN

bool setValue(const wchar_t* subKey, const wchar_t* name, DWORD type, const QByteArray& data)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, subKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS) {
        return false;
    }
    const bool set = RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(data.constData()),
                                    static_cast<DWORD>(data.size())) == ERROR_SUCCESS;
    RegCloseKey(key);
    return set;
}

QByteArray dword(quint32 value)
{
    return QByteArray(reinterpret_cast<const char*>(&value), sizeof value);
}

// The proxy as Windows' Internet settings keep it, "host:port" or none: the connection
// settings WinHTTP reads (version 0x46, a counter, the flags direct 1 and proxy 2, then the
// proxy, the bypass list and the configuration script, each after its length), and the
// values the settings page shows.
bool setSystemProxy(const QString& hostAndPort)
{
    const QByteArray proxy = hostAndPort.toLatin1();
    const QByteArray settings = dword(0x46) + dword(0) + dword(proxy.isEmpty() ? 1 : 3) +
                                dword(proxy.size()) + proxy + dword(0) + dword(0) + QByteArray(32, '\0');
    const wchar_t* const internet = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
    const QString server = hostAndPort + QChar(0);
    return setValue(L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections",
                    L"DefaultConnectionSettings", REG_BINARY, settings) &&
           setValue(internet, L"ProxyEnable", REG_DWORD, dword(proxy.isEmpty() ? 0 : 1)) &&
           setValue(internet, L"ProxyServer", REG_SZ,
                    QByteArray(reinterpret_cast<const char*>(server.utf16()), server.size() * 2));
}

#endif

bool useProxy(quint16 port)
{
#ifdef Q_OS_WIN
    return setSystemProxy(QStringLiteral("127.0.0.1:%1").arg(port));
#else
    return qputenv("http_proxy", QByteArray("http://127.0.0.1:") + QByteArray::number(port));
#endif
}

void useNoProxy()
{
#ifdef Q_OS_WIN
    setSystemProxy(QString());
#else
    qunsetenv("http_proxy");
    qunsetenv("HTTP_PROXY");
#endif
}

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

    void cleanup() { useNoProxy(); }

    void catalogAndPackageComeThroughTheProxy()
    {
        TinyProxy proxy(nginx->httpPort());
        QTRY_VERIFY2_WITH_TIMEOUT(proxy.ready(), qPrintable(proxy.output()), kWaitMs);
        QVERIFY(useProxy(proxy.port()));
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
