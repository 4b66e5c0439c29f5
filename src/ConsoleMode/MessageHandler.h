// Keeps the message of the schema engine (libxml2) that says why a schema or a
// file was refused, with its position, so that a failure can say where the
// file is wrong.
#ifndef ORVO4_CONSOLEMODE_MESSAGEHANDLER_H
#define ORVO4_CONSOLEMODE_MESSAGEHANDLER_H

#include <QHash>
#include <QString>
#include <QtGlobal>

struct _xmlError;

namespace ConsoleMode {

// A place in a file, line and column counted from 1; -1 where it is not known.
class SourceLocation
{
public:
    SourceLocation() = default;
    SourceLocation(int line, int column) : m_line(line), m_column(column) {}

    int line() const { return m_line; }
    int column() const { return m_column; }

private:
    int m_line = -1;
    int m_column = -1;
};

// libxml2 goes on after the first fault and reports what follows from it (an
// unclosed tag, then "premature end of data" at the end of the file), so the
// handler keeps the first message of the most severe kind that arrived.
class MessageHandler
{
public:
    MessageHandler();
    ~MessageHandler();
    MessageHandler(const MessageHandler&) = delete;
    MessageHandler& operator=(const MessageHandler&) = delete;

    QtMsgType messageType() const;
    // libxml2's plain text, without its line end.
    QString description() const;
    SourceLocation sourceLocation() const;

    // prefix, the description, then "(line:<line>, column:<column>)".
    QString locatedMessage(const QString& prefix) const;

    // Takes the message unless the one held is more severe, or as severe and earlier.
    void message(QtMsgType type, const QString& description, const SourceLocation& location);

    // Where the parser stood as it finished an element's start tag. libxml2's tree
    // keeps only the line of an element (and no more than 65535), so a message
    // about an element takes its place from here.
    void noteElement(const void* element, const SourceLocation& location);
    SourceLocation elementLocation(const void* element) const;
    // Drops the noted elements (their documents are gone).
    void forgetElements();
    // Drops the message and the noted elements, for a new validation.
    void reset();

    // libxml2's structured error callback; the context is the handler.
    static void structuredError(void* handler, _xmlError* error);

private:
    QtMsgType m_messageType = QtDebugMsg;
    QString m_description;
    SourceLocation m_sourceLocation;
    bool m_hasMessage = false;
    QHash<const void*, SourceLocation> m_elements;
};

} // namespace ConsoleMode

#endif // ORVO4_CONSOLEMODE_MESSAGEHANDLER_H
