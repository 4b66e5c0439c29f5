#include "ConsoleMode/MessageHandler.h"

namespace ConsoleMode {

MessageHandler::MessageHandler(QObject* parent) : QAbstractMessageHandler(parent) {}

MessageHandler::~MessageHandler() = default;

QtMsgType MessageHandler::messageType() const
{
    return m_messageType;
}

QString MessageHandler::description() const
{
    return m_description;
}

QSourceLocation MessageHandler::sourceLocation() const
{
    return m_sourceLocation;
}

QString MessageHandler::locatedMessage(const QString& prefix) const
{
    return QStringLiteral("%1%2(line:%3, column:%4)")
        .arg(prefix, m_description)
        .arg(m_sourceLocation.line())
        .arg(m_sourceLocation.column());
}

void MessageHandler::handleMessage(QtMsgType type, const QString& description, const QUrl& identifier,
                                   const QSourceLocation& sourceLocation)
{
    Q_UNUSED(identifier)
    m_messageType = type;
    m_description = description;
    m_sourceLocation = sourceLocation;
}

} // namespace ConsoleMode
