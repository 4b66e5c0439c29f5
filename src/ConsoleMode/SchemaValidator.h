// Checks an XML file against a W3C XML Schema file (flash.xml against the
// load's flash.xsd) with libxml2. Returns normally when the file conforms,
// otherwise throws AppException (code -1) whose message says what and where.
// Nothing outside the two files is read: no DTD, no external entity, and a
// schema that includes, imports or redefines another file is refused.
#ifndef ORVO4_CONSOLEMODE_SCHEMAVALIDATOR_H
#define ORVO4_CONSOLEMODE_SCHEMAVALIDATOR_H

#include "ConsoleMode/MessageHandler.h"

#include <QString>

#include <memory>

namespace ConsoleMode {

class SchemaValidator
{
public:
    explicit SchemaValidator(const QString& schemaPath);
    ~SchemaValidator();
    SchemaValidator(const SchemaValidator&) = delete;
    SchemaValidator& operator=(const SchemaValidator&) = delete;

    void Validate(const QString& xmlPath);

    // The most a schema or an XML file may hold; a load's files are a few KiB.
    static constexpr qint64 kMaxFileSize = 16 * 1024 * 1024;

private:
    struct Schema;
    std::unique_ptr<Schema> loadXSDFile();

    QString m_schemaPath;
    std::shared_ptr<MessageHandler> m_messageHandler;
};

} // namespace ConsoleMode

#endif // ORVO4_CONSOLEMODE_SCHEMAVALIDATOR_H
