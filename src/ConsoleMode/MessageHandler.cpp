/*
 * Each report from the schema engine overwrites the one before, and the text is built only on
 * request, so read it before the handler's next load or validation.
 */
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

// With no message received yet, the description is empty and the null location gives "(line:-1,
// column:-1)".
QString MessageHandler::locatedMessage(const QString& prefix) const
{
    // Joined, not substituted: a description may itself hold "%1"-like text.
    return prefix + m_description + QStringLiteral("(line:") + QString::number(m_sourceLocation.line()) +
           QStringLiteral(", column:") + QString::number(m_sourceLocation.column()) + QLatin1Char(')');
}

void MessageHandler::handleMessage(QtMsgType type, const QString& description, const QUrl& identifier,
                                   const QSourceLocation& sourceLocation)
{
    // Dropped because locatedMessage() prints only line and column; callers put any context into
    // the prefix.
    Q_UNUSED(identifier)
    m_messageType = type;
    m_description = description;
    m_sourceLocation = sourceLocation;
}

} // namespace ConsoleMode
