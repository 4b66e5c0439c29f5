// Hands the device the flash policy data held in a block of this program's memory.
#ifndef ORVO4_SECSETFLASHPOLICYCMDXML_H
#define ORVO4_SECSETFLASHPOLICYCMDXML_H

#include "XML/CmdGenerator/ICmdXMLGenerator.h"
#include "XML/CmdGenerator/XMLFileAssistant.h"

#include <memory>

class XMLSourceFileAssistant;

class SecSetFlashPolicyCmdXML : public ICmdXMLGenerator
{
public:
    SecSetFlashPolicyCmdXML();
    ~SecSetFlashPolicyCmdXML() override;

    // The block must stay in place until the command has run.
    void setSourceMemory(const void* address, quint64 length);
    void setSourceFileType(FileType type);

protected:
    void fillArguments(QDomElement& argElement) override;

private:
    std::shared_ptr<XMLSourceFileAssistant> m_sourceFile;
};

#endif // ORVO4_SECSETFLASHPOLICYCMDXML_H
