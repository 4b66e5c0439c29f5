#include "ConsoleMode/SchemaValidator.h"

#include "Cmd/AppException.h"
#include "Utility/FileUtils.h"
#include "Utility/Logger.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QXmlSchemaValidator>

namespace ConsoleMode {

namespace {
const char kValidate[] = "ConsoleMode::SchemaValidator::Validate";
const char kLoadXSDFile[] = "ConsoleMode::SchemaValidator::loadXSDFile";

// The schema engine fetches xs:include, xs:import, xs:redefine and the
// instance's xsi:schemaLocation hints through this manager, file URLs
// included. A load's files are checked against its own flash.xsd only, so
// every such fetch fails instead of reading the disk or the network.
class RefusingNetworkAccess : public QNetworkAccessManager
{
    Q_OBJECT

public:
    using QNetworkAccessManager::QNetworkAccessManager;

protected:
    QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request,
                                 QIODevice* outgoingData) override
    {
        Q_UNUSED(outgoingData)
        LOG_AS(Logger::W, kLoadXSDFile, "refused to fetch %s for the schema.",
               request.url().toString().toLocal8Bit().constData());
        // A scheme without a handler: Qt answers with an error reply, delivered
        // asynchronously as the engine expects.
        return QNetworkAccessManager::createRequest(operation, QNetworkRequest(QUrl(QStringLiteral("refused:"))),
                                                    nullptr);
    }
};
} // namespace

SchemaValidator::SchemaValidator(const QString& schemaPath)
    : m_schemaPath(schemaPath)
    , m_messageHandler(std::make_shared<MessageHandler>())
    , m_networkAccess(std::make_unique<RefusingNetworkAccess>())
{
    m_schema.setMessageHandler(m_messageHandler.get());
    m_schema.setNetworkAccessManager(m_networkAccess.get());
}

SchemaValidator::~SchemaValidator() = default;

bool SchemaValidator::loadXSDFile()
{
    QString checkError;
    if (!FileUtils::CheckFile(m_schemaPath, checkError)) {
        LOG_AS(Logger::E, kLoadXSDFile, "%s", checkError.toLocal8Bit().constData());
        return false;
    }
    QFile schemaFile(m_schemaPath);
    if (!schemaFile.open(QIODevice::ReadOnly | QIODevice::Text)) {
        LOG_AS(Logger::E, kLoadXSDFile, "schema file (%s) open failed!", m_schemaPath.toLocal8Bit().constData());
        return false;
    }
    const bool loaded = m_schema.load(&schemaFile);
    schemaFile.close();
    return loaded && m_schema.isValid();
}

void SchemaValidator::Validate(const QString& xmlPath)
{
    LOG_AS(Logger::I, kValidate, "validating XML schema...");
    m_schemaPath = QDir::toNativeSeparators(m_schemaPath);

    if (!loadXSDFile()) {
        const QString message = m_messageHandler->locatedMessage(QStringLiteral("load XML Schema file failed!"));
        LOG_AS(Logger::E, kValidate, "%s", message.toLocal8Bit().constData());
        THROW_APP_EXCEPTION_AS(-1, message, kValidate);
    }

    QXmlSchemaValidator validator(m_schema);
    validator.setNetworkAccessManager(m_networkAccess.get());
    QFile xmlFile(xmlPath);
    if (!xmlFile.open(QIODevice::ReadOnly | QIODevice::Text)) {
        const QString message = QStringLiteral("%1 open failed.").arg(xmlPath);
        LOG_AS(Logger::E, kValidate, "%s", message.toLocal8Bit().constData());
        THROW_APP_EXCEPTION_AS(-1, message, kValidate);
    }

    if (validator.validate(&xmlFile)) {
        LOG_AS(Logger::I, kValidate, "XML schema validation passed!");
        return;
    }
    const QString message = m_messageHandler->locatedMessage(QStringLiteral("XML Schema validation failed: "));
    LOG_AS(Logger::E, kValidate, "%s", message.toLocal8Bit().constData());
    THROW_APP_EXCEPTION_AS(-1, message, kValidate);
}

} // namespace ConsoleMode

#include "SchemaValidator.moc"
