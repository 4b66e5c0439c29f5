// Ends the session: reboots the device or only disconnects it.
#ifndef ORVO4_REBOOTCMDXML_H
#define ORVO4_REBOOTCMDXML_H

#include "XML/CmdGenerator/ICmdXMLGenerator.h"

enum class RebootAction : quint8
{
    IMMEDIATE = 0,
    COLD_RESET = 1,
    DISCONNECT = 2
};

// Unlisted values give an empty name; unlisted names give IMMEDIATE.
QString rebootActionName(RebootAction action);
RebootAction rebootActionFromName(const QString& name);

class RebootCmdXML : public ICmdXMLGenerator
{
public:
    RebootCmdXML();
    ~RebootCmdXML() override;

    void setAction(RebootAction action);

protected:
    void fillArguments(QDomElement& argElement) override;

private:
    RebootAction m_action = RebootAction::IMMEDIATE;
};

#endif // ORVO4_REBOOTCMDXML_H
