/*
 * Names the configuration element for input references, hyphenated unlike the "source_file"
 * command argument.
 */
#include "XML/CmdGenerator/XMLSourceFileAssistant.h"

XMLSourceFileAssistant::~XMLSourceFileAssistant() = default;

QString XMLSourceFileAssistant::getElementName() const
{
    return QStringLiteral("source-file");
}
