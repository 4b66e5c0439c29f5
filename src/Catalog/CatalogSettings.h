// What the catalog, or the local configuration beside the program, decides for a
// run of the window: where the firmware comes from, whether working files go after
// an update, tracing, the partition policy and whether the package store is used.
// A served catalog's settings win; where it says nothing, the local ones stand.
#ifndef ORVO4_CATALOGSETTINGS_H
#define ORVO4_CATALOGSETTINGS_H

#include "Catalog/JsonData.h"

#include <QJsonObject>
#include <QString>

#include <memory>

class CatalogSettings
{
public:
    CatalogSettings();
    ~CatalogSettings();
    CatalogSettings(const CatalogSettings&) = delete;
    CatalogSettings& operator=(const CatalogSettings&) = delete;

    // The local configuration beside the program was read: its settings apply
    // (absent ones mean local firmware off and working files kept).
    void applyLocal(const QJsonObject& overrideRoot);
    // Before the catalog is asked for: the local configuration's switch to local
    // firmware, when it has a "config" object, decides whether it is asked at all.
    bool readLocalFirmwareSwitch();
    // A served catalog was accepted.
    void applyServed(const QJsonObject& catalogRoot);

    // The accepted catalog; null before one was served.
    const JsonData* served() const { return served_.get(); }
    bool useLocalFirmware() const { return useLocalFirmware_; }
    bool deleteWorkingFiles() const { return deleteWorkingFiles_; }
    // Set by the local configuration: the format mode keeps the user's data.
    bool keepsUserData() const { return keepsUserData_; }

    // The partition policy's mid_sys rule: the local configuration's in local mode, else
    // the catalog's.
    QString midSysPolicy() const;
    // The catalog's package is kept in the package store between runs: it names
    // an MD5 to check it by, and the firmware is not local.
    bool usesPackageStore() const;
    qint64 requiredDiskSpaceMiB() const { return served_ ? served_->requiredDiskSpaceMiB() : 0; }

private:
    QJsonObject partitionPolicy() const;
    void switchTrace(bool on);

    QJsonObject overrideRoot_;
    std::unique_ptr<JsonData> served_;
    bool useLocalFirmware_ = false;
    bool deleteWorkingFiles_ = true;
    bool keepsUserData_ = false;
    // Trace, once switched on by a configuration, stays on for the process.
    bool traceSwitchedOn_ = false;
};

#endif // ORVO4_CATALOGSETTINGS_H
