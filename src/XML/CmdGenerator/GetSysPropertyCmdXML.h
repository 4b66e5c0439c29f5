// Reads one system property of the download agent into a memory block.
#ifndef ORVO4_GETSYSPROPERTYCMDXML_H
#define ORVO4_GETSYSPROPERTYCMDXML_H

#include "XML/CmdGenerator/ICmdXMLGenerator.h"
#include "XML/CmdGenerator/XMLFileAssistant.h"

#include <memory>

class XMLTargetFileAssistant;

class GetSysPropertyCmdXML : public ICmdXMLGenerator
{
public:
    GetSysPropertyCmdXML();
    ~GetSysPropertyCmdXML() override;

    // "CMD:GET-SYS-PROPERTY@<key>", so queries of different keys are distinct commands.
    QString getCommandName() const override;

    void setKey(const QString& key);
    // Rendering switches the target to MEMORY_FILE whatever was set here.
    void setTargetFileType(FileType type);
    QString getResultText() const;

protected:
    void fillArguments(QDomElement& argElement) override;

private:
    std::shared_ptr<XMLTargetFileAssistant> m_targetFile;
    QString m_key;
};

#endif // ORVO4_GETSYSPROPERTYCMDXML_H
