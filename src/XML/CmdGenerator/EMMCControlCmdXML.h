// Storage control queries ("CMD:EMMC-CONTROL"); the subclass names the function.
#ifndef ORVO4_EMMCCONTROLCMDXML_H
#define ORVO4_EMMCCONTROLCMDXML_H

#include "XML/CmdGenerator/ICmdXMLGenerator.h"
#include "XML/CmdGenerator/XMLFileAssistant.h"

#include <memory>

class XMLTargetFileAssistant;

class EMMCControlCmdXML : public ICmdXMLGenerator
{
public:
    ~EMMCControlCmdXML() override;

    // The text of the function element.
    virtual QString getFunctionName() const = 0;

    void setTargetFileType(FileType type);
    // Where a LOCAL_FILE target is written.
    void setTargetFilePath(const QString& path);
    QString getResultText() const;

protected:
    EMMCControlCmdXML();
    void fillArguments(QDomElement& argElement) override;

private:
    std::shared_ptr<XMLTargetFileAssistant> m_targetFile;
};

#endif // ORVO4_EMMCCONTROLCMDXML_H
