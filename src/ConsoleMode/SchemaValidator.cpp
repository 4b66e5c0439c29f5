#include "ConsoleMode/SchemaValidator.h"

#include "Cmd/AppException.h"
#include "Utility/FileUtils.h"
#include "Utility/Logger.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlschemas.h>
#include <libxml/xmlschemastypes.h>

namespace ConsoleMode {

namespace {
const char kValidate[] = "ConsoleMode::SchemaValidator::Validate";
const char kLoadXSDFile[] = "ConsoleMode::SchemaValidator::loadXSDFile";

// No network; entities stay references (no XML_PARSE_NOENT), so none pulls a
// file in; no DTD is read (no XML_PARSE_DTDLOAD, DTDATTR or DTDVALID); and
// libxml2's limits on entity expansion, depth and text size hold (no XML_PARSE_HUGE).
constexpr int kParseOptions = XML_PARSE_NONET;

struct FreeDocument
{
    void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};
struct FreeParserContext
{
    void operator()(xmlParserCtxt* context) const { xmlFreeParserCtxt(context); }
};
struct FreeSchemaParserContext
{
    void operator()(xmlSchemaParserCtxt* context) const { xmlSchemaFreeParserCtxt(context); }
};
struct FreeSchema
{
    void operator()(xmlSchema* schema) const { xmlSchemaFree(schema); }
};
struct FreeValidContext
{
    void operator()(xmlSchemaValidCtxt* context) const { xmlSchemaFreeValidCtxt(context); }
};
using Document = std::unique_ptr<xmlDoc, FreeDocument>;

void initialiseLibxml2()
{
    // libxml2's process-wide tables, set up once by whichever thread checks first.
    // The schema's built-in types are one of them: xmlSchemaParse would build
    // them on first use without a lock, so two devices checked at once (a bench)
    // would both build them and one set would be lost.
    static const bool initialised = [] {
        xmlInitParser();
        xmlSchemaInitTypes();
        return true;
    }();
    Q_UNUSED(initialised)
}

// The parser passes its own context to its callbacks; the handler rides in
// _private, which libxml2 hands on to the parses of entity texts too.
MessageHandler* handlerOf(void* parserContext)
{
    return static_cast<MessageHandler*>(static_cast<xmlParserCtxtPtr>(parserContext)->_private);
}

void parserError(void* parserContext, xmlErrorPtr error)
{
    MessageHandler::structuredError(handlerOf(parserContext), error);
}

// Builds the element as libxml2 does and notes where its start tag ends.
void startElement(void* parserContext, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri,
                  int namespaceCount, const xmlChar** namespaces, int attributeCount, int defaultedCount,
                  const xmlChar** attributes)
{
    const xmlParserCtxtPtr parser = static_cast<xmlParserCtxtPtr>(parserContext);
    const xmlNode* parent = parser->node;
    xmlSAX2StartElementNs(parserContext, localName, prefix, uri, namespaceCount, namespaces, attributeCount,
                          defaultedCount, attributes);
    MessageHandler* handler = handlerOf(parserContext);
    if (handler != nullptr && parser->node != nullptr && parser->node != parent && parser->input != nullptr) {
        handler->noteElement(parser->node, SourceLocation(parser->input->line, parser->input->col));
    }
}

enum class ReadResult
{
    Read,
    Failed,
    TooLarge
};

// Through Qt, which opens any path the platform can name (libxml2's own file
// opening takes a narrow path on Windows), and in bounded pieces, so that
// nothing large is taken in, whatever the path turns out to be.
ReadResult readFile(const QString& path, QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return ReadResult::Failed;
    }
    if (file.size() > SchemaValidator::kMaxFileSize) {
        return ReadResult::TooLarge;
    }
    bytes.clear();
    bytes.reserve(static_cast<int>(file.size()));
    constexpr qint64 kPiece = 64 * 1024;
    for (QByteArray piece = file.read(kPiece); !piece.isEmpty(); piece = file.read(kPiece)) {
        if (bytes.size() + piece.size() > SchemaValidator::kMaxFileSize) {
            return ReadResult::TooLarge;
        }
        bytes += piece;
    }
    return file.error() == QFileDevice::NoError ? ReadResult::Read : ReadResult::Failed;
}

QString tooLargeMessage(const QString& path)
{
    return QStringLiteral("%1 is larger than %2 MiB.").arg(path).arg(SchemaValidator::kMaxFileSize >> 20);
}

// A tree of the bytes, or null when they are not well-formed XML with
// well-formed namespaces (the handler then has libxml2's reason).
Document parseDocument(const QByteArray& bytes, MessageHandler& handler)
{
    const std::unique_ptr<xmlParserCtxt, FreeParserContext> parser(xmlNewParserCtxt());
    if (!parser) {
        handler.message(QtFatalMsg, QStringLiteral("out of memory"), SourceLocation());
        return nullptr;
    }
    parser->_private = &handler;
    parser->sax->serror = parserError;
    parser->sax->startElementNs = startElement;
    Document document(
        xmlCtxtReadMemory(parser.get(), bytes.constData(), bytes.size(), nullptr, nullptr, kParseOptions));
    if (document && parser->nsWellFormed == 0) {
        document.reset();
    }
    return document;
}

bool isSchemaElement(const xmlNode* node, const char* name)
{
    return node->ns != nullptr && xmlStrEqual(node->ns->href, BAD_CAST "http://www.w3.org/2001/XMLSchema") &&
           xmlStrEqual(node->name, BAD_CAST name);
}

// libxml2 reads the files a schema includes, imports, redefines or overrides
// on its own, through the process-wide loader, with entity substitution on and
// the network allowed. A load's schema is self-contained, so every one of them
// that names a file is refused before libxml2 compiles the schema; an import of
// a namespace alone reads nothing and stays.
bool refusesOtherFiles(xmlNode* root, MessageHandler& handler)
{
    for (xmlNode* node = root; node != nullptr;) {
        if (node->type == XML_ELEMENT_NODE) {
            if (isSchemaElement(node, "include") || isSchemaElement(node, "import") ||
                isSchemaElement(node, "redefine") || isSchemaElement(node, "override")) {
                if (xmlChar* location = xmlGetNoNsProp(node, BAD_CAST "schemaLocation")) {
                    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(location));
                    xmlFree(location);
                    handler.message(
                        QtCriticalMsg,
                        QStringLiteral("Element '%1': \"%2\" is not read, the schema of a load must be "
                                       "self-contained.")
                            .arg(QString::fromUtf8(reinterpret_cast<const char*>(node->name)), text),
                        handler.elementLocation(node));
                    return true;
                }
            }
            // Only elements are entered: an entity reference's children are the entity's.
            if (node->children != nullptr) {
                node = node->children;
                continue;
            }
        }
        while (node != root && node->next == nullptr) {
            node = node->parent;
        }
        node = node == root ? nullptr : node->next;
    }
    return false;
}
} // namespace

// The tree stays as long as the schema compiled from it, which points into it.
struct SchemaValidator::Schema
{
    Document document;
    std::unique_ptr<xmlSchemaParserCtxt, FreeSchemaParserContext> parser;
    std::unique_ptr<xmlSchema, FreeSchema> schema;
};

SchemaValidator::SchemaValidator(const QString& schemaPath)
    : m_schemaPath(schemaPath), m_messageHandler(std::make_shared<MessageHandler>())
{
}

SchemaValidator::~SchemaValidator() = default;

std::unique_ptr<SchemaValidator::Schema> SchemaValidator::loadXSDFile()
{
    QString checkError;
    if (!FileUtils::CheckFile(m_schemaPath, checkError)) {
        LOG_AS(Logger::E, kLoadXSDFile, "%s", checkError.toLocal8Bit().constData());
        return nullptr;
    }
    QByteArray bytes;
    switch (readFile(m_schemaPath, bytes)) {
    case ReadResult::Read:
        break;
    case ReadResult::Failed:
        LOG_AS(Logger::E, kLoadXSDFile, "schema file (%s) open failed!",
               m_schemaPath.toLocal8Bit().constData());
        return nullptr;
    case ReadResult::TooLarge:
        LOG_AS(Logger::E, kLoadXSDFile, "%s", tooLargeMessage(m_schemaPath).toLocal8Bit().constData());
        return nullptr;
    }

    auto loaded = std::make_unique<Schema>();
    loaded->document = parseDocument(bytes, *m_messageHandler);
    if (!loaded->document ||
        refusesOtherFiles(xmlDocGetRootElement(loaded->document.get()), *m_messageHandler)) {
        return nullptr;
    }
    loaded->parser.reset(xmlSchemaNewDocParserCtxt(loaded->document.get()));
    if (!loaded->parser) {
        m_messageHandler->message(QtFatalMsg, QStringLiteral("out of memory"), SourceLocation());
        return nullptr;
    }
    xmlSchemaSetParserStructuredErrors(loaded->parser.get(), MessageHandler::structuredError,
                                       m_messageHandler.get());
    loaded->schema.reset(xmlSchemaParse(loaded->parser.get()));
    if (!loaded->schema) {
        return nullptr;
    }
    return loaded;
}

void SchemaValidator::Validate(const QString& xmlPath)
{
    LOG_AS(Logger::I, kValidate, "validating XML schema...");
    m_schemaPath = QDir::toNativeSeparators(m_schemaPath);
    initialiseLibxml2();
    m_messageHandler->reset();
    // The noted elements belong to this check's trees, gone when it ends.
    struct ForgetElements
    {
        MessageHandler& handler;
        ~ForgetElements() { handler.forgetElements(); }
    } forgetElements{*m_messageHandler};

    const std::unique_ptr<Schema> schema = loadXSDFile();
    if (!schema) {
        const QString message =
            m_messageHandler->locatedMessage(QStringLiteral("load XML Schema file failed!"));
        LOG_AS(Logger::E, kValidate, "%s", message.toLocal8Bit().constData());
        THROW_APP_EXCEPTION_AS(-1, message, kValidate);
    }

    QByteArray bytes;
    switch (readFile(xmlPath, bytes)) {
    case ReadResult::Read:
        break;
    case ReadResult::Failed: {
        const QString message = QStringLiteral("%1 open failed.").arg(xmlPath);
        LOG_AS(Logger::E, kValidate, "%s", message.toLocal8Bit().constData());
        THROW_APP_EXCEPTION_AS(-1, message, kValidate);
    }
    case ReadResult::TooLarge: {
        const QString message = tooLargeMessage(xmlPath);
        LOG_AS(Logger::E, kValidate, "%s", message.toLocal8Bit().constData());
        THROW_APP_EXCEPTION_AS(-1, message, kValidate);
    }
    }

    const Document document = parseDocument(bytes, *m_messageHandler);
    if (document) {
        const std::unique_ptr<xmlSchemaValidCtxt, FreeValidContext> context(
            xmlSchemaNewValidCtxt(schema->schema.get()));
        if (context) {
            xmlSchemaSetValidStructuredErrors(context.get(), MessageHandler::structuredError,
                                              m_messageHandler.get());
            if (xmlSchemaValidateDoc(context.get(), document.get()) == 0) {
                LOG_AS(Logger::I, kValidate, "XML schema validation passed!");
                return;
            }
        } else {
            m_messageHandler->message(QtFatalMsg, QStringLiteral("out of memory"), SourceLocation());
        }
    }
    const QString message =
        m_messageHandler->locatedMessage(QStringLiteral("XML Schema validation failed: "));
    LOG_AS(Logger::E, kValidate, "%s", message.toLocal8Bit().constData());
    THROW_APP_EXCEPTION_AS(-1, message, kValidate);
}

} // namespace ConsoleMode
