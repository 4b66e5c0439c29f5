/*
 * Builds the CMD:GET-SYS-PROPERTY command for one key and passes on the result text from its
 * target file helper. The key must be set before the first rendering.
 */
#include "XML/CmdGenerator/GetSysPropertyCmdXML.h"

#include "XML/CmdGenerator/XMLTargetFileAssistant.h"

GetSysPropertyCmdXML::GetSysPropertyCmdXML()
    : ICmdXMLGenerator(QStringLiteral("1.0"), QStringLiteral("CMD:GET-SYS-PROPERTY")),
      m_targetFile(std::make_shared<XMLTargetFileAssistant>())
{
}

GetSysPropertyCmdXML::~GetSysPropertyCmdXML() = default;

QString GetSysPropertyCmdXML::getCommandName() const
{
    // Both texts go in with one arg call, so a "%1" inside the key is left alone. The suffix
    // belongs to this name only; the document's command element stays without it.
    return QStringLiteral("%1@%2").arg(getCommand(), m_key);
}

void GetSysPropertyCmdXML::setKey(const QString& key)
{
    m_key = key;
}

void GetSysPropertyCmdXML::setTargetFileType(FileType type)
{
    m_targetFile->setFileType(type);
}

QString GetSysPropertyCmdXML::getResultText() const
{
    return m_targetFile->getResultText();
}

void GetSysPropertyCmdXML::fillArguments(QDomElement& argElement)
{
    // Switched first, because the reference below is taken from the helper as it stands then.
    m_targetFile->setFileType(FileType::MEMORY_FILE);
    addElement(argElement, QStringLiteral("key"), m_key);
    addElement(argElement, QStringLiteral("target_file"), m_targetFile->getFileReference());
}
