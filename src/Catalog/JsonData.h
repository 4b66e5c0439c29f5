// The accepted firmware catalog, and the one place where the catalog's lookup
// rules live: every value a reader needs is derived here, never recomputed.
// Reads never fail; a member of the wrong type reads as empty, 0 or false.
#ifndef ORVO4_JSONDATA_H
#define ORVO4_JSONDATA_H

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <optional>

class JsonData : public QObject
{
    Q_OBJECT

public:
    // The single device model this tool serves.
    static constexpr const char kModelKey[] = "kx-t07";
    // This tool's own version, coded major×10000 + minor×100 + patch.
    static constexpr int kRunningProgramVersion = 10206;

    // Copies app, config, device, models, partition and option; a missing member
    // or one of another type is held as an empty object or array.
    explicit JsonData(const QJsonObject& root);

    QJsonObject getApp() const { return app_; }
    QJsonObject getConfig() const { return config_; }
    QJsonObject getDevice() const { return device_; }
    QJsonObject getPartition() const { return partition_; }

    // The value of the first member, in ascending key order, that is an object;
    // an empty object when there is none.
    static QJsonObject firstObjectMember(const QJsonObject& object);
    // Member of a per-language object: language selector entry 0 (Korean) picks
    // "ko-KR", every other entry "default".
    static QString languageKey(int languageIndex);

    // device["kx-t07"].
    QJsonObject modelObject() const;
    // First object member of the model object; its name is free.
    QJsonObject firmwareEntry() const;
    // First object member of the firmware entry.
    QJsonObject recoveryRecord() const;
    QJsonObject info() const;
    QString deviceName() const;
    QJsonObject firstVersion() const;
    // versions[0].version, shown after a "v".
    QString offeredVersion() const;

    // actual_content_size in bytes, fraction dropped; 0 when it is no number or
    // lies outside the 64-bit range.
    qint64 packageSize() const;
    // "(1.50GB)": the package size in GiB with two decimals.
    QString packageSizeText() const;
    QString packageMd5() const;
    // required_disk_size in MiB; 0 unless a whole number that fits 32 bits.
    qint64 requiredDiskSpaceMiB() const;
    // All of recovery.urls as given; the downloader keeps only the valid ones.
    QJsonArray urls() const;
    QString primaryUrl() const;

    // Downloader tuning, bytes per second and milliseconds.
    qint64 minimumAllowedSpeed() const;
    int speedMonitoringTimeoutMs() const;
    bool traceEnabled() const;
    // config.use_local_firmware and config.delete_file: empty when the key is
    // absent, so callers can keep their current value; false when not a boolean.
    std::optional<bool> useLocalFirmware() const;
    std::optional<bool> deleteWorkingFiles() const;
    // config.format present and not true: keep user data (format mode 2).
    bool keepsUserData() const;

    QString releaseNotesUrl(int languageIndex) const;
    QString programDownloadUrl(int languageIndex) const;
    // app.version, read as an integer, above the running tool's version.
    bool newerProgramAnnounced() const;

    // partition["mid_sys"]; empty when absent or not a text.
    QString midSysOperation() const;

private:
    QJsonObject app_;
    QJsonObject config_;
    QJsonObject device_;
    QJsonArray models_;
    QJsonObject partition_;
    QJsonObject option_;
};

#endif // ORVO4_JSONDATA_H
