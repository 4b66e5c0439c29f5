// Reads the download agent's property reply; tells whether the agent demands
// the secure-link authentication ("DA.SLA").
#ifndef ORVO4_SYSPROPSPARSER_H
#define ORVO4_SYSPROPSPARSER_H

#include "XML/Parser/IXMLParser.h"

class SysPropsParser : public IXMLParser
{
public:
    SysPropsParser() = default;
    ~SysPropsParser() override;

    // The trimmed text of the item keyed exactly "DA.SLA"; empty when absent.
    QString getDASLAValue() const { return m_daSlaValue; }
    // "ENABLED" in any letter case.
    bool isDASLAEnabled() const;

protected:
    bool parseRootElement(const QDomElement& rootElement) override;

private:
    QString m_daSlaValue;
};

#endif // ORVO4_SYSPROPSPARSER_H
