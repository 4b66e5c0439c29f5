// Schema validation of flash.xml: what a failure says and where, and that the
// schema engine reads nothing but the two files it is given.
#include "Cmd/AppException.h"
#include "ConsoleMode/MessageHandler.h"
#include "ConsoleMode/SchemaValidator.h"
#include "Fixtures.h"

#include <QDir>
#include <QSourceLocation>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

namespace {

// Runs the schema validator on small schema and XML files written to a new folder for each row,
// and compares the error text and the log with what the row expects. validate() turns the thrown
// AppException into a plain message, where a null text stands for success. One case drives
// MessageHandler directly, to check how the place of an error is put behind its description. The
// last case puts a readable second schema beside the two files and checks that it is not used.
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

// Valid without the optional contact: scatter is the only child kSchema requires, and the sequence
// fixes its place before dagent.
const QByteArray kConforming =
    "<flashtool-config>\n<scatter>s.xml</scatter>\n<dagent>da.bin</dagent>\n</flashtool-config>\n";

} // namespace

class TestSchema : public QObject
{
    Q_OBJECT

private:
    // Holds the folders of all rows and is removed with them when the test object goes.
    QTemporaryDir scratch_;
    int folderCount_ = 0;

    // Numbers the folders case1, case2 and so on. No row sees files of an earlier one, which
    // matters to the rows that rely on a file being absent.
    QString newFolder()
    {
        const QString folder = scratch_.filePath(QStringLiteral("case%1").arg(++folderCount_));
        QDir().mkpath(folder);
        return folder;
    }

    // Runs the validator; the thrown message, or a null text when it passed.
    static QString validate(const QString& schemaPath, const QString& xmlPath)
    {
        try {
            // The schema is given here but a schema that fails to load is expected to be reported
            // by Validate(), as the location check below demands.
            ConsoleMode::SchemaValidator validator(schemaPath);
            validator.Validate(xmlPath);
            // Null, not just empty: the callers test isNull(), so an exception with an empty
            // message still counts as a failure.
            return QString();
        } catch (const AppException& e) {
            // Every failure must carry the code -1 and come from Validate(). Otherwise the text
            // returned is neither null nor a match for any row's pattern, so the row fails and
            // shows the code and location.
            if (e.getErrorCode() != -1 ||
                e.getLocation().find("ConsoleMode::SchemaValidator::Validate") == std::string::npos) {
                return QStringLiteral("unexpected exception: %1 %2")
                    .arg(e.getErrorCode())
                    .arg(QString::fromStdString(e.getLocation()));
            }
            return e.getErrorMsg();
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(scratch_.isValid());
        // Each check makes a network manager, which registers these list types; Qt
        // warns when the first managers are made on two threads at once (a bench's
        // devices). They are registered already as the application starts, before
        // any check or thread, so no manager registers them again.
        const int iterable = qMetaTypeId<QtMetaTypePrivate::QSequentialIterableImpl>();
        for (const char* name : {"QList<QSslError>", "QList<QPair<QByteArray,QByteArray> >"}) {
            // Looks the name up without registering it, so a type that nothing has registered yet
            // gives UnknownType and fails here. The name has to be in Qt's normalized spelling,
            // with the blank between the closing brackets.
            const int id = QMetaType::type(name);
            QVERIFY2(id != QMetaType::UnknownType && QMetaType::hasRegisteredConverterFunction(id, iterable),
                     name);
        }
    }

    void validate_data()
    {
        QTest::addColumn<QByteArray>("schema");      // null: no schema file
        QTest::addColumn<QByteArray>("xml");         // null: no XML file
        QTest::addColumn<QString>("messagePattern"); // empty: passes; {xml} is the XML path
        QTest::addColumn<QStringList>("logInOrder"); // {xsd} is the schema path

        QTest::newRow("conforming") << kSchema << kConforming << ""
                                    << QStringList{"validating XML schema...",
                                                   "XML schema validation passed!"};
        // No message comes from the engine in this case, so the description is empty and both
        // places keep their -1.
        QTest::newRow("missing schema")
            << QByteArray() << kConforming << "^load XML Schema file failed!\\(line:-1, column:-1\\)$"
            << QStringList{"{xsd} is not exist.", "load XML Schema file failed!"};
        QTest::newRow("schema that is no XML Schema")
            << QByteArray(
                   "<?xml version=\"1.0\"?>\n<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">\n"
                   "    <xs:elephant name=\"x\"/>\n</xs:schema>\n")
            << kConforming << "^load XML Schema file failed!.*elephant.*\\(line:3, column:\\d+\\)$"
            << QStringList{};
        // The root element is never closed. The pattern accepts any line and column but requires
        // some description before them.
        QTest::newRow("schema not well formed")
            << QByteArray(
                   "<?xml version=\"1.0\"?>\n<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">\n")
            << kConforming << "^load XML Schema file failed!.+\\(line:\\d+, column:\\d+\\)$" << QStringList{};
        QTest::newRow("element the schema does not allow")
            << kSchema
            << QByteArray("<flashtool-config>\n<scatter>s.xml</scatter>\n\n<extra/>\n</flashtool-config>\n")
            << "^XML Schema validation failed: .*extra.*\\(line:4, column:\\d+\\)$"
            << QStringList{"validating XML schema...", "XML Schema validation failed: "};
        // contact alone is allowed to be there but cannot replace scatter.
        QTest::newRow("required element missing")
            << kSchema << QByteArray("<flashtool-config>\n<contact>c</contact>\n</flashtool-config>\n")
            << "^XML Schema validation failed: .+\\(line:\\d+, column:\\d+\\)$" << QStringList{};
        QTest::newRow("XML not well formed")
            << kSchema << QByteArray("<flashtool-config>\n<scatter>s.xml</dagent>\n")
            << "^XML Schema validation failed: .+\\(line:2, column:\\d+\\)$" << QStringList{};
        // A value "%1" leaves a "%N" in the engine's description; it must not take the line's place.
        QTest::newRow("value %1 the type does not allow")
            << QByteArray("<?xml version='1.0'?>\n"
                          "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>\n"
                          "    <xs:element name='count' type='xs:integer'/>\n"
                          "</xs:schema>\n")
            << QByteArray("\n<count>%1</count>\n")
            << "^XML Schema validation failed: .*count.*\\(line:2, column:\\d+\\)$" << QStringList{};
        // The null XML leaves the file unwritten. This message has no place at its end, since
        // nothing was parsed.
        QTest::newRow("XML cannot be opened")
            << kSchema << QByteArray() << "^{xml} open failed\\.$" << QStringList{"{xml} open failed."};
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
        // Null means no file at all, whereas an empty but non-null array would write an empty
        // file.
        if (!schema.isNull()) {
            QVERIFY(Fixtures::writeFile(schemaPath, schema));
        }
        if (!xml.isNull()) {
            QVERIFY(Fixtures::writeFile(xmlPath, xml));
        }

        // Made before the validator runs, so that its first log line is captured too.
        Fixtures::LogCapture log;
        const QString message = validate(schemaPath, xmlPath);
        if (messagePattern.isEmpty()) {
            QVERIFY2(message.isNull(), qPrintable(message));
        } else {
            // The path is escaped because characters in it, such as the dot of "flash.xml", have a
            // meaning in a pattern.
            messagePattern.replace(QLatin1String("{xml}"), QRegularExpression::escape(xmlPath));
            // The engine's description may run over several lines, so the dot has to match line
            // breaks as well.
            QVERIFY2(QRegularExpression(messagePattern, QRegularExpression::DotMatchesEverythingOption)
                         .match(message)
                         .hasMatch(),
                     qPrintable(message));
        }
        int from = 0;
        // A copy for each turn, since the placeholders are replaced in it.
        for (QString expected : logInOrder) {
            // The two paths appear differently in the log: the schema's with native separators,
            // the XML's as it was passed in.
            expected.replace(QLatin1String("{xsd}"), QDir::toNativeSeparators(schemaPath))
                .replace(QLatin1String("{xml}"), xmlPath);
            const int at = log.text().indexOf(expected, from);
            QVERIFY2(at >= 0, qPrintable(expected + QLatin1String(" not in order in:\n") + log.text()));
            // The next text is searched for behind this one, so the right lines in the wrong order
            // fail.
            from = at + expected.size();
        }
    }

    // The description is the engine's text, which may quote the document:
    // a "%N" in it stays as it is and never takes the line or column.
    void locatedMessageKeepsItsPlaces_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("column");
        // Each row gives the description and the place reported with it. The places are small
        // numbers that would be easy to spot where a "%N" was filled in by mistake.
        QTest::newRow("plain") << "element extra is not allowed." << 2 << 7;
        QTest::newRow("%1 in the description") << "value %1 is not an integer." << 2 << 9;
        QTest::newRow("%4 in the description") << "value %4 is not an integer." << 2 << 9;
        QTest::newRow("%3 and %2 in the description") << "%3 or %2" << 12 << 1;
        QTest::newRow("%% in the description") << "100%% done" << 2 << 9;
        // The handler is not called in this row, so the -1 values are its starting state.
        QTest::newRow("no message arrived") << QString() << -1 << -1;
    }

    void locatedMessageKeepsItsPlaces()
    {
        QFETCH(QString, description);
        QFETCH(int, line);
        QFETCH(int, column);
        ConsoleMode::MessageHandler handler;
        if (line >= 0) {
            // Hands over the message as the engine would. Only the line and column of the location
            // matter, so the URLs stay empty.
            handler.message(QtFatalMsg, description, QUrl(), QSourceLocation(QUrl(), line, column));
        }
        QCOMPARE(handler.locatedMessage(QStringLiteral("XML Schema validation failed: ")),
                 QStringLiteral("XML Schema validation failed: ") + description +
                     QStringLiteral("(line:%1, column:%2)").arg(line).arg(column));
    }

    // Includes, imports and schema-location hints name files beside or far
    // from the load; none is read. Each referenced file exists and would make
    // the case pass if it were read.
    void outsideResourcesRefused_data()
    {
        QTest::addColumn<QByteArray>("schema");
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("messagePattern"); // empty: passes

        // Closes both schemas that use an include. outsideType is defined only in outside.xsd, so
        // without the include the type is unknown and the schema cannot load.
        const QByteArray usesIncludedType =
            "<xs:element name=\"flashtool-config\" type=\"outsideType\"/>\n</xs:schema>\n";
        // {dir} becomes the row's folder, so the URL names a file that is really there.
        QTest::newRow("xs:include of a file URL")
            << QByteArray("<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">\n"
                          "<xs:include schemaLocation=\"file://{dir}/outside.xsd\"/>\n") +
                   usesIncludedType
            << kConforming << "^load XML Schema file failed!";
        // The same file without a scheme, since a plain path is resolved in another way than a
        // full URL and has to be refused too.
        QTest::newRow("xs:include of a path")
            << QByteArray("<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">\n"
                          "<xs:include schemaLocation=\"{dir}/outside.xsd\"/>\n") +
                   usesIncludedType
            << kConforming << "^load XML Schema file failed!";
        // kSchema does not know the element "other", but outside.xsd declares it. The document
        // could pass only if the hint were followed.
        QTest::newRow("hint to a schema that allows anything")
            << kSchema
            << QByteArray("<other xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                          "xsi:noNamespaceSchemaLocation=\"file://{dir}/outside.xsd\">x</other>\n")
            << "^XML Schema validation failed: ";
        // A hint at the load's own schema is common in flash.xml and must not get in the way.
        QTest::newRow("hint at flash.xsd, conforming")
            << kSchema
            << QByteArray(
                   "<flashtool-config xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                   "xsi:noNamespaceSchemaLocation=\"flash.xsd\"><scatter>s</scatter></flashtool-config>\n")
            << "";
    }

    void outsideResourcesRefused()
    {
        QFETCH(QByteArray, schema);
        QFETCH(QByteArray, xml);
        QFETCH(QString, messagePattern);
        const QString folder = newFolder();
        // outsideType takes any children and "other" takes any text, so the XML of each failing
        // row would be valid under this schema.
        const QByteArray outside =
            "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>\n"
            "    <xs:complexType name='outsideType'><xs:sequence><xs:any processContents='skip' "
            "minOccurs='0' maxOccurs='unbounded'/></xs:sequence></xs:complexType>\n"
            "    <xs:element name='other' type='xs:string'/>\n"
            "</xs:schema>\n";
        QVERIFY(Fixtures::writeFile(folder + QStringLiteral("/outside.xsd"), outside));
        // replace() changes the fetched copy and returns it. A schema without {dir}, such as
        // kSchema, is written as it is.
        QVERIFY(Fixtures::writeFile(folder + QStringLiteral("/flash.xsd"),
                                    schema.replace("{dir}", folder.toUtf8())));
        QVERIFY(Fixtures::writeFile(folder + QStringLiteral("/flash.xml"),
                                    xml.replace("{dir}", folder.toUtf8())));

        Fixtures::LogCapture log;
        const QString message =
            validate(folder + QStringLiteral("/flash.xsd"), folder + QStringLiteral("/flash.xml"));
        // The row with the hint at flash.xsd only has to pass. Whether a refusal is logged for it
        // is left open.
        if (messagePattern.isEmpty()) {
            QVERIFY2(message.isNull(), qPrintable(message));
        } else {
            // Only the start of the message is fixed, because the engine's wording behind it is of
            // no interest here.
            QVERIFY2(QRegularExpression(messagePattern).match(message).hasMatch(), qPrintable(message));
            // A failure alone would not show that the file was left unread, so the log has to name
            // the refusal as well.
            QVERIFY2(log.text().contains(QLatin1String("refused to fetch")), qPrintable(log.text()));
        }
    }
};

// No window is needed, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestSchema)

#include "test_schema.moc"
