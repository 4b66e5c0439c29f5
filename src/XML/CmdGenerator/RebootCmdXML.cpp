/*
 * Builds the arguments of a CMD:REBOOT document from one stored action. A single name table serves
 * both directions, so the text written for an action and the text read back cannot drift apart.
 */
#include "XML/CmdGenerator/RebootCmdXML.h"

#include <QMap>

namespace {

const QMap<QString, RebootAction>& rebootActionTable()
{
    static const QMap<QString, RebootAction> table{
        {QStringLiteral("IMMEDIATE"), RebootAction::IMMEDIATE},
        {QStringLiteral("COLD-RESET"), RebootAction::COLD_RESET},
        {QStringLiteral("DISCONNECT"), RebootAction::DISCONNECT},
    };
    return table;
}

} // namespace

QString rebootActionName(RebootAction action)
{
    // Searches the table by value, so each action must appear once; COLD_RESET gives "COLD-RESET",
    // with a hyphen.
    return rebootActionTable().key(action);
}

RebootAction rebootActionFromName(const QString& name)
{
    return rebootActionTable().value(name, RebootAction::IMMEDIATE);
}

RebootCmdXML::RebootCmdXML() : ICmdXMLGenerator(QStringLiteral("1.0"), QStringLiteral("CMD:REBOOT")) {}

RebootCmdXML::~RebootCmdXML() = default;

void RebootCmdXML::setAction(RebootAction action)
{
    m_action = action;
}

void RebootCmdXML::fillArguments(QDomElement& argElement)
{
    addElement(argElement, QStringLiteral("action"), rebootActionName(m_action));
}
