// The partition model of a load: one partition to be written, the ordered list
// the scatter file yields, and the storage kind the scatter names.
#ifndef ORVO4_DOWNLOADPARTITIONINFO_H
#define ORVO4_DOWNLOADPARTITIONINFO_H

#include <QMetaType>
#include <QString>
#include <QVector>

// The storage kind named by the scatter's storage_type; one byte, 0 for any unknown name.
enum class StorageType : quint8
{
    Unknown = 0,
    NOR = 1,
    NAND = 2,
    EMMC = 3,
    SDMMC = 4,
    UFS = 5
};

// The kind for a scatter name: trimmed and compared without regard to letter case.
StorageType storageTypeFromName(const QString& name);

struct DownloadPartitionInfo
{
    bool enabled = false;
    QString partitionName;
    // "0x" and exactly 16 lower-case hexadecimal digits.
    QString startAddress = QStringLiteral("0x0000000000000000");
    // Absolute, in native separators.
    QString imageFile;

    // "0x" and the value in 16 zero-padded lower-case hexadecimal digits.
    static QString formatAddress(quint64 address);

    bool operator==(const DownloadPartitionInfo& other) const;
    bool operator!=(const DownloadPartitionInfo& other) const { return !(*this == other); }
};

// In the scatter's document order; implicitly shared, so it is cheap to pass across threads.
using DownloadPartitionInfoList = QVector<DownloadPartitionInfo>;

Q_DECLARE_METATYPE(DownloadPartitionInfo)
Q_DECLARE_METATYPE(StorageType)

#endif // ORVO4_DOWNLOADPARTITIONINFO_H
