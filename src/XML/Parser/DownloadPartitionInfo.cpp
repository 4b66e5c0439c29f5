/*
 * Converts storage names and addresses from text and numbers into the forms the partition model
 * keeps, and compares partitions.
 */
#include "DownloadPartitionInfo.h"

#include <QHash>

StorageType storageTypeFromName(const QString& name)
{
    static const QHash<QString, StorageType> table = {
        {QStringLiteral("NOR"), StorageType::NOR},   {QStringLiteral("NAND"), StorageType::NAND},
        {QStringLiteral("EMMC"), StorageType::EMMC}, {QStringLiteral("SDMMC"), StorageType::SDMMC},
        {QStringLiteral("UFS"), StorageType::UFS},
    };
    return table.value(name.trimmed().toUpper(), StorageType::Unknown);
}

QString DownloadPartitionInfo::formatAddress(quint64 address)
{
    // The fixed width gives each address one spelling, so operator== can compare texts: 0x8000
    // becomes "0x0000000000008000".
    return QStringLiteral("0x%1").arg(address, 16, 16, QLatin1Char('0'));
}

bool DownloadPartitionInfo::operator==(const DownloadPartitionInfo& other) const
{
    // Texts are compared exactly, so paths differing only in letter case count as different.
    return enabled == other.enabled && partitionName == other.partitionName &&
           startAddress == other.startAddress && imageFile == other.imageFile;
}
