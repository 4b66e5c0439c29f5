// Reads the device's firmware-information reply: the values the secure-link
// challenge is built from.
#ifndef ORVO4_SECDEVFWINFOPARSER_H
#define ORVO4_SECDEVFWINFOPARSER_H

#include "XML/Parser/IXMLParser.h"

class SecDevFWInfoParser : public IXMLParser
{
public:
    SecDevFWInfoParser() = default;
    ~SecDevFWInfoParser() override;

    // Hexadecimal texts, trimmed, as the device sent them.
    QString getRnd() const { return m_rnd; }
    QString getHrid() const { return m_hrid; }
    QString getSocId() const { return m_socid; }

protected:
    bool parseRootElement(const QDomElement& rootElement) override;

private:
    QString m_rnd;
    QString m_hrid;
    QString m_socid;
};

#endif // ORVO4_SECDEVFWINFOPARSER_H
