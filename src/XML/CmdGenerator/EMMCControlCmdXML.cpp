/*
 * Renders the CMD:EMMC-CONTROL command for subclasses that supply only a function name. The
 * target's type and path are passed to a helper, which also supplies the result text.
 */
#include "XML/CmdGenerator/EMMCControlCmdXML.h"

#include "XML/CmdGenerator/XMLTargetFileAssistant.h"

EMMCControlCmdXML::EMMCControlCmdXML()
    : ICmdXMLGenerator(QStringLiteral("1.0"), QStringLiteral("CMD:EMMC-CONTROL")),
      m_targetFile(std::make_shared<XMLTargetFileAssistant>())
{
}

EMMCControlCmdXML::~EMMCControlCmdXML() = default;

void EMMCControlCmdXML::setTargetFileType(FileType type)
{
    m_targetFile->setFileType(type);
}

void EMMCControlCmdXML::setTargetFilePath(const QString& path)
{
    m_targetFile->setFilePath(path);
}

QString EMMCControlCmdXML::getResultText() const
{
    return m_targetFile->getResultText();
}

void EMMCControlCmdXML::fillArguments(QDomElement& argElement)
{
    // A virtual call that is resolved at rendering time, when the subclass is fully constructed.
    addElement(argElement, QStringLiteral("function"), getFunctionName());
    addElement(argElement, QStringLiteral("target_file"), m_targetFile->getFileReference());
}
