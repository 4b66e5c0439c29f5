/*
 * Derives each catalog value on demand from sections copied at construction, with no cached
 * results, so getters can be called in any order. Package values follow one chain: the model
 * object, its first object member, then that member's first object member. Lookups that miss fall
 * through as empty objects or values, so no step needs its own check.
 */
#include "Catalog/JsonData.h"

#include <cmath>

namespace {

// Presence is tested first because toBool() alone reads an absent key as false. An empty object
// gives no value, while {"delete_file":"no"} gives false.
std::optional<bool> optionalFlag(const QJsonObject& object, const QString& key)
{
    if (!object.contains(key)) {
        return std::nullopt;
    }
    return object.value(key).toBool();
}

} // namespace

// The sections are a snapshot: a later change to the caller's root does not show here, so merging
// has to be finished first.
JsonData::JsonData(const QJsonObject& root)
    : QObject(nullptr), app_(root.value(QStringLiteral("app")).toObject()),
      config_(root.value(QStringLiteral("config")).toObject()),
      device_(root.value(QStringLiteral("device")).toObject()),
      models_(root.value(QStringLiteral("models")).toArray()),
      partition_(root.value(QStringLiteral("partition")).toObject()),
      option_(root.value(QStringLiteral("option")).toObject())
{
}

QJsonObject JsonData::firstObjectMember(const QJsonObject& object)
{
    // QJsonObject iterates in ascending key order.
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        // An empty object counts as a match; numbers, strings and arrays are skipped.
        if (it.value().isObject()) {
            return it.value().toObject();
        }
    }
    return QJsonObject();
}

QString JsonData::languageKey(int languageIndex)
{
    return languageIndex == 0 ? QStringLiteral("ko-KR") : QStringLiteral("default");
}

QJsonObject JsonData::modelObject() const
{
    return device_.value(QLatin1String(kModelKey)).toObject();
}

QJsonObject JsonData::firmwareEntry() const
{
    return firstObjectMember(modelObject());
}

// Selected by key order within the firmware entry, not by name.
QJsonObject JsonData::recoveryRecord() const
{
    return firstObjectMember(firmwareEntry());
}

QJsonObject JsonData::info() const
{
    return modelObject().value(QStringLiteral("info")).toObject();
}

QString JsonData::deviceName() const
{
    return info().value(QStringLiteral("name")).toString();
}

QJsonObject JsonData::firstVersion() const
{
    // On an empty array at(0) gives an undefined value, which reads as an empty object.
    return modelObject().value(QStringLiteral("versions")).toArray().at(0).toObject();
}

QString JsonData::offeredVersion() const
{
    return firstVersion().value(QStringLiteral("version")).toString();
}

qint64 JsonData::packageSize() const
{
    // The fraction goes first, so 1.9 becomes 1. In the test below the upper bound is exclusive
    // because 2^63 fits a double but not a qint64, whose largest value is one less.
    const double size = std::trunc(recoveryRecord().value(QStringLiteral("actual_content_size")).toDouble());
    // Converting a double outside the target range is undefined; such a size is no size.
    if (!(size >= -9223372036854775808.0 && size < 9223372036854775808.0)) {
        return 0;
    }
    return static_cast<qint64>(size);
}

QString JsonData::packageSizeText() const
{
    // The divisor is 1024 cubed: 1610612736 bytes read as "(1.50GB)".
    return QStringLiteral("(%1GB)").arg(static_cast<double>(packageSize()) / 1073741824.0, 0, 'f', 2);
}

QString JsonData::packageMd5() const
{
    return recoveryRecord().value(QStringLiteral("md5")).toString();
}

qint64 JsonData::requiredDiskSpaceMiB() const
{
    return recoveryRecord().value(QStringLiteral("required_disk_size")).toInt();
}

QJsonArray JsonData::urls() const
{
    return recoveryRecord().value(QStringLiteral("urls")).toArray();
}

QString JsonData::primaryUrl() const
{
    return urls().at(0).toString();
}

qint64 JsonData::minimumAllowedSpeed() const
{
    // toInt() gives 0 for a fraction or a number beyond 32 bits, so 1.5 reads as 0 here.
    return config_.value(QStringLiteral("downloader"))
        .toObject()
        .value(QStringLiteral("minimum_allowed_speed"))
        .toInt();
}

int JsonData::speedMonitoringTimeoutMs() const
{
    return config_.value(QStringLiteral("downloader"))
        .toObject()
        .value(QStringLiteral("speed_monitoring_timeout_ms"))
        .toInt();
}

bool JsonData::traceEnabled() const
{
    return config_.value(QStringLiteral("debug")).toObject().value(QStringLiteral("trace")).toBool();
}

std::optional<bool> JsonData::useLocalFirmware() const
{
    return optionalFlag(config_, QStringLiteral("use_local_firmware"));
}

std::optional<bool> JsonData::deleteWorkingFiles() const
{
    return optionalFlag(config_, QStringLiteral("delete_file"));
}

bool JsonData::keepsUserData() const
{
    // An absent key must not count as false, hence the contains() test. {"format":false} and
    // {"format":null} both keep the data; {"format":true} does not.
    return config_.contains(QStringLiteral("format")) && !config_.value(QStringLiteral("format")).toBool();
}

QString JsonData::releaseNotesUrl(int languageIndex) const
{
    return info()
        .value(QStringLiteral("release_notes"))
        .toObject()
        .value(languageKey(languageIndex))
        .toString();
}

QString JsonData::programDownloadUrl(int languageIndex) const
{
    return app_.value(QStringLiteral("url")).toObject().value(languageKey(languageIndex)).toString();
}

bool JsonData::newerProgramAnnounced() const
{
    // 10206 stands for 1.2.6, so 10300 (1.3.0) announces a newer program and 10206 does not. A
    // fractional version reads as 0 and announces nothing.
    return app_.value(QStringLiteral("version")).toInt() > kRunningProgramVersion;
}

QString JsonData::midSysOperation() const
{
    return partition_.value(QStringLiteral("mid_sys")).toString();
}
