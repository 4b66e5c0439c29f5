#include "XML/CmdGenerator/FlashUpdateExCmdXML.h"

#include "XML/CmdGenerator/XMLSourceFileAssistant.h"

#include <QDir>

FlashUpdateExCmdXML::FlashUpdateExCmdXML()
    : ICmdXMLGenerator(QStringLiteral("2.0"), QStringLiteral("CMD:FLASH-UPDATE")),
      m_pathSeparator(QDir::separator()), m_sourceFile(std::make_shared<XMLSourceFileAssistant>())
{
}

FlashUpdateExCmdXML::~FlashUpdateExCmdXML() = default;

void FlashUpdateExCmdXML::setSourceFile(const QString& path)
{
    m_sourceFile->setFilePath(path);
}

void FlashUpdateExCmdXML::setBackupFolder(const QString& folder)
{
    m_backupFolder = folder;
}

void FlashUpdateExCmdXML::setPartitionList(const DownloadPartitionInfoList& partitions)
{
    m_partitions = partitions;
}

void FlashUpdateExCmdXML::fillArguments(QDomElement& argElement)
{
    addElement(argElement, QStringLiteral("path_separator"),
               QDir::toNativeSeparators(QString(m_pathSeparator)));
    addElement(argElement, QStringLiteral("source_file"), m_sourceFile->getFileReference());
    addElement(argElement, QStringLiteral("backup_folder"), QDir::toNativeSeparators(m_backupFolder));
    addFlashList(argElement, m_partitions);
}
