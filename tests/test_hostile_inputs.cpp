// Hostile inputs from outside, each with its expected outcome: the error path
// taken, nothing written outside the working folder, no crash, no success.
// Rows that live elsewhere and are not repeated here:
//   zip entry names (absolute, "..", backslashes, Windows paths and names), damaged and truncated
//   archives: test_extraction
//   container names outside "merged" or Windows cannot create, lengths past the end, MD5
//   mismatches: test_assembly
//   scatter and flash.xml naming files outside the load or Windows cannot open: test_xml_parsers
//   the rule for names from packages and load files itself: test_portable_path
//   a catalog of the wrong type at each of the 29 checks: test_catalog
//   external entities and DTDs never read: test_xml_parsers
//   schemas reaching outside: test_schema
//   URL names "..", "%2e%2e", backslash climbs; a package server with an untrusted certificate:
//   test_downloader release-note addresses with a file: scheme, a catalog server with an invalid certificate
//   in the window: test_gui_catalog
#include "Fixtures.h"
#include "NginxServer.h"

#include "Catalog/JSONHandler.h"
#include "Catalog/JsonData.h"
#include "Download/FileDownloader.h"
#include "Package/LoadAssembler.h"
#include "Package/LoadPaths.h"
#include "Package/PackageExtractor.h"
#include "Package/PackagePreparation.h"
#include "XML/Parser/FlashXMLParser.h"
#include "XML/Parser/ScatterXMLParser.h"
#include "XML/Parser/Scramble.h"
#include "XML/Parser/SecDevFWInfoParser.h"
#include "XML/Parser/SysPropsParser.h"

#include "Package/update_metadata.pb.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <atomic>

namespace {

using Outcome = PackageExtractor::Outcome;

// --- zip archives written byte by byte, so the headers can lie -------------

quint32 crc32(const QByteArray& data)
{
    // The CRC-32 of the zip format: it starts with all ones, takes the low bit first and is
    // inverted at the end. It is taken over the true data, so in these archives the sizes lie but
    // the checksum does not.
    quint32 crc = 0xffffffffu;
    for (const char byte : data) {
        crc ^= static_cast<quint8>(byte);
        for (int bit = 0; bit < 8; ++bit) {
            // 0u - (crc & 1u) is all ones when the low bit is set and 0 otherwise, so the
            // polynomial is applied only in the first case, without a branch.
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// Zip stores its numbers with the low byte first, whatever the machine: 0x0102 becomes the bytes
// 02 01.
QByteArray le16(quint16 value)
{
    QByteArray out(2, '\0');
    qToLittleEndian(value, out.data());
    return out;
}

QByteArray le32(quint32 value)
{
    QByteArray out(4, '\0');
    qToLittleEndian(value, out.data());
    return out;
}

QByteArray le64(quint64 value)
{
    QByteArray out(8, '\0');
    qToLittleEndian(value, out.data());
    return out;
}

// Raw deflate: qCompress adds a 4-byte length, a 2-byte zlib header and a 4-byte checksum.
QByteArray deflated(const QByteArray& data)
{
    const QByteArray z = qCompress(data, 9);
    // 6 bytes go at the front and 4 at the end, 10 in all. Zip entries hold the bare deflate
    // stream and keep their checksum in the headers.
    return z.mid(6, z.size() - 10);
}

// One file for zipArchive. The last two members have defaults, so a row such as
// {"KXT07_v1.0.3.dat", kib} is an honest entry.
struct ZipEntry
{
    QByteArray name;
    QByteArray data; // as it inflates
    // What both headers claim; -1 for the truth. A zip64 claim goes into an extra field.
    qint64 declaredSize = -1;
    bool zip64 = false;
};

// Writes a local header and data for each entry, then the central directory, then the end record.
// Both headers share the same fields, so a false size is told twice in agreement and a reader
// cannot find it by comparing them.
QByteArray zipArchive(const QVector<ZipEntry>& entries, int declaredCount = -1)
{
    QByteArray archive;
    QByteArray central;
    for (const ZipEntry& entry : entries) {
        const QByteArray stored = deflated(entry.data);
        // Only the inflated size can be false. The stored size is true, so the reader finds the
        // next header where it belongs.
        const quint64 size = entry.declaredSize < 0 ? quint64(entry.data.size()) : quint64(entry.declaredSize);
        // The zip64 extra field: its number 1, the length 16, then the inflated and the stored
        // size with 8 bytes each.
        const QByteArray extra = entry.zip64 ? le16(1) + le16(16) + le64(size) + le64(quint64(stored.size()))
                                             : QByteArray();
        // All ones in a 32-bit size tells a reader to take the real value from the zip64 field.
        const quint32 size32 = entry.zip64 ? 0xffffffffu : quint32(size);
        const quint32 stored32 = entry.zip64 ? 0xffffffffu : quint32(stored.size());
        // In the order of the format: version needed, flags, method 8 for deflate, time, date,
        // checksum, stored size, inflated size, name length, extra length. The date 0x21 is 1
        // January 1980, the earliest a zip can hold.
        const QByteArray common = le16(entry.zip64 ? 45 : 20) + le16(0) + le16(8) + le16(0) + le16(0x21) +
                                  le32(crc32(entry.data)) + le32(stored32) + le32(size32) +
                                  le16(quint16(entry.name.size())) + le16(quint16(extra.size()));
        // Taken before the header is appended, because the central directory has to point at the
        // header's first byte.
        const quint32 offset = quint32(archive.size());
        archive += le32(0x04034b50) + common + entry.name + extra + stored;
        central += le32(0x02014b50) + le16(20) + common + le16(0) + le16(0) + le16(0) + le32(0) + le32(offset) +
                   entry.name + extra;
    }
    // A negative count means the true one. With 3 given for one entry, the end record promises two
    // that do not exist.
    const quint16 count = quint16(declaredCount < 0 ? entries.size() : declaredCount);
    // Must be read before the directory is appended, as it is the place where the directory
    // begins.
    const quint32 centralOffset = quint32(archive.size());
    archive += central;
    archive += le32(0x06054b50) + le16(0) + le16(0) + le16(count) + le16(count) + le32(quint32(central.size())) +
               le32(centralOffset) + le16(0);
    return archive;
}

// --- containers ---------------------------------------------------------------

QByteArray container(const QVector<QPair<QString, QByteArray>>& files)
{
    // The container's table of contents. Sizes and MD5 sums are true here, so a refusal in these
    // tests comes from a file's name or content.
    chromeos_update_engine::ImageMetadata header;
    QByteArray data;
    for (const auto& file : files) {
        auto* info = header.add_files();
        info->set_name(file.first.toStdString());
        info->set_timestamp(0);
        info->set_size(file.second.size());
        info->set_md5(Fixtures::md5Hex(file.second).toStdString());
        // The contents follow one another in the order of the header's entries, with no gap, so
        // the sizes alone tell where each begins.
        data += file.second;
    }
    const std::string message = header.SerializeAsString();
    QByteArray out(4, '\0');
    // The length of the header message comes first, high byte first, unlike the numbers in a zip.
    qToBigEndian(quint32(message.size()), out.data());
    // The layout is length, message, a reserved stretch of zeros, then the file contents.
    return out + QByteArray::fromStdString(message) + QByteArray(LoadAssembler::kReservedBytes, '\0') + data;
}

// --- XML -----------------------------------------------------------------------

QByteArray nested(int depth, const QByteArray& inner = QByteArray())
{
    // nested(2, "x") gives <a><a>x</a></a>. The result is well formed, so depth is the only thing
    // wrong with it.
    return QByteArray("<a>").repeated(depth) + inner + QByteArray("</a>").repeated(depth);
}

// Each level ten references to the one below: "lol9" would be 10^9 characters.
QByteArray billionLaughs()
{
    QByteArray xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE root [\n<!ENTITY lol0 \"lol\">\n";
    for (int i = 1; i <= 9; ++i) {
        // Round i defines one entity as ten uses of the one before. The file grows by a short line
        // each time while the expanded text grows tenfold.
        xml += "<!ENTITY lol" + QByteArray::number(i) + " \"" +
               QByteArray("&lol" + QByteArray::number(i - 1) + ";").repeated(10) + "\">\n";
    }
    return xml + "]>\n<root><general><platform>&lol9;</platform></general></root>\n";
}

// One 50 KB entity used 20000 times: 110 KB of file, 1 GB of text once expanded.
QByteArray quadraticBlowup()
{
    // The entity holds no other entity, so a limit on nested entities alone would not catch it.
    return "<?xml version=\"1.0\"?>\n<!DOCTYPE root [<!ENTITY a \"" + QByteArray(50000, 'x') +
           "\">]>\n<root><general><platform>" + QByteArray("&a;").repeated(20000) +
           "</platform></general></root>\n";
}

QByteArray internalEntity()
{
    // Harmless in size: six characters, used once. Its refusal shows that declaring an entity is
    // enough, however small the result.
    return "<?xml version=\"1.0\"?>\n<!DOCTYPE root [<!ENTITY p \"MT6789\">]>\n"
           "<root><general><platform>&p;</platform></general></root>\n";
}

// Passes the catalog's checks as it stands. Rows replace one value in it, so a failure comes from
// that value.
const char kValidCatalog[] = R"({
 "app": {"url": {"default": "https://example.com/en", "ko-KR": "https://example.com/ko"}, "version": 10206},
 "config": {"debug": {"level": 2, "trace": false},
            "downloader": {"minimum_allowed_speed": 131072, "speed_monitoring_timeout_ms": 15000}},
 "device": {"kx-t07": {
   "firmware": {"recovery": {"actual_content_size": 1000, "md5": "0123456789abcdef0123456789abcdef",
                             "required_disk_size": 10, "urls": ["https://dl.example.com/KXT07_v1.0.3_full.zip"]}},
   "info": {"name": "Orvo4", "release_notes": {"default": "https://example.com/n", "ko-KR": "https://example.com/k"}},
   "versions": [{"release_date": "2024-01-01", "version": "1.0.3"}]}},
 "models": ["kx-t07"]
})";

QJsonObject validCatalog()
{
    // Parsed anew for each call, so a caller can change its object without touching another
    // test's.
    return QJsonDocument::fromJson(kValidCatalog).object();
}

// The catalog text with the value at "a/b/c" replaced by raw JSON text.
QByteArray catalogWithRaw(const QString& path, const QByteArray& raw)
{
    QJsonObject root = validCatalog();
    const QStringList keys = path.split(QLatin1Char('/'));
    // Replaced by a marker first, so the raw text can be anything, even what QJsonDocument would refuse.
    std::function<void(QJsonObject&, int)> set = [&](QJsonObject& object, int index) {
        // The last key of the path: put the marker there and stop.
        if (index == keys.size() - 1) {
            object[keys[index]] = QStringLiteral("@@RAW@@");
            return;
        }
        QJsonObject child = object[keys[index]].toObject();
        set(child, index + 1);
        // toObject gives a copy, so the changed child has to be stored back at each level, or the
        // marker would be lost on the way up.
        object[keys[index]] = child;
    };
    set(root, 0);
    // The marker goes together with its quotes, so "app/version" with 1e400 gives "version":1e400,
    // a number and not a text.
    return QJsonDocument(root).toJson(QJsonDocument::Compact).replace("\"@@RAW@@\"", raw);
}

// Every file below root that is not inside inside, relative to root.
QStringList filesOutside(const QString& root, const QString& inside)
{
    QStringList outside;
    // Hidden and system files are asked for too, as a plain listing would pass over a stray dot
    // file.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // With the slash added, a neighbour such as "work2" does not pass for something inside
        // "work".
        if (!path.startsWith(inside + QLatin1Char('/'))) {
            outside << QDir(root).relativeFilePath(path);
        }
    }
    return outside;
}

// Adds up the sizes of the files below the folder. The paths in except are compared as text, so
// they must be built from the same folder string.
qint64 bytesBelow(const QString& folder, const QStringList& except)
{
    qint64 total = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (!except.contains(it.filePath())) {
            total += it.fileInfo().size();
        }
    }
    return total;
}

} // namespace

class TestHostileInputs : public QObject
{
    Q_OBJECT

private:
    // Holds the folders of all cases and is deleted with the test object.
    QTemporaryDir scratch_;
    // Counted up before use, so the cases get case1, case2 and so on and no row sees another's
    // files.
    int folders_ = 0;

    // A working folder inside a folder of its own, so writes beside it show.
    QString newWorkingFolder()
    {
        // Gives for example "case3/work". filesOutside is then asked about "case3", where a file
        // that climbed one level would turn up. An empty string means the folder could not be
        // made.
        const QString folder = scratch_.filePath(QStringLiteral("case%1/work").arg(++folders_));
        return QDir().mkpath(folder) ? folder : QString();
    }

private slots:
    void initTestCase() { QVERIFY(scratch_.isValid()); }

    // --- zip archives -------------------------------------------------------

    void zipArchives_data()
    {
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<int>("result");
        // Bytes the extraction may write at most, besides the archive and the load folder's marker.
        QTest::addColumn<qint64>("maxWritten");

        const QByteArray kib(1024, 'a');
        // 32 MiB of zeros deflate to a small fraction of that, which keeps the archive small.
        const QByteArray zeros(32 * 1024 * 1024, '\0');
        // 0xfffffffe is the largest size the 32-bit field can state, since 0xffffffff is the sign
        // for zip64.
        QTest::newRow("zip bomb: claims 4 GiB, holds 1 KiB")
            << zipArchive({{"KXT07_v1.0.3.dat", kib, 0xfffffffe, false}}) << int(Outcome::EntryFailed) << qint64(1024);
        // The opposite lie: the data goes on after the promised 1024 bytes, and no more than those
        // may reach the disk.
        QTest::newRow("zip bomb: claims 1 KiB, inflates to 32 MiB")
            << zipArchive({{"KXT07_v1.0.3.dat", zeros, 1024, false}}) << int(Outcome::EntryFailed) << qint64(1024);
        // 2^62 still fits a signed 64-bit number, so it arrives as a huge positive size and not as
        // a negative one.
        QTest::newRow("zip bomb: zip64 claims 2^62 bytes")
            << zipArchive({{"KXT07_v1.0.3.dat", kib, qint64(1) << 62, true}}) << int(Outcome::EntryFailed)
            << qint64(1024);
        // The limit stays at 1024 bytes for the three containers together, so no more than one of
        // them may leave its data behind.
        QTest::newRow("zip bomb: many containers claim 4 GiB each")
            << zipArchive({{"KXT07_a.dat", kib, 0xfffffffe, false},
                           {"KXT07_b.dat", kib, 0xfffffffe, false},
                           {"KXT07_c.dat", kib, 0xfffffffe, false}})
            << int(Outcome::EntryFailed) << qint64(1024);
        // Only the container is unpacked, so the rest is never even read.
        QTest::newRow("zip bomb: entries beside the container claim 4 GiB each")
            << zipArchive({{"a.bin", kib, 0xfffffffe, false},
                           {"b.bin", zeros, 1024, false},
                           {"KXT07_v1.0.3.dat", kib}})
            << int(Outcome::Extracted) << qint64(1024);
        // Without entries the archive is nothing but an end record, and it already fails at
        // opening.
        QTest::newRow("zero entries") << zipArchive({}) << int(Outcome::OpenFailed) << qint64(0);
        QTest::newRow("end record counts entries that are not there")
            << zipArchive({{"KXT07_v1.0.3.dat", kib}}, 3) << int(Outcome::EntryFailed) << qint64(1024);
        // Shows that archives from zipArchive are accepted when they tell the truth, so the
        // refusals above come from the lies.
        QTest::newRow("honest archive for comparison")
            << zipArchive({{"KXT07_v1.0.3.dat", kib}}) << int(Outcome::Extracted) << qint64(1024);
    }

    void zipArchives()
    {
        QFETCH(QByteArray, archive);
        QFETCH(int, result);
        QFETCH(qint64, maxWritten);
        const QString work = newWorkingFolder();
        const QString path = work + QStringLiteral("/KXT07_v1.0.3_full.zip");
        QVERIFY(Fixtures::writeFile(path, archive));

        // Stays false, so a result cannot come from a cancelled run.
        const std::atomic<bool> quitting{false};
        // Receives only the folder and has to find the archive in it. The archive is kept, which
        // is why its size is left out of the count below.
        const Outcome outcome = PackageExtractor::extract(work, PackageExtractor::ArchiveDisposal::Keep, quitting, {});
        QCOMPARE(int(outcome.result), result);
        const QStringList except{path, LoadPaths::ownershipMarker(work)};
        // Measures what lies on the disk after the extraction has returned.
        QVERIFY2(bytesBelow(work, except) <= maxWritten,
                 qPrintable(QString::number(bytesBelow(work, except))));
        QCOMPARE(filesOutside(QFileInfo(work).path(), work), QStringList());
    }

    // --- containers whose load files are hostile XML ----------------------------

    void containerLoadFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("legacy");

        // The two names are those of load files, so the hostile text stands where the assembly and
        // the parsers expect XML.
        const QString scatter = QStringLiteral("MT6789_Android_scatter.xml");
        const QString flash = QStringLiteral("download_agent/flash.xml");
        QTest::newRow("scatter nesting 100000 levels") << scatter << nested(100000) << false;
        QTest::newRow("scatter nesting 100000 levels, legacy, keep data") << scatter << nested(100000) << true;
        QTest::newRow("scatter expanding to 1 GB") << scatter << quadraticBlowup() << false;
        QTest::newRow("flash.xml nesting 100000 levels") << flash << nested(100000) << false;
        QTest::newRow("flash.xml expanding to 1 GB") << flash << quadraticBlowup() << false;
    }

    // The assembly writes the files and leaves a load file it cannot rewrite as it is; reading
    // the load then refuses it.
    void containerLoadFiles()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(bool, legacy);
        const QString work = newWorkingFolder();
        // The container is put into the working folder directly, so the test begins at the
        // assembly with no archive to unpack.
        QVERIFY(Fixtures::writeFile(work + QStringLiteral("/KXT07_v1.0.3.dat"), container({{name, content}})));
        LoadAssembler::Inputs inputs;
        inputs.workingFolder = work;
        inputs.legacyPackage = legacy;
        // Legacy rows ask to keep the user's data and the others for a full reset, so the hostile
        // scatter is met under both settings.
        inputs.formatMode = legacy ? FormatMode::KeepUserData : FormatMode::FullReset;
        const std::atomic<bool> quitting{false};
        const LoadAssembler::Result result = LoadAssembler::assemble(inputs, quitting, {});
        // Either result will do here. What counts is that the assembly returns, stays inside its
        // folder and leaves a file that the parser below refuses.
        QVERIFY(result == LoadAssembler::Result::Assembled || result == LoadAssembler::Result::Failed);
        QCOMPARE(filesOutside(QFileInfo(work).path(), work), QStringList());

        ScatterXMLParser parser;
        // The scatter parser reads the file in the flash.xml rows as well; such a document has to
        // be refused whichever load file it poses as.
        QVERIFY(!parser.parseXMLFile(LoadPaths::loadFolder(work) + QLatin1Char('/') + name));
        QVERIFY(!parser.getErrorMsg().isEmpty());
    }

    // --- names Windows cannot create, or reads as another place -----------------

    // A package whose container names such a file: refused on every platform before a
    // byte of the load is written, and nothing lands outside the working folder. The
    // same names in a scatter or flash.xml: test_xml_parsers; as zip entries: test_extraction.
    void packagesNamingWindowsEscapes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        // The list comes from Fixtures, and each entry brings the reason expected in the log along
        // with the name.
        for (const Fixtures::WindowsEscape& escape : Fixtures::windowsEscapes(QStringLiteral("escape.img"))) {
            QTest::newRow(qPrintable(escape.label)) << escape.name << escape.reason;
        }
    }
    void packagesNamingWindowsEscapes()
    {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        const QString work = newWorkingFolder();
        const QByteArray data(4096, 'e');
        // A whole package, a container within a zip. The sound boot.img comes before the bad name,
        // so an assembly that wrote as it went would leave boot.img behind.
        QVERIFY(Fixtures::writeZip(work + QStringLiteral("/KXT07_v1.0.3_full.zip"),
                                   {{QStringLiteral("KXT07_v1.0.3.dat"),
                                     container({{QStringLiteral("boot.img"), data}, {name, data}})}}));

        // Must exist before prepare runs, or the reason would be logged with nothing listening.
        Fixtures::LogCapture log;
        PackagePreparation::Inputs inputs;
        inputs.workingFolder = work;
        // Keeps the zip, so it belongs in the list of files expected at the end.
        inputs.keepArchive = true;
        const std::atomic<bool> stop{false};
        const PackagePreparation::Outcome outcome = PackagePreparation::prepare(inputs, stop, {});
        QCOMPARE(int(outcome.result), int(PackagePreparation::Result::AssemblyFailed));
        // AssemblyFailed alone could have another cause; the reason in the log ties the failure to
        // this name.
        QVERIFY2(log.text().contains(reason), qPrintable(log.text()));
        QCOMPARE(filesOutside(QFileInfo(work).path(), work), QStringList());
        // Only the container and the load folder's marker: not even the sound entry.
        QStringList written;
        QDirIterator it(work, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            written << QDir(work).relativeFilePath(it.next());
        }
        // QDirIterator promises no order. After sorting, the .dat comes before the .zip, because
        // "." sorts before "_", and the marker's path follows both.
        written.sort();
        QCOMPARE(written,
                 QStringList({QStringLiteral("KXT07_v1.0.3.dat"), QStringLiteral("KXT07_v1.0.3_full.zip"),
                              QDir(work).relativeFilePath(LoadPaths::ownershipMarker(work))}));
    }

    // --- XML load files and device replies ------------------------------------

    void xmlDocuments_data()
    {
        // Shared by the tests of scatter files, flash.xml and device replies, so a row added here
        // runs against all of them.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("accepted");

        QTest::newRow("internal entity declared") << internalEntity() << false;
        QTest::newRow("billion laughs") << billionLaughs() << false;
        QTest::newRow("quadratic blowup: 110 KB to 1 GB") << quadraticBlowup() << false;
        QTest::newRow("nesting 100000 levels") << nested(100000) << false;
        // Without closing tags the parser must give up on depth or at the end of the text, and not
        // wait for the rest.
        QTest::newRow("nesting 100000 levels, never closed") << QByteArray("<a>").repeated(100000) << false;
        QTest::newRow("nesting 10000 levels") << nested(10000) << false;
        // The root element is a level itself: 1 + 256 = 257 is refused, while 1 + 255 = 256 in the
        // next row is accepted.
        QTest::newRow("nesting one past the limit")
            << "<root><general><platform>P</platform></general>" + nested(256) + "</root>" << false;
        QTest::newRow("nesting at the limit")
            << "<root><general><platform>P</platform></general>" + nested(255) + "</root>" << true;
    }

    // A load file: the scatter plain and scrambled. No crash, no expansion, a text for the user.
    void scatterFiles_data() { xmlDocuments_data(); }
    void scatterFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, accepted);
        const QString work = newWorkingFolder();
        // Each document is read plain and scrambled, so neither way into the parser gets round the
        // limits.
        for (const bool scrambled : {false, true}) {
            const QString path = work + (scrambled ? QStringLiteral("/scatter_e.bin") : QStringLiteral("/scatter.xml"));
            QVERIFY(Fixtures::writeFile(path, scrambled ? Scramble::transformed(content) : content));
            ScatterXMLParser parser;
            QCOMPARE(parser.parseXMLFile(path), accepted);
            // The error text is empty exactly when the file was accepted, so a refusal comes with
            // something to show the person.
            QCOMPARE(parser.getErrorMsg().isEmpty(), accepted);
            // 64 MiB lies far above the documents themselves, which stay below 1 MB, and far below
            // the 1 GB of an expanded one.
            QVERIFY(parser.toXMLString().size() < 64 * 1024 * 1024);
        }
    }

    // flash.xml passes its schema check first only when it is valid, so only refusals are compared.
    void flashXmlFiles_data() { xmlDocuments_data(); }
    // The column "accepted" is not fetched: even the row at the nesting limit is no valid
    // flash.xml and has to be refused.
    void flashXmlFiles()
    {
        QFETCH(QByteArray, content);
        const QString folder = newWorkingFolder() + QStringLiteral("/download_agent");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(Fixtures::writeFile(folder + QStringLiteral("/flash.xml"), content));
        FlashXMLParser parser;
        QVERIFY(!parser.parseXMLFile(folder + QStringLiteral("/flash.xml")));
        QVERIFY(!parser.getErrorMsg().isEmpty());
        // Changing and writing out a parser whose document was refused must neither crash nor
        // produce an expanded text.
        parser.setDAFile(QStringLiteral("/DA.bin"));
        QVERIFY(parser.toXMLString().size() < 64 * 1024 * 1024);
    }

    // The device's replies arrive as text.
    void deviceReplies_data() { xmlDocuments_data(); }
    void deviceReplies()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, accepted);
        const QString text = QString::fromUtf8(content);
        SysPropsParser props;
        QCOMPARE(props.parseXMLString(text), accepted);
        QCOMPARE(props.getErrorMsg().isEmpty(), accepted);
        // Holds for the accepted row too, so a reply that says nothing about this setting counts
        // as not enabled.
        QVERIFY(!props.isDASLAEnabled());
        SecDevFWInfoParser info;
        QVERIFY(!info.parseXMLString(text)); // no rnd, hrid and socid in any row
        QVERIFY(!info.getErrorMsg().isEmpty());
    }

    // --- catalogs ------------------------------------------------------------------

    void catalogFiles_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("read");
        // 0 for a usable catalog, else the first failing check; unused when not read.
        QTest::addColumn<int>("failingCheck");

        QTest::newRow("10000 nested arrays") << QByteArray("[").repeated(10000) + QByteArray("]").repeated(10000)
                                             << false << 0;
        // The depth sits inside an otherwise valid catalog, so it is found in the middle of
        // reading and not at the first character.
        QTest::newRow("10000 nested objects as app")
            << catalogWithRaw("app", QByteArray("{\"a\":").repeated(10000) + "1" + QByteArray("}").repeated(10000))
            << false << 0;
        QTest::newRow("10000 nested arrays, never closed") << QByteArray("[").repeated(10000) << false << 0;
        // Depth 1000 is still read, so the refusal moves on to the checks: the third one fails,
        // because an object stands where a text belongs.
        QTest::newRow("1000 nested objects as url.default (within the parser's limit)")
            << catalogWithRaw("app/url/default", QByteArray("{\"a\":").repeated(1000) + "1" +
                                                     QByteArray("}").repeated(1000))
            << true << 3;
        QTest::newRow("top level a number") << QByteArray("1e308") << false << 0;
        QTest::newRow("top level a text") << QByteArray("\"catalog\"") << false << 0;
        // A double ends near 1.8e308, so 1e400 has no value and the parser refuses the whole text.
        // 1e308 in a row below still fits and counts as a number.
        QTest::newRow("app.version beyond double") << catalogWithRaw("app/version", "1e400") << false << 0;
        QTest::newRow("app.version 400 digits") << catalogWithRaw("app/version", QByteArray(400, '9')) << false << 0;
        QTest::newRow("app.version 1e308") << catalogWithRaw("app/version", "1e308") << true << 0;
        QTest::newRow("app.version -1e308") << catalogWithRaw("app/version", "-1e308") << true << 0;
        // 2^63 is one more than the largest signed 64-bit number, the first value a plain
        // conversion could not hold.
        QTest::newRow("app.version 2^63") << catalogWithRaw("app/version", "9223372036854775808") << true << 0;
    }

    void catalogFiles()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, read);
        QFETCH(int, failingCheck);
        const QString path = newWorkingFolder() + QStringLiteral("/v1.json");
        QVERIFY(Fixtures::writeFile(path, text));
        JSONHandler handler;
        // Both spies are connected before the load, or signals sent during it would be missed.
        QSignalSpy loaded(&handler, &JSONHandler::signal_json_loaded);
        QSignalSpy failed(&handler, &JSONHandler::signal_json_load_failed);
        QCOMPARE(handler.loadCatalogFile(path), read);
        if (!read) {
            // A text that cannot be read is reported by the return value alone; a signal here
            // would announce a result that does not exist.
            QCOMPARE(loaded.count() + failed.count(), 0);
            return;
        }
        QCOMPARE(JSONHandler::firstFailingCheck(handler.catalogRoot()), failingCheck);
        // Once the text is read exactly one signal follows: loaded when no check fails, failed
        // otherwise.
        QCOMPARE(loaded.count(), failingCheck == 0 ? 1 : 0);
        QCOMPARE(failed.count(), failingCheck == 0 ? 0 : 1);
    }

    // Huge numbers where the catalog allows numbers read as 0, never as a wrapped value.
    void hugeNumbers_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("value");
        // Names the JsonData getter that hugeNumbers calls for the row.
        QTest::addColumn<QString>("reader");
        QTest::addColumn<qint64>("expected");

        const QString recovery = QStringLiteral("device/kx-t07/firmware/recovery/");
        // Read as 0, the version is no newer than the running program, so a nonsense number
        // announces no update.
        QTest::newRow("version 1e308 is no newer program") << "app/version" << QByteArray("1e308") << "newer" << qint64(0);
        QTest::newRow("version -1e308") << "app/version" << QByteArray("-1e308") << "newer" << qint64(0);
        QTest::newRow("package size 1e308") << recovery + "actual_content_size" << QByteArray("1e308") << "size"
                                            << qint64(0);
        QTest::newRow("package size -1e308") << recovery + "actual_content_size" << QByteArray("-1e308") << "size"
                                             << qint64(0);
        QTest::newRow("package size 2^63") << recovery + "actual_content_size" << QByteArray("9223372036854775808")
                                           << "size" << qint64(0);
        QTest::newRow("disk size 1e308") << recovery + "required_disk_size" << QByteArray("1e308") << "disk" << qint64(0);
        QTest::newRow("disk size -1e308") << recovery + "required_disk_size" << QByteArray("-1e308") << "disk"
                                          << qint64(0);
        QTest::newRow("minimum speed 1e308") << "config/downloader/minimum_allowed_speed" << QByteArray("1e308")
                                             << "speed" << qint64(0);
        QTest::newRow("monitoring time-out 1e308") << "config/downloader/speed_monitoring_timeout_ms"
                                                   << QByteArray("1e308") << "timeout" << qint64(0);
    }

    void hugeNumbers()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, value);
        QFETCH(QString, reader);
        QFETCH(qint64, expected);
        QJsonParseError error;
        const QJsonObject root = QJsonDocument::fromJson(catalogWithRaw(path, value), &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        // The value has to pass the checks first. Otherwise the 0 below would only show that the
        // catalog was refused, not how JsonData reads the number.
        QCOMPARE(JSONHandler::firstFailingCheck(root), 0);
        const JsonData data(root);
        // Turns every getter's result into a qint64 for one comparison. The last branch serves
        // "timeout", so a new reader name needs a branch of its own before it.
        const qint64 got = reader == "newer"  ? qint64(data.newerProgramAnnounced())
                           : reader == "size" ? data.packageSize()
                           : reader == "disk" ? data.requiredDiskSpaceMiB()
                           : reader == "speed" ? data.minimumAllowedSpeed()
                                               : qint64(data.speedMonitoringTimeoutMs());
        QCOMPARE(got, expected);
    }

    // An override nested as deep as the parser allows merges without exhausting the stack.
    void deepOverrideMerges()
    {
        QByteArray text = QByteArray("{\"a\":").repeated(1000) + "1" + QByteArray("}").repeated(1000);
        QJsonParseError error;
        const QJsonObject deep = QJsonDocument::fromJson(text, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        // Merging an object into its own copy walks the full 1000 levels and must change nothing,
        // which makes the result easy to check.
        QJsonObject target = deep;
        JSONHandler::merge(target, deep);
        QCOMPARE(target, deep);
        QJsonObject catalog = validCatalog();
        // Goes one level deeper into a real catalog: "app" is on both sides and is merged, not
        // replaced.
        JSONHandler::merge(catalog, QJsonObject{{"app", deep}});
        // Objects merge: app keeps its url and version beside the deep member.
        QCOMPARE(JSONHandler::firstFailingCheck(catalog), 0);
    }

    // --- download names --------------------------------------------------------

    void downloadNames_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("name");
        // The name given when the last part of the address cannot serve as a file name.
        const QString fallback = QStringLiteral("KXT_package.zip");
        // Decoded, the last part reads "../../escape.zip"; what follows its last slash is a
        // harmless name and is kept.
        QTest::newRow("encoded dots and slashes climb") << "https://dl.example.com/fw/%2e%2e%2f%2e%2e%2fescape.zip"
                                                        << "escape.zip";
        QTest::newRow("upper-case encoded dot-dot") << "https://dl.example.com/fw/%2E%2E" << fallback;
        QTest::newRow("encoded dot-dot and backslash") << "https://dl.example.com/fw/%2e%2e%5c" << fallback;
        QTest::newRow("mixed dot-dot") << "https://dl.example.com/fw/.%2e" << fallback;
        // %25 is the percent sign, so one decoding gives the text "%2e%2e". A second one would
        // turn it into "..".
        QTest::newRow("double-encoded dot-dot stays a name") << "https://dl.example.com/fw/%252e%252e" << "%2e%2e";
        // The query is no part of the path, so its slashes and dots have no say in the name.
        QTest::newRow("climb in the query only") << "https://dl.example.com/fw/KXT.zip?f=../../x.zip" << "KXT.zip";
        QTest::newRow("climb in the fragment only") << "https://dl.example.com/fw/KXT.zip#../../x.zip" << "KXT.zip";
        QTest::newRow("backslashes in the host's path") << "https://dl.example.com/..\\..\\escape.zip" << fallback;
        // Windows reserves CON with any extension, so such a file could not be created there.
        QTest::newRow("a device name on Windows") << "https://dl.example.com/fw/CON.zip" << fallback;
        QTest::newRow("an encoded colon: a data stream on Windows")
            << "https://dl.example.com/fw/KXT07.zip%3Ahidden" << fallback;
        // Windows drops a dot at the end of a name, so the file made would not have the name that
        // was checked.
        QTest::newRow("an encoded trailing dot") << "https://dl.example.com/fw/KXT07.zip%2E" << fallback;
        // The bytes are UTF-8 in percent form. Letters outside ASCII are no reason for the
        // fallback.
        QTest::newRow("Korean stays a name")
            << "https://dl.example.com/fw/%ED%8C%A8%ED%82%A4%EC%A7%80.zip" << QStringLiteral("패키지.zip");
    }

    void downloadNames()
    {
        QFETCH(QString, url);
        QFETCH(QString, name);
        QCOMPARE(FileDownloader::safeFileName(QUrl(url)), name);
    }

    // --- catalog service ---------------------------------------------------------

    // The core's fetch, without the window: an untrusted certificate is a failed catalog.
    void catalogServerWithInvalidCertificate()
    {
        QTemporaryDir served;
        QVERIFY(served.isValid());
        QVERIFY(Fixtures::writeFile(served.filePath(QStringLiteral("v1.json")), kValidCatalog));
        // Serves a valid catalog over TLS, so the certificate is the only thing that can make the
        // fetch fail.
        NginxServer nginx(served.path(), NginxServer::Tls::On);
        QVERIFY2(nginx.isRunning(), qPrintable(nginx.errorText()));
        JSONHandler handler;
        // Connected before fetch, since the answer arrives later by signal.
        QSignalSpy loaded(&handler, &JSONHandler::signal_json_loaded);
        QSignalSpy failed(&handler, &JSONHandler::signal_json_load_failed);
        handler.fetch(nginx.httpsUrl(QStringLiteral("/v1.json")).toString());
        // Up to a minute for the connection to be refused; the event loop runs meanwhile, so the
        // reply can be handled.
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 60000);
        QCOMPARE(loaded.count(), 0);
        // Nothing of the served catalog may be kept after the failure.
        QVERIFY(handler.catalogRoot().isEmpty());
    }
};

// A QCoreApplication is enough, as no window is involved, so these tests run without a display.
QTEST_GUILESS_MAIN(TestHostileInputs)
#include "test_hostile_inputs.moc"
