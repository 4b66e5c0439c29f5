/*
 * Builds a command whose only argument refers to a block of memory. Address and length are kept as
 * text and reach the document only when the file type is MEMORY_FILE; otherwise the path is used.
 */
#include "XML/CmdGenerator/SecSetFlashPolicyCmdXML.h"

#include "XML/CmdGenerator/XMLSourceFileAssistant.h"

SecSetFlashPolicyCmdXML::SecSetFlashPolicyCmdXML()
    : ICmdXMLGenerator(QStringLiteral("1.0"), QStringLiteral("CMD:SECURITY-SET-FLASH-POLICY")),
      m_sourceFile(std::make_shared<XMLSourceFileAssistant>())
{
}

SecSetFlashPolicyCmdXML::~SecSetFlashPolicyCmdXML() = default;

void SecSetFlashPolicyCmdXML::setSourceMemory(const void* address, quint64 length)
{
    // Base 16 without a prefix, as getFileReference adds "0x" itself: length 4096 becomes "1000".
    m_sourceFile->setAddressText(QStringLiteral("%1").arg(reinterpret_cast<quintptr>(address), 0, 16));
    m_sourceFile->setLengthText(QStringLiteral("%1").arg(length, 0, 16));
}

void SecSetFlashPolicyCmdXML::setSourceFileType(FileType type)
{
    m_sourceFile->setFileType(type);
}

void SecSetFlashPolicyCmdXML::fillArguments(QDomElement& argElement)
{
    addElement(argElement, QStringLiteral("source_file"), m_sourceFile->getFileReference());
}
