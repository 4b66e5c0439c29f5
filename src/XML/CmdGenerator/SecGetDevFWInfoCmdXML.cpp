/*
 * Builds a command whose only argument tells the engine where to put its reply. The target
 * assistant holds that choice: with a MEMORY_FILE type, filling the arguments creates the result
 * block, and getResultText later reads that same block.
 */
#include "XML/CmdGenerator/SecGetDevFWInfoCmdXML.h"

#include "XML/CmdGenerator/XMLTargetFileAssistant.h"

SecGetDevFWInfoCmdXML::SecGetDevFWInfoCmdXML()
    : ICmdXMLGenerator(QStringLiteral("1.0"), QStringLiteral("CMD:SECURITY-GET-DEV-FW-INFO")),
      m_targetFile(std::make_shared<XMLTargetFileAssistant>())
{
}

SecGetDevFWInfoCmdXML::~SecGetDevFWInfoCmdXML() = default;

void SecGetDevFWInfoCmdXML::setTargetFileType(FileType type)
{
    m_targetFile->setFileType(type);
}

void SecGetDevFWInfoCmdXML::setTargetFilePath(const QString& path)
{
    m_targetFile->setFilePath(path);
}

QString SecGetDevFWInfoCmdXML::getResultText() const
{
    return m_targetFile->getResultText();
}

void SecGetDevFWInfoCmdXML::fillArguments(QDomElement& argElement)
{
    addElement(argElement, QStringLiteral("target_file"), m_targetFile->getFileReference());
}
