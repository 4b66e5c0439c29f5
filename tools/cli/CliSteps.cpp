#include "CliSteps.h"

#include "AppInfo.h"
#include "BuildSettings.h"
#include "Interrupt.h"

#include "Catalog/JSONHandler.h"
#include "Catalog/JsonData.h"
#include "Package/LoadPaths.h"
#include "Package/PackageStore.h"
#include "Utility/Md5Digest.h"
#include "XML/Parser/LoadParse.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QTimer>
#include <QUrl>

namespace {

using Code = FailureCatalogue::Code;

// The catalog request has its own transfer timeout; this only bounds a server that never ends.
constexpr int kCatalogLimitMs = 120000;

QString storageTypeName(StorageType type)
{
    // There is no default label, so a compiler with switch warnings on can point at an enumerator
    // added to StorageType but not named here. At run time such a value leaves the switch and
    // reads UNKNOWN.
    switch (type) {
    case StorageType::NOR:
        return QStringLiteral("NOR");
    case StorageType::NAND:
        return QStringLiteral("NAND");
    case StorageType::EMMC:
        return QStringLiteral("EMMC");
    case StorageType::SDMMC:
        return QStringLiteral("SDMMC");
    case StorageType::UFS:
        return QStringLiteral("UFS");
    case StorageType::Unknown:
        break;
    }
    return QStringLiteral("UNKNOWN");
}

} // namespace

QString CliSteps::defaultCatalogSource()
{
    // The search starts at the executable's folder, not at the current directory, so the result
    // doesn't depend on where the command is run from.
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("v1.json"));
    return QFileInfo::exists(beside) ? beside : QString::fromUtf8(ORVO4_CATALOG_URL);
}

Ending CliSteps::loadCatalog(const QString& source, const Interrupt& interrupt, QJsonObject& root)
{
    JSONHandler handler;
    QEventLoop loop;
    bool finished = false;
    QString failure;
    QObject::connect(&handler, &JSONHandler::signal_json_loaded, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QObject::connect(&handler, &JSONHandler::signal_json_load_failed, &loop, [&](QString text) {
        finished = true;
        failure = text.isEmpty() ? QStringLiteral("catalog rejected") : text;
        loop.quit();
    });
    const QUrl url(source);
    const bool remote = url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
    if (remote) {
        QObject::connect(&interrupt, &Interrupt::stopRequested, &loop, &QEventLoop::quit);
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        handler.fetch(source);
        limit.start(kCatalogLimitMs);
        if (!finished && !interrupt.requested()) {
            loop.exec();
        }
        if (!finished) {
            return interrupt.requested()
                       ? Ending::failedWith(Code::Stopped,
                                            QStringLiteral("stopped while fetching the catalog"))
                       : Ending::failedWith(Code::CatalogUnreadable,
                                            QStringLiteral("no answer from %1").arg(source));
        }
    } else if (!handler.loadCatalogFile(source)) {
        return Ending::failedWith(Code::CatalogUnreadable,
                                  QStringLiteral("cannot read the catalog file %1").arg(source));
    }
    // A file's outcome was signalled within loadCatalogFile.
    if (!failure.isEmpty()) {
        QString detail = failure;
        const int check = JSONHandler::firstFailingCheck(handler.catalogRoot());
        if (!handler.catalogRoot().isEmpty() && check != 0) {
            detail += QStringLiteral(" (catalog check %1 fails)").arg(check);
        }
        return Ending::failedWith(Code::CatalogUnreadable, detail);
    }
    root = handler.catalogRoot();
    return {};
}

// Scripts read these keys, so renaming one changes the tool's output format.
QJsonObject CliSteps::describeCatalog(const JsonData& catalog)
{
    QJsonObject summary;
    summary.insert(QStringLiteral("device"), catalog.deviceName());
    summary.insert(QStringLiteral("version"), catalog.offeredVersion());
    summary.insert(QStringLiteral("packageSize"), catalog.packageSize());
    summary.insert(QStringLiteral("packageMd5"), catalog.packageMd5());
    summary.insert(QStringLiteral("requiredDiskMiB"), catalog.requiredDiskSpaceMiB());
    summary.insert(QStringLiteral("urls"), catalog.urls());
    summary.insert(QStringLiteral("minimumSpeed"), catalog.minimumAllowedSpeed());
    summary.insert(QStringLiteral("speedTimeoutMs"), catalog.speedMonitoringTimeoutMs());
    summary.insert(QStringLiteral("midSys"), catalog.midSysOperation());
    summary.insert(QStringLiteral("newerProgram"), catalog.newerProgramAnnounced());
    summary.insert(QStringLiteral("programDownload"), catalog.programDownloadUrl(1));
    return summary;
}

QJsonObject CliSteps::describeStore(const JsonData& catalog, const QString& storeFolder)
{
    QJsonObject store;
    const PackageStore packages(storeFolder);
    store.insert(QStringLiteral("folder"), QDir::toNativeSeparators(storeFolder));
    const QString md5 = catalog.packageMd5();
    // The MD5 is the key for the lookup and both paths, so without a well-formed one there is
    // nothing to look up. The report then has a folder and a state but no path or bytes.
    if (!Md5Digest::isMd5Text(md5)) {
        store.insert(QStringLiteral("state"), QStringLiteral("unusable"));
        return store;
    }
    const PackageStore::Entry entry = packages.lookup(md5, catalog.packageSize());
    // A blocked entry is reported before its contents are considered, so its bytes aren't offered
    // as usable. Otherwise a complete package goes before a partial one; a partial of 1000 bytes
    // gives state partial with bytes 1000.
    if (entry.blocked) {
        store.insert(QStringLiteral("state"), QStringLiteral("unusable"));
    } else if (entry.stored) {
        store.insert(QStringLiteral("state"), QStringLiteral("stored"));
        store.insert(QStringLiteral("path"), QDir::toNativeSeparators(packages.packagePath(md5)));
        store.insert(QStringLiteral("bytes"), QFileInfo(packages.packagePath(md5)).size());
    } else if (entry.partialBytes > 0) {
        store.insert(QStringLiteral("state"), QStringLiteral("partial"));
        store.insert(QStringLiteral("path"), QDir::toNativeSeparators(packages.partialPath(md5)));
        store.insert(QStringLiteral("bytes"), entry.partialBytes);
    } else {
        store.insert(QStringLiteral("state"), QStringLiteral("absent"));
        store.insert(QStringLiteral("bytes"), 0);
    }
    return store;
}

Ending CliSteps::chooseWorkingFolder(const QString& given, bool keep, WorkingFolderChoice& choice)
{
    if (!given.isEmpty()) {
        if (!QDir().mkpath(given)) {
            return Ending::failedWith(Code::WriteFailed,
                                      QStringLiteral("cannot create the working folder %1").arg(given));
        }
        choice.path = QFileInfo(given).absoluteFilePath();
        return {};
    }
    // Named like the window's working folders, so the window's housekeeping knows them; its
    // lock keeps that housekeeping away while this run still works in it.
    choice.temporary = std::make_unique<TemporaryWorkingFolder>(
        QDir::temp().filePath(QStringLiteral(ORVO4_APP_NAME) + QStringLiteral("-cli-XXXXXX")));
    if (!choice.temporary->isValid()) {
        return Ending::failedWith(Code::WriteFailed,
                                  QStringLiteral("cannot create a temporary working folder"));
    }
    choice.temporary->setAutoRemove(!keep);
    choice.path = choice.temporary->path();
    return {};
}

QString CliSteps::findFlashXml(const QString& path)
{
    // A path to an existing file is accepted under whatever name it has; whether it is a flash.xml
    // shows when readLoad parses it.
    const QFileInfo info(path);
    if (info.isFile()) {
        return info.absoluteFilePath();
    }
    const QString candidates[] = {LoadPaths::flashXml(path),
                                  QDir(path).filePath(QStringLiteral("download_agent/flash.xml"))};
    // The first match wins: path is tried as a working folder, then as the load folder itself, so
    // /w leads to /w/download_agent/flash.xml second.
    for (const QString& candidate : candidates) {
        if (QFileInfo(candidate).isFile()) {
            return QFileInfo(candidate).absoluteFilePath();
        }
    }
    return QString();
}

Ending CliSteps::readLoad(const QString& flashXml, QString& scatterPath,
                          DownloadPartitionInfoList& partitions, QString& storageType)
{
    FlashXMLDataLoader load;
    QString error;
    if (!LoadParse::read(flashXml, load, error)) {
        // The file that failed: flash.xml until it named its scatter.
        const QString failedFile = load.scatterFilePath.isEmpty() ? flashXml : load.scatterFilePath;
        return Ending::failedWith(Code::LoadUnreadable, QStringLiteral("%1: %2").arg(failedFile, error));
    }
    scatterPath = load.scatterFilePath;
    partitions = load.partitions;
    storageType = storageTypeName(load.storageType);
    return {};
}
