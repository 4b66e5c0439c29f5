/*
 * Scans the root's children for the "DA.SLA" key and keeps its text, which isDASLAEnabled() later
 * compares; a reply without that key still parses successfully and reads as not enabled.
 */
#include "SysPropsParser.h"

SysPropsParser::~SysPropsParser() = default;

bool SysPropsParser::isDASLAEnabled() const
{
    return m_daSlaValue.toUpper() == QLatin1String("ENABLED");
}

bool SysPropsParser::parseRootElement(const QDomElement& rootElement)
{
    QDomElement element = rootElement.firstChildElement();
    // Only the tag of the starting element is checked; siblings after it are judged by their key
    // alone.
    while (!element.isNull() && element.tagName().trimmed() != QLatin1String("item")) {
        element = element.nextSiblingElement();
    }
    // From the first item on every sibling counts; the last DA.SLA wins.
    for (; !element.isNull(); element = element.nextSiblingElement()) {
        if (element.attribute(QStringLiteral("key")) == QLatin1String("DA.SLA")) {
            m_daSlaValue = element.text().trimmed();
        }
    }
    return true;
}
