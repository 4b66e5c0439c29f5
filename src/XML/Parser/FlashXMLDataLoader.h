// The outcome of parsing one load (flash.xml and the scatter it names): a
// copyable value that travels from the loader thread to the window in a queued signal.
#ifndef ORVO4_FLASHXMLDATALOADER_H
#define ORVO4_FLASHXMLDATALOADER_H

#include "XML/Parser/DownloadPartitionInfo.h"

#include <QMetaType>
#include <QString>

struct FlashXMLDataLoader
{
    // Exactly as the loader received it.
    QString flashXmlPath;
    // Resolved against the folder of flash.xml.
    QString scatterFilePath;
    QString platform;
    StorageType storageType = StorageType::Unknown;
    bool skipPtOperate = false;
    DownloadPartitionInfoList partitions;
};

// QVector of a declared type is known to the meta-type system without its own declaration.
Q_DECLARE_METATYPE(FlashXMLDataLoader)

// Registers "FlashXMLDataLoader" and "DownloadPartitionInfoList" for queued
// signals; safe to call more than once.
void registerLoadMetaTypes();

#endif // ORVO4_FLASHXMLDATALOADER_H
