// Schema validation of flash.xml: what a failure says and where, and that the
// schema engine reads nothing but the two files it is given.
#include "Cmd/AppException.h"
#include "ConsoleMode/MessageHandler.h"
#include "ConsoleMode/SchemaValidator.h"
#include "Fixtures.h"

#include <QDir>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <atomic>
#include <thread>

namespace {

// Runs ConsoleMode::SchemaValidator on small schema and XML files and compares the exception text
// and the captured log with what each row expects. Most tests write a pair of files into a fresh
// folder under one temporary directory and pass the paths to check, which turns a thrown
// AppException into a string and a pass into a null string. Two tests feed
// ConsoleMode::MessageHandler directly to fix which message it keeps and how it appends the
// position. Others plant files and a loopback server that must stay unread, and run two checks at
// once on separate threads.
const QByteArray kSchema = "<?xml version='1.0' encoding='UTF-8'?>\n"
                           "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>\n"
                           "    <xs:complexType name='flashInfo'>\n"
                           "        <xs:sequence>\n"
                           "            <xs:element name='contact' type='xs:string' minOccurs='0'/>\n"
                           "            <xs:element name='scatter' type='xs:string'/>\n"
                           "            <xs:element name='dagent' type='xs:string' minOccurs='0'/>\n"
                           "        </xs:sequence>\n"
                           "    </xs:complexType>\n"
                           "    <xs:element name='flashtool-config' type='flashInfo'/>\n"
                           "</xs:schema>\n";

// Leaves out the optional contact and keeps scatter before dagent, as xs:sequence demands. It has
// no XML declaration, so rows can put a DOCTYPE in front of it, which could not come before a
// declaration.
const QByteArray kConforming =
    "<flashtool-config>\n<scatter>s.xml</scatter>\n<dagent>da.bin</dagent>\n</flashtool-config>\n";

// A root of a simple type makes the engine complain about a value, which its message can then
// quote.
const QByteArray kCountSchema = "<?xml version='1.0'?>\n"
                                "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>\n"
                                "    <xs:element name='count' type='xs:integer'/>\n"
                                "</xs:schema>\n";

// Ten levels of ten references each: a billion copies if it were expanded.
QByteArray laughs()
{
    // l0 is three bytes long. The whole text stays under a kilobyte, because each later entity
    // only refers to the one before it.
    QByteArray text = "<?xml version='1.0'?>\n<!DOCTYPE flashtool-config [\n<!ENTITY l0 'lol'>\n";
    for (int level = 1; level <= 9; ++level) {
        text += "<!ENTITY l" + QByteArray::number(level) + " '";
        for (int i = 0; i < 10; ++i) {
            // l1 holds ten references to l0, l2 ten to l1, and so on. By l9 that makes 10 to the
            // power of 9 copies of three bytes, about 3 GB.
            text += "&l" + QByteArray::number(level - 1) + ';';
        }
        text += "'>\n";
    }
    return text + "]>\n<flashtool-config><scatter>&l9;</scatter></flashtool-config>\n";
}

// Runs the validator; the thrown message, or a null text when it passed.
QString check(const QString& schemaPath, const QString& xmlPath)
{
    try {
        ConsoleMode::SchemaValidator validator(schemaPath);
        validator.Validate(xmlPath);
        // Null, not merely empty: the tests ask isNull, so an exception with an empty message
        // cannot pass for success.
        return QString();
    } catch (const AppException& e) {
        // Every failure has to carry code -1 and name Validate as its place, a broken schema
        // included. Anything else becomes a text that none of the anchored patterns match and that
        // is not null, so the row fails either way.
        if (e.getErrorCode() != -1 ||
            e.getLocation().find("ConsoleMode::SchemaValidator::Validate") == std::string::npos) {
            return QStringLiteral("unexpected exception: %1 %2")
                .arg(e.getErrorCode())
                .arg(QString::fromStdString(e.getLocation()));
        }
        return e.getErrorMsg();
    }
}

// This is a search, so a pattern is tied to the whole text only by its own ^ and $. The option
// lets .* run across line breaks inside an engine message.
bool matches(const QString& pattern, const QString& text)
{
    return QRegularExpression(pattern, QRegularExpression::DotMatchesEverythingOption).match(text).hasMatch();
}

} // namespace

// QtTest runs the private slots in the order they are declared. newFolder is an ordinary private
// method, so it is not taken for a test.
class TestSchema : public QObject
{
    Q_OBJECT

private:
    // Removed with its contents when the test object is destroyed. Every file the tests write lies
    // below it.
    QTemporaryDir scratch_;
    // Never reset, so no two rows share a folder and no row finds a file left by another.
    int folderCount_ = 0;

    // The number goes straight after the name: the first call with the default name gives case1.
    // The count runs on across different names.
    QString newFolder(const QString& name = QStringLiteral("case"))
    {
        const QString folder = scratch_.filePath(QStringLiteral("%1%2").arg(name).arg(++folderCount_));
        QDir().mkpath(folder);
        return folder;
    }

private slots:
    // QtTest runs this slot first and skips the tests if it fails, so no test works with an
    // unusable scratch path.
    void initTestCase() { QVERIFY(scratch_.isValid()); }

    void validate_data()
    {
        // Null and empty differ here: QByteArray() writes no file, while QByteArray("") writes a
        // file of zero bytes.
        QTest::addColumn<QByteArray>("schema");      // null: no schema file
        QTest::addColumn<QByteArray>("xml");         // null: no XML file
        QTest::addColumn<QString>("messagePattern"); // empty: passes; {xml} is the XML path
        QTest::addColumn<QStringList>("logInOrder"); // {xsd} is the schema path, {xml} the XML path

        // One byte over the limit by itself. Rows append it to valid content as trailing blanks,
        // so size is the only thing wrong with the file.
        const QByteArray oversized(ConsoleMode::SchemaValidator::kMaxFileSize + 1, ' ');
        QTest::newRow("conforming") << kSchema << kConforming << ""
                                    << QStringList{"validating XML schema...",
                                                   "XML schema validation passed!"};
        // No parser message arrives for a file that is not there, so line and column stay at -1.
        // The exception does not say why; only the log names the missing path.
        QTest::newRow("missing schema")
            << QByteArray() << kConforming << "^load XML Schema file failed!\\(line:-1, column:-1\\)$"
            << QStringList{"{xsd} is not exist.", "load XML Schema file failed!"};
        // libxml2 names the element whose content is wrong, at the line of the stray child.
        QTest::newRow("schema that is no XML Schema")
            << QByteArray(
                   "<?xml version=\"1.0\"?>\n<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">\n"
                   "    <xs:elephant name=\"x\"/>\n</xs:schema>\n")
            << kConforming
            << "^load XML Schema file failed!Element '\\{http://www.w3.org/2001/XMLSchema\\}schema': "
               "The content is not valid\\..*\\(line:3, column:[1-9]\\d*\\)$"
            << QStringList{};
        // The xs:schema element is never closed. The exact position is left to the parser, so any
        // digits will do.
        QTest::newRow("schema not well formed")
            << QByteArray(
                   "<?xml version=\"1.0\"?>\n<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">\n")
            << kConforming << "^load XML Schema file failed!.+\\(line:\\d+, column:\\d+\\)$" << QStringList{};
        // Refused by size before parsing, hence the -1 position, and the reason again stands in
        // the log alone.
        QTest::newRow("schema over the size limit")
            << kSchema + oversized << kConforming << "^load XML Schema file failed!\\(line:-1, column:-1\\)$"
            << QStringList{"{xsd} is larger than 16 MiB.", "load XML Schema file failed!"};
        QTest::newRow("element the schema does not allow")
            << kSchema
            << QByteArray("<flashtool-config>\n<scatter>s.xml</scatter>\n\n<extra/>\n</flashtool-config>\n")
            << "^XML Schema validation failed: Element 'extra': .*\\(line:4, column:[1-9]\\d*\\)$"
            << QStringList{"validating XML schema...", "XML Schema validation failed: "};
        // contact is allowed but optional; the fault is that scatter never follows it.
        QTest::newRow("required element missing")
            << kSchema << QByteArray("<flashtool-config>\n<contact>c</contact>\n</flashtool-config>\n")
            << "^XML Schema validation failed: .+\\(line:\\d+, column:\\d+\\)$" << QStringList{};
        // The mismatched tag is the fault, not the end of the file that follows from it.
        QTest::newRow("XML not well formed")
            << kSchema << QByteArray("<flashtool-config>\n<scatter>s.xml</dagent>\n")
            << "^XML Schema validation failed: .+\\(line:2, column:[1-9]\\d*\\)$" << QStringList{};
        QTest::newRow("XML empty") << kSchema << QByteArray("")
                                   << "^XML Schema validation failed: .+\\(line:\\d+, column:\\d+\\)$"
                                   << QStringList{};
        QTest::newRow("XML with an undeclared namespace prefix")
            << kSchema << QByteArray("\n<x:flashtool-config><scatter>s</scatter></x:flashtool-config>\n")
            << "^XML Schema validation failed: .*\\bx\\b.*\\(line:2, column:[1-9]\\d*\\)$" << QStringList{};
        QTest::newRow("XML expanding entities a billion times")
            << kSchema << laughs() << "^XML Schema validation failed: .+\\(line:\\d+, column:\\d+\\)$"
            << QStringList{};
        // A value "%1" leaves a "%N" in the engine's description; it must not take the line's place.
        QTest::newRow("value %1 the type does not allow")
            << kCountSchema << QByteArray("\n<count>%1</count>\n")
            << "^XML Schema validation failed: .*count.*\\(line:2, column:\\d+\\)$" << QStringList{};
        // Failing to read the document is reported without the validation prefix and without a
        // position, unlike a fault found inside it.
        QTest::newRow("XML cannot be opened")
            << kSchema << QByteArray() << "^{xml} open failed\\.$" << QStringList{"{xml} open failed."};
        QTest::newRow("XML over the size limit")
            << kSchema << kConforming + oversized << "^{xml} is larger than 16 MiB\\.$"
            << QStringList{"{xml} is larger than 16 MiB."};
    }

    void validate()
    {
        QFETCH(QByteArray, schema);
        QFETCH(QByteArray, xml);
        QFETCH(QString, messagePattern);
        QFETCH(QStringList, logInOrder);
        const QString folder = newFolder();
        const QString schemaPath = folder + QStringLiteral("/flash.xsd");
        const QString xmlPath = folder + QStringLiteral("/flash.xml");
        if (!schema.isNull()) {
            QVERIFY(Fixtures::writeFile(schemaPath, schema));
        }
        if (!xml.isNull()) {
            QVERIFY(Fixtures::writeFile(xmlPath, xml));
        }

        // Has to exist before the check starts, since the log lines compared below are written
        // during it.
        Fixtures::LogCapture log;
        const QString message = check(schemaPath, xmlPath);
        if (messagePattern.isEmpty()) {
            QVERIFY2(message.isNull(), qPrintable(message));
        } else {
            // A path can hold dots or other characters with a meaning in a pattern, so it is
            // escaped. The replacement comes before the pattern is compiled, so the braces of the
            // placeholder are never read as syntax.
            messagePattern.replace(QLatin1String("{xml}"), QRegularExpression::escape(xmlPath));
            QVERIFY2(matches(messagePattern, message), qPrintable(message));
        }
        // Each search starts behind the previous hit. The expected texts must therefore appear in
        // the listed order, though other log text may stand between them.
        int from = 0;
        // Taken by value because the placeholders are replaced in it.
        for (QString expected : logInOrder) {
            // The log shows the schema path with the platform's own separators, which are
            // backslashes on Windows, but the XML path as it was passed in.
            expected.replace(QLatin1String("{xsd}"), QDir::toNativeSeparators(schemaPath))
                .replace(QLatin1String("{xml}"), xmlPath);
            const int at = log.text().indexOf(expected, from);
            QVERIFY2(at >= 0, qPrintable(expected + QLatin1String(" not in order in:\n") + log.text()));
            from = at + expected.size();
        }
    }

    // Paths reach the files through Qt, whatever their characters.
    void folderWithNonAsciiName()
    {
        // The name mixes Korean, an accented Latin letter and spaces, so a conversion through a
        // narrow local encoding is likely to lose part of it.
        const QString folder = newFolder(QStringLiteral("로드 ä "));
        QVERIFY(Fixtures::writeFile(folder + QStringLiteral("/flash.xsd"), kSchema));
        QVERIFY(Fixtures::writeFile(folder + QStringLiteral("/flash.xml"), kConforming));
        QVERIFY(Fixtures::writeFile(folder + QStringLiteral("/bad.xml"), "<flashtool-config/>\n"));
        const QString passed =
            check(folder + QStringLiteral("/flash.xsd"), folder + QStringLiteral("/flash.xml"));
        QVERIFY2(passed.isNull(), qPrintable(passed));
        const QString failed =
            check(folder + QStringLiteral("/flash.xsd"), folder + QStringLiteral("/bad.xml"));
        QVERIFY2(matches("^XML Schema validation failed: .*\\(line:1, column:\\d+\\)$", failed),
                 qPrintable(failed));
    }

    // The description is the engine's text, which may quote the document:
    // a "%N" in it stays as it is and never takes the line or column.
    void locatedMessageKeepsItsPlaces_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("column");
        QTest::newRow("plain") << "element extra is not allowed." << 2 << 7;
        QTest::newRow("%1 in the description") << "value %1 is not an integer." << 2 << 9;
        QTest::newRow("%4 in the description") << "value %4 is not an integer." << 2 << 9;
        // Expected is the text %3 or %2 unchanged, followed by (line:12, column:1).
        QTest::newRow("%3 and %2 in the description") << "%3 or %2" << 12 << 1;
        QTest::newRow("%% in the description") << "100%% done" << 2 << 9;
        // A line of -1 tells the test to send nothing, so this row fixes what a fresh handler
        // reports: no description and -1 for both numbers.
        QTest::newRow("no message arrived") << QString() << -1 << -1;
    }

    void locatedMessageKeepsItsPlaces()
    {
        QFETCH(QString, description);
        QFETCH(int, line);
        QFETCH(int, column);
        ConsoleMode::MessageHandler handler;
        if (line >= 0) {
            handler.message(QtFatalMsg, description, ConsoleMode::SourceLocation(line, column));
        }
        // The two arg calls apply to the last literal only, and the description is joined by plain
        // concatenation. A %1 in it is therefore never filled in on the expected side.
        QCOMPARE(handler.locatedMessage(QStringLiteral("XML Schema validation failed: ")),
                 QStringLiteral("XML Schema validation failed: ") + description +
                     QStringLiteral("(line:%1, column:%2)").arg(line).arg(column));
    }

    // Of several messages the handler keeps the first of the most severe kind:
    // a warning gives way to an error, a later error to an earlier one.
    void keptMessage_data()
    {
        QTest::addColumn<QString>("kinds"); // one letter per message: W warning, E error, F fatal error
        QTest::addColumn<int>("kept");      // index of the message kept
        QTest::newRow("one") << "E" << 0;
        QTest::newRow("errors") << "EEE" << 0;
        QTest::newRow("warning, then error") << "WE" << 1;
        QTest::newRow("error, then warning") << "EW" << 0;
        // The fatal error at index 1 replaces the error before it, and the error after it changes
        // nothing.
        QTest::newRow("error, fatal error, error") << "EFE" << 1;
        QTest::newRow("warnings") << "WW" << 0;
    }

    void keptMessage()
    {
        QFETCH(QString, kinds);
        QFETCH(int, kept);
        ConsoleMode::MessageHandler handler;
        // Message i is sent with line i + 1, so text and position each tell which message was
        // kept.
        for (int i = 0; i < kinds.size(); ++i) {
            // Any letter other than W or E counts as a fatal error.
            const QtMsgType type = kinds[i] == QLatin1Char('W')   ? QtWarningMsg
                                   : kinds[i] == QLatin1Char('E') ? QtCriticalMsg
                                                                  : QtFatalMsg;
            handler.message(type, QStringLiteral("message %1").arg(i), ConsoleMode::SourceLocation(i + 1, 1));
        }
        QCOMPARE(handler.description(), QStringLiteral("message %1").arg(kept));
        // Checked besides the text, so that a handler cannot pair one message with the position of
        // another. For kept 1 the line must be 2.
        QCOMPARE(handler.sourceLocation().line(), kept + 1);
    }

    // Includes, imports and redefinitions in the schema, schema-location hints,
    // DTDs and external entities in the file name files beside or far from the
    // load, or a loopback server; none is read. Each referenced file exists and
    // would change the outcome if it were read.
    void outsideResourcesRefused_data()
    {
        QTest::addColumn<QByteArray>("schema");
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("messagePattern"); // empty: passes

        const QByteArray schemaStart = "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">\n";
        // outsideType is defined in outside.xsd alone, so this schema can only compile if that
        // file is read.
        const QByteArray usesOutsideType =
            "<xs:element name=\"flashtool-config\" type=\"outsideType\"/>\n</xs:schema>\n";
        // %1 takes the element's name through arg. The part before outside.xsd is left open
        // because rows write the location as a URL, a path or a bare name.
        const QString refused = QStringLiteral(
            "^load XML Schema file failed!Element '%1': \"[^\"]*outside\\.xsd\" is not read, .*"
            "\\(line:2, column:[1-9]\\d*\\)$");
        QTest::newRow("xs:include of a file URL")
            << schemaStart + "<xs:include schemaLocation=\"{url}/outside.xsd\"/>\n" + usesOutsideType
            << kConforming << refused.arg("include");
        QTest::newRow("xs:include of a path")
            << schemaStart + "<xs:include schemaLocation=\"{dir}/outside.xsd\"/>\n" + usesOutsideType
            << kConforming << refused.arg("include");
        QTest::newRow("xs:include of a file beside the schema")
            << schemaStart + "<xs:include schemaLocation=\"outside.xsd\"/>\n" + usesOutsideType << kConforming
            << refused.arg("include");
        QTest::newRow("xs:include over http")
            << schemaStart + "<xs:include schemaLocation=\"http://127.0.0.1:{port}/outside.xsd\"/>\n" +
                   usesOutsideType
            << kConforming << refused.arg("include");
        QTest::newRow("xs:redefine") << schemaStart + "<xs:redefine schemaLocation=\"outside.xsd\"/>\n" +
                                            usesOutsideType
                                     << kConforming << refused.arg("redefine");
        // The location points one folder up, where the test keeps a second copy of outside.xsd.
        QTest::newRow("xs:import with a location")
            << QByteArray(
                   "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" xmlns:o=\"urn:outside\">\n"
                   "<xs:import namespace=\"urn:outside\" schemaLocation=\"../outside.xsd\"/>\n"
                   "<xs:element name=\"flashtool-config\" type=\"o:outsideType\"/>\n</xs:schema>\n")
            << kConforming << refused.arg("import");
        // Naming a namespace reads nothing.
        QTest::newRow("xs:import of a namespace alone")
            << QByteArray(kSchema).replace("<xs:complexType",
                                           "<xs:import namespace=\"urn:outside\"/>\n<xs:complexType")
            << kConforming << "";

        // outside.xsd declares the root element other and kSchema does not. Following the hint
        // would turn the expected failure into a pass.
        QTest::newRow("hint to a schema that allows anything")
            << kSchema
            << QByteArray("<other xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                          "xsi:noNamespaceSchemaLocation=\"{url}/outside.xsd\">x</other>\n")
            << "^XML Schema validation failed: ";
        // A hint at the load's own schema is common in flash.xml and must not get in the way.
        QTest::newRow("hint at flash.xsd, conforming")
            << kSchema
            << QByteArray(
                   "<flashtool-config xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                   "xsi:noNamespaceSchemaLocation=\"flash.xsd\"><scatter>s</scatter></flashtool-config>\n")
            << "";
        // The entity stays a reference, which the check then refuses.
        QTest::newRow("external entity at a local file")
            << kSchema
            << QByteArray("<!DOCTYPE flashtool-config [<!ENTITY s SYSTEM \"{url}/secret.txt\">]>\n"
                          "<flashtool-config>\n<scatter>&s;</scatter>\n</flashtool-config>\n")
            << "^XML Schema validation failed: .*entit.*\\(line:3, column:[1-9]\\d*\\)$";
        // The entity is both declared and used inside the DOCTYPE. The text of secret.txt is no
        // complete declaration, so pulling it in would spoil the document, which must pass.
        QTest::newRow("external parameter entity at a local file")
            << kSchema
            << QByteArray("<!DOCTYPE flashtool-config [<!ENTITY % s SYSTEM \"{dir}/secret.txt\"> %s;]>\n" +
                          kConforming)
            << "";
        // Read, the DTD would break the file: it is not XML.
        QTest::newRow("DTD at a local file")
            << kSchema
            << QByteArray("<!DOCTYPE flashtool-config SYSTEM \"{dir}/secret.txt\">\n" + kConforming) << "";
        // The server accepts no request and sends no answer. The document has to pass without the
        // DTD, and a connection attempt would show up at the end of the test.
        QTest::newRow("DTD over http")
            << kSchema
            << QByteArray("<!DOCTYPE flashtool-config SYSTEM \"http://127.0.0.1:{port}/flash.dtd\">\n" +
                          kConforming)
            << "";
    }

    void outsideResourcesRefused()
    {
        QFETCH(QByteArray, schema);
        QFETCH(QByteArray, xml);
        QFETCH(QString, messagePattern);
        // Were anything fetched, its connection would be waiting here when the check returns.
        QTcpServer server;
        // Listens on a free port picked by the system; {port} puts it into the rows' addresses.
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const QString folder = newFolder();
        // The type takes any children without checking them, so kConforming would pass if this
        // file were included. That makes a read visible as a changed result.
        const QByteArray outside =
            "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>\n"
            "    <xs:complexType name='outsideType'><xs:sequence><xs:any processContents='skip' "
            "minOccurs='0' maxOccurs='unbounded'/></xs:sequence></xs:complexType>\n"
            "    <xs:element name='other' type='xs:string'/>\n"
            "</xs:schema>\n";
        // The first word is easy to search for in the log, and the unfinished declaration breaks a
        // DTD that takes it in.
        const QByteArray secret = "SECRET-7f3a <!ELEMENT";
        QVERIFY(Fixtures::writeFile(folder + QStringLiteral("/outside.xsd"), outside));
        // This copy in the parent folder serves the import row, and each row rewrites it with the
        // same bytes.
        QVERIFY(Fixtures::writeFile(scratch_.filePath(QStringLiteral("outside.xsd")), outside));
        QVERIFY(Fixtures::writeFile(folder + QStringLiteral("/secret.txt"), secret));
        // Both fetched copies are changed in place, and this has to happen before they are written
        // to disk below.
        for (QByteArray* text : {&schema, &xml}) {
            // {url}: the folder as a file URL, file:///C:/... on Windows.
            text->replace("{url}", QUrl::fromLocalFile(folder).toEncoded())
                .replace("{dir}", folder.toUtf8())
                .replace("{port}", QByteArray::number(server.serverPort()));
        }
        QVERIFY(Fixtures::writeFile(folder + QStringLiteral("/flash.xsd"), schema));
        QVERIFY(Fixtures::writeFile(folder + QStringLiteral("/flash.xml"), xml));

        Fixtures::LogCapture log;
        const QString message =
            check(folder + QStringLiteral("/flash.xsd"), folder + QStringLiteral("/flash.xml"));
        if (messagePattern.isEmpty()) {
            QVERIFY2(message.isNull(), qPrintable(message));
        } else {
            QVERIFY2(matches(messagePattern, message), qPrintable(message));
        }
        // Holds for every row, passing or failing: no content of secret.txt may reach the log.
        QVERIFY2(!log.text().contains(QLatin1String("SECRET")), qPrintable(log.text()));
        // A timeout of 0 does not wait; it only asks whether a connection is already pending.
        QVERIFY(!server.waitForNewConnection(0));
    }

    // Each check has its own parser contexts and handler: two at once on two
    // threads (a bench's devices) each report their own fault.
    void concurrentChecksKeepTheirMessages()
    {
        // Everything one thread touches. Each thread appends to the messages of its own element
        // only, and the main thread reads them after both have ended, so no lock is needed.
        struct Case
        {
            QString schemaPath;
            QString xmlPath;
            QString pattern;
            QStringList messages;
        };
        Case cases[2];
        const QByteArray files[2][2] = {
            {kSchema, "<flashtool-config>\n<scatter>s.xml</scatter>\n\n<extra/>\n</flashtool-config>\n"},
            {kCountSchema, "\n\n\n\n\n\n<count>seven</count>\n"}};
        const char* const patterns[2] = {"^XML Schema validation failed: Element 'extra': .*\\(line:4, ",
                                         "^XML Schema validation failed: Element 'count': .*\\(line:7, "};
        for (int i = 0; i < 2; ++i) {
            const QString folder = newFolder();
            cases[i].schemaPath = folder + QStringLiteral("/flash.xsd");
            cases[i].xmlPath = folder + QStringLiteral("/flash.xml");
            cases[i].pattern = QLatin1String(patterns[i]);
            QVERIFY(Fixtures::writeFile(cases[i].schemaPath, files[i][0]));
            QVERIFY(Fixtures::writeFile(cases[i].xmlPath, files[i][1]));
        }

        // Many rounds give the two checks many chances to overlap; a single one could finish
        // before the other begins.
        constexpr int kRounds = 40;
        std::atomic<int> ready{0};
        auto run = [&ready](Case& c) {
            ++ready;
            // Both threads wait until the count reaches 2, so neither runs its rounds while the
            // other is still starting.
            while (ready.load() < 2) {
                std::this_thread::yield();
            }
            for (int round = 0; round < kRounds; ++round) {
                // Results are only collected here. They are judged on the main thread, since the
                // QtTest macros merely return from the function they stand in.
                c.messages << check(c.schemaPath, c.xmlPath);
            }
        };
        // std::thread copies its arguments, so std::ref is needed to let run fill the element of
        // the array itself.
        std::thread first(run, std::ref(cases[0]));
        std::thread second(run, std::ref(cases[1]));
        // Both joins come before any comparison. A failing macro returns at once, and destroying a
        // thread that is still joinable ends the program.
        first.join();
        second.join();
        for (const Case& c : cases) {
            // Guards the loop below, which would find nothing wrong in an empty or short list.
            QCOMPARE(c.messages.size(), kRounds);
            for (const QString& message : c.messages) {
                QVERIFY2(matches(c.pattern, message), qPrintable(message));
            }
        }
    }
};

// Provides the QCoreApplication that Qt's network classes expect, without needing a display.
QTEST_GUILESS_MAIN(TestSchema)

#include "test_schema.moc"
