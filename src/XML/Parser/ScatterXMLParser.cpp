#include "XML/Parser/ScatterXMLParser.h"

#include "Utility/EnginePath.h"
#include "Utility/PortablePath.h"

#include <QDomNodeList>

ScatterXMLParser::~ScatterXMLParser() = default;

QString ScatterXMLParser::getPlatform() const
{
    return m_platform;
}

StorageType ScatterXMLParser::getStorageType() const
{
    return m_storageType;
}

bool ScatterXMLParser::isSkipPtOperate() const
{
    return m_skipPtOperate;
}

DownloadPartitionInfoList ScatterXMLParser::getPartitionList() const
{
    return m_partitions;
}

bool ScatterXMLParser::parseRootElement(const QDomElement& rootElement)
{
    bool result = true;
    bool storageRead = false;
    // Unknown tags are skipped, and so is every storage_type after the first. A root with neither
    // known tag gives true and leaves the members as they were.
    for (QDomElement child = rootElement.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        const QString tag = child.tagName().trimmed();
        if (tag == QLatin1String("general")) {
            result = readGeneral(child);
        } else if (tag == QLatin1String("storage_type") && !storageRead) {
            result = readStorageType(child);
            storageRead = true;
        }
        if (!result) {
            return false;
        }
    }
    return result;
}

bool ScatterXMLParser::readGeneral(const QDomElement& general)
{
    // elementsByTagName looks at every depth below general, unlike the partition fields, which
    // must be direct children. The first match is used.
    const QDomNodeList platforms = general.elementsByTagName(QStringLiteral("platform"));
    if (platforms.isEmpty()) {
        m_errorMsg = QStringLiteral("no tag named %1 under general node.").arg(QStringLiteral("platform"));
        return false;
    }
    m_platform = platforms.at(0).toElement().text().trimmed();
    const QDomNodeList skipFlags = general.elementsByTagName(QStringLiteral("skip_pt_operate"));
    // The flag is optional: without the tag the member keeps its value, false by default. Any text
    // other than "true", in any letter case, turns it off.
    if (!skipFlags.isEmpty()) {
        m_skipPtOperate = skipFlags.at(0).toElement().text().trimmed().toUpper() == QLatin1String("TRUE");
    }
    return true;
}

bool ScatterXMLParser::readStorageType(const QDomElement& storage)
{
    const QString storageName = storage.attribute(QStringLiteral("name")).trimmed();
    m_storageType = storageTypeFromName(storageName);
    // Partitions gather in a local list, so an error in a later one leaves m_partitions untouched.
    // The names set lives just as long, which makes names unique within this one storage type.
    DownloadPartitionInfoList partitions;
    QSet<QString> names;
    bool anyPartition = false;
    for (QDomElement child = storage.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        if (child.tagName().trimmed() != QLatin1String("partition_index")) {
            continue;
        }
        if (!readPartition(child, storageName, names, partitions)) {
            return false;
        }
        // Set for a partition that is not to be downloaded as well, so a scatter can be accepted
        // with an empty partition list.
        anyPartition = true;
    }
    // A storage_type without any partition_index is refused without a detailed text.
    if (!anyPartition) {
        return false;
    }
    m_partitions = partitions;
    return true;
}

bool ScatterXMLParser::readPartition(const QDomElement& partition, const QString& storageName,
                                     QSet<QString>& names, DownloadPartitionInfoList& partitions)
{
    const QString indexName = partition.attribute(QStringLiteral("name")).trimmed();
    auto required = [&](const char* tag, QDomElement& element) {
        element = partition.firstChildElement(QLatin1String(tag));
        if (element.isNull()) {
            m_errorMsg = QStringLiteral("\"%1\" node not exist under %2 storage type, %3 index.")
                             .arg(QLatin1String(tag), storageName, indexName);
            return false;
        }
        return true;
    };

    QDomElement isDownload;
    QDomElement partitionName;
    if (!required("is_download", isDownload) || !required("partition_name", partitionName)) {
        return false;
    }
    const QString name = partitionName.text().trimmed();
    if (names.contains(name)) {
        m_errorMsg =
            QStringLiteral(
                "The scatter file contains duplicated partition name[%1].\nPlease select a valid load!")
                .arg(name);
        return false;
    }
    names.insert(name);

    QDomElement startAddress;
    QDomElement fileName;
    QDomElement operationType;
    if (!required("physical_start_addr", startAddress) || !required("file_name", fileName) ||
        !required("operation_type", operationType)) {
        return false;
    }

    const QString imageName = fileName.text().trimmed();
    // The engine opens each image where the scatter names it, so a name must stay inside
    // the scatter's folder and be one every platform can open there.
    const QString reason = PortablePath::refusal(imageName, PortablePath::kScatterImage);
    if (!reason.isEmpty()) {
        m_errorMsg = QStringLiteral("partition %1: the file name \"%2\" %3; images must be files in the "
                                    "scatter's folder or below it that every platform can open.")
                         .arg(name, imageName, reason);
        return false;
    }

    if (isDownload.text().trimmed().toLower() == QLatin1String("true")) {
        DownloadPartitionInfo info;
        info.enabled = true;
        info.partitionName = name;
        // toULongLong with base 16 accepts the text with or without "0x"; a failure gives 0.
        info.startAddress =
            DownloadPartitionInfo::formatAddress(startAddress.text().trimmed().toULongLong(nullptr, 16));
        info.imageFile = EnginePath::native(m_baseDir + QLatin1Char('/') + imageName);
        partitions.append(info);
    }
    return true;
}
