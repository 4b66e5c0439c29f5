/*
 * Builds version 2.0 of the CMD:FLASH-UPDATE command from a source file, a backup folder and a
 * partition list. The setters just store their values, so all of them must be called before the
 * first toXMLString, which renders and fixes the text.
 */
#include "XML/CmdGenerator/FlashUpdateExCmdXML.h"

#include "XML/CmdGenerator/XMLSourceFileAssistant.h"

#include "Utility/EnginePath.h"

#include <QDir>

FlashUpdateExCmdXML::FlashUpdateExCmdXML()
    : ICmdXMLGenerator(QStringLiteral("2.0"), QStringLiteral("CMD:FLASH-UPDATE")),
      m_pathSeparator(EnginePath::separator()), m_sourceFile(std::make_shared<XMLSourceFileAssistant>())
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
    // Passes through the same conversion as the backup folder and the image paths, so separator
    // and paths are treated alike.
    addElement(argElement, QStringLiteral("path_separator"), EnginePath::native(QString(m_pathSeparator)));
    addElement(argElement, QStringLiteral("source_file"), m_sourceFile->getFileReference());
    addElement(argElement, QStringLiteral("backup_folder"), EnginePath::native(m_backupFolder));
    addFlashList(argElement, m_partitions);
}
