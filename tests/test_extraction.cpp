/*
 * Runs PackageExtractor against small zip archives built on the spot and checks what reaches the
 * disk, the log and the progress callback. Each test gets a fresh scratch folder with a working
 * folder inside it, puts an archive and whatever else the case needs there, runs the extraction,
 * and compares the outcome and the folder contents with expected values. The helpers at the top
 * build archives, hash data, list a folder tree and collect progress, so that most tests are only
 * a set-up followed by comparisons. Many tests are table-driven: a slot ending in _data supplies
 * rows, and its partner runs once for each row. Set-up order matters, because snapshots and hashes
 * must be taken before the extraction that may change or delete what they describe.
 */
#include "Fixtures.h"
#include "Package/LoadPaths.h"
#include "Package/PackageExtractor.h"
#include "Package/WorkingFolder.h"
#include "Utility/Logger.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <vector>

using Disposal = PackageExtractor::ArchiveDisposal;
using Outcome = PackageExtractor::Outcome;

namespace {

using Entry = Fixtures::ZipEntry;
using Entries = Fixtures::ZipEntries;
using Method = Fixtures::ZipMethod;
using Fixtures::LogCapture;
using Fixtures::noise;

// Returns success rather than checking it here, because QVERIFY expands to a plain return and so
// fits only void functions. Callers wrap the call in QVERIFY, so a test stops there instead of
// going on without its archive.
bool writeArchive(const QString& path, const Entries& entries, Method method = Method::Deflated,
                  bool zip64 = false)
{
    return Fixtures::writeZip(path, entries, method, zip64);
}

// Gives the digest as hex text, the same form fileMd5() gives for a file, so the two can be
// compared directly.
QByteArray md5(const QByteArray& data)
{
    return Fixtures::md5Hex(data);
}

// Comparing digests instead of contents keeps a failure message short even when the file is
// several blocks long.
QByteArray fileMd5(const QString& path)
{
    return Fixtures::fileMd5Hex(path);
}

// Every path below root, relative to it, sorted.
QStringList tree(const QString& root)
{
    QStringList paths;
    // Hidden and system entries are included so that a stray file cannot escape the comparison.
    // Folders are listed as well as files, and links to folders are not followed, so a link shows
    // up as one entry without its target's contents.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        paths << QDir(root).relativeFilePath(it.next());
    }
    // QDirIterator promises no order, so two listings can be compared only after sorting. The sort
    // is case-sensitive: "KXT07.dat" comes before "v1.json".
    paths.sort();
    return paths;
}

// The tree of a working folder after extraction: the files given, and the load folder
// with the marker that lists the containers written.
QStringList withMarker(const QString& folder, QStringList files)
{
    // The load folder needs a line of its own because tree() lists folders too. The marker's path
    // is made relative to the working folder to match the form tree() returns.
    files << WorkingFolder::loadFolderName()
          << QDir(folder).relativeFilePath(LoadPaths::ownershipMarker(folder));
    // Sorted the same way as tree(), since QCOMPARE on lists also compares the order. Callers can
    // therefore pass their files in whatever order they like.
    files.sort();
    return files;
}

// What one extraction gave back: its outcome, and the progress values in the order in which they
// were reported.
struct Run
{
    Outcome outcome;
    QVector<int> progress;
};

// Runs an extraction that nobody cancels: the quit flag is a local that stays false. Tests that
// need to raise the flag, or to name the archive themselves, call PackageExtractor::extract()
// directly. By default the archive is kept, so a test must ask for its deletion.
Run extract(const QString& folder, Disposal disposal = Disposal::Keep)
{
    std::atomic<bool> quitting{false};
    Run run;
    // The callback holds a reference to the local run, so it must not be called once extract() has
    // returned.
    run.outcome =
        PackageExtractor::extract(folder, disposal, quitting, [&run](int value) { run.progress << value; });
    return run;
}

} // namespace

// QTest::addColumn() and QFETCH carry values through QVariant, which needs these declarations.
// They must stand outside every namespace and come before the first use of the types in a column.
Q_DECLARE_METATYPE(Entries)
Q_DECLARE_METATYPE(Method)
Q_DECLARE_METATYPE(Disposal)
Q_DECLARE_METATYPE(Outcome::Result)

class TestExtraction : public QObject
{
    Q_OBJECT

private:
    // Owns the scratch folder on disk; replacing or destroying the object removes the folder and
    // its contents.
    std::unique_ptr<QTemporaryDir> scratch_;
    // The folder that extractions write to, one level below the scratch folder. The level between
    // lets tests place files outside the working folder and notice whether something was written
    // there.
    QString work_;

private slots:
    // Qt Test calls this before each test function and again for each data row, so no row sees
    // files left by an earlier one. If a check here fails, the test function itself is not run.
    void init()
    {
        scratch_ = std::make_unique<QTemporaryDir>();
        QVERIFY(scratch_->isValid());
        work_ = scratch_->filePath(QStringLiteral("work"));
        QVERIFY(QDir().mkpath(work_));
    }

    // Column names and types must match the QFETCH lines of packageVersion(), because they are
    // looked up by name at run time. The rows pin the version to the text between the first
    // lower-case v and the underscore after it.
    void packageVersion_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("legacy");
        QTest::newRow("legacy 0.2.0") << "KXT07_v0.2.0_x.zip"
                                      << "0.2.0" << true;
        QTest::newRow("legacy 0.1.0") << "KXT07_v0.1.0_full.zip"
                                      << "0.1.0" << true;
        QTest::newRow("current") << "KXT07_v1.0.0_x.zip"
                                 << "1.0.0" << false;
        QTest::newRow("three parts") << "KXT07_v1.0.3_full.zip"
                                     << "1.0.3" << false;
        // Without the closing underscore there is no version at all, so this 0.1.0 name is not
        // legacy although "KXT07_v0.1.0_full.zip" is.
        QTest::newRow("no _ after v") << "KXT07_v0.1.0.zip"
                                      << "" << false;
        QTest::newRow("no v") << "KXT07_0.2.0_x.zip"
                              << "" << false;
        QTest::newRow("upper-case V is not the mark") << "KXT07_V0.2.0_x.zip"
                                                      << "" << false;
        // The version begins after the first v and runs up to the underscore, so the second v is
        // part of it: "0.2.0v". That text is not equal to a legacy version, hence false.
        QTest::newRow("first v wins") << "KXT07_v0.2.0v_x.zip"
                                      << "0.2.0v" << false;
    }

    void packageVersion()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, version);
        QFETCH(bool, legacy);
        QCOMPARE(PackageExtractor::packageVersion(fileName), version);
        // The two calls are chained as text, so the rows without a version also check that an
        // empty string is not taken for a legacy version.
        QCOMPARE(PackageExtractor::isLegacyVersion(PackageExtractor::packageVersion(fileName)), legacy);
    }

    // The flag comes from the name alone, so it is set even when the archive cannot be opened.
    void legacyFlagFollowsTheArchiveName_data()
    {
        QTest::addColumn<QString>("archiveName");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<bool>("legacy");
        QTest::newRow("legacy package") << "KXT07_v0.2.0_x.zip" << true << true;
        QTest::newRow("current package") << "KXT07_v1.0.0_x.zip" << true << false;
        QTest::newRow("legacy name, unreadable archive") << "KXT07_v0.1.0_x.zip" << false << true;
    }

    void legacyFlagFollowsTheArchiveName()
    {
        QFETCH(QString, archiveName);
        QFETCH(bool, readable);
        QFETCH(bool, legacy);
        const QString archive = work_ + QLatin1Char('/') + archiveName;
        if (readable) {
            QVERIFY(writeArchive(archive, {{QStringLiteral("KXT07.dat"), "container"}}));
        } else {
            // The file object lives only in this block, so it is flushed and closed before the
            // extraction opens the same path.
            QFile file(archive);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not a zip");
        }
        const Run run = extract(work_);
        QCOMPARE(run.outcome.result, readable ? Outcome::Extracted : Outcome::OpenFailed);
        // Checked for failed openings too: the row with the unreadable archive expects OpenFailed
        // and a set flag in the same outcome.
        QCOMPARE(run.outcome.legacyPackage, legacy);
    }

    // An empty expected name means that no package is found. The rows fix the match as
    // case-sensitive at both ends of the name, and limited to files.
    void findPackage_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QString>("expected");
        QTest::newRow("package") << QStringList{"KXT07_v1.0.0_x.zip", "notes.txt"} << QStringList{}
                                 << "KXT07_v1.0.0_x.zip";
        QTest::newRow("lower-case prefix") << QStringList{"kxt07_v0.1.0.zip"} << QStringList{} << "";
        QTest::newRow("upper-case extension") << QStringList{"KXT07_v1.0.0_x.ZIP"} << QStringList{} << "";
        QTest::newRow("partial download") << QStringList{"KXT07_v1.0.0_x.zip.part"} << QStringList{} << "";
        QTest::newRow("folder with a package name")
            << QStringList{} << QStringList{"KXT07_v1.0.0_x.zip"} << "";
        // The three names also differ in their letter a, b or c, not just in case, so they stay
        // three separate files on a file system that ignores case.
        QTest::newRow("only the exact one counts")
            << QStringList{"kxt07_a.zip", "KXT07_b.zip", "KXT07_c.Zip"} << QStringList{} << "KXT07_b.zip";
    }

    void findPackage()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, folders);
        QFETCH(QString, expected);
        for (const QString& name : files) {
            // The files are created empty: the search is expected to go by name and kind, not to
            // look inside for a valid zip.
            QFile file(work_ + QLatin1Char('/') + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        for (const QString& name : folders) {
            QVERIFY(QDir(work_).mkdir(name));
        }
        const QString found = PackageExtractor::findPackage(work_);
        // An empty path has an empty file name, so this one comparison serves both the rows with a
        // match and those without.
        QCOMPARE(QFileInfo(found).fileName(), expected);
    }

    void archiveDisposal_data()
    {
        QTest::addColumn<Disposal>("disposal");
        QTest::addColumn<bool>("archiveRemains");
        QTest::newRow("downloaded package is deleted") << Disposal::DeleteAfterSuccess << false;
        QTest::newRow("local package stays") << Disposal::Keep << true;
    }

    void archiveDisposal()
    {
        QFETCH(Disposal, disposal);
        QFETCH(bool, archiveRemains);
        const QString archive = work_ + QStringLiteral("/KXT07_v1.0.0_x.zip");
        const QByteArray container = noise(300000, 1);
        QVERIFY(writeArchive(archive, {{QStringLiteral("KXT07.dat"), container}}));
        // Taken before the extraction, because afterwards the archive may be gone or, if something
        // went wrong, changed.
        const QByteArray archiveMd5 = fileMd5(archive);

        const Run run = extract(work_, disposal);
        QCOMPARE(run.outcome.result, Outcome::Extracted);
        // The outcome still names the archive even in the row where the file has been deleted.
        QCOMPARE(run.outcome.archivePath, archive);
        QCOMPARE(QFileInfo::exists(archive), archiveRemains);
        if (archiveRemains) {
            QCOMPARE(fileMd5(archive), archiveMd5);
        }
        QCOMPARE(fileMd5(work_ + QStringLiteral("/KXT07.dat")), md5(container));
    }

    // Entries land flat in the working folder; the later of two same names wins.
    void entriesLandFlat_data()
    {
        QTest::addColumn<Entries>("entries");
        QTest::addColumn<QStringList>("expectedFiles");
        QTest::addColumn<QByteArray>("expectedContainer");
        // The two names ending in a slash are folder entries without data. They must not create
        // folders: the expected tree holds the container and the load folder with its marker,
        // nothing else.
        QTest::newRow("container in a sub-folder")
            << Entries{{"package/", ""}, {"package/inner/", ""}, {"package/inner/KXT07.dat", "deep"}}
            << QStringList{"KXT07.dat"} << QByteArray("deep");
        // Both entries map to KXT07.dat, so the second overwrites the first within one run. That
        // is allowed, and the name is still expected only once in the recorded list.
        QTest::newRow("same name in two folders")
            << Entries{{"a/KXT07.dat", "first"}, {"b/KXT07.dat", "second"}} << QStringList{"KXT07.dat"}
            << QByteArray("second");
        QTest::newRow("backslash folders") << Entries{{"package\\KXT07.dat", "windows"}}
                                           << QStringList{"KXT07.dat"} << QByteArray("windows");
    }

    void entriesLandFlat()
    {
        QFETCH(Entries, entries);
        QFETCH(QStringList, expectedFiles);
        QFETCH(QByteArray, expectedContainer);
        const QString archive = work_ + QStringLiteral("/KXT07_v1.0.0_x.zip");
        QVERIFY(writeArchive(archive, entries));

        // With the archive deleted after success, the tree can be compared with the extracted
        // files alone.
        const Run run = extract(work_, Disposal::DeleteAfterSuccess);
        QCOMPARE(run.outcome.result, Outcome::Extracted);
        QCOMPARE(tree(work_), withMarker(work_, expectedFiles));
        // The record is compared as well as the disk, because a later run uses it to tell the
        // program's own containers from files it must not replace.
        QCOMPARE(WorkingFolder::recordedContainers(work_), expectedFiles);
        QFile container(work_ + QStringLiteral("/KXT07.dat"));
        QVERIFY(container.open(QIODevice::ReadOnly));
        QCOMPARE(container.readAll(), expectedContainer);
    }

    // The first half of the bar tracks the containers: 0 first, 50 last, never down, whatever
    // the number and sizes of the entries; only containers are written.
    void progressAndContent_data()
    {
        QTest::addColumn<Entries>("entries");
        QTest::addColumn<Method>("method");
        QTest::addColumn<bool>("zip64");

        // The sizes cover the block loop's edges: three blocks plus 17 bytes ends in a partial
        // block, five blocks ends exactly on a boundary, and there are an empty and a one-byte
        // entry. Only the two .dat entries are containers.
        const Entries several{{"KXT07.dat", noise(3 * PackageExtractor::kBlockSize + 17, 2)},
                              {"empty.bin", QByteArray()},
                              {"sub/one.bin", "x"},
                              {"sub/KXT08.dat", noise(5 * PackageExtractor::kBlockSize, 3)},
                              {"tail.bin", noise(4096, 4)}};
        QTest::newRow("several entries, deflated") << several << Method::Deflated << false;
        QTest::newRow("several entries, stored") << several << Method::Stored << false;
        QTest::newRow("several entries, zip64") << several << Method::Deflated << true;
        QTest::newRow("one entry, zip64 stored")
            << Entries{{"KXT07.dat", noise(2 * PackageExtractor::kBlockSize + 1, 5)}} << Method::Stored
            << true;
        // The containers add up to zero bytes here, and the bar must still go from 0 to 50.
        QTest::newRow("only empty entries")
            << Entries{{"a.bin", ""}, {"KXT07.dat", ""}} << Method::Deflated << false;
        // An archive without a container still counts as Extracted and still takes the bar to 50;
        // nothing from it is written.
        QTest::newRow("no container") << Entries{{"a.bin", noise(5000, 6)}} << Method::Deflated << false;
    }

    void progressAndContent()
    {
        QFETCH(Entries, entries);
        QFETCH(Method, method);
        QFETCH(bool, zip64);
        const QString archive = work_ + QStringLiteral("/KXT07_v1.0.0_x.zip");
        QVERIFY(writeArchive(archive, entries, method, zip64));

        const Run run = extract(work_, Disposal::DeleteAfterSuccess);
        QCOMPARE(run.outcome.result, Outcome::Extracted);

        QVERIFY(!run.progress.isEmpty());
        QCOMPARE(run.progress.first(), 0);
        QCOMPARE(run.progress.last(), 50);
        // From 0 to 50 there are 51 whole numbers, so a longer list would have to contain a repeat
        // or a value out of range.
        QVERIFY(run.progress.size() <= 51);
        for (int i = 1; i < run.progress.size(); ++i) {
            // Strictly rising, so reporting the same value twice also fails: an extraction of many
            // blocks should call back only when the number changes.
            QVERIFY2(run.progress[i] > run.progress[i - 1], "progress must rise");
        }

        for (const Entry& entry : entries) {
            // Uses the extractor's own mapping, so "sub/KXT08.dat" is looked for as KXT08.dat
            // directly in the working folder.
            const QString name = PackageExtractor::outputName(entry.name);
            const QString output = work_ + QLatin1Char('/') + name;
            if (PackageExtractor::isContainerName(name)) {
                QCOMPARE(fileMd5(output), md5(entry.data));
            } else {
                // Looks for the flat name, which is where the entry would land if the container
                // check did not hold it back.
                QVERIFY2(!QFileInfo::exists(output), qPrintable(name));
            }
        }
    }

    // Whatever an entry's name, nothing is written outside the working folder.
    void hostileEntryNames_data()
    {
        // The second column is the name the entry gets in the working folder; empty means it must
        // not be written.
        QTest::addColumn<QString>("entryName");
        QTest::addColumn<QString>("landsAs");
        QTest::newRow("parent folder") << "../KXT_evil.dat"
                                       << "KXT_evil.dat";
        QTest::newRow("deep parent folder") << "a/../../../KXT_evil.dat"
                                            << "KXT_evil.dat";
        QTest::newRow("backslash parents") << "..\\..\\KXT_x.dat"
                                           << "KXT_x.dat";
        QTest::newRow("absolute") << "/tmp/KXT_evil.dat"
                                  << "KXT_evil.dat";
        // The folders are dropped as in the first row, but what remains, evil.dat, is not a
        // container name, so nothing lands.
        QTest::newRow("parent folder, not a container") << "../evil.dat"
                                                        << "";
        QTest::newRow("ends in ..") << "a/.."
                                    << "";
        QTest::newRow("only ..") << ".."
                                 << "";
        QTest::newRow("ends in .") << "a/."
                                   << "";
        QTest::newRow("ends in backslash") << "a\\"
                                           << "";
        QTest::newRow("folder entry") << "dir/"
                                      << "";
        // Windows paths: the folders go as above; a file name Windows cannot create as it
        // stands, or reads as a device or a data stream, is skipped on every platform.
        QTest::newRow("drive-absolute") << "C:\\pkg\\KXT_evil.dat"
                                        << "KXT_evil.dat";
        QTest::newRow("drive-absolute, slash") << "c:/pkg/KXT_evil.dat"
                                               << "KXT_evil.dat";
        QTest::newRow("network path") << "\\\\server\\share\\KXT_evil.dat"
                                      << "KXT_evil.dat";
        QTest::newRow("network path, slashes") << "//server/share/KXT_evil.dat"
                                               << "KXT_evil.dat";
        QTest::newRow("long path") << "\\\\?\\C:\\KXT_evil.dat"
                                   << "KXT_evil.dat";
        QTest::newRow("device name as a folder") << "pkg/CON/KXT_evil.dat"
                                                 << "KXT_evil.dat";
        // There is no separator after the colon, so the drive stays part of the file name, and a
        // colon in the file name makes the entry unusable. With "C:\pkg\" in front, the drive goes
        // away with the folders.
        QTest::newRow("drive-relative") << "C:KXT_evil.dat"
                                        << "";
        QTest::newRow("device namespace") << "\\\\.\\COM1"
                                          << "";
        QTest::newRow("device name") << "aux.dat"
                                     << "";
        QTest::newRow("data stream of a container") << "KXT_evil:stream.dat"
                                                    << "";
        QTest::newRow("data stream after the name") << "KXT_evil.dat:x.dat"
                                                    << "";
        QTest::newRow("trailing dot") << "KXT_evil.dat."
                                      << "";
        QTest::newRow("trailing space") << "KXT_evil.dat "
                                        << "";
        QTest::newRow("less-than and greater-than") << "KXT<evil>.dat"
                                                    << "";
        QTest::newRow("double quote") << "KXT\"evil.dat"
                                      << "";
        QTest::newRow("bar") << "KXT|evil.dat"
                             << "";
        QTest::newRow("question mark") << "KXT?evil.dat"
                                       << "";
        QTest::newRow("asterisk") << "KXT*.dat"
                                  << "";
        // A hex escape in C++ takes in every hex digit that follows it. The underscore ends it
        // here; an e right after \x01 would become part of the character.
        QTest::newRow("control character") << "KXT\x01_evil.dat"
                                           << "";
    }

    void hostileEntryNames()
    {
        QFETCH(QString, entryName);
        QFETCH(QString, landsAs);
        const QString archive = work_ + QStringLiteral("/KXT07_v1.0.0_x.zip");
        // The ordinary container comes second, so the test also shows that extraction goes on
        // after a skipped entry.
        QVERIFY(writeArchive(archive, {{entryName, "payload"}, {QStringLiteral("KXT07.dat"), "container"}}));
        // Lists the whole scratch folder, not just the working folder, so that a file written one
        // level up would show in the later comparison.
        const QStringList outsideBefore = tree(scratch_->path());

        LogCapture log;
        const Run run = extract(work_, Disposal::DeleteAfterSuccess);
        QCOMPARE(run.outcome.result, Outcome::Extracted);

        QStringList expected{QStringLiteral("KXT07.dat")};
        if (!landsAs.isEmpty()) {
            expected << landsAs;
        } else if (!entryName.endsWith(QLatin1Char('/'))) {
            QVERIFY2(log.text().contains(entryName), "a skipped name is logged");
        }
        expected = withMarker(work_, expected);
        QCOMPARE(tree(work_), expected);
        // Outside the working folder only the deleted archive changed.
        QStringList outsideAfter = tree(scratch_->path());
        QStringList outsideExpected = outsideBefore;
        // Builds the expected listing from the earlier one: the archive goes and the extracted
        // names come in under work/. For "../KXT_evil.dat" this adds work/KXT_evil.dat, so a
        // KXT_evil.dat beside work would make the lists differ.
        outsideExpected.removeAll(QStringLiteral("work/KXT07_v1.0.0_x.zip"));
        for (const QString& name : expected) {
            outsideExpected << QStringLiteral("work/") + name;
        }
        outsideExpected.removeDuplicates();
        outsideExpected.sort();
        QCOMPARE(outsideAfter, outsideExpected);
    }

    // An entry named like the package would truncate the archive while it is read: it is no
    // container, so it stays in the archive with everything else but the container.
    void entryNamedLikeThePackageIsSkipped()
    {
        const QString archive = work_ + QStringLiteral("/KXT07_v1.0.0_x.zip");
        QVERIFY(writeArchive(archive, {{QStringLiteral("KXT07.dat"), noise(100000, 6)},
                                       {QStringLiteral("inner/KXT07_v1.0.0_x.zip"), "replacement"},
                                       {QStringLiteral("last.bin"), "last"}}));
        // The archive is kept in this test, so its digest before and after shows whether the
        // nested entry of the same name touched it.
        const QByteArray before = fileMd5(archive);

        LogCapture log;
        const Run run = extract(work_, Disposal::Keep);
        QCOMPARE(run.outcome.result, Outcome::Extracted);
        QCOMPARE(fileMd5(archive), before);
        QVERIFY(!QFileInfo::exists(work_ + QStringLiteral("/last.bin")));
        QVERIFY(log.text().contains(QStringLiteral("inner/KXT07_v1.0.0_x.zip")));
        QVERIFY(log.text().contains(QStringLiteral("last.bin")));
    }

    // A damaged package ends without a crash, keeps the archive and logs why.
    void damagedArchive_data()
    {
        // The damage word selects a branch in damagedArchive(). Words without a branch of their
        // own, the two flipped ones, fall through to the last branch, so a new kind of damage
        // needs its own branch there.
        QTest::addColumn<QString>("damage");
        QTest::addColumn<Outcome::Result>("result");
        QTest::newRow("garbage bytes") << "garbage" << Outcome::OpenFailed;
        QTest::newRow("empty file") << "empty" << Outcome::OpenFailed;
        // A zip keeps its central directory at the end, so cutting off the second half removes it
        // and the archive cannot even be opened. A changed byte inside the data leaves the
        // directory intact and is noticed only when the entry is read.
        QTest::newRow("truncated archive") << "truncated" << Outcome::OpenFailed;
        QTest::newRow("flipped byte in stored data") << "flipped" << Outcome::EntryFailed;
        QTest::newRow("flipped byte in deflated data") << "flippedDeflate" << Outcome::EntryFailed;
    }

    void damagedArchive()
    {
        QFETCH(QString, damage);
        QFETCH(Outcome::Result, result);
        const QString archive = work_ + QStringLiteral("/KXT07_v1.0.0_x.zip");
        // Only "flipped" is stored. "flippedDeflate" keeps the default, so that the same change
        // hits compressed data.
        const Method method = damage == QLatin1String("flipped") ? Method::Stored : Method::Deflated;
        QVERIFY(writeArchive(
            archive, {{QStringLiteral("KXT07.dat"), noise(2 * PackageExtractor::kBlockSize, 7)}}, method));
        QFile file(archive);
        QVERIFY(file.open(QIODevice::ReadWrite));
        if (damage == QLatin1String("garbage")) {
            QVERIFY(file.resize(0));
            file.write(noise(70000, 8));
        } else if (damage == QLatin1String("empty")) {
            QVERIFY(file.resize(0));
        } else if (damage == QLatin1String("truncated")) {
            QVERIFY(file.resize(file.size() / 2));
        } else {
            // Well inside the entry's data, past the local header.
            QVERIFY(file.seek(file.size() / 2));
            char byte = 0;
            QVERIFY(file.getChar(&byte));
            // getChar() moved the position one byte on, so it has to be set back for the write to
            // replace the byte just read.
            QVERIFY(file.seek(file.size() / 2));
            // XOR with a non-zero value changes the byte whatever it was: 0x00 becomes 0x5a and
            // 0x5a becomes 0x00.
            QVERIFY(file.putChar(static_cast<char>(byte ^ 0x5a)));
        }
        file.close();
        // Hashed after close(), so the digest covers the damaged file as it lies on disk.
        const QByteArray damaged = fileMd5(archive);

        LogCapture log;
        const Run run = extract(work_, Disposal::DeleteAfterSuccess);
        QCOMPARE(run.outcome.result, result);
        // Deletion was requested, but only after success, so the damaged file must still be there,
        // byte for byte.
        QCOMPARE(fileMd5(archive), damaged);
        QVERIFY2(log.text().contains(QStringLiteral("QuaZip error")), qPrintable(log.text()));
        QVERIFY2(log.text().contains(QStringLiteral("[D]: PackageExtractor::extract(): ")),
                 qPrintable(log.text()));
        // The message must name what failed: the archive when it could not be opened, the entry
        // when its data was bad.
        QVERIFY(log.text().contains(result == Outcome::OpenFailed ? QStringLiteral("KXT07_v1.0.0_x.zip")
                                                                  : QStringLiteral("KXT07.dat")));
    }

    // A name that differs only in its lower-case prefix is not a package, so the run ends with
    // NoArchive and leaves that file in place. The callback is not called at all, unlike for an
    // archive without containers, which still reports 0 and 50.
    void noArchive()
    {
        QFile other(work_ + QStringLiteral("/kxt07_v1.0.0.zip"));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.close();
        LogCapture log;
        const Run run = extract(work_, Disposal::DeleteAfterSuccess);
        QCOMPARE(run.outcome.result, Outcome::NoArchive);
        QVERIFY(run.outcome.archivePath.isEmpty());
        QVERIFY(run.progress.isEmpty());
        QVERIFY(QFileInfo::exists(other.fileName()));
        QVERIFY(log.text().contains(QStringLiteral("no package")));
    }

    // A folder where the container should go: the person's is refused before anything is
    // written, one where an earlier run listed its container cannot be opened for writing.
    void unwritableOutput_data()
    {
        // Both rows end in OutputFailed; the logged text tells which check stopped the run.
        QTest::addColumn<bool>("listed");
        QTest::addColumn<QString>("logged");
        QTest::newRow("the person's folder") << false << "did not write it";
        QTest::newRow("a folder where the program's container was") << true << "cannot write";
    }

    void unwritableOutput()
    {
        QFETCH(bool, listed);
        QFETCH(QString, logged);
        const QString archive = work_ + QStringLiteral("/KXT07_v1.0.0_x.zip");
        QVERIFY(writeArchive(archive, {{QStringLiteral("KXT07.dat"), "container"}}));
        if (listed) {
            // Recording the name without writing a file makes the path count as the program's own.
            // The run then gets past the ownership check and fails when it opens the output.
            QVERIFY(WorkingFolder::recordContainer(work_, QStringLiteral("KXT07.dat")));
        }
        // A folder with the container's name blocks the write without relying on file permissions.
        QVERIFY(QDir(work_).mkdir(QStringLiteral("KXT07.dat")));
        LogCapture log;
        const Run run = extract(work_, Disposal::DeleteAfterSuccess);
        QCOMPARE(run.outcome.result, Outcome::OutputFailed);
        QVERIFY(QFileInfo::exists(archive));
        QVERIFY(QFileInfo(work_ + QStringLiteral("/KXT07.dat")).isDir());
        QVERIFY(log.text().contains(QStringLiteral("KXT07.dat")));
        QVERIFY2(log.text().contains(logged), qPrintable(log.text()));
    }

    // A local package is unpacked beside the program: only its container comes out, so an
    // entry named like one of the program's files leaves that file alone.
    void onlyTheContainerIsUnpacked()
    {
        // The text differs from that of the package's v1.json, so an overwrite would show in the
        // digest.
        const QByteArray ours = "{\"catalog\": \"the program's own\"}";
        QVERIFY(Fixtures::writeFile(work_ + QStringLiteral("/v1.json"), ours));
        const QByteArray container = noise(3 * PackageExtractor::kBlockSize + 5, 11);
        // Three of the four entries are no containers. readme.txt is two blocks long, so counting
        // it in the progress would shift the bar noticeably.
        QVERIFY(writeArchive(work_ + QStringLiteral("/KXT07_v1.0.3_full.zip"),
                             {{QStringLiteral("v1.json"), "{\"catalog\": \"the package's\"}"},
                              {QStringLiteral("firmware/KXT07_v1.0.3.dat"), container},
                              {QStringLiteral("readme.txt"), noise(2 * PackageExtractor::kBlockSize, 12)},
                              {QStringLiteral("flash_tool.dll"), "library"}}));

        LogCapture log;
        const Run run = extract(work_, Disposal::Keep);

        QCOMPARE(run.outcome.result, Outcome::Extracted);
        QCOMPARE(fileMd5(work_ + QStringLiteral("/v1.json")), md5(ours));
        QCOMPARE(fileMd5(work_ + QStringLiteral("/KXT07_v1.0.3.dat")), md5(container));
        QCOMPARE(tree(work_), withMarker(work_, {"KXT07_v1.0.3.dat", "KXT07_v1.0.3_full.zip", "v1.json"}));
        // The bar counts only what is written, and still ends at 50.
        QCOMPARE(run.progress.first(), 0);
        QCOMPARE(run.progress.last(), 50);
        // More than two values means that the bar moved between 0 and 50. The container has three
        // full blocks and 5 bytes, so one block alone is worth about 16 steps.
        QVERIFY(run.progress.size() > 2);
        // The quotes are part of the search text, so the name has to appear complete and quoted in
        // the log, not just as a piece of a longer path.
        for (const char* skipped : {"\"v1.json\"", "\"readme.txt\"", "\"flash_tool.dll\""}) {
            QVERIFY2(log.text().contains(QLatin1String(skipped)), skipped);
        }
    }

    // A container name already taken by something this program did not write, or a load
    // folder it did not make, stops the extraction before it writes a byte.
    void nothingOfThePersonsIsOverwritten_data()
    {
        // The word selects what is put in the way. Only "listed", a container in the program's own
        // record, may be replaced.
        QTest::addColumn<QString>("inTheWay");
        QTest::addColumn<bool>("extracted");
        QTest::newRow("the person's container") << "file" << false;
        QTest::newRow("a link named like the container") << "link" << false;
        QTest::newRow("the person's load folder") << "load" << false;
        QTest::newRow("a container an earlier run wrote") << "listed" << true;
    }

    void nothingOfThePersonsIsOverwritten()
    {
        QFETCH(QString, inTheWay);
        QFETCH(bool, extracted);
        const QString container = work_ + QStringLiteral("/KXT07.dat");
        // The link's target lies outside the working folder. Writing through the link would change
        // this file, which is why its content is checked in every row.
        const QString precious = scratch_->filePath(QStringLiteral("precious.dat"));
        QVERIFY(Fixtures::writeFile(precious, "precious"));
        if (inTheWay == QLatin1String("file")) {
            QVERIFY(Fixtures::writeFile(container, "the person's"));
        } else if (inTheWay == QLatin1String("link")) {
            QVERIFY(QFile::link(precious, container));
        } else if (inTheWay == QLatin1String("load")) {
            QVERIFY(QDir(work_).mkdir(WorkingFolder::loadFolderName()));
            // The load folder holds a file but no marker from this program, so it counts as the
            // person's.
            QVERIFY(Fixtures::writeFile(work_ + QStringLiteral("/merged/flash.xml"), "the person's"));
        } else {
            // The record is what makes the difference to the "file" row: the same path is
            // occupied, but here it is listed as the program's.
            QVERIFY(WorkingFolder::recordContainer(work_, QStringLiteral("KXT07.dat")));
            QVERIFY(Fixtures::writeFile(container, "an earlier run's"));
        }
        // Nothing is in the way of KXT08.dat. If names were checked one by one during writing, it
        // could still land; comparing the whole tree afterwards shows that neither container was
        // written.
        QVERIFY(writeArchive(
            work_ + QStringLiteral("/KXT07_v1.0.0_x.zip"),
            {{QStringLiteral("KXT07.dat"), "container"}, {QStringLiteral("KXT08.dat"), "second"}}));
        // Taken once the obstacle and the archive are both in place, so a refused run must leave
        // exactly this list.
        const QStringList before = tree(work_);

        LogCapture log;
        const Run run = extract(work_, Disposal::DeleteAfterSuccess);

        QCOMPARE(run.outcome.result, extracted ? Outcome::Extracted : Outcome::OutputFailed);
        QCOMPARE(fileMd5(precious), md5("precious"));
        if (extracted) {
            QCOMPARE(fileMd5(container), md5("container"));
            // The tree has rightly changed in this row, so the checks below, which expect an
            // untouched folder, do not apply.
            return;
        }
        QCOMPARE(tree(work_), before);
        QVERIFY2(log.text().contains(QStringLiteral("nothing is overwritten")), qPrintable(log.text()));
        if (inTheWay == QLatin1String("file")) {
            QCOMPARE(fileMd5(container), md5("the person's"));
        }
    }

    // Quitting stops before the next block and deletes nothing.
    void quitting_data()
    {
        // The flag is raised either before the call or by the callback at the first value above 0.
        QTest::addColumn<bool>("beforeStart");
        QTest::newRow("set before start") << true;
        QTest::newRow("set after the first block") << false;
    }

    void quitting()
    {
        QFETCH(bool, beforeStart);
        const QString archive = work_ + QStringLiteral("/KXT07_v1.0.0_x.zip");
        // Four equal blocks, so the first one brings the bar to about 12, a quarter of 50. That is
        // above 0 and makes the callback below raise the flag after exactly one block.
        QVERIFY(writeArchive(archive,
                             {{QStringLiteral("KXT07.dat"), noise(4 * PackageExtractor::kBlockSize, 9)}},
                             Method::Stored));
        std::atomic<bool> quitting{beforeStart};
        QVector<int> progress;
        const Outcome outcome =
            PackageExtractor::extract(work_, Disposal::DeleteAfterSuccess, quitting, [&](int value) {
                progress << value;
                if (value > 0) {
                    quitting = true;
                }
            });
        QCOMPARE(outcome.result, Outcome::Cancelled);
        QVERIFY(QFileInfo::exists(archive));
        // 50 stands for finished containers, so a cancelled run must not report it.
        QVERIFY(!progress.contains(50));
        const qint64 written = QFileInfo(work_ + QStringLiteral("/KXT07.dat")).size();
        // QFileInfo gives size 0 for a missing file too, so the first row accepts no output as
        // well as an empty one. In the second row one whole block stays on disk, because
        // cancelling does not clean up.
        QCOMPARE(written, beforeStart ? 0 : qint64(PackageExtractor::kBlockSize));
    }

    // A package kept from an earlier run is checked as it is unpacked: the MD5 of the whole
    // archive from the bytes read, in one pass. Only the central directory (and entries
    // that are not unpacked, which nothing else reads) is read for the checksum alone.
    void checksumWhileUnpacking_data()
    {
        QTest::addColumn<Entries>("entries");
        QTest::addColumn<Method>("method");
        QTest::addColumn<bool>("zip64");
        QTest::addColumn<QString>("change"); // "", "container byte", "skipped byte", "expect another"
        QTest::addColumn<Outcome::Result>("result");
        const QByteArray container = noise(3 * PackageExtractor::kBlockSize + 777, 31);
        const Entries one{{QStringLiteral("package/KXT07.dat"), container}};
        // The container sits between two entries that are not unpacked, so the checksum has to
        // read bytes on both sides of it. The first entry's 200 KiB also make room for the fixed
        // offset used by "skipped byte".
        const Entries withNotes{{QStringLiteral("notes.txt"), noise(200 * 1024, 32)},
                                {QStringLiteral("package/KXT07.dat"), container},
                                {QStringLiteral("after.txt"), noise(50 * 1024, 33)}};
        QTest::newRow("stored, intact") << one << Method::Stored << false << "" << Outcome::Extracted;
        QTest::newRow("deflated, intact") << one << Method::Deflated << false << "" << Outcome::Extracted;
        QTest::newRow("zip64, intact") << one << Method::Stored << true << "" << Outcome::Extracted;
        QTest::newRow("entries around the container, intact")
            << withNotes << Method::Deflated << false << "" << Outcome::Extracted;
        // The entry's own CRC finds it first.
        QTest::newRow("a byte of the container changed")
            << one << Method::Stored << false << "container byte" << Outcome::EntryFailed;
        // Only the checksum sees it: nothing unpacks that entry.
        QTest::newRow("a byte of an entry not unpacked changed")
            << withNotes << Method::Stored << false << "skipped byte" << Outcome::ChecksumMismatch;
        QTest::newRow("another package's MD5")
            << one << Method::Stored << false << "expect another" << Outcome::ChecksumMismatch;
    }

    void checksumWhileUnpacking()
    {
        QFETCH(Entries, entries);
        QFETCH(Method, method);
        QFETCH(bool, zip64);
        QFETCH(QString, change);
        QFETCH(Outcome::Result, result);
        // Where a store keeps it: outside the working folder, named after its MD5.
        const QString archive = scratch_->filePath(QStringLiteral("stored.zip"));
        QVERIFY(writeArchive(archive, entries, method, zip64));
        // Taken before the file is altered, so a later change no longer agrees with it.
        QString expected = QString::fromLatin1(fileMd5(archive));
        QFile file(archive);
        QVERIFY(file.open(QIODevice::ReadWrite));
        if (change == QLatin1String("container byte")) {
            // The rows with this change hold just the container, stored, which fills nearly the
            // whole file, so the middle lies in its data.
            QVERIFY(file.seek(file.size() / 2));
        } else if (change == QLatin1String("skipped byte")) {
            // The archive is stored uncompressed in this row, so 100 KiB in falls about halfway
            // through the 200 KiB of notes.txt.
            QVERIFY(file.seek(100 * 1024)); // inside notes.txt, the first entry
        } else if (change == QLatin1String("expect another")) {
            // The archive stays intact here; only the expectation is wrong.
            expected = QString::fromLatin1(md5("another package"));
        }
        // Matches "container byte" and "skipped byte" alike, both of which have just set the
        // position to change.
        if (change.endsWith(QLatin1String("byte"))) {
            char byte = 0;
            // peek() leaves the position where it is, so the write below replaces this same byte
            // without a second seek.
            QVERIFY(file.peek(&byte, 1) == 1);
            byte = static_cast<char>(byte ^ 0x01);
            QVERIFY(file.write(&byte, 1) == 1);
        }
        file.close();
        // Read before the extraction, which deletes the archive on success; it is used only in the
        // failure message.
        const qint64 archiveSize = QFileInfo(archive).size();

        std::atomic<bool> quitting{false};
        QVector<int> progress;
        // The braces give the stored file's path, the package name it stands for and the expected
        // MD5. With the archive named explicitly, it can lie outside the working folder.
        const Outcome outcome = PackageExtractor::extract(
            work_, {archive, QStringLiteral("KXT07_v0.2.0_x.zip"), expected}, Disposal::DeleteAfterSuccess,
            quitting, [&](int value) { progress << value; });
        QCOMPARE(outcome.result, result);
        // The version comes from the name given, not from the stored file's.
        QVERIFY(outcome.legacyPackage);
        if (result == Outcome::Extracted) {
            // The container is the second entry in the three-entry list and the only one in the
            // other, hence index 1 or 0.
            QCOMPARE(fileMd5(work_ + QStringLiteral("/KXT07.dat")),
                     md5(entries.value(entries.size() > 1 ? 1 : 0).data));
            QCOMPARE(progress.last(), 50);
            // One pass: what unpacking read is not read again. The entries it skips and the
            // directory at the end are all the checksum reads on its own.
            qint64 skipped = 0;
            for (const Entry& entry : entries) {
                // Adds up the data sizes of entries that are not containers. With the notes this
                // is 200 KiB + 50 KiB = 256000 bytes; for the single container it is 0.
                skipped += entry.name.endsWith(QLatin1String(".dat")) ? 0 : entry.data.size();
            }
            // The extra 64 KiB leave room for headers and the central directory. With a single
            // container the limit is thus 65536 bytes.
            QVERIFY2(outcome.checksumExtraBytes < skipped + 64 * 1024,
                     qPrintable(QStringLiteral("%1 of %2 bytes read again")
                                    .arg(outcome.checksumExtraBytes)
                                    .arg(archiveSize)));
            QVERIFY(!QFileInfo::exists(archive)); // as asked: deleted after success
        } else {
            // Holds for a wrong checksum too: the archive may go only after both the unpacking and
            // the MD5 have succeeded.
            QVERIFY(QFileInfo::exists(archive)); // never deleted when it failed
        }
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc include after it is
// required because the class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestExtraction)
#include "test_extraction.moc"
