// The background load of flash.xml and its scatter file, wired the way the
// window wires it: queued signals into an object on this thread, and the loader
// deleting itself when its thread ends.
#include "AsyncFlashXMLLoader.h"
#include "Cmd/AppException.h"
#include "Cmd/ErrorText.h"
#include "Fixtures.h"
#include "XML/Parser/FlashXMLDataLoader.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>

#include <stdexcept>

namespace {

// The sequence fixes the order platform, dagent, scatter; only dagent may be left out, and the
// version attribute is required. Changes to kFlashXml have to stay within this.
const char* const kFlashXsd = R"(<?xml version="1.0" encoding="UTF-8"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:element name="flash-config">
    <xs:complexType>
      <xs:sequence>
        <xs:element name="platform" type="xs:string"/>
        <xs:element name="dagent" type="xs:string" minOccurs="0"/>
        <xs:element name="scatter" type="xs:string"/>
      </xs:sequence>
      <xs:attribute name="version" type="xs:string" use="required"/>
    </xs:complexType>
  </xs:element>
</xs:schema>
)";

// The scatter path is padded with spaces and relative on purpose: the loader has to trim it and
// resolve it against the folder of flash.xml. From merged/download_agent, ".." leads to
// merged/MT6789_Android_scatter.xml, which is what scatterPath() returns.
const char* const kFlashXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<flash-config version="2.0">
  <platform>MT6789</platform>
  <dagent>DA_BR.bin</dagent>
  <scatter> ../MT6789_Android_scatter.xml </scatter>
</flash-config>
)";

// Builds one partition entry. The arguments are inserted without escaping, so they must already be
// valid XML text; spaces in them reach the parser unchanged.
QByteArray partition(const char* index, const char* download, const char* name, const char* address,
                     const char* file)
{
    return QByteArray("    <partition_index name=\"") + index + "\">\n      <is_download>" + download +
           "</is_download>\n      <partition_name>" + name +
           "</partition_name>\n      <physical_start_addr>" + address +
           "</physical_start_addr>\n      <file_name>" + file +
           "</file_name>\n      <operation_type>UPDATE</operation_type>\n    </partition_index>\n";
}

// Wraps the entries in a UFS storage section. The platform repeats the one in kFlashXml, and the
// upper-case TRUE must be read as a true skipPtOperate.
QByteArray scatter(const QByteArray& partitions)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n  <general>\n    "
           "<platform>MT6789</platform>\n"
           "    <skip_pt_operate>TRUE</skip_pt_operate>\n  </general>\n  <storage_type name=\"UFS\">\n" +
           partitions + "  </storage_type>\n</root>\n";
}

// The state of the files on disk before a load. The states build up: only an empty download_agent
// folder, then flash.xml with its schema, then a scatter file as well, with or without a repeated
// partition name.
enum class Load
{
    NoFlashXml,
    MissingScatter,
    DuplicateName,
    Valid
};

// How the scatter step ends in place of the real one.
enum class Fault
{
    None,
    Cancel,
    ErrorCodeOnly,
    StandardException,
    ForeignType
};

// Replaces only the scatter step, so reading flash.xml and turning exceptions into signals remain
// the work of the base class. A fault is reached only if the flash.xml step passes, which is why
// the fault rows use Load::Valid.
class FaultyLoader : public AsyncFlashXMLLoader
{
public:
    FaultyLoader(const QString& path, Fault fault) : AsyncFlashXMLLoader(path), fault_(fault) {}

protected:
    void loadScatterXmlFile() override
    {
        switch (fault_) {
        case Fault::None:
            AsyncFlashXMLLoader::loadScatterXmlFile();
            return;
        case Fault::Cancel:
            // Code -3 is what the loader reports as a cancellation; the other code, also without a
            // message, has to end as a failure. These cases have no break and rely on the throw to
            // leave the switch.
            THROW_APP_EXCEPTION(-3, QString());
        case Fault::ErrorCodeOnly:
            THROW_APP_EXCEPTION(1013, QString());
        case Fault::StandardException:
            throw std::runtime_error("scatter went away");
        case Fault::ForeignType:
            // An int does not derive from std::exception, so only a catch-all handler can stop it
            // before it leaves the thread.
            throw 42;
        }
    }

private:
    Fault fault_;
};

// Receives on the test thread, in arrival order, like the window's slots.
class Recorder : public QObject
{
    Q_OBJECT

public:
    // Records which signals arrived and in what order, so a missing, extra or repeated signal also
    // fails the comparison.
    QStringList events;
    QString errorMsg;
    QString flashXmlFile;
    FlashXMLDataLoader data;

public slots:
    // The result is taken by value and stored, so it can still be examined after the loader has
    // been deleted.
    void slot_parse_flash_xml_successed(FlashXMLDataLoader flash_xml_data_loader)
    {
        events << QStringLiteral("successed");
        data = flash_xml_data_loader;
    }
    void slot_parse_flash_xml_failed(const QString& error_msg, const QString& flash_xml_file)
    {
        events << QStringLiteral("failed");
        errorMsg = error_msg;
        flashXmlFile = flash_xml_file;
    }
    void slot_parse_flash_xml_cancelled() { events << QStringLiteral("cancelled"); }
    void slot_start_timer() { events << QStringLiteral("timer"); }
};

} // namespace

// These stand outside the unnamed namespace because the macro specializes a Qt template at global
// scope. The table columns and QFETCH need both types.
Q_DECLARE_METATYPE(Load)
Q_DECLARE_METATYPE(Fault)

class TestAsyncLoader : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir_;

    // Absolute and with native separators, the form in which the loader's messages and results are
    // compared.
    QString flashXmlPath() const
    {
        return QDir::toNativeSeparators(
            QFileInfo(dir_.filePath("merged/download_agent/flash.xml")).absoluteFilePath());
    }
    QString scatterPath() const
    {
        return QDir::toNativeSeparators(
            QFileInfo(dir_.filePath("merged/MT6789_Android_scatter.xml")).absoluteFilePath());
    }

    // Lays out merged/download_agent/flash.xml with its schema and merged/<scatter>.
    bool writeLoad(Load load)
    {
        // Starts from nothing, so no file of an earlier row can satisfy a later one. Removing a
        // folder that does not exist yet counts as success, and mkpath then recreates merged along
        // with download_agent.
        QDir merged(dir_.filePath("merged"));
        if (!merged.removeRecursively() || !merged.mkpath("download_agent")) {
            return false;
        }
        if (load == Load::NoFlashXml) {
            return true;
        }
        if (!Fixtures::writeFile(merged.filePath("download_agent/flash.xsd"), kFlashXsd) ||
            !Fixtures::writeFile(merged.filePath("download_agent/flash.xml"), kFlashXml)) {
            return false;
        }
        if (load == Load::MissingScatter) {
            return true;
        }
        // The entries cover the parser's edge cases: userdata is not for download and must be
        // dropped, " True " must count as true despite spaces and case, and the address without a
        // 0x prefix must still be read as hexadecimal.
        QByteArray partitions = partition("SYS0", "true", "preloader", "0x0", "preloader.bin") +
                                partition("SYS1", "false", "userdata", "0x8000", "userdata.img") +
                                partition("SYS2", " True ", "super", "100000000", "super.img");
        if (load == Load::DuplicateName) {
            // The repeated name has its own index and is not for download, so the duplicate check
            // has to cover skipped partitions as well.
            partitions += partition("SYS3", "false", "preloader", "0x9000", "other.bin");
        }
        return Fixtures::writeFile(merged.filePath("MT6789_Android_scatter.xml"), scatter(partitions));
    }

    // Runs one loader as the window does and waits until it has deleted itself.
    void runLoader(AsyncFlashXMLLoader* raw, Recorder& recorder)
    {
        // Becomes null when the loader is destroyed, which serves as the end signal below; a raw
        // pointer would just dangle.
        QPointer<AsyncFlashXMLLoader> loader(raw);
        connect(loader, &AsyncFlashXMLLoader::signal_parse_flash_xml_successed, &recorder,
                &Recorder::slot_parse_flash_xml_successed);
        connect(loader, &AsyncFlashXMLLoader::signal_parse_flash_xml_failed, &recorder,
                &Recorder::slot_parse_flash_xml_failed);
        connect(loader, &AsyncFlashXMLLoader::signal_parse_flash_xml_cancelled, &recorder,
                &Recorder::slot_parse_flash_xml_cancelled);
        connect(loader, &AsyncFlashXMLLoader::signal_start_timer, &recorder, &Recorder::slot_start_timer);
        // The loader object belongs to the test thread although its work runs on another. Result
        // signals and this deletion are therefore queued to the same thread in order, so once the
        // loader is gone the recorder has received everything sent before. All connections must
        // exist before start().
        connect(loader, &QThread::finished, loader, &QObject::deleteLater);
        loader->start();
        // Waiting also runs the event loop, without which neither the queued slots nor the
        // deletion would happen. The limit is 30 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(loader.isNull(), 30000);
    }

    // Puts the real paths into a row's text. The closing brace keeps "{scatter}" from matching
    // inside "{scatterName}", so the order of the replacements does not matter.
    QString filled(QString text) const
    {
        return text.replace("{flash}", flashXmlPath())
            .replace("{scatter}", scatterPath())
            .replace("{scatterName}", QFileInfo(scatterPath()).fileName());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        // Must run before the first loader starts: a queued signal can only carry argument types
        // known to Qt's meta-type system.
        registerLoadMetaTypes();
    }

    void outcome_data()
    {
        QTest::addColumn<Load>("load");
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QString>("errorMsg");
        QTest::addColumn<QString>("logged");

        // The timer signal comes first even when flash.xml is missing, so it is sent before any
        // file is checked.
        const QStringList failed{"timer", "failed"};
        QTest::newRow("missing flash.xml")
            << Load::NoFlashXml << Fault::None << failed << "{flash} is not exist."
            << "parse flash xml caught BaseException: {flash} is not exist.\n"
               "(AsyncFlashXMLLoader::loadFlashXmlFile, ";
        // The function name in the log tells which step threw. The expected text stops after the
        // comma, leaving the rest of the location unchecked.
        QTest::newRow("flash.xml names a missing scatter")
            << Load::MissingScatter << Fault::None << failed << "{scatter} is not exist."
            << "parse flash xml caught BaseException: {scatter} is not exist.\n"
               "(AsyncFlashXMLLoader::loadScatterXmlFile, ";
        // The user sees a general message with the file name, while the repeated partition name
        // appears only in the log.
        QTest::newRow("duplicated partition name")
            << Load::DuplicateName << Fault::None << failed
            << "{scatterName} is invalid.\nPlease select the correct {scatterName}."
            << "The scatter file contains duplicated partition name[preloader].";
        QTest::newRow("valid load") << Load::Valid << Fault::None << QStringList{"timer", "successed"}
                                    << QString() << QString();
        // A cancellation is still logged as a caught exception, but the window must get the
        // cancelled signal and no failure.
        QTest::newRow("cancellation") << Load::Valid << Fault::Cancel << QStringList{"timer", "cancelled"}
                                      << QString() << "parse flash xml caught BaseException: ";
        QTest::newRow("code without message shows the code's text")
            << Load::Valid << Fault::ErrorCodeOnly << failed << getErrorText(1013)
            << "parse flash xml caught BaseException: " + getErrorText(1013) + "\n";
        QTest::newRow("standard exception")
            << Load::Valid << Fault::StandardException << failed << "scatter went away"
            << "parse flash xml caught std::exception: scatter went away.";
        QTest::newRow("foreign exception type")
            << Load::Valid << Fault::ForeignType << failed << "parse flash xml unknown error ocurred."
            << "parse flash xml unknown error ocurred.";
    }

    void outcome()
    {
        QFETCH(Load, load);
        QFETCH(Fault, fault);
        QFETCH(QStringList, events);
        QFETCH(QString, errorMsg);
        QFETCH(QString, logged);
        QVERIFY(writeLoad(load));

        // Declared before the loader starts and destroyed after runLoader has seen it deleted, so
        // the capture covers the whole load.
        Fixtures::LogCapture log;
        Recorder recorder;
        // Ownership passes to the loader itself, which is deleted through its finished signal; the
        // pointer must not be used afterwards.
        runLoader(new FaultyLoader(flashXmlPath(), fault), recorder);

        QCOMPARE(recorder.events, events);
        // The recorder fills these two fields only in its failed slot, so other outcomes have
        // nothing to compare.
        if (events.contains("failed")) {
            QCOMPARE(recorder.errorMsg, filled(errorMsg));
            QCOMPARE(recorder.flashXmlFile, flashXmlPath());
        }
        // A row with an empty expected text passes here, since every string contains the empty
        // one.
        QVERIFY2(log.text().contains(filled(logged)), qPrintable(log.text()));
    }

    // Uses the plain loader, so the real scatter step runs and the parsed content can be checked
    // field by field.
    void successCarriesTheLoad()
    {
        QVERIFY(writeLoad(Load::Valid));
        Recorder recorder;
        runLoader(new AsyncFlashXMLLoader(flashXmlPath()), recorder);

        QCOMPARE(recorder.events, (QStringList{"timer", "successed"}));
        const FlashXMLDataLoader& data = recorder.data;
        QCOMPARE(data.flashXmlPath, flashXmlPath());
        QCOMPARE(data.scatterFilePath, scatterPath());
        QCOMPARE(data.platform, QStringLiteral("MT6789"));
        QCOMPARE(data.storageType, StorageType::UFS);
        QCOMPARE(data.skipPtOperate, true);

        // Image names in the scatter file are resolved against the folder of that file, not the
        // one holding flash.xml.
        const QString merged = QFileInfo(scatterPath()).absolutePath();
        DownloadPartitionInfo preloader;
        preloader.enabled = true;
        preloader.partitionName = "preloader";
        // Addresses come back as 0x and sixteen digits: "0x0" is padded with zeros, and
        // "100000000" becomes 0x0000000100000000, a value that no longer fits in 32 bits.
        preloader.startAddress = "0x0000000000000000";
        preloader.imageFile = QDir::toNativeSeparators(merged + "/preloader.bin");
        // Copying keeps enabled set; the three fields that differ are overwritten.
        DownloadPartitionInfo super = preloader;
        super.partitionName = "super";
        super.startAddress = "0x0000000100000000";
        super.imageFile = QDir::toNativeSeparators(merged + "/super.img");
        // The list comparison also proves that userdata is absent and that the order of the
        // scatter file is kept.
        QCOMPARE(data.partitions, (DownloadPartitionInfoList{preloader, super}));
    }
};

// Provides the application object and event loop that queued signals need, without requiring a
// display.
QTEST_GUILESS_MAIN(TestAsyncLoader)
#include "test_gui_async_loader.moc"
