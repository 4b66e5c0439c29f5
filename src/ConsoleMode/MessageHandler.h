// Keeps the last message of the schema engine with its position, so that a
// failed schema load or validation can say where the file is wrong.
#ifndef ORVO4_CONSOLEMODE_MESSAGEHANDLER_H
#define ORVO4_CONSOLEMODE_MESSAGEHANDLER_H

#include <QAbstractMessageHandler>
#include <QSourceLocation>
#include <QString>

namespace ConsoleMode {

class MessageHandler : public QAbstractMessageHandler
{
    Q_OBJECT

public:
    explicit MessageHandler(QObject* parent = nullptr);
    ~MessageHandler() override;

    QtMsgType messageType() const;
    // As the engine delivered it, which may be HTML rich text.
    QString description() const;
    QSourceLocation sourceLocation() const;

    // prefix, the description, then "(line:<line>, column:<column>)".
    QString locatedMessage(const QString& prefix) const;

protected:
    void handleMessage(QtMsgType type, const QString& description, const QUrl& identifier,
                       const QSourceLocation& sourceLocation) override;

private:
    QtMsgType m_messageType = QtDebugMsg;
    QString m_description;
    QSourceLocation m_sourceLocation;
};

} // namespace ConsoleMode

#endif // ORVO4_CONSOLEMODE_MESSAGEHANDLER_H
