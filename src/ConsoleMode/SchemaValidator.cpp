#include "ConsoleMode/SchemaValidator.h"

#include "Cmd/AppException.h"
#include "Utility/FileUtils.h"
#include "Utility/Logger.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QList>
#include <QMetaType>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPair>
#include <QSslError>
#include <QXmlSchemaValidator>

namespace ConsoleMode {

namespace {
const char kValidate[] = "ConsoleMode::SchemaValidator::Validate";
const char kLoadXSDFile[] = "ConsoleMode::SchemaValidator::loadXSDFile";

// Answers a request as an unreachable resource: the schema engine then fails
// an include or import, and skips an instance's schema-location hint as it
// does for a missing file.
class RefusedReply : public QNetworkReply
{
    Q_OBJECT

public:
    RefusedReply(QNetworkAccessManager::Operation operation, const QNetworkRequest& request, QObject* parent)
        : QNetworkReply(parent)
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(operation);
        open(QIODevice::ReadOnly);
        setError(ContentAccessDenied,
                 QStringLiteral("%1 is outside the load.").arg(request.url().toString()));
        setFinished(true);
        // The engine connects to the reply after the request returns.
        QMetaObject::invokeMethod(
            this,
            [this] {
                emit errorOccurred(ContentAccessDenied);
                emit finished();
            },
            Qt::QueuedConnection);
    }

    void abort() override {}

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        Q_UNUSED(data)
        Q_UNUSED(maxSize)
        return -1;
    }
};

// The schema engine fetches xs:include, xs:import, xs:redefine and the
// instance's xsi:schemaLocation hints through this manager, file URLs
// included. A load is checked against its own flash.xsd only, so nothing is
// read from the disk or the network on the documents' behalf.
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
        LOG_AS(Logger::W, kValidate, "refused to fetch %s for the schema check.",
               request.url().toString().toLocal8Bit().constData());
        return new RefusedReply(operation, request, this);
    }
};

// Every network manager registers these list types on construction, and Qt's
// registration checks and then inserts their converters without a lock: the
// first managers made on two threads at once (schema checks of a bench's
// devices, or a load parse beside the catalog request) made Qt warn "Type
// conversion already registered from type QList<QSslError>". Registered here
// on the main thread as the application starts, before any thread of ours.
void registerNetworkListTypes()
{
    qRegisterMetaType<QList<QSslError>>();
    qRegisterMetaType<QList<QPair<QByteArray, QByteArray>>>();
}
} // namespace

Q_COREAPP_STARTUP_FUNCTION(registerNetworkListTypes)

SchemaValidator::SchemaValidator(const QString& schemaPath)
    : m_schemaPath(schemaPath), m_messageHandler(std::make_shared<MessageHandler>()),
      m_networkAccess(std::make_unique<RefusingNetworkAccess>())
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
        LOG_AS(Logger::E, kLoadXSDFile, "schema file (%s) open failed!",
               m_schemaPath.toLocal8Bit().constData());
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
        const QString message =
            m_messageHandler->locatedMessage(QStringLiteral("load XML Schema file failed!"));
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
    const QString message =
        m_messageHandler->locatedMessage(QStringLiteral("XML Schema validation failed: "));
    LOG_AS(Logger::E, kValidate, "%s", message.toLocal8Bit().constData());
    THROW_APP_EXCEPTION_AS(-1, message, kValidate);
}

} // namespace ConsoleMode

#include "SchemaValidator.moc"
