/*
 * Builds and tears down the update source the window tests use. start() brings up the engine,
 * makes the sample package inside the served folder, starts nginx over that folder and has this
 * process trust its test CA. The address and catalog methods read the server's ports and the
 * package's MD5, so they need a start() that succeeded. stop() undoes the server and the engine,
 * and the destructor calls it too.
 */
#include "UpdateSite.h"

#include "Fixtures.h"

#include "Cmd/FlashToolApi.h"
#include "Cmd/SecureLinkLibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>

UpdateSite::UpdateSite() = default;

UpdateSite::~UpdateSite()
{
    stop();
}

bool UpdateSite::start(const Options& options)
{
    // As the program does: the engine takes no call before its start.
    if (flashtool_startup(nullptr) != 0) {
        error_ = QStringLiteral("the engine did not start");
        return false;
    }
    // Set before the steps that may still fail, so that stop() cleans the engine up after a
    // half-finished start.
    engineStarted_ = true;
    if (!served_.isValid() || !sampleLoad_.isValid()) {
        error_ = QStringLiteral("no temporary folder");
        return false;
    }
    if (!Fixtures::makeSamplePackage(sampleLoad_.path(), packagePath(), options.partitions, options.imageSize,
                                     packageMd5_, error_)) {
        return false;
    }
    // Needs the finished package, as the rate is its size divided by the seconds: 600000 bytes
    // over 30 seconds give 20000 bytes per second. 0 leaves the slow path off.
    const qint64 slowBytesPerSecond =
        options.slowSeconds > 0 ? QFileInfo(packagePath()).size() / options.slowSeconds : 0;
    nginx_ = std::make_unique<NginxServer>(served_.path(), NginxServer::Tls::On, slowBytesPerSecond);
    if (!nginx_->isRunning()) {
        error_ = nginx_->errorText();
        return false;
    }
    if (!NginxServer::trustCertificateAuthority(nginx_->caCertificatePath())) {
        error_ = QStringLiteral("the test certificate authority was not trusted");
        return false;
    }
    QCoreApplication::setApplicationName(QString::fromLatin1(kProductName));
    if (!options.secureLinkFolder.isEmpty()) {
        SecureLinkLibrary::setFolder(options.secureLinkFolder);
    }
    return true;
}

bool UpdateSite::startWithCatalog(const Options& options)
{
    if (!start(options)) {
        return false;
    }
    if (!serveCatalog(catalog())) {
        error_ = QStringLiteral("the catalog could not be written");
        return false;
    }
    return true;
}

// May be called again: the flag is cleared first, so a second call, such as the destructor's,
// returns 0 without another clean-up.
int UpdateSite::stop()
{
    nginx_.reset();
    if (!engineStarted_) {
        return 0;
    }
    engineStarted_ = false;
    return flashtool_cleanup();
}

bool UpdateSite::serve(const QString& path, const QByteArray& data) const
{
    // Plain concatenation, so path must begin with "/".
    const QString file = served_.path() + path;
    return QDir().mkpath(QFileInfo(file).path()) && Fixtures::writeFile(file, data);
}

QString UpdateSite::packagePath() const
{
    return QDir(served_.path()).filePath(QLatin1String(kPackageName));
}

QUrl UpdateSite::packageUrl() const
{
    return nginx_->httpUrl(QLatin1Char('/') + QLatin1String(kPackageName));
}

QJsonObject UpdateSite::catalog(qint64 size) const
{
    return Fixtures::catalog({packageUrl().toString()}, packageMd5_, size);
}

bool UpdateSite::serveCatalog(const QJsonObject& root) const
{
    return serve(QStringLiteral("/v1.json"), QJsonDocument(root).toJson());
}

QString UpdateSite::catalogAddress() const
{
    return nginx_->httpsUrl(QStringLiteral("/v1.json")).toString();
}

void UpdateSite::removeLocalFiles()
{
    QDir appDir(QCoreApplication::applicationDirPath());
    for (const QString& name : appDir.entryList({"*.json", "KXT*", "kxt*"}, QDir::Files)) {
        appDir.remove(name);
    }
    QDir(appDir.filePath(QStringLiteral("merged"))).removeRecursively();
}
