/*
 * Builds a command from a source file reference followed by the flash list of the partitions to
 * write. Both setters only store their values; nothing is resolved or added until fillArguments
 * runs.
 */
#include "XML/CmdGenerator/WritePartitionsCmdXML.h"

#include "XML/CmdGenerator/XMLSourceFileAssistant.h"

WritePartitionsCmdXML::WritePartitionsCmdXML()
    : ICmdXMLGenerator(QStringLiteral("1.0"), QStringLiteral("CMD:WRITE-PARTITIONS")),
      m_sourceFile(std::make_shared<XMLSourceFileAssistant>())
{
}

WritePartitionsCmdXML::~WritePartitionsCmdXML() = default;

void WritePartitionsCmdXML::setSourceFile(const QString& path)
{
    m_sourceFile->setFilePath(path);
}

void WritePartitionsCmdXML::setPartitionList(const DownloadPartitionInfoList& partitions)
{
    // Holds its own list value, so later changes to the caller's list do not reach this command.
    m_partitions = partitions;
}

void WritePartitionsCmdXML::fillArguments(QDomElement& argElement)
{
    addElement(argElement, QStringLiteral("source_file"), m_sourceFile->getFileReference());
    addFlashList(argElement, m_partitions);
}
