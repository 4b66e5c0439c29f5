// Writes the listed partitions from the scatter file, without a backup.
#ifndef ORVO4_WRITEPARTITIONSCMDXML_H
#define ORVO4_WRITEPARTITIONSCMDXML_H

#include "XML/CmdGenerator/ICmdXMLGenerator.h"

#include <memory>

class XMLSourceFileAssistant;

class WritePartitionsCmdXML : public ICmdXMLGenerator
{
public:
    WritePartitionsCmdXML();
    ~WritePartitionsCmdXML() override;

    // The scatter file of the load.
    void setSourceFile(const QString& path);
    void setPartitionList(const DownloadPartitionInfoList& partitions);

protected:
    void fillArguments(QDomElement& argElement) override;

private:
    std::shared_ptr<XMLSourceFileAssistant> m_sourceFile;
    DownloadPartitionInfoList m_partitions;
};

#endif // ORVO4_WRITEPARTITIONSCMDXML_H
