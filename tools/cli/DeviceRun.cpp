#include "DeviceRun.h"

#include "CommandLine.h"
#include "ConsoleProgress.h"

#include "Catalog/JsonData.h"
#include "Package/LoadPaths.h"
#include "Package/PackageExtractor.h"
#include "Utility/Logger.h"
#include "Utility/ShutdownDeadline.h"

#include <QFileInfo>
#include <QJsonArray>

#include <cstdio>

namespace {

using Code = FailureCatalogue::Code;

// After the report of a run that drove devices, what may still end (an attempt
// stuck in an engine call) gets this long before the process ends with its exit code.
constexpr int kTeardownLimitMs = 15000;

} // namespace

DeviceRun::DeviceRun(CommandLine& line, const Interrupt& interrupt)
    : line_(line), interrupt_(interrupt), deviceName_(FailureCatalogue::modelName())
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
                          .arg(CommandLine::modeWord(FormatMode::KeepUserData))});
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
    if (!line_.formatModeOption(settings_.formatMode) ||
        !line_.integerOption(QStringLiteral("wait"), 1, waitSeconds) ||
        !line_.integerOption(QStringLiteral("stall-timeout"), 1, stallSeconds)) {
        return false;
    }
    settings_.connectTimeoutMs = waitSeconds * 1000;
    settings_.stallTimeoutMs = stallSeconds * 1000;
    settings_.localPackage = parser.value(QStringLiteral("package"));
    // The window's resume: a load prepared in the working folder earlier, unless a package is named.
    settings_.usePreparedLoad =
        !parser.isSet(QStringLiteral("package")) && !parser.isSet(QStringLiteral("catalog"));
    presentation_.acceptStorageWarning = parser.isSet(QStringLiteral("accept-storage-warning"));
    presentation_.resetOnLayoutChange = parser.isSet(QStringLiteral("reset-on-layout-change"));
    presentation_.connectTimeoutMs = settings_.connectTimeoutMs;
    line_.report().insert(QStringLiteral("mode"), CommandLine::modeWord(settings_.formatMode));
    return true;
}

Ending DeviceRun::prepare(const QString& awakeReason)
{
    const QCommandLineParser& parser = line_.parser();
    const Ending chosen = CliSteps::chooseWorkingFolder(parser.value(QStringLiteral("work")),
                                                        parser.isSet(QStringLiteral("keep-work")), work_);
    if (!chosen.ok()) {
        return chosen;
    }
    settings_.workingFolder = work_.path;
    line_.report().insert(QStringLiteral("workingFolder"), work_.path);
    // From the download through the write and the reboot.
    line_.keepAwake(awake_, awakeReason);
    if (!settings_.localPackage.isEmpty()) {
        line_.report().insert(QStringLiteral("source"), QFileInfo(settings_.localPackage).absoluteFilePath());
        return {};
    }
    if (settings_.usePreparedLoad && QFileInfo(LoadPaths::flashXml(work_.path)).isFile()) {
        line_.report().insert(QStringLiteral("source"), QStringLiteral("prepared load"));
        return {};
    }
    return loadCatalog();
}

Ending DeviceRun::loadCatalog()
{
    catalogSource_ = line_.catalogSource();
    line_.report().insert(QStringLiteral("source"), catalogSource_);
    ConsoleProgress(line_.style()).note(QStringLiteral("catalog %1").arg(catalogSource_));
    QJsonObject root;
    const Ending loaded = CliSteps::loadCatalog(catalogSource_, interrupt_, root);
    if (!loaded.ok()) {
        return loaded;
    }
    const JsonData catalog(root);
    line_.report().insert(QStringLiteral("catalog"), CliSteps::describeCatalog(catalog));
    if (catalog.newerProgramAnnounced()) {
        return Ending::failedWith(
            Code::NewerProgram,
            QStringLiteral("the catalog %1 announces a newer program").arg(catalogSource_),
            catalog.programDownloadUrl(1));
    }
    deviceName_ = catalog.deviceName();
    settings_.catalog = root;
    settings_.midSysPolicy = catalog.midSysOperation();
    settings_.storeFolder = line_.storeFolder();
    settings_.requiredMiB = catalog.requiredDiskSpaceMiB();
    settings_.removeStoredAfterSuccess = catalog.deleteWorkingFiles().value_or(true);
    presentation_.packageSize = catalog.packageSize();
    return {};
}

UpdateRun::Settings DeviceRun::runSettings(UpdateRun::Goal goal) const
{
    UpdateRun::Settings settings = settings_;
    settings.goal = goal;
    return settings;
}

void DeviceRun::reportSource(const UpdateRun& run)
{
    using Source = UpdateRun::Source;
    QJsonObject& report = line_.report();
    switch (run.source()) {
    case Source::None:
        break;
    case Source::PreparedLoad:
        report.insert(QStringLiteral("source"), QStringLiteral("prepared load"));
        break;
    case Source::LocalPackage:
        report.insert(QStringLiteral("source"), QFileInfo(settings_.localPackage).absoluteFilePath());
        break;
    case Source::KeptPackage:
        report.insert(QStringLiteral("packageSource"), QStringLiteral("store"));
        break;
    case Source::Continued:
        report.insert(QStringLiteral("packageSource"), QStringLiteral("continued"));
        break;
    case Source::Downloaded:
        report.insert(QStringLiteral("packageSource"), QStringLiteral("downloaded"));
        break;
    }
}

int DeviceRun::finish(const Ending& ending, const QString& successText)
{
    const int exitCode = line_.finish(ending, successText);
    std::fflush(nullptr);
    ShutdownDeadline::arm(kTeardownLimitMs, exitCode);
    return exitCode;
}

DeviceRun::Outcome DeviceRun::outcomeOf(const UpdateRun& run, const RunPresenter& presenter,
                                        const Ending& ending)
{
    Outcome outcome;
    outcome.ending = ending;
    outcome.writtenMode = run.formatMode();
    outcome.resetAfterLayoutChange = run.resetAfterLayoutChange();
    outcome.lifeCycle = run.lifeCycle();
    outcome.hardwareInfo = run.hardwareInfo();
    outcome.bytesWritten = run.bytesWritten();
    outcome.usbEvents = presenter.usbEvents();
    outcome.sightings = presenter.sightings();
    outcome.lastSighting = ending.failure.code == Code::NoDevice ? ending.failure.sighting
                           : outcome.sightings.isEmpty()         ? DeviceSighting()
                                                                 : outcome.sightings.last().sighting;
    return outcome;
}

namespace {

QString accessName(UsbEvent::Access access)
{
    switch (access) {
    case UsbEvent::Access::Allowed:
        return QStringLiteral("allowed");
    case UsbEvent::Access::Denied:
        return QStringLiteral("denied");
    case UsbEvent::Access::Unknown:
        break;
    }
    return QStringLiteral("unknown");
}

// A case's code and, where the catalogue has them, its words and its technical line.
void insertSighting(QJsonObject& object, const QString& codeKey, const DeviceSighting& sighting)
{
    const SightingWords words = sightingWords(sighting);
    object.insert(codeKey, words.code);
    if (!words.seen.isEmpty()) {
        object.insert(QStringLiteral("seen"), words.seen);
    }
    if (!words.nextStep.isEmpty()) {
        object.insert(QStringLiteral("try"), words.nextStep);
    }
    if (!words.detail.isEmpty()) {
        object.insert(QStringLiteral("seen_detail"), words.detail);
    }
}

} // namespace

void DeviceRun::insertOutcome(QJsonObject& report, const Outcome& outcome)
{
    report.insert(QStringLiteral("writtenMode"), CommandLine::modeWord(outcome.writtenMode));
    report.insert(QStringLiteral("resetAfterLayoutChange"), outcome.resetAfterLayoutChange);
    report.insert(QStringLiteral("lifeCycle"), outcome.lifeCycle);
    report.insert(QStringLiteral("bytesWritten"), outcome.bytesWritten);
    report.insert(QStringLiteral("errorCode"), outcome.ending.failure.engineCode);
    if (!outcome.sightings.isEmpty()) {
        insertSighting(report, QStringLiteral("sighting"), outcome.lastSighting);
    }
}

void DeviceRun::insertWaits(QJsonObject& report, const Outcome& outcome)
{
    QJsonArray events;
    for (const RunPresenter::SeenEvent& seen : outcome.usbEvents) {
        const UsbEvent& event = seen.event;
        QJsonObject row;
        row.insert(QStringLiteral("wait"), seen.wait);
        row.insert(QStringLiteral("kind"),
                   QLatin1String(event.kind == UsbEvent::Kind::Arrived ? "arrived" : "removed"));
        row.insert(QStringLiteral("what"),
                   QLatin1String(event.what == UsbEvent::What::Port ? "port" : "usb-device"));
        row.insert(QStringLiteral("id"), event.id);
        row.insert(QStringLiteral("vendor"), event.vendorId);
        row.insert(QStringLiteral("product"), event.productId);
        row.insert(QStringLiteral("name"), event.name);
        row.insert(QStringLiteral("driver"), event.driver);
        row.insert(QStringLiteral("port"), event.portName);
        row.insert(QStringLiteral("aliases"), QJsonArray::fromStringList(event.portAliases));
        row.insert(QStringLiteral("access"), accessName(event.access));
        if (event.access == UsbEvent::Access::Denied) {
            row.insert(QStringLiteral("group"), event.group);
            row.insert(QStringLiteral("permissions"), event.permissions);
        }
        row.insert(QStringLiteral("at_ms"), event.atMs);
        row.insert(QStringLiteral("case"), seen.code);
        events.append(row);
    }
    report.insert(QStringLiteral("usb_events"), events);
    QJsonArray sightings;
    for (const RunPresenter::SeenCase& seen : outcome.sightings) {
        QJsonObject row;
        row.insert(QStringLiteral("wait"), seen.wait);
        insertSighting(row, QStringLiteral("code"), seen.sighting);
        row.insert(QStringLiteral("at_ms"), seen.atMs);
        sightings.append(row);
    }
    report.insert(QStringLiteral("device_sightings"), sightings);
}

void DeviceRun::applyTestSeams(UpdateRun& run)
{
    const QString account = qEnvironmentVariable("ORVO4_TEST_USB_ACCOUNT");
    if (account.isEmpty()) {
        return;
    }
    const QStringList parts = account.split(QLatin1Char(':'));
    bool ok = parts.size() == 2;
    UsbWatch::Account given;
    given.uid = ok ? parts.first().toUInt(&ok) : 0;
    for (const QString& group : ok ? parts.last().split(QLatin1Char(',')) : QStringList()) {
        given.groups.append(group.toUInt(&ok));
        if (!ok) {
            break;
        }
    }
    if (!ok) {
        LOGW("orvo4_cli: ORVO4_TEST_USB_ACCOUNT \"%s\" is not UID:GID[,GID...]; ignored",
             qUtf8Printable(account));
        return;
    }
    LOGI("orvo4_cli: test seam: port access judged for uid %u", given.uid);
    run.setUsbAccount(given);
}
