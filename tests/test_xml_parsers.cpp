// The load readers: the scramble of "scatter_e" files, IXMLParser's file and
// text parsing with short user texts and detailed log texts, flash.xml with
// its schema check, path resolution and dagent rendering, and the scatter file
// into the partition model.
#include "BuildSettings.h"
#include "Fixtures.h"
#include "SampleLoad.h"
#include "XML/Parser/DownloadPartitionInfo.h"
#include "XML/Parser/FlashXMLDataLoader.h"
#include "XML/Parser/FlashXMLParser.h"
#include "XML/Parser/ScatterXMLParser.h"
#include "XML/Parser/Scramble.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The sequence fixes the order contact, scatter, dagent, and the rows below must follow it. Every
// child is optional, so a flash.xml without a scatter passes the schema and is refused later by
// the parser's own check. maxOccurs="2" on dagent lets the row with two agents through, and the
// optional type attribute on agentFile lets the rendering rows carry attributes that should later
// disappear.
const QByteArray kFlashXsd = R"(<?xml version="1.0" encoding="UTF-8"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
    <xs:complexType name="flashInfo">
        <xs:sequence>
            <xs:element name="contact" type="xs:string" minOccurs="0"/>
            <xs:element name="scatter" type="xs:string" minOccurs="0"/>
            <xs:element name="dagent" type="agentFile" minOccurs="0" maxOccurs="2"/>
        </xs:sequence>
        <xs:attribute name="version" type="xs:string"/>
    </xs:complexType>
    <xs:complexType name="agentFile">
        <xs:simpleContent>
            <xs:extension base="xs:string">
                <xs:attribute name="type" type="xs:string"/>
            </xs:extension>
        </xs:simpleContent>
    </xs:complexType>
    <xs:element name="flashtool-config" type="flashInfo"/>
</xs:schema>
)";

// The children go in unescaped, so a row can pass in markup the schema refuses, such as an extra
// element. The root name has to stay equal to the one element declared in kFlashXsd, or every row
// would fail validation.
QByteArray flashXmlText(const QByteArray& children)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<flashtool-config version=\"1.0\">\n" + children +
           "\n</flashtool-config>\n";
}

// This is the smallest scatter with a checkable result: it has a platform but no storage_type, so
// the naming rows can tell a good parse from a bad one by MT6789 alone. Its root is not the one
// scatter() writes, and both are expected to parse.
const QByteArray kPlainScatter = "<scatter><general><platform>MT6789</platform></general></scatter>\n";

// arg() replaces both occurrences of %1, so "flash.xml" gives "flash.xml is invalid.", a line
// break and "Please select the correct flash.xml."
QString invalidText(const QString& name)
{
    return QStringLiteral("%1 is invalid.\nPlease select the correct %1.").arg(name);
}

// The parser is expected to report resolved paths with the platform's own separators. Expected
// paths built with forward slashes therefore go through here first, or comparisons would fail on
// Windows.
QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// One partition_index with every required child; an empty value leaves that child out.
QByteArray partition(const QByteArray& index, const QByteArray& isDownload, const QByteArray& name,
                     const QByteArray& address = "0x0", const QByteArray& file = "img.bin",
                     const QByteArray& operation = "UPDATE")
{
    QByteArray xml = "<partition_index name=\"" + index + "\">";
    // The test is for a null array, not an empty one. QByteArray() leaves the element out, while
    // "" is empty but not null and still writes <is_download></is_download>. The rows use both:
    // the "missing" rows pass QByteArray(), and the "is_download words" row passes "" for its
    // index E.
    if (!isDownload.isNull()) {
        xml += "<is_download>" + isDownload + "</is_download>";
    }
    if (!name.isNull()) {
        xml += "<partition_name>" + name + "</partition_name>";
    }
    if (!address.isNull()) {
        xml += "<physical_start_addr>" + address + "</physical_start_addr>";
    }
    if (!file.isNull()) {
        xml += "<file_name>" + file + "</file_name>";
    }
    if (!operation.isNull()) {
        xml += "<operation_type>" + operation + "</operation_type>";
    }
    return xml + "</partition_index>\n";
}

// Rows about a later fault start with this block. A general element without a platform is itself
// refused, so the platform here keeps that refusal from hiding the fault under test.
const QByteArray kGeneral =
    "<general><config_version>V2.1.0</config_version><platform>MT6789</platform></general>\n";

QByteArray scatter(const QByteArray& children)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n" + children + "</root>\n";
}

} // namespace

class TestXmlParsers : public QObject
{
    Q_OBJECT

private:
    // The folder and everything the tests write below it are removed when this object is
    // destroyed.
    QTemporaryDir scratch_;
    // The count goes up before it is used and is not reset between tests, so the first folder is
    // case1 and no later call gets the same name.
    int folderCount_ = 0;

    // A fresh folder for each case, so files of one row never serve another.
    QString newFolder()
    {
        const QString folder = scratch_.filePath(QStringLiteral("case%1").arg(++folderCount_));
        QDir().mkpath(folder);
        return folder;
    }

    // Builds an expected entry. enabled is fixed to true because the parser's list is expected to
    // hold only partitions whose is_download is true. The address is compared as text, so the
    // caller must pass the exact form the parser produces.
    DownloadPartitionInfo enabledPartition(const QString& name, const QString& address,
                                           const QString& imageFile)
    {
        DownloadPartitionInfo info;
        info.enabled = true;
        info.partitionName = name;
        info.startAddress = address;
        info.imageFile = imageFile;
        return info;
    }

private slots:
    // Qt Test calls this before the other tests and runs none of them if it fails, so newFolder()
    // can count on a usable temporary folder.
    void initTestCase() { QVERIFY(scratch_.isValid()); }

    // --- scramble -------------------------------------------------------

    void scrambleRoundTrip_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("one byte") << QByteArray("<");
        // The key is 32 characters long, so 32 bytes use it exactly once and 33 bytes wrap round
        // to its first character. An off-by-one in the repetition would show between these two
        // rows.
        QTest::newRow("one key length") << QByteArray(32, 'a');
        QTest::newRow("key length and one") << QByteArray(33, 'a');
        // 1000 bytes are 31 full keys and 8 bytes over, so the data ends partway through a
        // repetition.
        QTest::newRow("binary, several keys") << Fixtures::noise(1000, 7);
    }

    void scrambleRoundTrip()
    {
        QFETCH(QByteArray, data);
        const QByteArray scrambled = Scramble::transformed(data);
        // The length must stay the same because the key is derived from it. If scrambling added or
        // dropped a byte, the second pass below would build another key and could not restore the
        // data.
        QCOMPARE(scrambled.size(), data.size());
        // Key bytes are hex digits, never zero, so no byte survives unchanged.
        for (int i = 0; i < data.size(); ++i) {
            QVERIFY2(scrambled.at(i) != data.at(i), qPrintable(QString::number(i)));
        }
        // One function serves both directions: applying it to its own output gives the input back.
        QCOMPARE(Scramble::transformed(scrambled), data);
    }

    void scrambleKeyFollowsLength()
    {
        // The package tool builds the same key: MD5 hex of the constant and the decimal length.
        QCOMPARE(Scramble::key(1234), Fixtures::md5Hex(QByteArray(ORVO4_SCRAMBLE_CONSTANT) + "1234"));
        QCOMPARE(Scramble::key(1234).size(), Scramble::kKeySize);
        // One byte of difference in length gives another key. That is why a scrambled file cut
        // short cannot be read even at its start.
        QVERIFY(Scramble::key(1234) != Scramble::key(1233));
    }

    // --- IXMLParser: opening files, scrambled or not --------------------

    void scrambledNaming_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("parses");

        // The same document is used plain and scrambled, so the rows differ only in file name and
        // content form. A row parses when the two agree: scrambled bytes under a scatter_e file
        // name, or plain bytes under another name.
        const QByteArray scrambled = Scramble::transformed(kPlainScatter);
        QTest::newRow("plain under a plain name") << "scatter.xml" << kPlainScatter << true;
        QTest::newRow("scrambled under scatter_e") << "scatter_e.bin" << scrambled << true;
        QTest::newRow("plain under scatter_e") << "scatter_e.bin" << kPlainScatter << false;
        QTest::newRow("scrambled under a plain name") << "scatter.xml" << scrambled << false;
        // Only the file's own name counts, never a folder on the way.
        QTest::newRow("scatter_e in a folder name is plain")
            << "scatter_e_load/scatter.xml" << kPlainScatter << true;
        QTest::newRow("scrambled in a scatter_e folder is not unscrambled")
            << "scatter_e_load/scatter.xml" << scrambled << false;
        QTest::newRow("scrambled under scatter_e in a folder") << "load/scatter_e.bin" << scrambled << true;
        // The plain content is what makes this row telling. If the name were matched without
        // regard to case, the text would be run through the transform and the parse would fail.
        QTest::newRow("other letter case is plain") << "SCATTER_E.bin" << kPlainScatter << true;
        // The key is built from the length, so a short file is garbage from its first byte.
        QTest::newRow("scrambled, truncated by one byte")
            << "scatter_e.bin" << scrambled.left(scrambled.size() - 1) << false;
    }

    void scrambledNaming()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, content);
        QFETCH(bool, parses);
        const QString path = newFolder() + QLatin1Char('/') + fileName;
        // Some rows carry a folder inside fileName, such as load/scatter_e.bin, so the parent has
        // to be created before the file can be written.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QVERIFY(Fixtures::writeFile(path, content));

        // The capture has to be in place before the parse, since the detailed messages checked
        // below are logged during it.
        Fixtures::LogCapture log;
        ScatterXMLParser parser;
        QCOMPARE(parser.parseXMLFile(path), parses);
        if (parses) {
            QCOMPARE(parser.getPlatform(), QStringLiteral("MT6789"));
            QVERIFY(parser.getErrorMsg().isEmpty());
        } else {
            // The user text carries the bare file name even when the row put the file in a
            // subfolder. The position of the fault goes to the log, not to the user.
            QCOMPARE(parser.getErrorMsg(), invalidText(QFileInfo(path).fileName()));
            QVERIFY2(log.text().contains(QLatin1String(", error line: ")), qPrintable(log.text()));
        }
    }

    void scrambledPathLooksAtTheFileName_data()
    {
        // These rows check the decision on the path string alone, so none of the paths needs to
        // exist. The backslash rows hold on every platform, which means a backslash must count as
        // a separator even where the system does not treat it as one.
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("scrambled");
        QTest::newRow("bare name") << "scatter_e.bin" << true;
        QTest::newRow("in a folder") << "x/scatter_e.bin" << true;
        QTest::newRow("in a folder, backslash") << "a\\scatter_e.bin" << true;
        QTest::newRow("folder name only") << "scatter_exports/flash.xml" << false;
        QTest::newRow("folder name only, backslash") << "C:\\scatter_exports\\flash.xml" << false;
        QTest::newRow("both") << "/scatter_exports/load/scatter_e.bin" << true;
        QTest::newRow("other letter case") << "x/SCATTER_E.bin" << false;
        // Nothing follows the last separator, so the file name is empty and the folder name before
        // it must not be used in its place.
        QTest::newRow("ends in a separator") << "scatter_e/" << false;
    }

    void scrambledPathLooksAtTheFileName()
    {
        QFETCH(QString, path);
        QFETCH(bool, scrambled);
        QCOMPARE(Scramble::isScrambledPath(path), scrambled);
    }

    // A whole load whose folders happen to carry "scatter_e" in their names parses like any
    // other, with its scatter plain (as shipped) or scrambled (as assembled).
    void loadUnderAScatterEFolder_data()
    {
        QTest::addColumn<bool>("scrambledScatter");
        QTest::newRow("plain scatter") << false;
        QTest::newRow("scrambled scatter") << true;
    }

    void loadUnderAScatterEFolder()
    {
        QFETCH(bool, scrambledScatter);
        // The folder name scatter_exports begins with scatter_e, so a search over the whole path
        // would take flash.xml, flash.xsd and the plain scatter below it for scrambled files.
        const QString load = newFolder() + QStringLiteral("/scatter_exports/load");
        SampleLoad::Options options;
        options.partitions = 7;
        options.imageSize = 1024;
        QString error;
        QVERIFY2(SampleLoad::generate(load, options, error), qPrintable(error));
        const QString flashXml = load + QStringLiteral("/download_agent/flash.xml");
        // Turns the generated load into its scrambled form in three steps: write the transformed
        // bytes as scatter_e.bin, remove the plain file, and make flash.xml name the new one. The
        // images stay as generated, so the checks below are the same for both rows.
        if (scrambledScatter) {
            const QString plain = load + QStringLiteral("/MT6789_Android_scatter.xml");
            QFile file(plain);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY(Fixtures::writeFile(load + QStringLiteral("/scatter_e.bin"),
                                        Scramble::transformed(file.readAll())));
            file.close();
            // With the plain scatter gone, a successful parse can only have come from
            // scatter_e.bin. The file is closed first because Windows does not remove a file that
            // is still open this way.
            QVERIFY(QFile::remove(plain));
            // The replacement depends on the sample flash.xml containing this exact name. If the
            // generator used another, flash.xml would stay as it was and the scatter parse below
            // would fail.
            QVERIFY(Fixtures::writeFile(
                flashXml, SampleLoad::flashXml().replace("MT6789_Android_scatter.xml", "scatter_e.bin")));
        }

        FlashXMLParser flash;
        QVERIFY2(flash.parseXMLFile(flashXml), qPrintable(flash.getErrorMsg()));
        ScatterXMLParser scatter;
        // The path goes straight from one parser to the other, so this also checks that the
        // scatter entry of flash.xml was resolved to a file that can be opened.
        QVERIFY2(scatter.parseXMLFile(flash.getScatterFile()), qPrintable(scatter.getErrorMsg()));
        QCOMPARE(scatter.getPlatform(), QStringLiteral("MT6789"));
        const DownloadPartitionInfoList partitions = scatter.getPartitionList();
        // Without this check an empty list would skip the loop and the test would pass without
        // looking at a single image.
        QVERIFY(!partitions.isEmpty());
        for (const DownloadPartitionInfo& partition : partitions) {
            QVERIFY2(QFileInfo(partition.imageFile).isFile(), qPrintable(partition.imageFile));
        }
    }

    void fileCheckTexts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("userText");
        // This text has no %1, so the arg() call in the test leaves it unchanged and Qt merely
        // prints a warning about the missing marker.
        QTest::newRow("empty name") << QString() << "filename is empty.";
        QTest::newRow("missing file") << "absent.xml"
                                      << "%1 is not exist.";
        QTest::newRow("a folder") << "folder"
                                  << "%1 is not a regular file.";
    }

    void fileCheckTexts()
    {
        QFETCH(QString, name);
        QFETCH(QString, userText);
        const QString folder = newFolder();
        QDir(folder).mkdir(QStringLiteral("folder"));
        // An empty name has to stay an empty path. Joined to the folder it would name the folder
        // itself and meet a different check.
        const QString path = name.isEmpty() ? QString() : folder + QLatin1Char('/') + name;
        ScatterXMLParser parser;
        QVERIFY(!parser.parseXMLFile(path));
        QCOMPARE(parser.getErrorMsg(), userText.arg(path));
    }

    // External entities and DTDs are never fetched, so a load file cannot pull other files in.
    void externalEntitiesNotRead_data()
    {
        // %SECRET% and %DTD% are markers that the test replaces with real paths, which are not
        // known until the folder exists. The lower-case %dtd; in the last row is XML's own
        // parameter entity reference and is left alone, because the replacement is case-sensitive.
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("external general entity") << QByteArray(
            "<?xml version=\"1.0\"?>\n<!DOCTYPE root [<!ENTITY secret SYSTEM \"file://%SECRET%\">]>\n"
            "<root><general><platform>&secret;</platform></general></root>\n");
        QTest::newRow("entity declared in an external DTD")
            << QByteArray("<?xml version=\"1.0\"?>\n<!DOCTYPE root SYSTEM \"file://%DTD%\">\n"
                          "<root><general><platform>&secret;</platform></general></root>\n");
        QTest::newRow("external parameter entity") << QByteArray(
            "<?xml version=\"1.0\"?>\n<!DOCTYPE root [<!ENTITY % dtd SYSTEM \"file://%DTD%\"> %dtd;]>\n"
            "<root><general><platform>&secret;</platform></general></root>\n");
    }

    void externalEntitiesNotRead()
    {
        QFETCH(QByteArray, content);
        const QString folder = newFolder();
        const QString secretPath = folder + QStringLiteral("/secret.txt");
        const QString dtdPath = folder + QStringLiteral("/outside.dtd");
        QVERIFY(Fixtures::writeFile(secretPath, "PRIVATE-CONTENT"));
        // The DTD declares the entity that the last two rows refer to and points it at the secret
        // file. For those rows the text could appear only if the DTD and then the secret file were
        // both read.
        QVERIFY(
            Fixtures::writeFile(dtdPath, "<!ENTITY secret SYSTEM \"file://" + secretPath.toUtf8() + "\">\n"));
        content.replace("%SECRET%", secretPath.toUtf8()).replace("%DTD%", dtdPath.toUtf8());
        const QString path = folder + QStringLiteral("/scatter.xml");
        QVERIFY(Fixtures::writeFile(path, content));

        ScatterXMLParser parser;
        // The result is deliberately left unchecked, since refusing such a document and parsing it
        // without the entity are both acceptable. What counts is that the secret text turns up
        // nowhere.
        parser.parseXMLFile(path);
        QVERIFY2(!parser.getPlatform().contains(QLatin1String("PRIVATE")), qPrintable(parser.getPlatform()));
        // The platform is one extracted value. The rendered document is searched too, because an
        // expanded entity could sit in the tree without reaching the platform.
        QVERIFY2(!parser.toXMLString().contains(QLatin1String("PRIVATE")), qPrintable(parser.toXMLString()));
    }

    // --- IXMLParser: text in memory ---------------------------------------

    void parseXMLString_data()
    {
        // The patterns are anchored at both ends, so they fix the whole message. The ".+" in front
        // of the position leaves the XML library's own wording open, and the column is open as
        // well.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("parses");
        QTest::addColumn<QString>("errorPattern");
        QTest::newRow("empty") << QString() << false << "^xml string is empty\\.$";
        QTest::newRow("blanks only") << " \n\t " << false << "^xml string is empty\\.$";
        QTest::newRow("not XML") << "not xml" << false << "^.+,\\nerror line: 1,\\nerror column: \\d+$";
        QTest::newRow("unclosed on line 2")
            << "<root>\n<general>" << false << "^.+,\\nerror line: 2,\\nerror column: \\d+$";
        // The derived class's own text is kept, not replaced by a generic one.
        QTest::newRow("derived class refuses")
            << "<root><general/></root>" << false << "^no tag named platform under general node\\.$";
        QTest::newRow("well formed") << "<root><general><platform>P</platform></general></root>" << true
                                     << "^$";
    }

    void parseXMLString()
    {
        QFETCH(QString, text);
        QFETCH(bool, parses);
        QFETCH(QString, errorPattern);
        ScatterXMLParser parser;
        QCOMPARE(parser.parseXMLString(text), parses);
        QVERIFY2(QRegularExpression(errorPattern).match(parser.getErrorMsg()).hasMatch(),
                 qPrintable(parser.getErrorMsg()));
    }

    // --- flash.xml ---------------------------------------------------------

    void flashXml_data()
    {
        QTest::addColumn<QByteArray>("content"); // null: no flash.xml
        QTest::addColumn<bool>("withSchema");
        QTest::addColumn<bool>("parses");
        QTest::addColumn<QString>("scatterFile"); // {load} is the folder above download_agent
        QTest::addColumn<QString>("userText");    // {xml}: flash.xml's full path, {xsd}: the schema's
        QTest::addColumn<QString>("logText");

        // Faults found at the schema step share this text: a missing flash.xsd, an element the
        // schema does not allow and XML that is not well formed. The log tells them apart. A
        // missing scatter element passes the schema and so gets the general invalid text instead.
        const QString schemaText =
            QStringLiteral("{xml} is invalid.\nPlease select the ./download_agent/flash.xml in the load.");
        // A relative path starts from the folder of flash.xml: {load}/download_agent/../images/...
        // folds to {load}/images/...
        QTest::newRow("relative path up and into a sibling folder")
            << flashXmlText("<scatter>../images/MT6789_Android_scatter.xml</scatter>") << true << true
            << "{load}/images/MT6789_Android_scatter.xml"
            << ""
            << "XML schema validation passed!";
        QTest::newRow("relative path, blanks trimmed")
            << flashXmlText("<contact>x</contact><scatter>\n  scatter_e.bin  \n</scatter>") << true << true
            << "{load}/download_agent/scatter_e.bin"
            << ""
            << "";
        // An absolute path is passed on untouched, so its ".." stays, unlike in the relative row
        // above.
        QTest::newRow("absolute path exactly as written")
            << flashXmlText("<scatter>/elsewhere/../loads/scatter.xml</scatter>") << true << true
            << "/elsewhere/../loads/scatter.xml"
            << ""
            << "";
        QTest::newRow("no scatter element")
            << flashXmlText("<contact>x</contact>") << true << false << ""
            << invalidText(QStringLiteral("flash.xml")) << "scatter node is not exist.";
        QTest::newRow("missing flash.xsd names the schema")
            << flashXmlText("<scatter>s.xml</scatter>") << false << false << "" << schemaText
            << "{xsd} is not exist.";
        QTest::newRow("element the schema does not allow")
            << flashXmlText("<scatter>s.xml</scatter>\n<extra/>") << true << false << "" << schemaText
            << "XML Schema validation failed: ";
        // The logged prefix shows that malformed XML is already caught by the validation, before
        // the document is parsed for its content.
        QTest::newRow("not well formed") << QByteArray("<flashtool-config><scatter>") << true << false << ""
                                         << schemaText << "XML Schema validation failed: ";
        // The empty log text makes the log check pass whatever was logged, so this row rests on
        // the user text, which here names the full path and not just the file name.
        QTest::newRow("no flash.xml") << QByteArray() << true << false << ""
                                      << "{xml} is not exist."
                                      << "";
    }

    void flashXml()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, withSchema);
        QFETCH(bool, parses);
        QFETCH(QString, scatterFile);
        QFETCH(QString, userText);
        QFETCH(QString, logText);

        const QString load = newFolder();
        const QString agentFolder = load + QStringLiteral("/download_agent");
        QDir().mkpath(agentFolder);
        const QString xmlPath = agentFolder + QStringLiteral("/flash.xml");
        // The schema path is put in native form because the parser's log is expected to show it
        // that way. xmlPath stays as it is passed in, since the user text repeats it unchanged.
        const QString xsdPath = native(agentFolder + QStringLiteral("/flash.xsd"));
        // A null content means that no file is written, which is how the "no flash.xml" row gets
        // its missing file.
        if (!content.isNull()) {
            QVERIFY(Fixtures::writeFile(xmlPath, content));
        }
        if (withSchema) {
            QVERIFY(Fixtures::writeFile(xsdPath, kFlashXsd));
        }
        // The text is taken by value, so the replacements work on a copy and the fetched row stays
        // intact. A text without markers comes back as it was.
        auto fill = [&](QString text) {
            return text.replace(QLatin1String("{load}"), load)
                .replace(QLatin1String("{xml}"), xmlPath)
                .replace(QLatin1String("{xsd}"), xsdPath);
        };

        Fixtures::LogCapture log;
        FlashXMLParser parser;
        QCOMPARE(parser.parseXMLFile(xmlPath), parses);
        QCOMPARE(parser.getErrorMsg(), fill(userText));
        if (parses) {
            // Paths starting with {load} were resolved by the parser and are compared in native
            // form. The absolute row has no marker and is compared exactly as written, which would
            // fail if separators were converted.
            QCOMPARE(parser.getScatterFile(), scatterFile.startsWith(QLatin1String("{load}"))
                                                  ? native(fill(scatterFile))
                                                  : scatterFile);
        }
        QVERIFY2(log.text().contains(fill(logText)), qPrintable(log.text()));
    }

    void dagentRendering_data()
    {
        QTest::addColumn<QByteArray>("children");
        QTest::addColumn<QString>("daFile");
        QTest::addColumn<QString>(
            "expectedAgent"); // {dir}: the folder of flash.xml; empty: document unchanged

        QTest::newRow("relative, attributes dropped")
            << QByteArray("<scatter>s.xml</scatter><dagent type=\"old\">old.bin</dagent>") << "DA_BR.bin"
            << "<dagent>{dir}/DA_BR.bin</dagent>";
        // The folder of flash.xml is {load}/download_agent, so "../da/./DA.bin" goes up to {load},
        // and the "./" disappears: {load}/da/DA.bin.
        QTest::newRow("relative with .. folded")
            << QByteArray("<scatter>s.xml</scatter><dagent/>") << "../da/./DA.bin"
            << "<dagent>{load}/da/DA.bin</dagent>";
        QTest::newRow("absolute unchanged")
            << QByteArray("<scatter>s.xml</scatter><dagent>old.bin</dagent>") << "/opt/da/../DA.bin"
            << "<dagent>/opt/da/../DA.bin</dagent>";
        // The expected text spans both elements, so it also fixes the line break and the
        // four-space indent the document is rendered with. The second agent must keep its own
        // text.
        QTest::newRow("only the first dagent")
            << QByteArray("<scatter>s.xml</scatter><dagent>one</dagent><dagent>two</dagent>") << "/DA.bin"
            << "<dagent>/DA.bin</dagent>\n    <dagent>two</dagent>";
        // Setting an agent file changes an existing dagent element but does not add one, so the
        // rendered document must equal the one from before.
        QTest::newRow("no dagent element") << QByteArray("<scatter>s.xml</scatter>") << "/DA.bin"
                                           << "";
        QTest::newRow("no agent file set")
            << QByteArray("<scatter>s.xml</scatter><dagent type=\"t\">old.bin</dagent>") << ""
            << "";
    }

    void dagentRendering()
    {
        QFETCH(QByteArray, children);
        QFETCH(QString, daFile);
        QFETCH(QString, expectedAgent);
        const QString load = newFolder();
        const QString dir = load + QStringLiteral("/download_agent");
        QDir().mkpath(dir);
        QVERIFY(Fixtures::writeFile(dir + QStringLiteral("/flash.xml"), flashXmlText(children)));
        QVERIFY(Fixtures::writeFile(dir + QStringLiteral("/flash.xsd"), kFlashXsd));

        FlashXMLParser parser;
        QVERIFY2(parser.parseXMLFile(dir + QStringLiteral("/flash.xml")), qPrintable(parser.getErrorMsg()));
        const QString before = parser.toXMLString();
        parser.setDAFile(daFile);
        const QString rendered = parser.toXMLString();
        QCOMPARE(parser.toXMLString(), rendered);
        if (expectedAgent.isEmpty()) {
            QCOMPARE(rendered, before);
            return;
        }
        // The path the program wrote into the first dagent is in the engine's form throughout.
        QString agent = expectedAgent;
        agent.replace(QLatin1String("{dir}"), dir).replace(QLatin1String("{load}"), load);
        const QRegularExpressionMatch first =
            QRegularExpression(QStringLiteral("^<dagent>([^<]*)</dagent>")).match(agent);
        if (first.hasMatch()) {
            agent.replace(first.capturedStart(1), first.capturedLength(1), native(first.captured(1)));
        }
        QVERIFY2(rendered.contains(agent), qPrintable(rendered));
        QVERIFY(rendered.contains(QLatin1String("<scatter>s.xml</scatter>")));
    }

    // --- scatter -----------------------------------------------------------

    void storageTypeNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("type");
        // The numbers are compared directly, so the values behind the enumerators are fixed as
        // well as the names. An empty or unknown name gives 0 and no error; case and surrounding
        // blanks do not matter.
        QTest::newRow("NOR") << "NOR" << 1;
        QTest::newRow("nand") << "nand" << 2;
        QTest::newRow("mixed case emmc, trailing blank") << "eMmC " << 3;
        QTest::newRow("SDMMC") << "SDMMC" << 4;
        QTest::newRow("ufs") << "ufs" << 5;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("unknown") << "HDD" << 0;
    }

    void storageTypeNames()
    {
        QFETCH(QString, name);
        QFETCH(int, type);
        QCOMPARE(static_cast<int>(storageTypeFromName(name)), type);
    }

    void scatterFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("parses");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<int>("storageType");
        QTest::addColumn<bool>("skipPt");
        // The test splits these strings at single blanks, so names, addresses and files in them
        // must not contain any. The order is the order of the partitions in the file.
        QTest::addColumn<QStringList>("partitions"); // "name address file" of each written partition
        QTest::addColumn<QString>("logText");

        // Shows the usual rules together: SYS1 is left out because it is not to be downloaded, the
        // blanks around "recovery" are trimmed, and 0x8000 becomes 0x0000000000008000, padded to
        // 16 digits.
        QTest::newRow("typical load")
            << scatter(
                   "<general><platform>MT6789</platform><skip_pt_operate>true</skip_pt_operate></general>\n"
                   "<storage_type name=\"EMMC\">\n" +
                   partition("SYS0", "true", "preloader", "0x0", "preloader.bin") +
                   partition("SYS1", "false", "nvram", "0x380000", "nvram.bin") +
                   partition("SYS2", "true", " recovery ", "0x8000", "recovery.img") + "</storage_type>\n")
            << true << "MT6789" << 3 << true
            << QStringList{"preloader 0x0000000000000000 preloader.bin",
                           "recovery 0x0000000000008000 recovery.img"}
            << "";
        // Only the word "true" counts, in any letter case and with blanks around it. "yes", "1"
        // and an empty element all mean that the partition is not written, without being an error.
        QTest::newRow("is_download words")
            << scatter("<storage_type name=\"UFS\">" + partition("A", " True ", "a") +
                       partition("B", "tRUE", "b") + partition("C", "yes", "c") + partition("D", "1", "d") +
                       partition("E", "", "e") + "</storage_type>")
            << true << "" << 5 << false
            << QStringList{"a 0x0000000000000000 img.bin", "b 0x0000000000000000 img.bin"} << "";
        // Addresses are read as hexadecimal with or without the 0x prefix, so "100" means 0x100,
        // which is 256. The result is lower case and 16 digits wide, enough for the full 64-bit
        // maximum. Text that is not a number gives zero and does not fail the parse.
        QTest::newRow("addresses")
            << scatter("<storage_type name=\"EMMC\">" + partition("A", "true", "prefixed", "0x1F0000000") +
                       partition("B", "true", "bare", " 1f0000000 ") +
                       partition("C", "true", "max", "FFFFFFFFFFFFFFFF") +
                       partition("D", "true", "nothex", "0xZZ") +
                       partition("E", "true", "decimal-looking", "100") + "</storage_type>")
            << true << "" << 3 << false
            << QStringList{"prefixed 0x00000001f0000000 img.bin", "bare 0x00000001f0000000 img.bin",
                           "max 0xffffffffffffffff img.bin", "nothex 0x0000000000000000 img.bin",
                           "decimal-looking 0x0000000000000100 img.bin"}
            << "";
        // An accepted name is trimmed and joined to the scatter's folder but not folded, so
        // "sub/../b.img" keeps its "..". The name "..a.img" merely starts with two dots and is an
        // ordinary file name, not a step to the parent.
        QTest::newRow("image names in the scatter's folder and below it")
            << scatter("<storage_type name=\"EMMC\">" + partition("A", "true", "sub", "0", "images/a.img") +
                       partition("B", "true", "dot", "0", "./a.img") +
                       partition("C", "true", "folded", "0", " sub/../b.img ") +
                       partition("D", "true", "dotted", "0", "..a.img") + "</storage_type>")
            << true << "" << 3 << false
            << QStringList{"sub 0x0000000000000000 images/a.img", "dot 0x0000000000000000 ./a.img",
                           "folded 0x0000000000000000 sub/../b.img", "dotted 0x0000000000000000 ..a.img"}
            << "";
        QTest::newRow("storage name trimmed, any case")
            << scatter("<storage_type name=\" eMMC \">" + partition("A", "false", "a") + "</storage_type>")
            << true << "" << 3 << false << QStringList{} << "";
        QTest::newRow("unknown storage name is no error")
            << scatter("<storage_type name=\"TAPE\">" + partition("A", "true", "a") + "</storage_type>")
            << true << "" << 0 << false << QStringList{"a 0x0000000000000000 img.bin"} << "";
        // The second block holds a partition_index without its required children. Had it been
        // read, the parse would fail, so success with storage type 2 shows that it was skipped.
        QTest::newRow("second storage_type ignored")
            << scatter(
                   "<storage_type name=\"NAND\">" + partition("A", "true", "a") +
                   "</storage_type><storage_type name=\"UFS\"><partition_index name=\"X\"/></storage_type>")
            << true << "" << 2 << false << QStringList{"a 0x0000000000000000 img.bin"} << "";
        // The first platform lies two levels below general and is still found. With several
        // general elements the last one decides, which gives MT6768, and the values are trimmed.
        QTest::newRow("platform deep under general, several generals")
            << scatter(
                   "<general><x><y><platform> MT6789 </platform></y></x></general>"
                   "<general><platform>MT6768</platform><skip_pt_operate> True </skip_pt_operate></general>")
            << true << "MT6768" << 0 << true << QStringList{} << "";
        QTest::newRow("skip flag other than true")
            << scatter("<general><platform>P</platform><skip_pt_operate>yes</skip_pt_operate></general>")
            << true << "P" << 0 << false << QStringList{} << "";
        // A document with no general element at all is accepted with an empty platform, whereas a
        // general element that lacks its platform is refused further down.
        QTest::newRow("root without children")
            << QByteArray("<root/>") << true << "" << 0 << false << QStringList{} << "";

        // The second "boot" is not to be downloaded, yet it still counts, so names must be unique
        // over all partitions and not just over the written ones.
        QTest::newRow("duplicate name, one not written")
            << scatter(kGeneral + "<storage_type name=\"EMMC\">" + partition("SYS1", "true", "boot") +
                       partition("SYS2", "false", "boot") + "</storage_type>")
            << false << "" << 0 << false << QStringList{}
            << "The scatter file contains duplicated partition name[boot].\nPlease select a valid load!";
        // The message shows EMMC without the blanks around it, so the storage name is trimmed
        // before it is reported.
        QTest::newRow("missing operation_type")
            << scatter("<storage_type name=\" EMMC \">" +
                       partition("SYS1", "true", "boot", "0x0", "boot.img", QByteArray()) + "</storage_type>")
            << false << "" << 0 << false << QStringList{}
            << "\"operation_type\" node not exist under EMMC storage type, SYS1 index.";
        // Both is_download and partition_name are missing, and the message names is_download. The
        // storage_type has no name here, which leaves the two blanks in a row in the expected
        // text.
        QTest::newRow("is_download checked first")
            << scatter("<storage_type>" + partition("SYS1", QByteArray(), QByteArray()) + "</storage_type>")
            << false << "" << 0 << false << QStringList{}
            << "\"is_download\" node not exist under  storage type, SYS1 index.";
        QTest::newRow("general without platform")
            << scatter("<general><skip_pt_operate>true</skip_pt_operate></general>") << false << "" << 0
            << false << QStringList{} << "no tag named platform under general node.";
        // Refused without a detailed text: the log gets an empty message.
        QTest::newRow("storage_type without partitions")
            << scatter("<storage_type name=\"EMMC\"><comment/></storage_type>") << false << "" << 0 << false
            << QStringList{} << "IXMLParser::parseXMLFile(): (";
    }

    void scatterFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, parses);
        QFETCH(QString, platform);
        QFETCH(int, storageType);
        QFETCH(bool, skipPt);
        QFETCH(QStringList, partitions);
        QFETCH(QString, logText);

        const QString folder = newFolder();
        const QString path = folder + QStringLiteral("/MT6789_Android_scatter.xml");
        QVERIFY(Fixtures::writeFile(path, content));

        Fixtures::LogCapture log;
        ScatterXMLParser parser;
        QCOMPARE(parser.parseXMLFile(path), parses);
        // Rows that parse have an empty log text, and every string contains the empty one, so this
        // line really tests just the refused rows.
        QVERIFY2(log.text().contains(logText), qPrintable(log.text()));
        if (!parses) {
            // Whatever the fault, the user sees only the generic text; the list is untouched.
            QCOMPARE(parser.getErrorMsg(), invalidText(QStringLiteral("MT6789_Android_scatter.xml")));
            QVERIFY(parser.getPartitionList().isEmpty());
            return;
        }
        QCOMPARE(parser.getPlatform(), platform);
        QCOMPARE(static_cast<int>(parser.getStorageType()), storageType);
        QCOMPARE(parser.isSkipPtOperate(), skipPt);
        DownloadPartitionInfoList expected;
        // Turns each "name address file" string into the entry the parser should deliver. The file
        // is prefixed with this row's folder, which is not known when the table is filled.
        for (const QString& line : partitions) {
            const QStringList fields = line.split(QLatin1Char(' '));
            expected.append(enabledPartition(fields.at(0), fields.at(1),
                                             native(folder + QLatin1Char('/') + fields.at(2))));
        }
        // Comparing whole lists checks the number and order of the partitions along with their
        // fields, so a partition that should have been left out also fails here.
        QCOMPARE(parser.getPartitionList(), expected);
    }

    // An image name that would lead the engine out of the load, or that some platform cannot
    // open as it stands, fails the parse; the log names the partition and the file, the user
    // gets the generic text.
    void imageNamesOutsideTheLoad_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("isDownload");
        QTest::addColumn<QString>("reason");
        QTest::newRow("absolute") << "/abs/img.bin" << QByteArray("true") << "is an absolute path";
        QTest::newRow("absolute, backslash")
            << "\\abs\\img.bin" << QByteArray("true") << "is an absolute path";
        QTest::newRow("climbs out") << "../../../etc/passwd" << QByteArray("true")
                                    << "climbs out of its folder";
        QTest::newRow("climbs out after folding")
            << "a/../../x" << QByteArray("true") << "climbs out of its folder";
        QTest::newRow("climbs out, backslash")
            << "a\\..\\..\\x" << QByteArray("true") << "climbs out of its folder";
        QTest::newRow("parent folder itself") << ".." << QByteArray("true") << "climbs out of its folder";
        QTest::newRow("not written, still refused")
            << "../x.img" << QByteArray("false") << "climbs out of its folder";
        for (const Fixtures::WindowsEscape& escape : Fixtures::windowsEscapes(QStringLiteral("img.bin"))) {
            QTest::newRow(qPrintable(escape.label)) << escape.name << QByteArray("true") << escape.reason;
        }
        QTest::newRow("not written, still refused: device name")
            << "CON" << QByteArray("false") << "a device name";
    }

    void imageNamesOutsideTheLoad()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, isDownload);
        QFETCH(QString, reason);
        const QString path = newFolder() + QStringLiteral("/MT6789_Android_scatter.xml");
        QVERIFY(Fixtures::writeFile(
            path,
            scatter(kGeneral + "<storage_type name=\"UFS\">" +
                    partition("SYS0", "true", "preloader", "0x0", "preloader.bin") +
                    partition("SYS1", isDownload, "boot_a", "0x8000", fileName.toHtmlEscaped().toUtf8()) +
                    "</storage_type>")));

        Fixtures::LogCapture log;
        ScatterXMLParser parser;
        QVERIFY(!parser.parseXMLFile(path));
        QCOMPARE(parser.getErrorMsg(), invalidText(QStringLiteral("MT6789_Android_scatter.xml")));
        QVERIFY(parser.getPartitionList().isEmpty());
        const QString logged = QStringLiteral("partition boot_a: the file name \"%1\" ").arg(fileName);
        QVERIFY2(log.text().contains(logged), qPrintable(log.text()));
        QVERIFY2(log.text().section(logged, 1).contains(reason), qPrintable(log.text()));
    }

    // flash.xml may name its scatter by a relative path or the host's absolute one, but not
    // by a name some platform reads as another place or cannot open: the parse fails and
    // gives no scatter path.
    void scatterNamesOfFlashXml_data()
    {
        QTest::addColumn<QString>("scatterName");
        QTest::addColumn<QString>("reason");
        for (const Fixtures::WindowsEscape& escape :
             Fixtures::windowsEscapes(QStringLiteral("MT6789_Android_scatter.xml"))) {
            QTest::newRow(qPrintable(escape.label)) << escape.name << escape.reason;
        }
        QTest::newRow("root backslash") << "\\loads\\scatter.xml"
                                        << "is an absolute path";
        QTest::newRow("no file name") << "../"
                                      << "no file name";
    }
    void scatterNamesOfFlashXml()
    {
        QFETCH(QString, scatterName);
        QFETCH(QString, reason);
        const QString agentFolder = newFolder() + QStringLiteral("/download_agent");
        QVERIFY(QDir().mkpath(agentFolder));
        const QString xmlPath = agentFolder + QStringLiteral("/flash.xml");
        QVERIFY(Fixtures::writeFile(
            xmlPath, flashXmlText("<scatter>" + scatterName.toHtmlEscaped().toUtf8() + "</scatter>")));
        QVERIFY(Fixtures::writeFile(agentFolder + QStringLiteral("/flash.xsd"), kFlashXsd));

        Fixtures::LogCapture log;
        FlashXMLParser parser;
        QVERIFY(!parser.parseXMLFile(xmlPath));
        QCOMPARE(parser.getErrorMsg(), invalidText(QStringLiteral("flash.xml")));
        QVERIFY(parser.getScatterFile().isEmpty());
        const QString logged = QStringLiteral("the scatter file \"%1\" ").arg(scatterName);
        QVERIFY2(log.text().contains(logged), qPrintable(log.text()));
        QVERIFY2(log.text().section(logged, 1).contains(reason), qPrintable(log.text()));
    }

    void loadMetaTypesRegistered()
    {
        registerLoadMetaTypes();
        // The lookup goes by the type's name as a string and gives UnknownType for a name that was
        // never registered. Qt needs such names to pass these types through queued signals.
        QVERIFY(QMetaType::type("FlashXMLDataLoader") != QMetaType::UnknownType);
        QVERIFY(QMetaType::type("DownloadPartitionInfoList") != QMetaType::UnknownType);
        FlashXMLDataLoader loader;
        loader.partitions.append(
            enabledPartition(QStringLiteral("boot"), QStringLiteral("0x1"), QStringLiteral("/b")));
        // Carries the loader through a QVariant and back, with one partition in it so that a lost
        // list would be noticed.
        const QVariant carried = QVariant::fromValue(loader);
        QCOMPARE(carried.value<FlashXMLDataLoader>().partitions, loader.partitions);
    }
};

// Supplies a main() with a QCoreApplication, so the tests run without a display. The class is
// declared in a .cpp file, so the generated .moc has to be included after it to provide its
// meta-object code.
QTEST_GUILESS_MAIN(TestXmlParsers)

#include "test_xml_parsers.moc"
