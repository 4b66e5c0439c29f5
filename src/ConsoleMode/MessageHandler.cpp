#include "ConsoleMode/MessageHandler.h"

#include <libxml/tree.h>
#include <libxml/xmlerror.h>

namespace ConsoleMode {

namespace {
int severity(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
    case QtInfoMsg:
        return 0;
    case QtWarningMsg:
        return 1;
    case QtCriticalMsg:
        return 2;
    case QtFatalMsg:
        return 3;
    }
    return 0;
}

QtMsgType messageTypeOf(xmlErrorLevel level)
{
    switch (level) {
    case XML_ERR_NONE:
        return QtInfoMsg;
    case XML_ERR_WARNING:
        return QtWarningMsg;
    case XML_ERR_ERROR:
        return QtCriticalMsg;
    case XML_ERR_FATAL:
        return QtFatalMsg;
    }
    return QtCriticalMsg;
}

// libxml2 says 0 where it has no line or column.
int known(int value)
{
    return value > 0 ? value : -1;
}
} // namespace

MessageHandler::MessageHandler() = default;

MessageHandler::~MessageHandler() = default;

QtMsgType MessageHandler::messageType() const
{
    return m_messageType;
}

QString MessageHandler::description() const
{
    return m_description;
}

SourceLocation MessageHandler::sourceLocation() const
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

void MessageHandler::message(QtMsgType type, const QString& description, const SourceLocation& location)
{
    if (m_hasMessage && severity(type) <= severity(m_messageType)) {
        return;
    }
    m_hasMessage = true;
    m_messageType = type;
    m_description = description;
    m_sourceLocation = location;
}

void MessageHandler::noteElement(const void* element, const SourceLocation& location)
{
    m_elements.insert(element, location);
}

SourceLocation MessageHandler::elementLocation(const void* element) const
{
    return m_elements.value(element);
}

void MessageHandler::forgetElements()
{
    m_elements.clear();
}

void MessageHandler::reset()
{
    m_hasMessage = false;
    m_messageType = QtDebugMsg;
    m_description.clear();
    m_sourceLocation = SourceLocation();
    m_elements.clear();
}

void MessageHandler::structuredError(void* handler, _xmlError* error)
{
    if (handler == nullptr || error == nullptr) {
        return;
    }
    auto* self = static_cast<MessageHandler*>(handler);
    SourceLocation location(known(error->line), known(error->int2));
    // A message about a node (schema checks of a tree give no column): the
    // place of the element it is in, as the parse noted it.
    // A namespace declaration has no parent: it is another structure.
    const xmlNode* node = static_cast<const xmlNode*>(error->node);
    while (node != nullptr && node->type != XML_ELEMENT_NODE && node->type != XML_NAMESPACE_DECL) {
        node = node->parent;
    }
    if (node != nullptr && node->type == XML_ELEMENT_NODE && self->m_elements.contains(node)) {
        location = self->m_elements.value(node);
    }
    QString description = QString::fromUtf8(error->message);
    while (!description.isEmpty() && description.back().isSpace()) {
        description.chop(1);
    }
    self->message(messageTypeOf(error->level), description, location);
}

} // namespace ConsoleMode
