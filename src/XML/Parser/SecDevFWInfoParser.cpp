/*
 * Copies three required children of the root into members, stopping at the first one missing, with
 * its tag in m_errorMsg; values read before that point stay set.
 */
#include "SecDevFWInfoParser.h"

SecDevFWInfoParser::~SecDevFWInfoParser() = default;

bool SecDevFWInfoParser::parseRootElement(const QDomElement& rootElement)
{
    const struct
    {
        const char* tag;
        QString* value;
    } fields[] = {{"rnd", &m_rnd}, {"hrid", &m_hrid}, {"socid", &m_socid}};
    // Table order decides which missing tag is reported: with both hrid and socid absent, the
    // message names hrid.
    for (const auto& field : fields) {
        const QDomElement element = rootElement.firstChildElement(QLatin1String(field.tag));
        if (element.isNull()) {
            m_errorMsg = QStringLiteral("%1 node is not exist.").arg(QLatin1String(field.tag));
            return false;
        }
        *field.value = element.text().trimmed();
    }
    return true;
}
