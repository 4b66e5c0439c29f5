// The connection arguments: the texts the engine receives per port type and
// stage, the connect-args element with its read defaults and missing-tag
// errors, and the flash.xml argument in the process-wide memory block.
#include "Cmd/AppException.h"
#include "Conn/ConnectionArgs.h"
#include "Fixtures.h"
#include "SampleLoad.h"
#include "Utility/EnginePath.h"
#include "XML/Parser/FlashXMLParser.h"

#include <QDir>
#include <QDomDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

// Checks the texts and the XML element that ConnectionArgs produces, mostly as data-driven Qt
// tests in which a slot ending in _data supplies the rows for the slot of the same name. Setters
// or loadXML put values in, and getters or a saved element show what came of them. The later tests
// follow the reference from getFlashXmlArgument into process memory and compare the bytes there
// with what FlashXMLParser renders. They need the sample load that initTestCase generates, and
// they share one memory block, so a result must be read before the next call. Both enums are
// declared as metatypes so that test columns can hold them.
Q_DECLARE_METATYPE(ComPortType)
Q_DECLARE_METATYPE(ConnStage)

namespace {

// The block a "MEM://0x<address>:0x<length>" reference names, as the engine reads it.
const char* memBlock(const QString& reference, quint64& length)
{
    // The pattern is anchored and takes lower-case hex only, and the address may not begin with 0,
    // so a null or zero-padded address does not match. An ordinary path does not match either,
    // which is how callers tell a memory reference from a file name.
    static const QRegularExpression pattern(QStringLiteral("^MEM://0x([1-9a-f][0-9a-f]*):0x([0-9a-f]+)$"));
    const QRegularExpressionMatch match = pattern.match(reference);
    if (!match.hasMatch()) {
        return nullptr;
    }
    // Both captures are bare hex digits, since the 0x prefixes stand outside the groups; "10000"
    // reads as 65536. The length is written only on a match, so callers start it at 0.
    length = match.captured(2).toULongLong(nullptr, 16);
    // The number is turned straight back into a pointer, which has meaning only inside the process
    // that made the reference.
    return reinterpret_cast<const char*>(static_cast<quintptr>(match.captured(1).toULongLong(nullptr, 16)));
}

// What the engine gets: the text up to the zero byte, never past the block.
QByteArray blockText(const QString& reference)
{
    quint64 length = 0;
    const char* block = memBlock(reference, length);
    if (block == nullptr) {
        // A marker rather than an empty array, so that a reference that names no block cannot be
        // mistaken for a block holding an empty text.
        return QByteArray("<no block>");
    }
    // The length bounds the search for the zero byte, so a block without a terminator gives
    // exactly its own length and no byte beyond it is read.
    return QByteArray(block, static_cast<int>(qstrnlen(block, static_cast<uint>(length))));
}

// flash.xml rendered with the agent the way the engine must see it, by the load reader itself.
QByteArray renderedFlashXml(const QString& flashXml, const QString& daFile)
{
    // Gives the expected value for the block tests. An empty array means that the load did not
    // parse, so a caller that relies on the size has to rule out 0 first.
    FlashXMLParser parser;
    if (!parser.parseXMLFile(flashXml)) {
        return QByteArray();
    }
    parser.setDAFile(daFile);
    return parser.toXMLString().toUtf8();
}

// The document belongs to the caller so that the tree stays alive while the returned element is in
// use.
QDomElement parsedRoot(QDomDocument& dom, const QString& xml)
{
    dom.setContent(xml);
    return dom.documentElement();
}

// The saved element, so that fields without a getter can be checked.
QDomElement savedElement(ConnectionArgs& args, QDomDocument& dom)
{
    // saveXML adds its element below a parent, so a "job" root is made first. The document must
    // come in empty, because this parent becomes its root element.
    QDomElement parent = dom.createElement(QStringLiteral("job"));
    dom.appendChild(parent);
    args.saveXML(dom, parent);
    return parent.firstChildElement(QStringLiteral("connect-args"));
}

} // namespace

class TestConnectionArgs : public QObject
{
    Q_OBJECT

private:
    // Owns the folder that holds the generated load and the broken ones; it is removed with its
    // contents when the test object goes.
    QTemporaryDir scratch_;
    // Path of the generated flash.xml, which lies directly in agentFolder_. Both strings are empty
    // until initTestCase has run.
    QString flashXml_;
    QString agentFolder_;

private slots:
    // Runs before the other slots, including the _data ones, some of which build their expected
    // paths from agentFolder_. If a check here fails, Qt Test does not go on to the test
    // functions.
    void initTestCase()
    {
        QVERIFY(scratch_.isValid());
        SampleLoad::Options options;
        options.partitions = 1;
        options.imageSize = 1024;
        QString error;
        QVERIFY2(SampleLoad::generate(scratch_.filePath(QStringLiteral("merged")), options, error),
                 qPrintable(error));
        agentFolder_ = scratch_.filePath(QStringLiteral("merged/download_agent"));
        flashXml_ = agentFolder_ + QStringLiteral("/flash.xml");
    }

    // --- derived texts --------------------------------------------------

    void connectionOptions_data()
    {
        QTest::addColumn<ComPortType>("type");
        QTest::addColumn<QString>("baudRate");
        QTest::addColumn<QString>("options");
        // A null rate means that the setter is not called, so the built-in rate shows; an empty
        // but non-null rate is really set. UART adds "@" to whatever the rate is, so 115200 gives
        // "115200@" and an empty rate gives "@" alone. The other port types give the rate
        // unchanged.
        QTest::newRow("UART, default rate") << ComPortType::Uart << QString() << QStringLiteral("115200@");
        QTest::newRow("UART, empty rate") << ComPortType::Uart << QStringLiteral("") << QStringLiteral("@");
        QTest::newRow("USB-PCIE, default rate")
            << ComPortType::UsbPcie << QString() << QStringLiteral("115200");
        QTest::newRow("USB-PCIE, empty rate") << ComPortType::UsbPcie << QStringLiteral("") << QString();
        QTest::newRow("USB-PCIE, 921600")
            << ComPortType::UsbPcie << QStringLiteral("921600") << QStringLiteral("921600");
        QTest::newRow("unknown port")
            << ComPortType::Unknown << QStringLiteral("9600") << QStringLiteral("9600");
    }

    void connectionOptions()
    {
        QFETCH(ComPortType, type);
        QFETCH(QString, baudRate);
        QFETCH(QString, options);
        ConnectionArgs args;
        args.setComPortType(type);
        // isNull, not isEmpty, keeps the "default rate" and "empty rate" rows apart; with isEmpty
        // the empty rate would never be set and the row would see 115200.
        if (!baudRate.isNull()) {
            args.setBaudRate(baudRate);
        }
        QCOMPARE(args.getConnectionOptions(), options);
    }

    void comPortClue_data()
    {
        QTest::addColumn<QString>("portName");
        QTest::addColumn<QString>("clue");
        QTest::newRow("empty name") << QString() << QStringLiteral("COM://");
        QTest::newRow("windows port") << QStringLiteral("COM12") << QStringLiteral("COM://COM12");
        // The name is appended as it stands, so the leading slash of a device path follows the two
        // of the prefix and makes three.
        QTest::newRow("device path") << QStringLiteral("/dev/ttyACM0")
                                     << QStringLiteral("COM:///dev/ttyACM0");
    }

    void comPortClue()
    {
        QFETCH(QString, portName);
        QFETCH(QString, clue);
        ConnectionArgs args;
        args.setComPortName(portName);
        QCOMPARE(args.getComPortClue(), clue);
    }

    void daMode_data()
    {
        QTest::addColumn<ConnStage>("stage");
        QTest::addColumn<QString>("mode");
        QTest::newRow("unknown") << ConnStage::Unknown << QString();
        QTest::newRow("brom") << ConnStage::Brom << QString();
        QTest::newRow("1st DA") << ConnStage::FirstDA << QStringLiteral("FLASH-MODE-DA-SRAM");
        QTest::newRow("2nd DA") << ConnStage::SecondDA << QStringLiteral("FLASH-MODE-DA");
        // A number cast to the enum without being a listed stage must fall through to an empty
        // mode, just like the stages before a download agent runs.
        QTest::newRow("unlisted") << static_cast<ConnStage>(9) << QString();
    }

    void daMode()
    {
        QFETCH(ConnStage, stage);
        QFETCH(QString, mode);
        ConnectionArgs args;
        args.setConnStage(stage);
        QCOMPARE(args.getDAMode(), mode);
    }

    void portTypeNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<ComPortType>("type");
        QTest::addColumn<QString>("written");
        QTest::newRow("unknown") << QStringLiteral("unknown") << ComPortType::Unknown
                                 << QStringLiteral("unknown");
        QTest::newRow("USB-PCIE") << QStringLiteral("USB-PCIE") << ComPortType::UsbPcie
                                  << QStringLiteral("USB-PCIE");
        QTest::newRow("UART") << QStringLiteral("UART") << ComPortType::Uart << QStringLiteral("UART");
        // The names are matched exactly. A name in the wrong case becomes Unknown, and writing
        // that back gives "unknown" rather than the text that was read.
        QTest::newRow("case matters")
            << QStringLiteral("usb-pcie") << ComPortType::Unknown << QStringLiteral("unknown");
        // The null name tells the test to skip the reading direction, as no name leads to this
        // value. Writing it gives an empty text, which differs from the "unknown" written for the
        // listed Unknown value.
        QTest::newRow("unlisted value") << QString() << static_cast<ComPortType>(5) << QString();
    }

    void portTypeNames()
    {
        QFETCH(QString, name);
        QFETCH(ComPortType, type);
        QFETCH(QString, written);
        // Only rows that have a name check the direction from text to value; the direction from
        // value to text is checked for all rows.
        if (!name.isNull()) {
            QCOMPARE(ConnectionArgs::comPortTypeFromName(name), type);
        }
        QCOMPARE(ConnectionArgs::comPortTypeName(type), written);
    }

    void stageNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<ConnStage>("stage");
        QTest::addColumn<QString>("written");
        QTest::newRow("unknown") << QStringLiteral("unknown") << ConnStage::Unknown
                                 << QStringLiteral("unknown");
        QTest::newRow("brom") << QStringLiteral("brom") << ConnStage::Brom << QStringLiteral("brom");
        QTest::newRow("1st DA") << QStringLiteral("1st DA") << ConnStage::FirstDA << QStringLiteral("1st DA");
        QTest::newRow("2nd DA") << QStringLiteral("2nd DA") << ConnStage::SecondDA
                                << QStringLiteral("2nd DA");
        // As with the port types, the match is exact, so "2nd da" is not the second stage.
        QTest::newRow("case matters")
            << QStringLiteral("2nd da") << ConnStage::Unknown << QStringLiteral("unknown");
        QTest::newRow("unlisted value") << QString() << static_cast<ConnStage>(4) << QString();
    }

    void stageNames()
    {
        QFETCH(QString, name);
        QFETCH(ConnStage, stage);
        QFETCH(QString, written);
        if (!name.isNull()) {
            QCOMPARE(ConnectionArgs::connStageFromName(name), stage);
        }
        QCOMPARE(ConnectionArgs::connStageName(stage), written);
    }

    // These defaults belong to an object that has not read any XML. They differ from what loadXML
    // fills in for absent attributes: here the port type and stage are Unknown and the time-out is
    // 120000, there they are USB-PCIE, 2nd DA and 3600000. The rate carries no "@" because the
    // port type is not UART.
    void newObjectDefaults()
    {
        ConnectionArgs args;
        QCOMPARE(args.getComPortType(), ComPortType::Unknown);
        QCOMPARE(args.getConnStage(), ConnStage::Unknown);
        QCOMPARE(args.getTimeout(), 120000);
        QCOMPARE(args.getConnectionOptions(), QStringLiteral("115200"));
        QCOMPARE(args.getFlashXmlArgument(), QString());
    }

    // --- element form ---------------------------------------------------

    void loadElement_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<QString>("error");
        QTest::addColumn<ComPortType>("type");
        QTest::addColumn<QString>("options");
        QTest::addColumn<QString>("clue");
        QTest::addColumn<ConnStage>("stage");
        QTest::addColumn<int>("timeout");
        QTest::addColumn<QStringList>(
            "files"); // flash-xml, auth-file, cert-file, da-file as saved afterwards

        // The three children that loadXML insists on. cert-file is present but empty, which is
        // enough, since only a missing tag is an error.
        const QString requiredChildren =
            QStringLiteral("<flash-xml>/l/flash.xml</flash-xml><auth-file>/l/auth</auth-file><cert-file/>");
        // Matches requiredChildren by position. The last entry is the agent that loadElement sets
        // before loading; it survives because requiredChildren has no da-file.
        const QStringList requiredFiles{QStringLiteral("/l/flash.xml"), QStringLiteral("/l/auth"), QString(),
                                        QStringLiteral("/preset/da.bin")};

        QTest::newRow("no attributes: read defaults, da-file left as it was")
            << QStringLiteral("<job><connect-args>%1</connect-args></job>").arg(requiredChildren) << QString()
            << ComPortType::UsbPcie << QStringLiteral("115200") << QStringLiteral("COM://")
            << ConnStage::SecondDA << 3600000 << requiredFiles;
        QTest::newRow("every attribute, texts trimmed")
            << QStringLiteral(
                   "<job><connect-args version=\"1.0\" com_port_type=\"UART\" com_port_name=\"COM7\" "
                   "baud_rate=\"921600\" conn_stage=\"1st DA\" timeout_ms=\"5000\">"
                   "<flash-xml>\n  /l/flash.xml  \n</flash-xml><auth-file> a </auth-file>"
                   "<cert-file>c</cert-file><da-file> /l/DA.bin </da-file></connect-args></job>")
            << QString() << ComPortType::Uart << QStringLiteral("921600@") << QStringLiteral("COM://COM7")
            << ConnStage::FirstDA << 5000
            << QStringList{QStringLiteral("/l/flash.xml"), QStringLiteral("a"), QStringLiteral("c"),
                           QStringLiteral("/l/DA.bin")};
        // An attribute that is present but not recognised becomes Unknown, while an absent one
        // takes the read default, USB-PCIE or 2nd DA. The time-out is absent here and so still
        // reads as 3600000.
        QTest::newRow("unlisted names read as unknown")
            << QStringLiteral(
                   "<job><connect-args com_port_type=\"usb\" conn_stage=\"da\">%1</connect-args></job>")
                   .arg(requiredChildren)
            << QString() << ComPortType::Unknown << QStringLiteral("115200") << QStringLiteral("COM://")
            << ConnStage::Unknown << 3600000 << requiredFiles;
        // The read default covers only an absent attribute: "12s" gives 0, neither 12 nor 3600000.
        QTest::newRow("time-out that is not a decimal integer reads as 0")
            << QStringLiteral("<job><connect-args timeout_ms=\"12s\">%1</connect-args></job>")
                   .arg(requiredChildren)
            << QString() << ComPortType::UsbPcie << QStringLiteral("115200") << QStringLiteral("COM://")
            << ConnStage::SecondDA << 0 << requiredFiles;
        // An empty da-file tag overwrites the preset agent with an empty text, whereas a missing
        // tag leaves the preset alone.
        QTest::newRow("empty da-file is read")
            << QStringLiteral("<job><connect-args>%1<da-file/></connect-args></job>").arg(requiredChildren)
            << QString() << ComPortType::UsbPcie << QStringLiteral("115200") << QStringLiteral("COM://")
            << ConnStage::SecondDA << 3600000
            << QStringList{QStringLiteral("/l/flash.xml"), QStringLiteral("/l/auth"), QString(), QString()};

        // Adds a row that must throw. The values after the error text are fillers for the
        // remaining columns, which loadElement does not reach once it has caught the exception.
        const auto failing = [](const char* name, const QString& xml, const QString& error) {
            QTest::newRow(name) << xml << error << ComPortType::Unknown << QString() << QString()
                                << ConnStage::Unknown << 0 << QStringList();
        };
        failing("no connect-args", QStringLiteral("<job><connect-arg/></job>"),
                QStringLiteral("connect-args node not exists."));
        // Only direct children of the element handed to loadXML count; a connect-args one level
        // further down is not found.
        failing("connect-args only nested deeper", QStringLiteral("<job><x><connect-args/></x></job>"),
                QStringLiteral("connect-args node not exists."));
        failing("no flash-xml",
                QStringLiteral("<job><connect-args><auth-file/><cert-file/></connect-args></job>"),
                QStringLiteral("flash-xml tag name not exist."));
        failing("no auth-file",
                QStringLiteral("<job><connect-args><flash-xml/><cert-file/></connect-args></job>"),
                QStringLiteral("auth-file tag name not exist."));
        // The optional da-file does not make up for the missing cert-file. Each of these rows
        // leaves out a single required tag, so the message has to name that one.
        failing("no cert-file",
                QStringLiteral("<job><connect-args><flash-xml/><auth-file/><da-file/></connect-args></job>"),
                QStringLiteral("cert-file tag name not exist."));
    }

    void loadElement()
    {
        QFETCH(QString, xml);
        QFETCH(QString, error);
        QFETCH(ComPortType, type);
        QFETCH(QString, options);
        QFETCH(QString, clue);
        QFETCH(ConnStage, stage);
        QFETCH(int, timeout);
        QFETCH(QStringList, files);

        ConnectionArgs args;
        // Set before loading so that an agent left untouched can be told from one that was
        // cleared.
        args.setDAFile(QStringLiteral("/preset/da.bin"));
        QDomDocument source;
        try {
            args.loadXML(parsedRoot(source, xml));
            // Reached only when loadXML did not throw, so a row that expects an error fails here.
            // In the other direction, a row that expects success fails in the catch block, where
            // the real message is compared with an empty one.
            QVERIFY2(error.isEmpty(), "no exception");
        } catch (const AppException& exception) {
            QCOMPARE(exception.getErrorCode(), -1);
            QCOMPARE(exception.getErrorMsg(), error);
            return;
        }
        QCOMPARE(args.getComPortType(), type);
        QCOMPARE(args.getConnectionOptions(), options);
        QCOMPARE(args.getComPortClue(), clue);
        QCOMPARE(args.getConnStage(), stage);
        QCOMPARE(args.getTimeout(), timeout);
        QCOMPARE(args.getAuthFile(), files.at(1));
        QCOMPARE(args.getCertFile(), files.at(2));

        QDomDocument saved;
        const QDomElement element = savedElement(args, saved);
        QStringList savedFiles;
        // The tags are in the order of the files column, as the two lists are compared by
        // position. Going through the saved element also covers the flash-xml and da-file values,
        // which are not compared through getters above.
        for (const char* tag : {"flash-xml", "auth-file", "cert-file", "da-file"}) {
            savedFiles << element.firstChildElement(QLatin1String(tag)).text();
        }
        QCOMPARE(savedFiles, files);
    }

    // The auth and agent files are left unset on purpose, to see how empty fields are written.
    void saveElement()
    {
        ConnectionArgs args;
        args.setFlashXml(QStringLiteral("/w/merged/download_agent/flash.xml"));
        args.setCertFile(QStringLiteral("/w/cert"));
        args.setComPortType(ComPortType::Uart);
        args.setComPortName(QStringLiteral("COM3"));
        args.setBaudRate(QStringLiteral("921600"));
        args.setConnStage(ConnStage::Brom);
        args.setTimeout(120000);

        QDomDocument dom;
        const QDomElement element = savedElement(args, dom);
        // The version and the five settings; the count catches an attribute that is added without
        // being compared below.
        QCOMPARE(element.attributes().count(), 6);
        QCOMPARE(element.attribute(QStringLiteral("version")), QStringLiteral("1.0"));
        QCOMPARE(element.attribute(QStringLiteral("com_port_type")), QStringLiteral("UART"));
        QCOMPARE(element.attribute(QStringLiteral("com_port_name")), QStringLiteral("COM3"));
        QCOMPARE(element.attribute(QStringLiteral("baud_rate")), QStringLiteral("921600"));
        QCOMPARE(element.attribute(QStringLiteral("conn_stage")), QStringLiteral("brom"));
        QCOMPARE(element.attribute(QStringLiteral("timeout_ms")), QStringLiteral("120000"));

        // Every child is written, in this order, also when its field is empty.
        QStringList tags;
        QStringList texts;
        for (QDomElement child = element.firstChildElement(); !child.isNull();
             child = child.nextSiblingElement()) {
            tags << child.tagName();
            texts << child.text();
        }
        // The extra parentheses keep the commas inside the braces from being taken as separators
        // between macro arguments.
        QCOMPARE(tags, (QStringList{QStringLiteral("flash-xml"), QStringLiteral("auth-file"),
                                    QStringLiteral("cert-file"), QStringLiteral("da-file")}));
        QCOMPARE(texts, (QStringList{QStringLiteral("/w/merged/download_agent/flash.xml"), QString(),
                                     QStringLiteral("/w/cert"), QString()}));

        // What was written reads back into the same settings.
        ConnectionArgs read;
        // loadXML looks for connect-args below the element it is given, so it gets the parent and
        // not the element itself.
        read.loadXML(element.parentNode().toElement());
        QDomDocument again;
        savedElement(read, again);
        // Comparing the two whole documents as text covers the fields that have no getter along
        // with the rest.
        QCOMPARE(again.toString(), dom.toString());
    }

    // --- flash.xml argument ---------------------------------------------

    void flashXmlArgumentWithoutAgentIsThePath()
    {
        ConnectionArgs args;
        const QString path = QStringLiteral("/w/merged/download_agent/flash.xml"); // need not exist
        args.setFlashXml(path);
        // In the engine's form, as every path it gets.
        QCOMPARE(args.getFlashXmlArgument(), QDir::toNativeSeparators(path));
    }

    void flashXmlArgumentWithAgent_data()
    {
        QTest::addColumn<QString>("daFile");
        QTest::addColumn<QString>("dagent");
        QTest::newRow("relative to flash.xml")
            << QStringLiteral("DA_BR.bin")
            << QDir::toNativeSeparators(agentFolder_ + QStringLiteral("/DA_BR.bin"));
        QTest::newRow("climbing out of the folder")
            << QStringLiteral("../agents/DA_PL.bin")
            << QDir::toNativeSeparators(scratch_.filePath(QStringLiteral("merged/agents/DA_PL.bin")));
        QTest::newRow("absolute") << QStringLiteral("/opt/agents/DA.bin")
                                  << QDir::toNativeSeparators(QStringLiteral("/opt/agents/DA.bin"));
        QTest::newRow("non-ASCII name")
            << QStringLiteral("다운로드.bin")
            << QDir::toNativeSeparators(agentFolder_ + QStringLiteral("/다운로드.bin"));
    }

    void flashXmlArgumentWithAgent()
    {
        QFETCH(QString, daFile);
        QFETCH(QString, dagent);
        ConnectionArgs args;
        args.setFlashXml(flashXml_);
        args.setDAFile(daFile);
        const QString argument = args.getFlashXmlArgument();

        quint64 length = 0;
        QVERIFY2(memBlock(argument, length) != nullptr, qPrintable(argument));
        // The reference gives the size of the whole block, 0x10000 or 65536 bytes, and not the
        // length of the text in it.
        QVERIFY(argument.endsWith(QStringLiteral(":0x10000")));
        const QByteArray text = blockText(argument);
        QCOMPARE(text, renderedFlashXml(flashXml_, daFile));
        // The comparison above takes both sides from the same renderer, so the resolved agent path
        // is checked on its own as well.
        QVERIFY(text.contains(QStringLiteral("<dagent>%1</dagent>").arg(dagent).toUtf8()));
        QVERIFY(!text.contains("<dagent>DA_BR.bin</dagent>"));
        // Only the agent path is made absolute; the scatter entry stays relative.
        QVERIFY(text.contains("<scatter>../MT6789_Android_scatter.xml</scatter>"));
    }

    // The engine on Windows reads backslashes: with that separator chosen, the flash.xml
    // argument and the agent written into it take that form on any host, absolute or not.
    void flashXmlArgumentTakesTheWindowsForm_data()
    {
        QTest::addColumn<QString>("daFile");
        QTest::addColumn<QString>("expected"); // the argument, or for an agent the dagent text
        QTest::newRow("no agent: the path")
            << QString() << QStringLiteral("\\w\\merged\\download_agent\\flash.xml");
        QTest::newRow("agent relative to flash.xml") << QStringLiteral("DA_BR.bin")
                                                     << QString(agentFolder_ + QStringLiteral("/DA_BR.bin"))
                                                            .replace(QLatin1Char('/'), QLatin1Char('\\'));
        QTest::newRow("absolute agent")
            << QStringLiteral("/opt/agents/DA.bin") << QStringLiteral("\\opt\\agents\\DA.bin");
    }
    void flashXmlArgumentTakesTheWindowsForm()
    {
        QFETCH(QString, daFile);
        QFETCH(QString, expected);
        EnginePath::setSeparator(QLatin1Char('\\'));
        ConnectionArgs args;
        args.setFlashXml(daFile.isEmpty() ? QStringLiteral("/w/merged/download_agent/flash.xml") : flashXml_);
        args.setDAFile(daFile);
        const QString argument = args.getFlashXmlArgument();
        EnginePath::setSeparator(QDir::separator());
        if (daFile.isEmpty()) {
            QCOMPARE(argument, expected);
        } else {
            const QByteArray text = blockText(argument);
            QVERIFY2(text.contains(QStringLiteral("<dagent>%1</dagent>").arg(expected).toUtf8()),
                     text.constData());
        }
    }

    // One block for the whole process: every call names it and overwrites it.
    void flashXmlArgumentSharesOneBlock()
    {
        ConnectionArgs first;
        first.setFlashXml(flashXml_);
        // The longer text goes in first, so that its tail would show up behind the second one if
        // the terminating zero were missing.
        first.setDAFile(QStringLiteral("first_agent_with_a_longer_name.bin"));
        ConnectionArgs second;
        second.setFlashXml(flashXml_);
        second.setDAFile(QStringLiteral("second.bin"));

        const QString firstArgument = first.getFlashXmlArgument();
        const QString secondArgument = second.getFlashXmlArgument();
        // Equal references mean that the first argument now leads to the second text. A caller has
        // to use the block before anyone asks for another argument.
        QCOMPARE(secondArgument, firstArgument);
        QCOMPARE(blockText(secondArgument), renderedFlashXml(flashXml_, QStringLiteral("second.bin")));
    }

    // The text with its zero byte must fit the block whole; one byte more and
    // there is no argument, the block keeps what it held and the log says why.
    void flashXmlArgumentSize_data()
    {
        QTest::addColumn<int>("renderedSize");
        QTest::addColumn<bool>("fits");
        // 0xFFFF is 65535 bytes of text, and the zero byte makes 65536, exactly the block. With
        // 0x10000 bytes of text the zero would be byte 65537.
        QTest::newRow("text and zero fill the block") << 0xFFFF << true;
        QTest::newRow("one byte too many") << 0x10000 << false;
        QTest::newRow("far too big") << 0x30000 << false;
    }

    void flashXmlArgumentSize()
    {
        QFETCH(int, renderedSize);
        QFETCH(bool, fits);
        // The agent path grows the text byte for byte.
        const int baseSize = renderedFlashXml(flashXml_, QStringLiteral("a")).size();
        // A load that did not parse renders as an empty array, and the name length worked out from
        // size 0 would then be meaningless.
        QVERIFY(baseSize > 0);
        // The base already contains one "a", hence the 1. If the base were 2000 bytes, a target of
        // 65535 would need a name of 63536 characters, 63535 more than the base has. An "a" takes
        // one byte in UTF-8 and needs no escaping, so characters and bytes agree.
        const QString daFile(1 + renderedSize - baseSize, QLatin1Char('a'));
        QCOMPARE(renderedFlashXml(flashXml_, daFile).size(), renderedSize);

        // Puts a known text into the block first; without it there would be nothing to show
        // whether a refused call had written to the block. The text is copied out at once because
        // a call that succeeds overwrites it.
        ConnectionArgs before;
        before.setFlashXml(flashXml_);
        before.setDAFile(QStringLiteral("DA_BR.bin"));
        const QString previous = before.getFlashXmlArgument();
        const QByteArray previousText = blockText(previous);

        ConnectionArgs args;
        args.setFlashXml(flashXml_);
        args.setDAFile(daFile);
        Fixtures::LogCapture log;
        const QString argument = args.getFlashXmlArgument();
        if (fits) {
            QCOMPARE(argument, previous);
            QCOMPARE(blockText(argument), renderedFlashXml(flashXml_, daFile));
        } else {
            QCOMPARE(argument, QString());
            // The earlier reference is still readable after the refusal and must lead to the same
            // text, so the size has to be checked before anything is copied.
            QCOMPARE(blockText(previous), previousText);
            QVERIFY2(log.text().contains(QStringLiteral("rendered flash xml is %1 bytes").arg(renderedSize)),
                     qPrintable(log.text().left(2000)));
        }
    }

    void flashXmlArgumentOfUnreadableLoad_data()
    {
        QTest::addColumn<QByteArray>("flashXml");
        // A null array means that no file is written at all. The next row has a root element that
        // is never closed, and the last one is well-formed XML whose content the schema rejects.
        QTest::newRow("missing") << QByteArray();
        QTest::newRow("not XML") << QByteArray("<flashInfo version=\"1.1\">");
        QTest::newRow("against its schema") << QByteArray(
            "<?xml version=\"1.0\"?><flashInfo version=\"1.1\"><scatter>s.xml</scatter></flashInfo>");
    }

    void flashXmlArgumentOfUnreadableLoad()
    {
        QFETCH(QByteArray, flashXml);
        // The row name makes a folder for each row, so the row with the missing file cannot pick
        // up a flash.xml left by another row.
        const QString folder = scratch_.filePath(QStringLiteral("broken/%1").arg(QTest::currentDataTag()));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/flash.xml");
        // The schema is written in every row, so that flash.xml is the only thing that differs
        // between them.
        QVERIFY(Fixtures::writeFile(folder + QStringLiteral("/flash.xsd"), SampleLoad::flashXsd()));
        if (!flashXml.isNull()) {
            QVERIFY(Fixtures::writeFile(path, flashXml));
        }
        ConnectionArgs args;
        args.setFlashXml(path);
        // Needed to reach the parser: without an agent the path would be returned as it is, and
        // the broken file would go unnoticed.
        args.setDAFile(QStringLiteral("DA_BR.bin"));
        Fixtures::LogCapture log;
        QCOMPARE(args.getFlashXmlArgument(), QString());
        QVERIFY2(log.text().contains(QStringLiteral("flash xml %1 does not parse").arg(path)),
                 qPrintable(log.text()));
    }
};

// Supplies a main with a QCoreApplication and no GUI. The moc output has to be included below
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestConnectionArgs)
#include "test_connection_args.moc"
