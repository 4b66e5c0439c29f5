// Reader of a load's scatter file: the platform, the storage kind, the
// skip-partition-table flag and the partitions to be written, each with the
// absolute path of its image.
#ifndef ORVO4_SCATTERXMLPARSER_H
#define ORVO4_SCATTERXMLPARSER_H

#include "XML/Parser/DownloadPartitionInfo.h"
#include "XML/Parser/IXMLParser.h"

#include <QSet>

class ScatterXMLParser : public IXMLParser
{
public:
    ScatterXMLParser() = default;
    ~ScatterXMLParser() override;

    QString getPlatform() const;
    StorageType getStorageType() const;
    bool isSkipPtOperate() const;
    DownloadPartitionInfoList getPartitionList() const;

protected:
    bool parseRootElement(const QDomElement& rootElement) override;

private:
    bool readGeneral(const QDomElement& general);
    bool readStorageType(const QDomElement& storage);
    bool readPartition(const QDomElement& partition, const QString& storageName, QSet<QString>& names,
                       DownloadPartitionInfoList& partitions);

    QString m_platform;
    StorageType m_storageType = StorageType::Unknown;
    bool m_skipPtOperate = false;
    DownloadPartitionInfoList m_partitions;
};

#endif // ORVO4_SCATTERXMLPARSER_H
