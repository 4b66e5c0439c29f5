#include "DeviceRun.h"

#include "CommandLine.h"
#include "ConsoleProgress.h"
#include "ExitCode.h"

#include "Catalog/JsonData.h"
#include "Download/FileDownloader.h"
#include "Package/LoadPaths.h"
#include "Package/PackageExtractor.h"
#include "Package/PackageStore.h"
#include "Package/ScatterPolicy.h"
#include "Package/WorkingFolder.h"
#include "Utility/FailureMessages.h"
#include "Utility/Md5Digest.h"
#include "Utility/ShutdownDeadline.h"

#include <QFileInfo>
#include <QUrl>

#include <cstdio>

namespace {

// After the report of a run that drove devices, what may still end (an attempt
// stuck in an engine call) gets this long before the process ends with its exit code.
constexpr int kTeardownLimitMs = 15000;

} // namespace

DeviceRun::DeviceRun(CommandLine& line, std::atomic<bool>& stop)
    : line_(line), stop_(stop), deviceName_(FailureMessages::modelName())
{
}

void DeviceRun::addOptions()
{
    QCommandLineParser& parser = line_.parser();
    line_.addCatalogOption();
    parser.addOption({QStringLiteral("package"),
                      QStringLiteral("Use this package (%1) instead of downloading.")
                          .arg(QLatin1String(PackageExtractor::kPackagePattern)),
                      QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("work"),
                      QStringLiteral("Working folder; a load prepared there earlier is used "
                                     "as it is. Default: a temporary folder."),
                      QStringLiteral("FOLDER")});
    parser.addOption({QStringLiteral("keep-work"), QStringLiteral("Keep the temporary working folder.")});
    line_.addStoreOption();
    line_.addModeOptions();
    parser.addOption(
        {QStringLiteral("accept-storage-warning"),
         QStringLiteral("Continue when the device reports that 90% of its storage's life has passed "
                        "(the window asks).")});
    parser.addOption({QStringLiteral("reset-on-layout-change"),
                      QStringLiteral("With --%1: when the firmware changes the partition layout, erase the "
                                     "device and write everything (the window asks).")
                          .arg(CommandLine::modeWord(false))});
    parser.addOption(
        {QStringLiteral("stall-timeout"),
         QStringLiteral("Seconds without write progress before the device counts as lost (default 10)."),
         QStringLiteral("SECONDS"), QStringLiteral("10")});
    line_.addSleepOption();
}

bool DeviceRun::readSettings()
{
    const QCommandLineParser& parser = line_.parser();
    if (!line_.noArguments()) {
        return false;
    }
    if (parser.isSet(QStringLiteral("package")) && parser.isSet(QStringLiteral("catalog"))) {
        line_.usageError(QStringLiteral("--package and --catalog exclude each other"));
        return false;
    }
    int waitSeconds = 0;
    int stallSeconds = 0;
    if (!line_.fullResetOption(settings_.fullReset) ||
        !line_.integerOption(QStringLiteral("wait"), 1, waitSeconds) ||
        !line_.integerOption(QStringLiteral("stall-timeout"), 1, stallSeconds)) {
        return false;
    }
    settings_.acceptStorageWarning = parser.isSet(QStringLiteral("accept-storage-warning"));
    settings_.resetOnLayoutChange = parser.isSet(QStringLiteral("reset-on-layout-change"));
    settings_.connectTimeoutMs = waitSeconds * 1000;
    settings_.stallTimeoutMs = stallSeconds * 1000;
    line_.report().insert(QStringLiteral("mode"), CommandLine::modeWord(settings_.fullReset));
    return true;
}

StepResult DeviceRun::prepare(const QString& awakeReason, ConsoleProgress& progress)
{
    const QCommandLineParser& parser = line_.parser();
    const StepResult result = CliSteps::chooseWorkingFolder(parser.value(QStringLiteral("work")),
                                                            parser.isSet(QStringLiteral("keep-work")), work_);
    if (!result.ok()) {
        return result;
    }
    settings_.workingFolder = work_.path;
    line_.report().insert(QStringLiteral("workingFolder"), work_.path);
    // From the download through the write and the reboot.
    line_.keepAwake(awake_, awakeReason);
    return obtainLoad(progress);
}

StepResult DeviceRun::obtainLoad(ConsoleProgress& progress)
{
    const QCommandLineParser& parser = line_.parser();
    const QString& workPath = work_.path;
    usePrepared_ = !parser.isSet(QStringLiteral("package")) && !parser.isSet(QStringLiteral("catalog")) &&
                   QFileInfo(LoadPaths::flashXml(workPath)).isFile();
    if (usePrepared_) {
        // The window's resume: the prepared load gets the chosen mode's scatter.
        line_.report().insert(QStringLiteral("source"), QStringLiteral("prepared load"));
        if (!ScatterPolicy::prepareScatter(
                workPath, settings_.fullReset ? FormatMode::FullReset : FormatMode::KeepUserData, false, QString())) {
            return {ExitPackage, QStringLiteral("the prepared load's scatter cannot be adapted"), {}};
        }
        return {};
    }
    const QString package = parser.value(QStringLiteral("package"));
    if (package.isEmpty()) {
        return loadFromCatalog(progress);
    }
    line_.report().insert(QStringLiteral("source"), QFileInfo(package).absoluteFilePath());
    const StepResult result = CliSteps::placePackage(package, workPath);
    if (!result.ok()) {
        return result;
    }
    // The person's package stays.
    return CliSteps::preparePackage(workPath, PackageExtractor::Archive(), true, settings_.fullReset,
                                    settings_.midSysPolicy, stop_, progress, settings_.legacyPackage);
}

StepResult DeviceRun::loadFromCatalog(ConsoleProgress& progress)
{
    const QString& workPath = work_.path;
    const QString catalogSource = line_.catalogSource();
    line_.report().insert(QStringLiteral("source"), catalogSource);
    progress.note(QStringLiteral("catalog %1").arg(catalogSource));
    QJsonObject root;
    StepResult result = CliSteps::loadCatalog(catalogSource, stop_, root);
    if (!result.ok()) {
        return result;
    }
    const JsonData catalog(root);
    line_.report().insert(QStringLiteral("catalog"), CliSteps::describeCatalog(catalog));
    if (catalog.newerProgramAnnounced()) {
        return {ExitCatalog,
                CliSteps::windowText("업데이트 알림") + QStringLiteral(": ") +
                    CliSteps::windowText("최신 버전이 있습니다.\n홈페이지에서 최신 버전을 다운받으세요."),
                catalog.programDownloadUrl(1)};
    }
    deviceName_ = catalog.deviceName();
    settings_.midSysPolicy = catalog.midSysOperation();
    const QString storeFolder = line_.storeFolder();
    const QString md5 = catalog.packageMd5();
    if (!storeFolder.isEmpty() && Md5Digest::isMd5Text(md5)) {
        CliSteps::cleanPackageStore(storeFolder, md5);
    }
    result = CliSteps::checkDiskSpace(workPath, catalog, storeFolder);
    if (!result.ok()) {
        return result;
    }
    // A kept package that does not read back intact goes, and the package is
    // downloaded once more.
    for (int round = 0; round < 2; ++round) {
        CliSteps::Package fetched;
        result = CliSteps::downloadPackage(catalog, workPath, storeFolder, stop_, progress, fetched);
        if (!result.ok()) {
            return result;
        }
        if (fetched.inStore) {
            storeFolder_ = storeFolder;
            removeStoredAfterSuccess_ = catalog.deleteWorkingFiles().value_or(true);
        }
        line_.report().insert(QStringLiteral("packageSource"), CliSteps::packageSource(fetched));
        PackageExtractor::Archive archive;
        archive.path = fetched.path;
        archive.name = FileDownloader::safeFileName(QUrl(catalog.primaryUrl()));
        if (fetched.reused) {
            archive.expectedMd5 = md5;
        }
        bool rejected = false;
        // A downloaded archive goes once unpacked; a kept one stays for the store.
        result = CliSteps::preparePackage(workPath, archive, fetched.inStore, settings_.fullReset,
                                          settings_.midSysPolicy, stop_, progress, settings_.legacyPackage,
                                          &rejected);
        if (!rejected) {
            return result;
        }
        progress.note(QStringLiteral("the kept package did not read back intact: downloading it again"));
        PackageStore(storeFolder).removeEntryIfFree(md5);
        WorkingFolder::removeContainersAndLoad(workPath);
    }
    return result;
}

void DeviceRun::releaseLoad()
{
    if (usePrepared_) {
        return;
    }
    WorkingFolder::removeContainersAndLoad(work_.path);
    if (!storeFolder_.isEmpty() && removeStoredAfterSuccess_) {
        CliSteps::cleanPackageStore(storeFolder_, QString());
    }
}

int DeviceRun::finish(const StepResult& result, const QString& successText)
{
    const int exitCode = line_.finish(result, successText);
    std::fflush(nullptr);
    ShutdownDeadline::arm(kTeardownLimitMs, exitCode);
    return exitCode;
}

void DeviceRun::insertOutcome(QJsonObject& report, const DeviceUpdate::Outcome& outcome)
{
    report.insert(QStringLiteral("writtenMode"), CommandLine::modeWord(outcome.fullReset));
    report.insert(QStringLiteral("resetAfterLayoutChange"), outcome.resetAfterLayoutChange);
    report.insert(QStringLiteral("lifeCycle"), outcome.lifeCycle);
    report.insert(QStringLiteral("bytesWritten"), outcome.bytesWritten);
    report.insert(QStringLiteral("errorCode"), outcome.errorCode);
}
