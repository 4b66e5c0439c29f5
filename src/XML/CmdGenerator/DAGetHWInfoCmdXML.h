// Reads the device's hardware information into a memory block.
#ifndef ORVO4_DAGETHWINFOCMDXML_H
#define ORVO4_DAGETHWINFOCMDXML_H

#include "XML/CmdGenerator/ICmdXMLGenerator.h"
#include "XML/CmdGenerator/XMLFileAssistant.h"

#include <memory>

class XMLTargetFileAssistant;

class DAGetHWInfoCmdXML : public ICmdXMLGenerator
{
public:
    DAGetHWInfoCmdXML();
    ~DAGetHWInfoCmdXML() override;

    // Rendering switches the target to MEMORY_FILE whatever was set here.
    void setTargetFileType(FileType type);
    QString getResultText() const;

protected:
    void fillArguments(QDomElement& argElement) override;

private:
    std::shared_ptr<XMLTargetFileAssistant> m_targetFile;
};

#endif // ORVO4_DAGETHWINFOCMDXML_H
