/*
 * Supplies LIFE-CYCLE-STATUS as the function name that the base class renders.
 */
#include "XML/CmdGenerator/LifeCycleStatusCmdXML.h"

LifeCycleStatusCmdXML::~LifeCycleStatusCmdXML() = default;

QString LifeCycleStatusCmdXML::getFunctionName() const
{
    return QStringLiteral("LIFE-CYCLE-STATUS");
}
