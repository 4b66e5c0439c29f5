// Reads the device's security firmware information into the target.
#ifndef ORVO4_SECGETDEVFWINFOCMDXML_H
#define ORVO4_SECGETDEVFWINFOCMDXML_H

#include "XML/CmdGenerator/ICmdXMLGenerator.h"
#include "XML/CmdGenerator/XMLFileAssistant.h"

#include <memory>

class XMLTargetFileAssistant;

class SecGetDevFWInfoCmdXML : public ICmdXMLGenerator
{
public:
    SecGetDevFWInfoCmdXML();
    ~SecGetDevFWInfoCmdXML() override;

    void setTargetFileType(FileType type);
    // Where a LOCAL_FILE target is written.
    void setTargetFilePath(const QString& path);
    QString getResultText() const;

protected:
    void fillArguments(QDomElement& argElement) override;

private:
    std::shared_ptr<XMLTargetFileAssistant> m_targetFile;
};

#endif // ORVO4_SECGETDEVFWINFOCMDXML_H
