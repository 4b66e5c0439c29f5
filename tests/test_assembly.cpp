#include "Catalog/JSONHandler.h"
#include "CatalogWriter.h"
#include "Cmd/AppException.h"
#include "ConsoleMode/SchemaValidator.h"
#include "ContainerWriter.h"
#include "Fixtures.h"
#include "Package/LoadAssembler.h"
#include "Package/LoadPaths.h"
#include "Package/PackageExtractor.h"
#include "Package/ScatterPolicy.h"
#include "Package/WorkingFolder.h"
#include "SampleLoad.h"
#include "XML/Parser/FlashXMLParser.h"
#include "XML/Parser/ScatterXMLParser.h"
#include "XML/Parser/Scramble.h"

#include "Package/update_metadata.pb.h"

#include <QDirIterator>
#include <QDomDocument>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <limits>

using Result = LoadAssembler::Result;

namespace {

using Fixtures::fileMd5Hex;
using Fixtures::LogCapture;
using Fixtures::md5Hex;
using Fixtures::writeFile;

// What one assembly returned, with the progress values in the order they were reported.
struct Run
{
    Result result;
    QVector<int> progress;
};

Run assemble(const QString& workingFolder, bool legacy = false, int formatMode = int(FormatMode::FullReset),
             const QString& midSysPolicy = QString())
{
    std::atomic<bool> quitting{false};
    Run run;
    LoadAssembler::Inputs inputs;
    inputs.workingFolder = workingFolder;
    inputs.legacyPackage = legacy;
    inputs.formatMode = static_cast<FormatMode>(formatMode);
    inputs.midSysPolicy = midSysPolicy;
    run.result = LoadAssembler::assemble(inputs, quitting, [&run](int value) { run.progress << value; });
    return run;
}

// A file that can't be opened reads as empty, so a caller that must tell the two apart checks for
// the file itself.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QDomDocument parse(const QByteArray& text)
{
    QDomDocument document;
    document.setContent(text);
    return document;
}

// Every file below root, relative, sorted.
QStringList files(const QString& root)
{
    QStringList paths;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        // Hidden files are listed too, so a leftover dot file makes a comparison fail. Sorting
        // gives a fixed order to compare with. A folder that doesn't exist gives an empty list,
        // which containerMissing() can rely on.
        paths << QDir(root).relativeFilePath(it.next());
    }
    paths.sort();
    return paths;
}

// Looks a partition up by its partition_name text, not by the name attribute ("SYS0" and so on).
// The first match wins, and without a match the element is null, for which child() returns
// "(absent)".
QDomElement partition(const QDomDocument& scatter, const QString& name)
{
    const QDomNodeList all = scatter.elementsByTagName(QStringLiteral("partition_index"));
    for (int i = 0; i < all.count(); ++i) {
        const QDomElement element = all.at(i).toElement();
        if (element.firstChildElement(QStringLiteral("partition_name")).text() == name) {
            return element;
        }
    }
    return QDomElement();
}

// Tells a missing element from an empty one: the first gives "(absent)", the second an empty
// string. The "no file_name" row of scatterRewrite_data() depends on it.
QString child(const QDomElement& element, const char* tag)
{
    const QDomElement found = element.firstChildElement(QLatin1String(tag));
    return found.isNull() ? QStringLiteral("(absent)") : found.text();
}

bool validates(const QString& xmlPath, const QString& xsdPath)
{
    try {
        ConsoleMode::SchemaValidator(xsdPath).Validate(xmlPath);
        return true;
    } catch (const AppException&) {
        return false;
    }
}

// A hand-made load with one partition per case the scatter rewrite tells apart.
const char* const kSmallScatter = R"(<?xml version="1.0" encoding="UTF-8"?>
<scatter_file>
 <general><platform>MT6789</platform></general>
 <storage_type name="UFS">
  <partition_index name="SYS0"><partition_name>boot_a</partition_name><file_name>boot.img</file_name><is_download>true</is_download><physical_start_addr>0x0</physical_start_addr><operation_type>UPDATE</operation_type></partition_index>
  <partition_index name="SYS1"><partition_name>proinfo</partition_name><file_name>NONE</file_name><is_download>false</is_download><physical_start_addr>0x100000</physical_start_addr><operation_type>PROTECTED</operation_type></partition_index>
  <partition_index name="SYS2"><partition_name>nofile</partition_name><is_download>false</is_download><physical_start_addr>0x200000</physical_start_addr><operation_type>PROTECTED</operation_type></partition_index>
  <partition_index name="SYS3"><partition_name>mid_sys</partition_name><file_name>mid_sys.img</file_name><is_download>true</is_download><physical_start_addr>0x300000</physical_start_addr><operation_type>BINREGION</operation_type></partition_index>
  <partition_index name="SYS4"><partition_name>userdata</partition_name><file_name>userdata.img</file_name><is_download>true</is_download><physical_start_addr>0x400000</physical_start_addr><operation_type>UPDATE</operation_type></partition_index>
 </storage_type>
</scatter_file>
)";

// The files that go with kSmallScatter. The partitions proinfo and nofile get no image, so a
// container packed from this folder has no entry for them. A QVERIFY that fails in here leaves
// just this helper: the test is marked as failed, but its function goes on.
void writeSmallLoad(const QString& folder)
{
    QDir().mkpath(folder + "/download_agent");
    QVERIFY(writeFile(folder + "/download_agent/flash.xml", SampleLoad::flashXml()));
    QVERIFY(writeFile(folder + "/download_agent/flash.xsd", SampleLoad::flashXsd()));
    QVERIFY(writeFile(folder + "/MT6789_Android_scatter.xml", kSmallScatter));
    // The three sizes come back as the file_size values 3000, 1234 and 777 in
    // scatterRewrite_data(), so change both together.
    QVERIFY(writeFile(folder + "/boot.img", Fixtures::noise(3000, 1)));
    QVERIFY(writeFile(folder + "/mid_sys.img", Fixtures::noise(1234, 2)));
    QVERIFY(writeFile(folder + "/userdata.img", Fixtures::noise(777, 3)));
}

// Field 3 as the data's real length.
constexpr qint64 kDataSize = std::numeric_limits<qint64>::min();

// One file of a raw container. Left at their defaults, size and md5 are filled in from the data;
// any other value goes into the header as it stands, true or not. That is why the marker for "real
// length" is a number no row uses, which leaves 0 and negative sizes free for tests.
struct RawEntry
{
    std::string name;
    QByteArray data;
    qint64 size = kDataSize;
    std::string md5;
};

// A container written byte by byte, for headers the package tool would never produce.
QByteArray rawContainer(const QVector<RawEntry>& entries)
{
    chromeos_update_engine::ImageMetadata metadata;
    QByteArray data;
    for (const RawEntry& entry : entries) {
        auto* file = metadata.add_files();
        file->set_name(entry.name);
        file->set_timestamp(0);
        file->set_size(entry.size == kDataSize ? entry.data.size() : entry.size);
        file->set_md5(entry.md5.empty() ? md5Hex(entry.data).toStdString() : entry.md5);
        data += entry.data;
    }
    const std::string header = metadata.SerializeAsString();
    QByteArray bytes;
    // QDataStream writes big-endian by default, so a header of 200 bytes starts the file with 00
    // 00 00 C8.
    QDataStream(&bytes, QIODevice::WriteOnly) << quint32(header.size());
    // The layout is the 4-byte length, the serialized header, 32 zero bytes, then the data of the
    // entries back to back in header order. No offsets are stored, so each entry's place follows
    // from the sizes before it.
    return bytes + QByteArray(header.data(), int(header.size())) + QByteArray(32, '\0') + data;
}

// Swaps the 4-byte length in a copy of the container and leaves the rest alone, so the length no
// longer agrees with the header that follows it.
QByteArray withHeaderLength(QByteArray container, quint32 length)
{
    QByteArray prefix;
    QDataStream(&prefix, QIODevice::WriteOnly) << length;
    return container.replace(0, 4, prefix);
}

} // namespace

// QtTest runs each private slot as a test and takes its rows from the slot of the same name ending
// in _data. A new test therefore has to be declared here as well as defined.
class TestAssembly : public QObject
{
    Q_OBJECT

private slots:
    void endToEnd_data();
    void endToEnd();
    void notesEntryIsNeverWritten();
    void secondAssemblyKeepsMatchingImages();
    void loadFolderIsOnlyTheProgramsOwn();
    void scatterRewrite_data();
    void scatterRewrite();
    void formatRule_data();
    void formatRule();
    void prepareScatter_data();
    void prepareScatter();
    void flashXmlWithoutScatterStaysUntouched();
    void hostileContainer_data();
    void hostileContainer();
    void quittingCancels();
    void containerMissing_data();
    void containerMissing();
    void catalogOfAPackageValidates();
};

void TestAssembly::endToEnd_data()
{
    QTest::addColumn<bool>("legacy");
    QTest::addColumn<int>("formatMode");
    QTest::newRow("current, full reset") << false << 1;
    QTest::newRow("current, keep user data") << false << 2;
    QTest::newRow("legacy, full reset") << true << 1;
    QTest::newRow("legacy, keep user data") << true << 2;
}

// Sample load → package → extraction → assembly, as the window runs them.
void TestAssembly::endToEnd()
{
    QFETCH(bool, legacy);
    QFETCH(int, formatMode);
    QTemporaryDir root;
    const QString source = root.path() + "/load";
    const QString work = root.path() + "/work";
    QDir().mkpath(work);
    SampleLoad::Options sample;
    sample.partitions = 17;
    sample.imageSize = 5000;
    // More than one 2 MiB block, and not a multiple of the key length.
    sample.sizes.insert("super", 5 * 1024 * 1024 + 7);
    QString error;
    QVERIFY2(SampleLoad::generate(source, sample, error), qPrintable(error));
    ContainerWriter::Options pack;
    pack.legacy = legacy;
    pack.version = legacy ? "0.2.0" : "1.0.3";
    // Sets the flag in the header for this one image. The scatter must report it as encrypted
    // below, while the image itself must still come out equal to its source.
    pack.flaggedEncrypted = {"super.img"};
    const QString archive = work + QString("/KXT07_v%1_full.zip").arg(pack.version);
    const ContainerWriter::Result packed = ContainerWriter::pack(source, archive, pack);
    QVERIFY2(packed.ok, qPrintable(packed.error));
    QCOMPARE(packed.archiveMd5, fileMd5Hex(archive));

    // Extraction gets the archive from the working folder and leaves the container there, where
    // the assembly looks for it.
    std::atomic<bool> quitting{false};
    const PackageExtractor::Outcome extracted =
        PackageExtractor::extract(work, PackageExtractor::ArchiveDisposal::DeleteAfterSuccess, quitting, nullptr);
    QCOMPARE(extracted.result, PackageExtractor::Outcome::Extracted);
    QCOMPARE(extracted.legacyPackage, legacy);

    const Run run = assemble(work, legacy, formatMode);
    QCOMPARE(run.result, Result::Assembled);
    QVERIFY(!run.progress.isEmpty());
    QCOMPARE(run.progress.last(), 100);
    // Values have to rise strictly within 51 to 100. A repeated value fails as much as a falling
    // one, so there can be at most 50 reports.
    for (int i = 0; i < run.progress.size(); ++i) {
        QVERIFY(run.progress[i] > 50 && run.progress[i] <= 100);
        QVERIFY(i == 0 || run.progress[i] > run.progress[i - 1]);
    }

    const QString merged = LoadPaths::loadFolder(work);
    // Images (and the download agent, beside flash.xml) come out byte-identical.
    for (const QString& name : ContainerWriter::loadFiles(source)) {
        // The XML and XSD files are left out because the assembly rewrites them; they are checked
        // separately below.
        if (name.endsWith(".xml") || name.endsWith(".xsd")) {
            continue;
        }
        QVERIFY2(fileMd5Hex(merged + "/" + name) == fileMd5Hex(source + "/" + name), qPrintable(name));
    }
    // Names one file outright, since the loop above would also pass if it had nothing to compare.
    QVERIFY(QFileInfo(merged + "/download_agent/DA_BR.bin").isFile());

    const QByteArray flashXml = readAll(LoadPaths::flashXml(work));
    const QDomElement flashRoot = parse(flashXml).documentElement();
    // The contact has to leave the XML and the schema together: the validation below then shows
    // that the rewritten pair still agrees.
    QVERIFY(flashRoot.firstChildElement("contact").isNull());
    QVERIFY(!readAll(LoadPaths::flashXsd(work)).contains("\"contact\""));
    QVERIFY(validates(LoadPaths::flashXml(work), LoadPaths::flashXsd(work)));

    QDomDocument scatter;
    // The two kinds of package differ in what is left on disk. A legacy load keeps a plain scatter
    // without is_encrypted; a current load has just the scrambled one, with is_encrypted and
    // file_size filled in. The reference in flash.xml starts with ".." because that file lies one
    // folder down, in download_agent.
    if (legacy) {
        QCOMPARE(flashRoot.firstChildElement("scatter").text(), QString("../MT6789_Android_scatter.xml"));
        QVERIFY(!QFile::exists(LoadPaths::scrambledScatter(work)));
        scatter = parse(readAll(LoadPaths::plainScatter(work)));
        QVERIFY(partition(scatter, "boot_a").firstChildElement("is_encrypted").isNull());
    } else {
        QCOMPARE(flashRoot.firstChildElement("scatter").text(), QString("../scatter_e.bin"));
        QVERIFY(!QFile::exists(LoadPaths::plainScatter(work)));
        // The same transformation scrambles and unscrambles, so applying it to the file on disk
        // gives the XML back.
        scatter = parse(Scramble::transformed(readAll(LoadPaths::scrambledScatter(work))));
        QCOMPARE(child(partition(scatter, "boot_a"), "is_encrypted"), QString("false"));
        QCOMPARE(child(partition(scatter, "boot_a"), "file_size"), QString("5000"));
        QCOMPARE(child(partition(scatter, "super"), "is_encrypted"), QString("true"));
        QCOMPARE(child(partition(scatter, "super"), "file_size"), QString::number(5 * 1024 * 1024 + 7));
        QCOMPARE(child(partition(scatter, "mid_sys"), "operation_type"), QString("PROTECTED"));
    }
    // Both branches share this check and the next, as the rule for userdata doesn't depend on the
    // kind of package.
    QVERIFY(!scatter.isNull());
    QCOMPARE(child(partition(scatter, "userdata"), "is_download"), QString(formatMode == 2 ? "false" : "true"));

    // The program's own readers accept the load and find every image it writes.
    FlashXMLParser flashParser;
    QVERIFY2(flashParser.parseXMLFile(LoadPaths::flashXml(work)), qPrintable(flashParser.getErrorMsg()));
    ScatterXMLParser scatterParser;
    // The path comes from the flash.xml just parsed, so this also proves that the rewritten
    // reference leads to a scatter the reader can open, plain or scrambled.
    QVERIFY2(scatterParser.parseXMLFile(flashParser.getScatterFile()), qPrintable(scatterParser.getErrorMsg()));
    // Of the 17 partitions in the sample, the reader lists 13 after a full reset. Keeping user
    // data takes away two more, 13 - 2 = 11.
    const DownloadPartitionInfoList partitions = scatterParser.getPartitionList();
    // Keeping user data skips userdata and, with no mid_sys policy, mid_sys as well.
    QCOMPARE(partitions.size(), formatMode == 2 ? 11 : 13);
    for (const DownloadPartitionInfo& info : partitions) {
        QVERIFY2(QFileInfo(info.imageFile).isFile(), qPrintable(info.imageFile));
    }
}

// The load gets an extra file of 4000 bytes named notes_scatter.txt. The assembly must leave it
// out of the load folder and still succeed.
void TestAssembly::notesEntryIsNeverWritten()
{
    QTemporaryDir root;
    const QString source = root.path() + "/load";
    writeSmallLoad(source);
    QVERIFY(writeFile(source + "/notes_scatter.txt", QByteArray(4000, 'n')));
    const QString work = root.path() + "/work";
    QDir().mkpath(work);
    QVERIFY(ContainerWriter::writeContainer(source, work + "/KXT07_v1.0.3.dat", {}).ok);

    const Run run = assemble(work);
    QCOMPARE(run.result, Result::Assembled);
    QVERIFY(!QFile::exists(LoadPaths::loadFolder(work) + "/notes_scatter.txt"));
    // Skipped counts as done: a finished assembly ends at 100.
    QVERIFY(!run.progress.isEmpty());
    QCOMPARE(run.progress.last(), 100);
}

// Assembles twice into the same folder and tells from the modification times which files the
// second run wrote.
void TestAssembly::secondAssemblyKeepsMatchingImages()
{
    QTemporaryDir root;
    const QString source = root.path() + "/load";
    writeSmallLoad(source);
    const QString work = root.path() + "/work";
    QDir().mkpath(work);
    QVERIFY(ContainerWriter::writeContainer(source, work + "/KXT07_v1.0.3.dat", {}).ok);
    QCOMPARE(assemble(work).result, Result::Assembled);

    // Back-date everything; whatever is written again gets a new time.
    const QString merged = LoadPaths::loadFolder(work);
    const QDateTime past(QDate(2001, 1, 1), QTime(0, 0));
    const QStringList before = files(merged);
    for (const QString& name : before) {
        QFile file(merged + "/" + name);
        // setFileTime needs an open file. ReadWrite opens it without truncating, so the contents,
        // and with them the MD5 sums, stay as they were.
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(past, QFileDevice::FileModificationTime));
    }

    QCOMPARE(assemble(work).result, Result::Assembled);
    // The same list as before also means the second run left no additional file behind.
    QCOMPARE(files(merged), before);
    QStringList rewritten;
    for (const QString& name : before) {
        if (QFileInfo(merged + "/" + name).lastModified() != past) {
            rewritten << name;
        }
    }
    // The images keep their old time because their contents already match. These three are
    // produced anew by each run. The names stand in sorted order, as files() returns them.
    QCOMPARE(rewritten, QStringList({"download_agent/flash.xml", "download_agent/flash.xsd", "scatter_e.bin"}));
}

// The load folder is made with the program's marker, so the clean-up may remove it; a
// "merged" of the person's is never written into.
void TestAssembly::loadFolderIsOnlyTheProgramsOwn()
{
    QTemporaryDir root;
    const QString source = root.path() + "/load";
    writeSmallLoad(source);
    const QString work = root.path() + "/work";
    QDir().mkpath(work);
    QVERIFY(ContainerWriter::writeContainer(source, work + "/KXT07_v1.0.3.dat", {}).ok);

    // The second folder holds the same valid container, so the "merged" folder that was there
    // beforehand is all that can make its assembly fail.
    const QString persons = root.path() + "/persons";
    QDir().mkpath(persons + "/merged");
    QVERIFY(writeFile(persons + "/merged/boot.img", "the person's"));
    QVERIFY(QFile::copy(work + "/KXT07_v1.0.3.dat", persons + "/KXT07_v1.0.3.dat"));

    QCOMPARE(assemble(work).result, Result::Assembled);
    QVERIFY(WorkingFolder::isOwnLoadFolder(work));

    // Captures from here on, after the successful run, so the message looked for below comes from
    // the refused one.
    LogCapture log;
    QCOMPARE(assemble(persons).result, Result::Failed);
    // Compares the whole listing, hidden files included: the refusal must come before anything is
    // written, not after a partial load.
    QCOMPARE(files(persons + "/merged"), QStringList{"boot.img"});
    QCOMPARE(readAll(persons + "/merged/boot.img"), QByteArray("the person's"));
    QVERIFY2(log.text().contains("was not made by this program"), qPrintable(log.text()));
}

// The first two columns are the settings of the run, the third picks the partition to look at, and
// the other four are what its scatter entry must contain afterwards.
void TestAssembly::scatterRewrite_data()
{
    QTest::addColumn<int>("formatMode");
    QTest::addColumn<QString>("policy");
    QTest::addColumn<QString>("partitionName");
    QTest::addColumn<QString>("isDownload");
    QTest::addColumn<QString>("operationType");
    QTest::addColumn<QString>("isEncrypted");
    QTest::addColumn<QString>("fileSize");

    QTest::newRow("image in the header") << 1 << "" << "boot_a" << "true" << "UPDATE" << "false" << "3000";
    QTest::newRow("image flagged encrypted") << 1 << "" << "userdata" << "true" << "UPDATE" << "true" << "777";
    // The file name NONE matches no entry of the container, so the fields are still added, as
    // "false" and 0.
    QTest::newRow("file not in the header") << 1 << "" << "proinfo" << "false" << "PROTECTED" << "false" << "0";
    // Without a file_name there is nothing to look up, and neither field is added.
    QTest::newRow("no file_name") << 1 << "" << "nofile" << "false" << "PROTECTED" << "(absent)" << "(absent)";
    // The fixture has BINREGION here. Without a policy it becomes PROTECTED; with one, as in the
    // next row, it becomes the policy's text.
    QTest::newRow("mid_sys, policy absent") << 1 << "" << "mid_sys" << "true" << "PROTECTED" << "false" << "1234";
    QTest::newRow("mid_sys, policy given") << 1 << "KEEP" << "mid_sys" << "true" << "KEEP" << "false" << "1234";
    // Skipping the download changes is_download alone: size and encryption flag are still filled
    // in from the header.
    QTest::newRow("mode 2 keeps user data") << 2 << "" << "userdata" << "false" << "UPDATE" << "true" << "777";
    QTest::newRow("mode 2, mid_sys protected") << 2 << "" << "mid_sys" << "false" << "PROTECTED" << "false"
                                               << "1234";
    QTest::newRow("mode 2, mid_sys updated") << 2 << "UPDATE" << "mid_sys" << "true" << "UPDATE" << "false"
                                             << "1234";
}

// Each row assembles the whole small load and then examines one partition. userdata.img is flagged
// as encrypted in each run, so rows for other partitions also show that the flag doesn't spread to
// them.
void TestAssembly::scatterRewrite()
{
    QFETCH(int, formatMode);
    QFETCH(QString, policy);
    QFETCH(QString, partitionName);
    QTemporaryDir root;
    const QString source = root.path() + "/load";
    writeSmallLoad(source);
    const QString work = root.path() + "/work";
    QDir().mkpath(work);
    ContainerWriter::Options options;
    options.flaggedEncrypted = {"userdata.img"};
    QVERIFY(ContainerWriter::writeContainer(source, work + "/KXT07_v1.0.3.dat", options).ok);

    QCOMPARE(assemble(work, false, formatMode, policy).result, Result::Assembled);
    const QDomDocument scatter = parse(Scramble::transformed(readAll(LoadPaths::scrambledScatter(work))));
    const QDomElement element = partition(scatter, partitionName);
    QVERIFY(!element.isNull());
    // QTEST compares with the column of that name in the current row, which is why the expected
    // columns aren't fetched above.
    QTEST(child(element, "is_download"), "isDownload");
    QTEST(child(element, "operation_type"), "operationType");
    QTEST(child(element, "is_encrypted"), "isEncrypted");
    QTEST(child(element, "file_size"), "fileSize");
}

void TestAssembly::formatRule_data()
{
    QTest::addColumn<bool>("wipeUserData");
    QTest::addColumn<QString>("policy");
    QTest::addColumn<QString>("userdataDownload");
    QTest::addColumn<QString>("midSysDownload");
    QTest::addColumn<QString>("midSysOperation");

    QTest::newRow("wipe, no policy") << true << "" << "true" << "true" << "PROTECTED";
    QTest::newRow("keep, no policy") << false << "" << "false" << "false" << "PROTECTED";
    QTest::newRow("keep, UPDATE") << false << "UPDATE" << "false" << "true" << "UPDATE";
    QTest::newRow("wipe, UPDATE") << true << "UPDATE" << "true" << "true" << "UPDATE";
    // Any policy text is copied into operation_type, but when user data is kept, just "UPDATE"
    // leaves mid_sys to be downloaded. BINREGION therefore appears as the operation while
    // is_download turns false.
    QTest::newRow("keep, other text") << false << "BINREGION" << "false" << "false" << "BINREGION";
}

void TestAssembly::formatRule()
{
    QFETCH(bool, wipeUserData);
    QFETCH(QString, policy);
    QDomDocument scatter = parse(R"(<s><storage_type>
        <partition_index><partition_name>userdata</partition_name><is_download>true</is_download></partition_index>
        <partition_index><partition_name>mid_sys</partition_name><is_download/><operation_type>X</operation_type></partition_index>
        <partition_index><partition_name>boot_a</partition_name><is_download>true</is_download><operation_type>UPDATE</operation_type></partition_index>
        <partition_index><partition_name>userdata</partition_name></partition_index>
        </storage_type></s>)");
    ScatterPolicy::applyFormatRule(scatter, wipeUserData ? FormatMode::FullReset : FormatMode::KeepUserData,
                                   policy);
    QTEST(child(partition(scatter, "userdata"), "is_download"), "userdataDownload");
    QTEST(child(partition(scatter, "mid_sys"), "is_download"), "midSysDownload");
    QTEST(child(partition(scatter, "mid_sys"), "operation_type"), "midSysOperation");
    QCOMPARE(child(partition(scatter, "boot_a"), "is_download"), QString("true"));
    QCOMPARE(child(partition(scatter, "boot_a"), "operation_type"), QString("UPDATE"));
}

void TestAssembly::prepareScatter_data()
{
    QTest::addColumn<bool>("legacy");
    QTest::addColumn<bool>("plainOnDisk");
    QTest::addColumn<bool>("scrambledOnDisk");
    // Which of the two files on disk the call is expected to change: the plain scatter if true,
    // else the scrambled one.
    QTest::addColumn<bool>("changesPlain");

    QTest::newRow("legacy load, plain scatter") << true << true << false << true;
    QTest::newRow("current load, scrambled scatter") << false << false << true << false;
    // With both files present, the plain scatter is the one changed, even though the load is a
    // current one.
    QTest::newRow("current load with a plain scatter left") << false << true << true << true;
}

void TestAssembly::prepareScatter()
{
    QFETCH(bool, legacy);
    QFETCH(bool, plainOnDisk);
    QFETCH(bool, scrambledOnDisk);
    QFETCH(bool, changesPlain);
    QTemporaryDir root;
    const QString work = root.path();
    QDir().mkpath(LoadPaths::loadFolder(work));
    const QByteArray scatter = kSmallScatter;
    if (plainOnDisk) {
        QVERIFY(writeFile(LoadPaths::plainScatter(work), scatter));
    }
    if (scrambledOnDisk) {
        QVERIFY(writeFile(LoadPaths::scrambledScatter(work), Scramble::transformed(scatter)));
    }

    QVERIFY(ScatterPolicy::prepareScatter(work, FormatMode::KeepUserData, legacy, "UPDATE"));
    QDomDocument result;
    if (changesPlain) {
        result = parse(readAll(LoadPaths::plainScatter(work)));
        if (scrambledOnDisk) {
            QCOMPARE(Scramble::transformed(readAll(LoadPaths::scrambledScatter(work))), scatter);
        }
    } else {
        QVERIFY(!QFile::exists(LoadPaths::plainScatter(work)));
        result = parse(Scramble::transformed(readAll(LoadPaths::scrambledScatter(work))));
    }
    QCOMPARE(child(partition(result, "userdata"), "is_download"), QString("false"));
    QCOMPARE(child(partition(result, "mid_sys"), "is_download"), QString("true"));
    QCOMPARE(child(partition(result, "mid_sys"), "operation_type"), QString("UPDATE"));
}

// Rewrites the same flash.xml twice, first as a current load, then as a legacy one. There is no
// scatter element to point elsewhere, so the first call must leave the file byte for byte as it
// was, contact included.
void TestAssembly::flashXmlWithoutScatterStaysUntouched()
{
    QTemporaryDir root;
    const QString work = root.path();
    QDir().mkpath(LoadPaths::downloadAgentFolder(work));
    const QByteArray text = "<flashInfo>\n  <dagent>DA_BR.bin</dagent>\n  <contact>x@y</contact>\n</flashInfo>\n";
    QVERIFY(writeFile(LoadPaths::flashXml(work), text));
    LoadAssembler::rewriteFlashXml(work, false);
    QCOMPARE(readAll(LoadPaths::flashXml(work)), text);

    // Legacy loads keep their scatter reference but still lose the contact.
    LoadAssembler::rewriteFlashXml(work, true);
    // Compared as parsed XML, not as text, because the rewritten file may be laid out differently.
    const QDomElement root2 = parse(readAll(LoadPaths::flashXml(work))).documentElement();
    QVERIFY(root2.firstChildElement("contact").isNull());
    QCOMPARE(root2.firstChildElement("dagent").text(), QString("DA_BR.bin"));
}

void TestAssembly::hostileContainer_data()
{
    QTest::addColumn<QByteArray>("container");
    QTest::addColumn<bool>("writesNothing");
    QTest::addColumn<QString>("logged");

    const RawEntry good{"boot.img", "good data", kDataSize, {}};
    auto named = [&](const std::string& name) {
        return rawContainer({good, RawEntry{name, "evil", kDataSize, {}}});
    };
    QTest::newRow("climbs out") << named("../escape.img") << true << "climbs out";
    QTest::newRow("climbs out from a folder") << named("images/../../escape.img") << true << "climbs out";
    QTest::newRow("absolute") << named("/tmp/orvo4-assembly-escape.img") << true << "absolute";
    QTest::newRow("backslash") << named("..\\escape.img") << true << "backslash";
    QTest::newRow("drive prefix") << named("C:escape.img") << true << "names a drive";
    QTest::newRow("folder name only") << named("images/") << true << "no file name";
    QTest::newRow("empty name") << named("") << true << "empty";
    // What Windows cannot create as named, or reads as another place, is refused everywhere.
    for (const Fixtures::WindowsEscape& escape : Fixtures::windowsEscapes(QStringLiteral("escape.img"))) {
        QTest::newRow(qPrintable(escape.label)) << named(escape.name.toStdString()) << true << escape.reason;
    }
    QTest::newRow("names one file on Windows")
        << named("Boot.IMG") << true << "the same file as \"boot.img\"";

    const QByteArray valid = rawContainer({good, RawEntry{"super.img", QByteArray(5000, 's'), kDataSize, {}}});
    QTest::newRow("truncated data") << valid.left(valid.size() - 1) << true << "runs past the end";
    QTest::newRow("entry size past the end")
        << rawContainer({good, RawEntry{"super.img", "x", qint64(1) << 40, {}}}) << true << "runs past the end";
    QTest::newRow("negative size") << rawContainer({good, RawEntry{"super.img", "", -2, {}}}) << true << "negative";
    QTest::newRow("header length past the end") << withHeaderLength(valid, valid.size()) << true << "holds only";
    QTest::newRow("header length of 2^31") << withHeaderLength(valid, 0x80000000u) << true << "supports";
    QTest::newRow("garbage header") << withHeaderLength(QByteArray(4, '\0') + Fixtures::noise(300, 9), 200) << true
                                    << "not a valid ImageMetadata";
    QTest::newRow("too short for a length") << QByteArray("\0\0", 2) << true << "too short";

    chromeos_update_engine::ImageMetadata partial;
    partial.add_files()->set_name("boot.img");
    const std::string bytes = partial.SerializePartialAsString();
    QByteArray missingFields;
    QDataStream(&missingFields, QIODevice::WriteOnly) << quint32(bytes.size());
    missingFields += QByteArray(bytes.data(), int(bytes.size())) + QByteArray(32, '\0');
    QTest::newRow("required fields missing") << missingFields << true << "not a valid ImageMetadata";

    QTest::newRow("MD5 mismatch") << rawContainer({good, RawEntry{"super.img", "data", kDataSize,
                                                                   "00000000000000000000000000000000"}})
                                  << false << "fails its MD5 check";
    QTest::newRow("MD5 in upper case") << rawContainer({RawEntry{"boot.img", "abc", kDataSize,
                                                                 "900150983CD24FB0D6963F7D28E17F72"}})
                                       << false << "fails its MD5 check";
}

// Compares the files below work/merged with all files below the root. The container itself is the
// one file allowed elsewhere: with one image written, 1 + 1 must equal 2. A file that climbed out
// into work would raise the total alone and fail the comparison.
void TestAssembly::hostileContainer()
{
    QFETCH(QByteArray, container);
    QFETCH(bool, writesNothing);
    QFETCH(QString, logged);
    QTemporaryDir root;
    const QString work = root.path() + "/work";
    QDir().mkpath(work);
    QVERIFY(writeFile(work + "/KXT07_v1.0.3.dat", container));

    LogCapture log;
    const Run run = assemble(work);
    QCOMPARE(run.result, Result::Failed);
    QVERIFY2(log.text().contains(logged), qPrintable(log.text()));
    // Nothing appears outside the load folder, and for faults found in the header not even inside it.
    QCOMPARE(files(root.path()).filter(QRegularExpression("^work/merged/")).size() + 1, files(root.path()).size());
    QVERIFY(!QFile::exists(root.path() + "/escape.img"));
    // This target lies outside the temporary root, where the count above can't see it.
    QVERIFY(!QFile::exists("/tmp/orvo4-assembly-escape.img"));
    if (writesNothing) {
        QCOMPARE(files(LoadPaths::loadFolder(work)), QStringList());
    }
}

// Raises the quitting flag from within the first progress report. With a single image of three
// blocks, the assembly still has work left at that point and must stop between blocks.
void TestAssembly::quittingCancels()
{
    QTemporaryDir root;
    const QString work = root.path();
    QVERIFY(writeFile(work + "/KXT07_v1.0.3.dat",
                      rawContainer({RawEntry{"super.img", QByteArray(3 * LoadAssembler::kBlockSize, 'q'), kDataSize, {}}})));
    std::atomic<bool> quitting{false};
    LoadAssembler::Inputs inputs;
    inputs.workingFolder = work;
    QVector<int> progress;
    const Result result = LoadAssembler::assemble(inputs, quitting, [&](int value) {
        progress << value;
        quitting = true;
    });
    QCOMPARE(result, Result::Cancelled);
    // Without a report the flag would never have been raised, so the test would have shown
    // nothing.
    QVERIFY(!progress.isEmpty());
    QVERIFY(progress.last() < 100);
    QVERIFY(QFileInfo(LoadPaths::loadFolder(work) + "/super.img").size() < 3 * LoadAssembler::kBlockSize);
}

// The container is found by name, and the rows come close to it without matching: the prefix is
// case-sensitive and the name has to end in .dat.
void TestAssembly::containerMissing_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::newRow("no file") << QString();
    QTest::newRow("lower-case prefix") << "kxt07_v1.0.3.dat";
    QTest::newRow("other extension") << "KXT07_v1.0.3.dat.part";
}

void TestAssembly::containerMissing()
{
    QFETCH(QString, fileName);
    QTemporaryDir root;
    if (!fileName.isEmpty()) {
        // The content is a valid container, so the name is the only reason for it to be passed
        // over.
        QVERIFY(writeFile(root.path() + "/" + fileName, rawContainer({RawEntry{"a.img", "a", kDataSize, {}}})));
    }
    QCOMPARE(assemble(root.path()).result, Result::ContainerMissing);
    QCOMPARE(files(LoadPaths::loadFolder(root.path())), QStringList());
}

// Writes a catalog for a package and runs it through the program's own checks, so that writer and
// reader can't drift apart. The package is plain filler, not a real archive, of 3 * 1024 * 1024 +
// 1 = 3145729 bytes.
void TestAssembly::catalogOfAPackageValidates()
{
    QTemporaryDir root;
    const QString package = root.path() + "/KXT07_v1.0.3_full.zip";
    QVERIFY(writeFile(package, QByteArray(3 * 1024 * 1024 + 1, 'p')));
    QString error;
    const QByteArray json = CatalogWriter::catalog(package, {"https://a.example/p.zip", "https://b.example/p.zip"}, error);
    const QJsonObject catalog = QJsonDocument::fromJson(json).object();
    // 0 means that no check failed; otherwise the number tells which one did.
    QCOMPARE(JSONHandler::firstFailingCheck(catalog), 0);
    const QJsonObject recovery = catalog["device"]["kx-t07"]["firmware"]["recovery"].toObject();
    QCOMPARE(recovery["md5"].toString(), QString(fileMd5Hex(package)));
    QCOMPARE(recovery["actual_content_size"].toDouble(), double(3 * 1024 * 1024 + 1));
    QCOMPARE(recovery["required_disk_size"].toInt(), 12);
}

// Runs on a QCoreApplication, so no display is needed. The .moc file must be included below
// because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_GUILESS_MAIN(TestAssembly)
#include "test_assembly.moc"
