// Checks an XML file against a W3C XML Schema file (flash.xml against the
// load's flash.xsd). Returns normally when the file conforms, otherwise throws
// AppException (code -1) whose message says what and where. Nothing outside
// the two files is read: includes, imports and schema-location hints are refused.
#ifndef ORVO4_CONSOLEMODE_SCHEMAVALIDATOR_H
#define ORVO4_CONSOLEMODE_SCHEMAVALIDATOR_H

#include "ConsoleMode/MessageHandler.h"

#include <QString>
#include <QXmlSchema>

#include <memory>

class QNetworkAccessManager;

namespace ConsoleMode {

class SchemaValidator
{
public:
    explicit SchemaValidator(const QString& schemaPath);
    ~SchemaValidator();
    SchemaValidator(const SchemaValidator&) = delete;
    SchemaValidator& operator=(const SchemaValidator&) = delete;

    void Validate(const QString& xmlPath);

private:
    bool loadXSDFile();

    QString m_schemaPath;
    QXmlSchema m_schema;
    std::shared_ptr<MessageHandler> m_messageHandler;
    // Refuses every resource the schema engine would fetch on its own.
    std::unique_ptr<QNetworkAccessManager> m_networkAccess;
};

} // namespace ConsoleMode

#endif // ORVO4_CONSOLEMODE_SCHEMAVALIDATOR_H
