/*
 * Layers two JSON sources, a local configuration and the served catalog, into one set of switches,
 * then picks the partition policy and package source by them. applyLocal must come before
 * applyServed: it resets absent switches to false, while applyServed keeps the earlier value for
 * those the catalog leaves out.
 */
#include "Catalog/CatalogSettings.h"

#include "Utility/Logger.h"
#include "Utility/Md5Digest.h"

CatalogSettings::CatalogSettings() = default;
CatalogSettings::~CatalogSettings() = default;

void CatalogSettings::applyLocal(const QJsonObject& overrideRoot)
{
    overrideRoot_ = overrideRoot;
    // The local configuration has the catalog's shape; it is read by the same rules.
    const JsonData local(overrideRoot);
    useLocalFirmware_ = local.useLocalFirmware().value_or(false);
    deleteWorkingFiles_ = local.deleteWorkingFiles().value_or(false);
    keepsUserData_ = local.keepsUserData();
    switchTrace(local.traceEnabled());
}

bool CatalogSettings::readLocalFirmwareSwitch()
{
    const QJsonObject config = overrideRoot_.value(QLatin1String("config")).toObject();
    // A missing or empty config keeps the current switch; one lacking use_local_firmware turns it
    // off, since toBool gives false for an absent value.
    if (!config.isEmpty()) {
        useLocalFirmware_ = config.value(QLatin1String("use_local_firmware")).toBool();
    }
    return useLocalFirmware_;
}

void CatalogSettings::applyServed(const QJsonObject& catalogRoot)
{
    served_ = std::make_unique<JsonData>(catalogRoot);
    // Local true stays true if the catalog is silent, but a served false wins.
    useLocalFirmware_ = served_->useLocalFirmware().value_or(useLocalFirmware_);
    deleteWorkingFiles_ = served_->deleteWorkingFiles().value_or(deleteWorkingFiles_);
    switchTrace(served_->traceEnabled());
}

QJsonObject CatalogSettings::partitionPolicy() const
{
    if (useLocalFirmware_) {
        // No fallback to the served policy: without a local partition object the result is empty.
        return overrideRoot_.value(QLatin1String("partition")).toObject();
    }
    return served_ ? served_->getPartition() : QJsonObject();
}

QString CatalogSettings::midSysPolicy() const
{
    return partitionPolicy().value(QLatin1String("mid_sys")).toString();
}

bool CatalogSettings::usesPackageStore() const
{
    // served_ is null until applyServed runs, so it is tested before use.
    return !useLocalFirmware_ && served_ && Md5Digest::isMd5Text(served_->packageMd5());
}

void CatalogSettings::switchTrace(bool on)
{
    // Trace is switched on at most once: a second file sink would double every line.
    if (on && !traceSwitchedOn_) {
        traceSwitchedOn_ = true;
        Logger::setRuntimeTrace(true);
        qInstallMessageHandler(Logger::qtMessageHandler);
    }
}
