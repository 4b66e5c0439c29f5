// Input the engine reads: a file path, or a block of memory given by its
// address and length texts.
#ifndef ORVO4_XMLSOURCEFILEASSISTANT_H
#define ORVO4_XMLSOURCEFILEASSISTANT_H

#include "XML/CmdGenerator/XMLFileAssistant.h"

class XMLSourceFileAssistant : public XMLFileAssistant
{
public:
    XMLSourceFileAssistant() = default;
    XMLSourceFileAssistant(const XMLSourceFileAssistant&) = default;
    XMLSourceFileAssistant& operator=(const XMLSourceFileAssistant&) = default;
    ~XMLSourceFileAssistant() override;

    QString getAddressText() const override { return m_addressText; }
    QString getLengthText() const override { return m_lengthText; }
    QString getElementName() const override;

    // Hexadecimal digits without "0x".
    void setAddressText(const QString& text) { m_addressText = text; }
    void setLengthText(const QString& text) { m_lengthText = text; }

private:
    QString m_addressText;
    QString m_lengthText;
};

#endif // ORVO4_XMLSOURCEFILEASSISTANT_H
