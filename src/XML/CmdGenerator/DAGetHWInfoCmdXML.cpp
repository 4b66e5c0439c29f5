/*
 * Builds the CMD:GET-HW-INFO command, which asks for product information along with the hardware
 * data, and passes on the result text held by its target file helper.
 */
#include "XML/CmdGenerator/DAGetHWInfoCmdXML.h"

#include "XML/CmdGenerator/XMLTargetFileAssistant.h"

DAGetHWInfoCmdXML::DAGetHWInfoCmdXML()
    : ICmdXMLGenerator(QStringLiteral("1.0"), QStringLiteral("CMD:GET-HW-INFO")),
      m_targetFile(std::make_shared<XMLTargetFileAssistant>())
{
}

DAGetHWInfoCmdXML::~DAGetHWInfoCmdXML() = default;

void DAGetHWInfoCmdXML::setTargetFileType(FileType type)
{
    m_targetFile->setFileType(type);
}

QString DAGetHWInfoCmdXML::getResultText() const
{
    return m_targetFile->getResultText();
}

void DAGetHWInfoCmdXML::fillArguments(QDomElement& argElement)
{
    // Must come before getFileReference, so that the reference is taken with the memory type
    // already in place.
    m_targetFile->setFileType(FileType::MEMORY_FILE);
    addElement(argElement, QStringLiteral("target_file"), m_targetFile->getFileReference());
    addElement(argElement, QStringLiteral("get_product_info"), QStringLiteral("true"));
}
