// Asks the device for the life-cycle status of its storage.
#ifndef ORVO4_LIFECYCLESTATUSCMDXML_H
#define ORVO4_LIFECYCLESTATUSCMDXML_H

#include "XML/CmdGenerator/EMMCControlCmdXML.h"

class LifeCycleStatusCmdXML : public EMMCControlCmdXML
{
public:
    LifeCycleStatusCmdXML() = default;
    ~LifeCycleStatusCmdXML() override;

    QString getFunctionName() const override;
};

#endif // ORVO4_LIFECYCLESTATUSCMDXML_H
