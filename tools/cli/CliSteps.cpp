#include "CliSteps.h"

#include "AppInfo.h"
#include "BuildSettings.h"
#include "ConsoleProgress.h"
#include "ExitCode.h"

#include "Catalog/JSONHandler.h"
#include "Catalog/JsonData.h"
#include "Cmd/BaseException.h"
#include "Download/FileDownloader.h"
#include "Download/PackageFetch.h"
#include "Package/LoadAssembler.h"
#include "Package/LoadPaths.h"
#include "Package/PackageExtractor.h"
#include "Package/PackagePreparation.h"
#include "Package/PackageStore.h"
#include "Utility/FileUtils.h"
#include "Utility/Logger.h"
#include "Utility/Md5Digest.h"
#include "Utility/PoolTask.h"
#include "XML/Parser/FlashXMLParser.h"
#include "XML/Parser/ScatterXMLParser.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QStorageInfo>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>

namespace {

constexpr qint64 kMiB = 1024 * 1024;
// How often a waiting step looks at the stop flag and its progress.
constexpr int kPollMs = 50;
// The catalog request has its own transfer timeout; this only bounds a server that never ends.
constexpr int kCatalogLimitMs = 120000;

// Runs the event loop until done() holds, the stop flag is raised or limitMs
// (when positive) has passed; tick runs at every poll. True when done.
bool waitUntil(const std::function<bool()>& done, const std::atomic<bool>& stop, int limitMs,
               const std::function<void()>& tick = {})
{
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(kPollMs);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (tick) {
            tick();
        }
        if (done() || stop || (limitMs > 0 && clock.elapsed() >= limitMs)) {
            loop.quit();
        }
    });
    if (done()) {
        return true;
    }
    poll.start();
    loop.exec();
    return done();
}

StepResult failed(int exitCode, const QString& message, const QString& hint = QString())
{
    return {exitCode, message, hint};
}

StepResult stopped()
{
    return failed(ExitStopped, QStringLiteral("stopped"));
}

QString storageTypeName(StorageType type)
{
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

QString CliSteps::windowText(const char* source)
{
    return QCoreApplication::translate("MainWindow", source);
}

QString CliSteps::defaultCatalogSource()
{
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("v1.json"));
    return QFileInfo::exists(beside) ? beside : QString::fromUtf8(ORVO4_CATALOG_URL);
}

StepResult CliSteps::loadCatalog(const QString& source, const std::atomic<bool>& stop, QJsonObject& root)
{
    JSONHandler handler;
    bool finished = false;
    QString failure;
    QObject::connect(&handler, &JSONHandler::signal_json_loaded, [&] { finished = true; });
    QObject::connect(&handler, &JSONHandler::signal_json_load_failed, [&](QString text) {
        finished = true;
        failure = text.isEmpty() ? QStringLiteral("catalog rejected") : text;
    });
    const QUrl url(source);
    const bool remote = url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
    if (remote) {
        handler.fetch(source);
        if (!waitUntil([&] { return finished; }, stop, kCatalogLimitMs)) {
            return stop ? stopped() : failed(ExitCatalog, QStringLiteral("no answer from %1").arg(source));
        }
    } else if (!handler.loadCatalogFile(source)) {
        return failed(ExitCatalog, QStringLiteral("cannot read the catalog file %1").arg(source));
    }
    if (!failure.isEmpty()) {
        QString detail = failure;
        const int check = JSONHandler::firstFailingCheck(handler.catalogRoot());
        if (!handler.catalogRoot().isEmpty() && check != 0) {
            detail += QStringLiteral(" (catalog check %1 fails)").arg(check);
        }
        return failed(ExitCatalog, windowText("네트워크 오류") + QStringLiteral(": ") + detail);
    }
    root = handler.catalogRoot();
    return {};
}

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

StepResult CliSteps::checkDiskSpace(const QString& folder, const JsonData& catalog,
                                    const QString& storeFolder)
{
    const bool store = !storeFolder.isEmpty() && Md5Digest::isMd5Text(catalog.packageMd5());
    const PackageStore::SpaceNeed need =
        store ? PackageStore(storeFolder)
                    .spaceNeed(folder, catalog.requiredDiskSpaceMiB(), catalog.packageMd5(),
                               catalog.packageSize())
              : PackageStore::spaceNeedWithoutStore(folder, catalog.requiredDiskSpaceMiB());
    if (need.enough) {
        return {};
    }
    return failed(ExitDownload,
                  windowText("로컬 디스크 공간 부족") + QStringLiteral(": ") +
                      windowText("(%1)에서 %2GB의 사용 가능한 디스크 공간이 필요합니다.")
                          .arg(need.volumeRoot)
                          .arg(double(need.neededMiB) / 1024.0, 0, 'f', 1),
                  windowText("디스크 공간을 확보한 후 다시 시도하세요."));
}

StepResult CliSteps::downloadPackage(const JsonData& catalog, const QString& folder,
                                     const QString& storeFolder, const std::atomic<bool>& stop,
                                     ConsoleProgress& progress, Package& package)
{
    PackageFetch::Request request;
    request.urls = catalog.urls();
    request.primaryUrl = QUrl(catalog.primaryUrl());
    request.md5 = catalog.packageMd5();
    request.size = catalog.packageSize();
    request.minimumSpeed = catalog.minimumAllowedSpeed();
    request.speedTimeoutMs = catalog.speedMonitoringTimeoutMs();
    request.workingFolder = folder;
    request.storeFolder = storeFolder;
    auto fetch = std::make_unique<PackageFetch>(request);
    bool finished = false;
    bool success = false;
    QString message;
    QString path;
    QObject::connect(fetch.get(), &PackageFetch::signal_on_download_progress,
                     [&progress](qint64 received, qint64 total, QString&) {
                         if (total > 0) {
                             progress.update(received, int(received * 100 / total));
                         }
                     });
    QObject::connect(fetch.get(), &PackageFetch::signal_download_finished,
                     [&](bool ok, QString& text, QString filePath) {
                         finished = true;
                         success = ok;
                         message = text;
                         path = filePath;
                     });
    progress.start(QStringLiteral("download"), catalog.packageSize());
    fetch->start();
    // The downloader ends every transfer itself: a stalled one moves to the next mirror or fails.
    waitUntil([&] { return finished; }, stop, 0);
    if (success) {
        progress.update(catalog.packageSize(), 100);
    }
    progress.finish();
    if (!finished) {
        fetch.reset(); // drops the reply; the store keeps what arrived
        return stopped();
    }
    if (!success && fetch->failure() == PackageFetch::Failure::Checksum) {
        return failed(ExitDownload,
                      windowText("펌웨어 파일 오류") + QStringLiteral(": ") +
                          windowText("펌웨어 파일이 올바르지 않습니다.\n다시 다운로드 받으세요."));
    }
    if (!success) {
        LOGE("download of %s failed: %s", qPrintable(path), qPrintable(message));
        return failed(ExitDownload, windowText("네트워크 오류") + QStringLiteral(": ") + message);
    }
    package.path = fetch->packagePath();
    package.inStore = fetch->inStore();
    package.reused = fetch->reused();
    package.continued = fetch->continued();
    // A package outside the store outlives the fetch: the command decides when it goes.
    fetch->keepPackage();
    return {};
}

QString CliSteps::packageSource(const Package& package)
{
    if (package.reused) {
        return QStringLiteral("store");
    }
    return package.continued ? QStringLiteral("continued") : QStringLiteral("downloaded");
}

void CliSteps::cleanPackageStore(const QString& storeFolder, const QString& keepMd5)
{
    if (!storeFolder.isEmpty()) {
        PackageStore(storeFolder).removeOtherEntries(keepMd5);
    }
}

QJsonObject CliSteps::describeStore(const JsonData& catalog, const QString& storeFolder)
{
    QJsonObject store;
    const PackageStore packages(storeFolder);
    store.insert(QStringLiteral("folder"), QDir::toNativeSeparators(storeFolder));
    const QString md5 = catalog.packageMd5();
    if (!Md5Digest::isMd5Text(md5)) {
        store.insert(QStringLiteral("state"), QStringLiteral("unusable"));
        return store;
    }
    const PackageStore::Entry entry = packages.lookup(md5, catalog.packageSize());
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

StepResult CliSteps::chooseWorkingFolder(const QString& given, bool keep, WorkingFolderChoice& choice)
{
    if (!given.isEmpty()) {
        if (!QDir().mkpath(given)) {
            return {ExitPackage, QStringLiteral("cannot create the working folder %1").arg(given), {}};
        }
        choice.path = QFileInfo(given).absoluteFilePath();
        return {};
    }
    // Named like the window's working folders, so the window's housekeeping knows them; its
    // lock keeps that housekeeping away while this run still works in it.
    choice.temporary = std::make_unique<TemporaryWorkingFolder>(
        QDir::temp().filePath(QStringLiteral(ORVO4_APP_NAME) + QStringLiteral("-cli-XXXXXX")));
    if (!choice.temporary->isValid()) {
        return {ExitPackage, QStringLiteral("cannot create a temporary working folder"), {}};
    }
    choice.temporary->setAutoRemove(!keep);
    choice.path = choice.temporary->path();
    return {};
}

StepResult CliSteps::placePackage(const QString& package, const QString& workingFolder)
{
    const QFileInfo info(package);
    if (!info.isFile()) {
        return {ExitPackage, QStringLiteral("no package file %1").arg(package), {}};
    }
    if (!PackageExtractor::isPackageName(info.fileName())) {
        return {ExitPackage,
                QStringLiteral("%1 is not a firmware package (%2)")
                    .arg(package, QLatin1String(PackageExtractor::kPackagePattern)),
                {}};
    }
    const QString target = QDir(workingFolder).filePath(info.fileName());
    if (FileUtils::samePath(target, info.absoluteFilePath())) {
        return {};
    }
    QFile::remove(target);
    // The person's package stays where it is; the working folder refers to it.
    if (!FileUtils::linkOrCopy(info.absoluteFilePath(), target, FileUtils::LinkKind::Symbolic)) {
        return {ExitPackage, QStringLiteral("cannot place %1 in %2").arg(package, workingFolder), {}};
    }
    return {};
}

StepResult CliSteps::preparePackage(const QString& workingFolder, const PackageExtractor::Archive& archive,
                                    bool keepArchive, bool fullReset, const QString& midSysPolicy,
                                    const std::atomic<bool>& stop, ConsoleProgress& progress,
                                    bool& legacyPackage, bool* storedPackageRejected)
{
    PackagePreparation::Inputs inputs;
    inputs.workingFolder = workingFolder;
    inputs.archive = archive;
    inputs.keepArchive = keepArchive;
    inputs.formatMode = fullReset ? FormatMode::FullReset : FormatMode::KeepUserData;
    inputs.midSysPolicy = midSysPolicy;
    // The pool thread reports through an atomic; the bar is drawn here.
    std::atomic<int> percent{0};
    const auto report = [&percent](int value) { percent = value; };
    progress.start(QStringLiteral("prepare"), 0);
    Handoff<PackagePreparation::Outcome> prepared;
    const QFuture<void> preparation =
        PoolTask::run([&] { prepared.put(PackagePreparation::prepare(inputs, stop, report)); });
    waitUntil([&] { return preparation.isFinished(); }, std::atomic<bool>{false}, 0,
              [&] { progress.update(0, percent); });
    progress.update(0, percent);
    progress.finish();
    const PackagePreparation::Outcome outcome = prepared.take();
    legacyPackage = outcome.extraction.legacyPackage;
    using Result = PackagePreparation::Result;
    switch (outcome.result) {
    case Result::Prepared:
        return {};
    case Result::Stopped:
        return stopped();
    case Result::StoredPackageRejected:
        if (storedPackageRejected) {
            *storedPackageRejected = true;
            return failed(ExitPackage,
                          QStringLiteral("the kept package %1 did not read back intact").arg(archive.path));
        }
        break;
    case Result::NoArchive:
        return failed(ExitPackage, QStringLiteral("no firmware package (%1) in %2")
                                       .arg(QLatin1String(PackageExtractor::kPackagePattern), workingFolder));
    case Result::WriteFailed:
        return failed(
            ExitPackage,
            QStringLiteral("the package %1 cannot be unpacked in %2: a file cannot be written there, or "
                           "a \"merged\" or KXT*.dat there was not made by this program and is not "
                           "overwritten")
                .arg(outcome.extraction.archivePath, workingFolder),
            QStringLiteral("--verbose names the file; move it away or choose another --work folder"));
    case Result::Unreadable:
        break;
    case Result::ContainerMissing:
        return failed(ExitPackage,
                      windowText("dat 파일 없음") + QStringLiteral(": ") +
                          windowText("dat 파일을 찾을 수 없습니다.\n프로그램과 같은 경로에 dat 파일을 "
                                     "추가하고 다시 실행해 주세요."));
    case Result::AssemblyFailed:
        return failed(ExitPackage,
                      QStringLiteral("the load cannot be assembled in %1 (the log says why; --verbose)")
                          .arg(LoadPaths::loadFolder(workingFolder)));
    }
    if (outcome.extraction.result == PackageExtractor::Outcome::ChecksumMismatch) {
        return failed(ExitPackage,
                      QStringLiteral("the package %1 is not the one expected (MD5)").arg(archive.path));
    }
    return failed(ExitPackage,
                  QStringLiteral("the package %1 cannot be unpacked").arg(outcome.extraction.archivePath));
}

QString CliSteps::findFlashXml(const QString& path)
{
    const QFileInfo info(path);
    if (info.isFile()) {
        return info.absoluteFilePath();
    }
    const QString candidates[] = {LoadPaths::flashXml(path),
                                  QDir(path).filePath(QStringLiteral("download_agent/flash.xml"))};
    for (const QString& candidate : candidates) {
        if (QFileInfo(candidate).isFile()) {
            return QFileInfo(candidate).absoluteFilePath();
        }
    }
    return QString();
}

StepResult CliSteps::readLoad(const QString& flashXml, QString& scatterPath,
                              DownloadPartitionInfoList& partitions, QString& storageType)
{
    FlashXMLParser flash;
    if (!flash.parseXMLFile(flashXml)) {
        return failed(ExitPackage, QStringLiteral("%1: %2").arg(flashXml, flash.getErrorMsg()));
    }
    scatterPath = flash.getScatterFile();
    ScatterXMLParser scatter;
    if (!scatter.parseXMLFile(scatterPath)) {
        return failed(ExitPackage, QStringLiteral("%1: %2").arg(scatterPath, scatter.getErrorMsg()));
    }
    partitions = scatter.getPartitionList();
    storageType = storageTypeName(scatter.getStorageType());
    return {};
}
