// Writes the load's partitions from the scatter file, keeping a backup folder.
#ifndef ORVO4_FLASHUPDATEEXCMDXML_H
#define ORVO4_FLASHUPDATEEXCMDXML_H

#include "XML/CmdGenerator/ICmdXMLGenerator.h"

#include <QChar>

#include <memory>

class XMLSourceFileAssistant;

class FlashUpdateExCmdXML : public ICmdXMLGenerator
{
public:
    FlashUpdateExCmdXML();
    ~FlashUpdateExCmdXML() override;

    // The scatter file of the load.
    void setSourceFile(const QString& path);
    void setBackupFolder(const QString& folder);
    void setPartitionList(const DownloadPartitionInfoList& partitions);

protected:
    void fillArguments(QDomElement& argElement) override;

private:
    QChar m_pathSeparator;
    std::shared_ptr<XMLSourceFileAssistant> m_sourceFile;
    QString m_backupFolder;
    DownloadPartitionInfoList m_partitions;
};

#endif // ORVO4_FLASHUPDATEEXCMDXML_H
