/*
 * Checks how working folders are recognised, kept and removed, both in the temporary location and
 * beside the program. A test builds a small tree with populate(), runs the code under test and
 * compares the sorted lists from names() and tree(). A second tree, outside_, lies beside the
 * folder under test; links and marker lines lead to it, so a clean-up that strays shows as a
 * change there. The marker in the load folder, written through claimLoadFolder() or
 * recordContainer(), ties the tests together, since it decides what a removal may take. The
 * program is also its own helper process: folderInUse() starts it again with kHoldOption, and
 * main() then holds a folder instead of running tests.
 */
#include "ContainerWriter.h"
#include "Fixtures.h"
#include "SampleLoad.h"

#include "Package/LoadAssembler.h"
#include "Package/LoadPaths.h"
#include "Package/PackageExtractor.h"
#include "Package/TemporaryWorkingFolder.h"
#include "Package/WorkingFiles.h"
#include "Package/WorkingFolder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cstdio>
#include <memory>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

// Creates "name" as a file, "name/" as a folder, below root.
bool populate(const QString& root, const QStringList& entries)
{
    // Entries are made in the order given and the first failure ends the work, leaving the earlier
    // ones on disk. An empty list succeeds and creates nothing, not even root.
    for (const QString& entry : entries) {
        const QString path = root + QLatin1Char('/') + entry;
        if (entry.endsWith(QLatin1Char('/'))) {
            if (!QDir().mkpath(path)) {
                return false;
            }
            continue;
        }
        // Missing parents come first, because opening a file does not create them:
        // "merged/images/a.img" needs "merged/images". mkpath also succeeds when the folder is
        // already there, so several entries may share a parent and a test may populate the same
        // folder twice.
        if (!QDir().mkpath(QFileInfo(path).path())) {
            return false;
        }
        QFile file(path);
        // The text is 7 bytes long, so any other count means a failed or short write.
        if (!file.open(QIODevice::WriteOnly) || file.write("content") != 7) {
            return false;
        }
    }
    return true;
}

// Names directly in the folder, links included even when dangling, sorted.
QStringList names(const QString& folder)
{
    QStringList list =
        QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    // QString's order goes by character code, not by language: capitals sort before small letters
    // and "-" before "_". Expected lists must be written in that order, as in "Orvo4-link",
    // "Orvo4_file", "Other-abc".
    list.sort();
    return list;
}

// The helper mode of this test program: holds a working folder made from the template
// (its path on the first line of standard output) until standard input closes.
const char* const kHoldOption = "--hold-working-folder";

// Returns the exit code: 1 when the folder could not be made, else 0 after standard input has
// closed. The folder belongs to a local object, so a normal return removes it, while a killed
// process never reaches that destructor and leaves the folder behind.
int holdWorkingFolder(const QString& templatePath)
{
    TemporaryWorkingFolder folder(templatePath);
    if (!folder.isValid()) {
        return 1;
    }
    std::printf("%s\n", qPrintable(folder.path()));
    // Standard output is a pipe here and therefore buffered. Without the flush the parent would
    // wait for the path while this process waits for its input to close.
    std::fflush(stdout);
    // Blocks without using the processor; bytes that arrive are dropped and only the end of input,
    // or a read error, ends the loop.
    while (std::getchar() != EOF) {
    }
    return 0;
}

// Paths of everything below root, relative to it and sorted, with folders listed as well as files.
// The iterator does not descend into linked folders, so a link counts as one entry and its
// target's content stays out. A missing root gives an empty list.
QStringList tree(const QString& root)
{
    QStringList paths;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        paths << QDir(root).relativeFilePath(it.next());
    }
    paths.sort();
    return paths;
}

} // namespace

// The tests share no state on disk: init() gives each test, and each data row of it, new folders.
// Most come as a pair, a "_data" function with the rows and the test that fetches them by column
// name, so a renamed column must be changed in both.
class TestWorkingFolder : public QObject
{
    Q_OBJECT

private:
    // Owns the whole tree, folder_ and outside_ included; destroying it deletes both.
    std::unique_ptr<QTemporaryDir> scratch_;
    QString folder_;  // the folder under test
    QString outside_; // someone else's data that must survive

private slots:
    void init()
    {
        // The assignment destroys the previous row's scratch folder, so whatever a failed test
        // left behind is gone before the next one starts.
        scratch_ = std::make_unique<QTemporaryDir>();
        QVERIFY(scratch_->isValid());
        folder_ = scratch_->filePath(QStringLiteral("folder"));
        // A sibling of folder_, so "../outside" seen from folder_ leads here. The marker lines
        // that try to climb out rely on this.
        outside_ = scratch_->filePath(QStringLiteral("outside"));
        QVERIFY(QDir().mkpath(folder_));
        QVERIFY(populate(outside_, {QStringLiteral("precious.txt"), QStringLiteral("sub/deep.txt")}));
    }

    // checkLocalFirmware ignores letter case; the extraction wants an exact "KXT" and ".zip".
    void checkLocalFirmware_data()
    {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<bool>("found");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("packageName");
        QTest::addColumn<bool>("extractorFinds");
        // "merged" made by this program first (with its marker), then the entries.
        QTest::addColumn<bool>("programMadeLoad");
        // For rows where nothing is found: the test starts kind at -1 and expects it back
        // unchanged.
        const int untouched = -1;
        QTest::newRow("prepared load") << QStringList{"merged/", "KXT07_v1.0.0_x.zip"} << true
                                       << int(WorkingFolder::PreparedLoad) << "untouched" << true << false;
        // The name "merged" is enough when the program's marker is absent; what the entry holds,
        // or whether it is a folder, does not matter.
        QTest::newRow("a file named merged counts too")
            << QStringList{"merged"} << true << int(WorkingFolder::PreparedLoad) << "untouched" << false
            << false;
        QTest::newRow("package") << QStringList{"KXT07_v1.0.0_x.zip", "notes.txt"} << true
                                 << int(WorkingFolder::PackageArchive) << "KXT07_v1.0.0_x.zip" << true
                                 << false;
        QTest::newRow("lower-case package")
            << QStringList{"kxt07_v1.0.0.zip"} << true << int(WorkingFolder::PackageArchive)
            << "kxt07_v1.0.0.zip" << false << false;
        QTest::newRow("upper-case extension")
            << QStringList{"KXT07_v1.0.0.ZIP"} << true << int(WorkingFolder::PackageArchive)
            << "KXT07_v1.0.0.ZIP" << false << false;
        // Each entry misses one half of the condition: "KXT07.dat" has the prefix without the
        // extension, "other.zip" the extension without the prefix.
        QTest::newRow("nothing") << QStringList{"KXT07.dat", "other.zip"} << false << untouched << "untouched"
                                 << false << false;
        QTest::newRow("folder with a package name")
            << QStringList{"KXT07_v1.0.0_x.zip/"} << false << untouched << "untouched" << false << false;
        // With the program's marker present, flash.xml makes the difference: here the load counts
        // as prepared and wins over the package, while in the next row its absence lets the
        // package win.
        QTest::newRow("prepared load the program made")
            << QStringList{"merged/download_agent/flash.xml", "KXT07_v1.0.0_x.zip"} << true
            << int(WorkingFolder::PreparedLoad) << "untouched" << true << true;
        // An interrupted preparation leaves the program's "merged" without flash.xml.
        QTest::newRow("unfinished load the program made, with a package")
            << QStringList{"merged/boot.img", "KXT07_v1.0.0_x.zip"} << true
            << int(WorkingFolder::PackageArchive) << "KXT07_v1.0.0_x.zip" << true << true;
        QTest::newRow("unfinished load the program made, alone")
            << QStringList{} << false << untouched << "untouched" << false << true;
    }

    void checkLocalFirmware()
    {
        QFETCH(QStringList, entries);
        QFETCH(bool, found);
        QFETCH(int, kind);
        QFETCH(QString, packageName);
        QFETCH(bool, extractorFinds);
        QFETCH(bool, programMadeLoad);
        if (programMadeLoad) {
            QVERIFY(WorkingFolder::claimLoadFolder(folder_));
        }
        QVERIFY(populate(folder_, entries));

        // Both outputs start with values no successful check gives, so a write on the "not found"
        // path would show. For a prepared load the name must also stay "untouched": it is filled
        // in for a package alone.
        int actualKind = -1;
        QString actualName = QStringLiteral("untouched");
        QCOMPARE(WorkingFolder::checkLocalFirmware(folder_, actualKind, actualName), found);
        QCOMPARE(actualKind, kind);
        QCOMPARE(actualName, packageName);
        // The extractor looks by itself and is stricter. For "kxt07_v1.0.0.zip" the check above
        // reports a package while findPackage() returns an empty string.
        QCOMPARE(!PackageExtractor::findPackage(folder_).isEmpty(), extractorFinds);
    }

    void removeLeftoverWorkingFolders()
    {
        QVERIFY(populate(folder_, {QStringLiteral("Orvo4_Recovery_Tool-abc/KXT07.dat"),
                                   QStringLiteral("Orvo4_Recovery_Tool-abc/merged/flash.xml"),
                                   QStringLiteral("Orvo4_Recovery_Tool-def/"), QStringLiteral("Orvo4/"),
                                   QStringLiteral("Other-abc/keep.txt"), QStringLiteral("MyOrvo4/keep.txt"),
                                   QStringLiteral("Orvo4_file")}));
        // A link inside a leftover folder goes with it, without emptying its target.
        QVERIFY(QFile::link(outside_, folder_ + QStringLiteral("/Orvo4_Recovery_Tool-abc/link")));
        // A matching link in the shared location is never followed.
        QVERIFY(QFile::link(outside_, folder_ + QStringLiteral("/Orvo4-link")));
        // A link to a file with a matching name is tested beside the link to a folder, because the
        // two can take different paths through a removal.
        QVERIFY(QFile::link(outside_ + QStringLiteral("/precious.txt"),
                            folder_ + QStringLiteral("/Orvo4-filelink")));
        const QStringList outsideBefore = tree(outside_);

        WorkingFolder::removeLeftoverWorkingFolders(folder_);

        // "Orvo4" with nothing after the prefix is removed too, while "Orvo4_file" stays although
        // its name matches: it is a plain file, not a folder.
        QCOMPARE(names(folder_),
                 (QStringList{"MyOrvo4", "Orvo4-filelink", "Orvo4-link", "Orvo4_file", "Other-abc"}));
        QCOMPARE(tree(folder_ + QStringLiteral("/Other-abc")), QStringList{"keep.txt"});
        QCOMPARE(tree(outside_), outsideBefore);
        // Shows that the snapshot was not empty; two empty lists would also have compared equal in
        // the line before.
        QCOMPARE(outsideBefore, (QStringList{"precious.txt", "sub", "sub/deep.txt"}));
    }

    void leftoverOfAnotherAccountSurvives()
    {
#ifdef Q_OS_UNIX
        // Only root may give a folder away with chown, so under an ordinary account the test is
        // skipped rather than failed.
        if (::geteuid() != 0) {
            QSKIP("handing a folder to another account needs root");
        }
        QVERIFY(populate(folder_, {QStringLiteral("Orvo4_Recovery_Tool-other/theirs.txt"),
                                   QStringLiteral("Orvo4_Recovery_Tool-mine/")}));
        const QByteArray theirs = QFile::encodeName(folder_ + QStringLiteral("/Orvo4_Recovery_Tool-other"));
        // The folder alone changes hands; theirs.txt inside still belongs to root. Its survival
        // thus depends on the owner of the folder itself, not on that of its content.
        QCOMPARE(::chown(theirs.constData(), 65534, 65534), 0);

        WorkingFolder::removeLeftoverWorkingFolders(folder_);

        QCOMPARE(names(folder_), QStringList{"Orvo4_Recovery_Tool-other"});
        QCOMPARE(tree(folder_ + QStringLiteral("/Orvo4_Recovery_Tool-other")), QStringList{"theirs.txt"});
#else
        QSKIP("ownership is checked where the temporary location is shared");
#endif
    }

    // Only names starting with "Orvo4", letter case exact, are this program's folders.
    void nearMissNamesSurvive_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("removed");
        QTest::newRow("the window's folder") << "Orvo4_Recovery_Tool-abc123" << true;
        QTest::newRow("the command-line tool's folder") << "Orvo4_Recovery_Tool-cli-abc123" << true;
        QTest::newRow("lower case") << "orvo4-notes" << false;
        QTest::newRow("upper case") << "ORVO4_Recovery_Tool-abc123" << false;
        QTest::newRow("one letter in another case") << "OrVo4_Recovery_Tool-abc123" << false;
        QTest::newRow("zero for the O") << "0rvo4_Recovery_Tool-abc123" << false;
        QTest::newRow("prefix later in the name") << "notes-Orvo4" << false;
    }

    void nearMissNamesSurvive()
    {
        QFETCH(QString, name);
        QFETCH(bool, removed);
        // The file inside makes the folder non-empty, so the rows expecting removal need a
        // recursive one, and the others can show that the content was left alone as well.
        QVERIFY(populate(folder_, {name + QStringLiteral("/notes.txt")}));

        WorkingFolder::removeLeftoverWorkingFolders(folder_);

        QCOMPARE(names(folder_), removed ? QStringList() : QStringList{name});
        if (!removed) {
            QCOMPARE(tree(folder_ + QLatin1Char('/') + name), QStringList{"notes.txt"});
        }
    }

    // A working folder whose lock a running process holds survives the clean-up, even when
    // the lock is older than Qt's 30 s stale time; a folder whose process died, or whose
    // owner let it go, is a leftover like any other.
    void folderInUse_data()
    {
        QTest::addColumn<QString>("holder");
        QTest::addColumn<bool>("survives");
        QTest::newRow("this process") << "this" << true;
        QTest::newRow("another process") << "other" << true;
        QTest::newRow("another process, killed") << "killed" << false;
        QTest::newRow("kept by its owner, which let go of it") << "released" << false;
    }

    // Gets a folder in one of four states of ownership, makes its lock look old, runs the clean-up
    // and then checks the folder, the log and the end of the owner's life.
    void folderInUse()
    {
        QFETCH(QString, holder);
        QFETCH(bool, survives);
        const QString templatePath = folder_ + QStringLiteral("/Orvo4_Recovery_Tool-XXXXXX");
        std::unique_ptr<TemporaryWorkingFolder> own;
        QProcess other;
        QString path;
        if (holder == QLatin1String("this") || holder == QLatin1String("released")) {
            own = std::make_unique<TemporaryWorkingFolder>(templatePath);
            QVERIFY(own->isValid());
            path = own->path();
            if (holder == QLatin1String("released")) {
                // Without automatic removal the folder outlives its object, but the lock file does
                // not, as the check on the lock further down expects.
                own->setAutoRemove(false);
                own.reset();
            }
        } else {
            // Starts this same executable in its helper mode. Two arguments follow the program
            // name, which gives the argc of 3 that main() looks for.
            other.start(QCoreApplication::applicationFilePath(), {QLatin1String(kHoldOption), templatePath});
            // The helper prints its path after the folder is made, so a complete line also means
            // that the folder exists and is held.
            QTRY_VERIFY_WITH_TIMEOUT(other.canReadLine(), 30000);
            path = QString::fromLocal8Bit(other.readLine()).trimmed();
            if (holder == QLatin1String("killed")) {
                // A forced end: the helper's destructor does not run, and both the folder and its
                // lock file stay, the lock naming a process that no longer exists. The wait makes
                // sure it has ended before the clean-up judges it.
                other.kill();
                QTRY_COMPARE_WITH_TIMEOUT(other.state(), QProcess::NotRunning, 30000);
            }
        }
        QVERIFY(path.startsWith(folder_));
        QVERIFY(populate(path, {QStringLiteral("merged/flash.xml")}));
        const QString lock = path + QLatin1Char('/') + WorkingFolder::lockFileName();
        QCOMPARE(QFileInfo::exists(lock), holder != QLatin1String("released"));
        if (QFileInfo::exists(lock)) {
            // Sets the lock's time back by 3600 s, far beyond the 30 s stale time. Age alone would
            // now condemn all three locks, so the rows can differ only by whether the holder still
            // runs.
            QFile file(lock);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                     QFileDevice::FileModificationTime));
        }

        // Capture starts right before the clean-up, so that the message looked for below comes
        // from this call.
        Fixtures::LogCapture log;
        WorkingFolder::removeLeftoverWorkingFolders(folder_);

        QCOMPARE(QFileInfo::exists(path + QStringLiteral("/merged/flash.xml")), survives);
        QCOMPARE(log.text().contains(QStringLiteral("a running program still works in it")), survives);
        if (holder == QLatin1String("other")) {
            // Its owner removes it once done.
            other.closeWriteChannel();
            QTRY_COMPARE_WITH_TIMEOUT(other.state(), QProcess::NotRunning, 30000);
            QCOMPARE(other.exitCode(), 0);
            QVERIFY(!QFileInfo::exists(path));
        }
        // Matters for the row "this", where the object still owns the folder. In the other rows
        // the pointer is already empty, and the folder went with the clean-up or with the helper.
        own.reset();
        QVERIFY(!QFileInfo::exists(path));
    }

    // Beside the program only what it made goes: the load folder with its marker and the
    // containers the marker lists. Every row starts from the person's own files.
    void removeContainersAndLoad_data()
    {
        QTest::addColumn<QString>("setup");
        // Names left in the folder besides the person's own files.
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<QString>("logged");
        QTest::newRow("the program's load and container") << "program" << QStringList() << "kept";
        QTest::newRow("the person's load folder and container")
            << "person" << QStringList{"KXT07_v1.0.3.dat", "merged"} << "this program did not make it";
        QTest::newRow("a link named merged")
            << "link" << QStringList{"merged"} << "this program did not make it";
        // The marker does list the container, yet without the first line nothing in it counts, and
        // both the load folder and the container stay.
        QTest::newRow("a marker without the program's first line")
            << "foreign marker" << QStringList{"KXT07_v1.0.3.dat", "merged"}
            << "this program did not make it";
        // The genuine record in the same marker still works: the load and its container go, and
        // only the added lines are refused.
        QTest::newRow("a marker listing paths outside")
            << "climbing marker" << QStringList() << "did not write it";
        QTest::newRow("a listed container that is now a folder")
            << "container folder" << QStringList{"KXT07_v1.0.3.dat"} << "a folder, not the container";
        QTest::newRow("a listed container that is now a link") << "container link" << QStringList() << "kept";
    }

    void removeContainersAndLoad()
    {
        QFETCH(QString, setup);
        QFETCH(QStringList, left);
        QFETCH(QString, logged);
        // Names that come close to a container's without being recorded: other letter case, the
        // right extension on another name, and a folder ending in ".dat". They must remain in
        // every row.
        const QStringList persons{"KXT07.DAT", "KXT07_v1.0.0_x.zip", "kxt-folder.dat",
                                  "kxt1.dat",  "option.ini",         "other.dat"};
        QVERIFY(populate(folder_, {QStringLiteral("KXT07.DAT"), QStringLiteral("kxt1.dat"),
                                   QStringLiteral("KXT07_v1.0.0_x.zip"), QStringLiteral("other.dat"),
                                   QStringLiteral("option.ini"), QStringLiteral("kxt-folder.dat/keep.txt")}));
        const QString container = QStringLiteral("KXT07_v1.0.3.dat");
        const QString marker = LoadPaths::ownershipMarker(folder_);
        // These rows never call recordContainer(), so the files look just like the program's but
        // have no valid marker.
        if (setup == QLatin1String("person") || setup == QLatin1String("foreign marker")) {
            QVERIFY(populate(folder_, {QStringLiteral("merged/flash.xml"),
                                       QStringLiteral("merged/images/a.img"), container}));
            if (setup == QLatin1String("foreign marker")) {
                // Written after populate(), because the marker lies inside "merged" and that
                // folder must exist first.
                QVERIFY(Fixtures::writeFile(marker, "container KXT07_v1.0.3.dat\n"));
            }
        } else if (setup == QLatin1String("link")) {
            QVERIFY(QFile::link(outside_, LoadPaths::loadFolder(folder_)));
        } else {
            // Creates the load folder with its marker and the container's record; the container
            // itself is made further down as a file, a folder or a link, depending on the row.
            QVERIFY(WorkingFolder::recordContainer(folder_, container));
            QVERIFY(populate(folder_,
                             {QStringLiteral("merged/flash.xml"), QStringLiteral("merged/images/a.img")}));
            if (setup == QLatin1String("container folder")) {
                QVERIFY(populate(folder_, {container + QStringLiteral("/keep.txt")}));
            } else if (setup == QLatin1String("container link")) {
                QVERIFY(QFile::link(outside_ + QStringLiteral("/precious.txt"),
                                    folder_ + QLatin1Char('/') + container));
            } else {
                QVERIFY(populate(folder_, {container}));
            }
            if (setup == QLatin1String("climbing marker")) {
                // Appending keeps the valid first line and the real record. From folder_, the
                // first added line names outside_/precious.txt, a file that exists, so following
                // it would change the outside tree; the others try an absolute path, the parent
                // folder and backslashes.
                QFile file(marker);
                QVERIFY(file.open(QIODevice::Append));
                file.write(
                    "container ../outside/precious.txt\ncontainer /tmp\ncontainer ..\ncontainer a\\..\\b\n");
            }
        }
        const QStringList outsideBefore = tree(outside_);

        Fixtures::LogCapture log;
        WorkingFolder::removeContainersAndLoad(folder_);

        QStringList expected = persons + left;
        expected.sort();
        QCOMPARE(names(folder_), expected);
        QCOMPARE(tree(outside_), outsideBefore);
        // A surviving load must be whole, not just present as an empty folder. The link row is
        // left out because its target never had an images folder.
        if (left.contains(QStringLiteral("merged")) && setup != QLatin1String("link")) {
            QCOMPARE(tree(LoadPaths::loadFolder(folder_)).filter(QStringLiteral("images/a.img")).size(), 1);
        }
        // The person's containers are named in the log as kept.
        QVERIFY2(log.text().contains(QStringLiteral("kxt1.dat: this program did not write it")),
                 qPrintable(log.text()));
        QVERIFY2(log.text().contains(logged), qPrintable(log.text()));
    }

    // The whole way beside the program: a local package unpacked and assembled among the
    // person's files, then cleaned up; only the person's files and the package are left.
    void assemblyThenRemovalLeavesThePersonsFiles()
    {
        // The sample load is made outside folder_, so that only the finished package reaches the
        // folder under test.
        const QString load = scratch_->filePath(QStringLiteral("load"));
        SampleLoad::Options options;
        options.partitions = 7;
        options.imageSize = 4096;
        QString error;
        QVERIFY2(SampleLoad::generate(load, options, error), qPrintable(error));
        const ContainerWriter::Result packed = ContainerWriter::pack(
            load, folder_ + QStringLiteral("/KXT07_v1.0.3_full.zip"), ContainerWriter::Options());
        QVERIFY2(packed.ok, qPrintable(packed.error));
        // "kxt07_backup.dat" looks like a container but will not be in the marker, so the removal
        // at the end must leave it.
        QVERIFY(populate(folder_, {QStringLiteral("v1.json"), QStringLiteral("kxt07_backup.dat"),
                                   QStringLiteral("option.ini")}));
        // Taken after the package was written: the final comparison therefore expects the package
        // to remain too.
        const QStringList before = names(folder_);

        // Stays false throughout, so neither the extraction nor the assembly is asked to stop
        // early.
        const std::atomic<bool> quitting{false};
        QCOMPARE(
            PackageExtractor::extract(folder_, PackageExtractor::ArchiveDisposal::Keep, quitting, nullptr)
                .result,
            PackageExtractor::Outcome::Extracted);
        LoadAssembler::Inputs inputs;
        inputs.workingFolder = folder_;
        QCOMPARE(LoadAssembler::assemble(inputs, quitting, nullptr), LoadAssembler::Result::Assembled);
        QVERIFY(QFileInfo(LoadPaths::flashXml(folder_)).isFile());
        // The container must really be there before the removal, or its absence afterwards would
        // prove nothing.
        QVERIFY(QFileInfo::exists(folder_ + QLatin1Char('/') + packed.containerName));
        int kind = -1;
        QString package;
        // Package and load now lie side by side, and the finished load takes precedence.
        QVERIFY(WorkingFolder::checkLocalFirmware(folder_, kind, package));
        QCOMPARE(kind, int(WorkingFolder::PreparedLoad));

        WorkingFolder::removeContainersAndLoad(folder_);

        QCOMPARE(names(folder_), before);
    }

    // The working files of a window's run, from its start to its end: earlier runs'
    // leftovers go at the start, this run's load goes after a successful update, and
    // earlier folders then too unless the configuration keeps working files.
    void workingFilesOfARun_data()
    {
        QTest::addColumn<bool>("deleteWorkingFiles");
        QTest::newRow("working files go") << true;
        QTest::newRow("working files kept") << false;
    }

    // Follows one WorkingFiles object through construction, choice, success, a new start and
    // destruction, with the temporary location redirected into the scratch folder so that the
    // machine's real one is not touched.
    void workingFilesOfARun()
    {
        QFETCH(bool, deleteWorkingFiles);
        // Working folders are named after the program, in the temporary location.
        const QString temp = scratch_->filePath(QStringLiteral("temp"));
        QVERIFY(QDir().mkpath(temp));
        // The temporary location is TMPDIR's on Linux, TMP's (else TEMP's) on Windows.
#ifdef Q_OS_WIN
        const QList<const char*> variables{"TMP", "TEMP"};
#else
        const QList<const char*> variables{"TMPDIR"};
#endif
        QList<QByteArray> oldTemp;
        for (const char* variable : variables) {
            oldTemp << qgetenv(variable);
            qputenv(variable, QFile::encodeName(QDir::toNativeSeparators(temp)));
        }
        const QString oldName = QCoreApplication::applicationName();
        QCoreApplication::setApplicationName(QStringLiteral("Orvo4_Recovery_Tool"));
        // Runs on every way out, including the early return of a failed check, so later tests do
        // not inherit the redirected location or the name. It is declared before the WorkingFiles
        // object, which is therefore destroyed first, while the redirection still holds.
        const auto restore = qScopeGuard([&] {
            for (int i = 0; i < variables.size(); ++i) {
                qputenv(variables.at(i), oldTemp.at(i));
            }
            QCoreApplication::setApplicationName(oldName);
        });

        // An earlier run's folder, and its load beside the program among the person's files.
        QVERIFY(populate(temp, {QStringLiteral("Orvo4_Recovery_Tool-old/merged/flash.xml")}));
        // The record makes KXT07.dat the program's own; notes.txt has none and must stay.
        QVERIFY(WorkingFolder::recordContainer(folder_, QStringLiteral("KXT07.dat")));
        QVERIFY(populate(folder_, {QStringLiteral("KXT07.dat"), QStringLiteral("notes.txt")}));

        // The constructor itself clears both places, and the checks that follow directly expect
        // the work to be finished when it returns. The setting for deleting working files is made
        // later, so it has no part in this first clean-up.
        auto files = std::make_unique<WorkingFiles>(folder_);
        QCOMPARE(names(temp).filter(QStringLiteral("-old")), QStringList());
        QCOMPARE(names(folder_), QStringList{QStringLiteral("notes.txt")});

        files->setDeleteWorkingFiles(deleteWorkingFiles);
        // With false, local firmware is not asked for and the path is a new folder in the
        // redirected temporary location.
        files->choose(false);
        const QString first = files->path();
        QVERIFY(first.startsWith(temp + QStringLiteral("/Orvo4_Recovery_Tool-")));
        QVERIFY(!files->localFirmwarePresent());

        // The update prepared its load here; meanwhile another run left a folder.
        QVERIFY(WorkingFolder::claimLoadFolder(first));
        QVERIFY(populate(temp, {QStringLiteral("Orvo4_Recovery_Tool-other/merged/flash.xml")}));
        files->removeAfterSuccess();
        // The removals may still be running when removeAfterSuccess() returns, so looking at the
        // disk before this wait could find folders that are about to go.
        files->waitForRemovals();
        // Both results follow the setting: with deletion on, this run's load and the other run's
        // folder are gone; with it off, both are still there.
        QCOMPARE(WorkingFolder::isOwnLoadFolder(first), !deleteWorkingFiles);
        QCOMPARE(QFileInfo::exists(temp + QStringLiteral("/Orvo4_Recovery_Tool-other")), !deleteWorkingFiles);

        // Back at the start: a fresh folder; the last one goes unless working files are kept.
        files->startOver();
        QVERIFY(files->path() != first);
        QVERIFY(QFileInfo(files->path()).isDir());
        QCOMPARE(QFileInfo::exists(first), !deleteWorkingFiles);
        const QString second = files->path();
        // Destroying the object ends the run. The second folder goes then, or stays if working
        // files are kept, in which case the scratch folder takes it along later.
        files.reset();
        QCOMPARE(QFileInfo::exists(second), !deleteWorkingFiles);
        QCOMPARE(names(folder_), QStringList{QStringLiteral("notes.txt")});
    }

    // Local firmware wanted: the person's package beside the program makes the program's
    // folder the working folder; without one, this run's temporary folder is used.
    void chooseTakesThePersonsPackage_data()
    {
        QTest::addColumn<bool>("local");
        QTest::newRow("package beside the program") << true;
        QTest::newRow("nothing beside the program") << false;
    }

    void chooseTakesThePersonsPackage()
    {
        QFETCH(bool, local);
        // Built while folder_ is still empty. The package arrives afterwards, which shows that
        // choose() looks at the folder when it is called and not at construction.
        WorkingFiles files(folder_);
        if (local) {
            QVERIFY(populate(folder_, {QStringLiteral("KXT07_v1.0.3_full.zip")}));
        }
        files.choose(true);
        QCOMPARE(files.localFirmwarePresent(), local);
        QCOMPARE(files.path() == folder_, local);
        QVERIFY(QFileInfo(files.path()).isDir());
        if (local) {
            QCOMPARE(files.localFirmwareKind(), int(WorkingFolder::PackageArchive));
            QCOMPARE(files.localPackageName(), QStringLiteral("KXT07_v1.0.3_full.zip"));
        }
    }

    // The marker as Windows writes it (CRLF) reads as on Linux; a name in it that some
    // platform cannot create, or that leads elsewhere, is no container of ours.
    void markerReadsEitherLineEnd_data()
    {
        QTest::addColumn<QByteArray>("lineEnd");
        QTest::newRow("LF") << QByteArray("\n");
        QTest::newRow("CRLF") << QByteArray("\r\n");
    }
    void markerReadsEitherLineEnd()
    {
        QFETCH(QByteArray, lineEnd);
        QVERIFY(WorkingFolder::recordContainer(folder_, QStringLiteral("KXT07_v1.0.3.dat")));
        QFile marker(LoadPaths::ownershipMarker(folder_));
        QVERIFY(marker.open(QIODevice::ReadOnly));
        QByteArray text = marker.readAll();
        marker.close();
        // Brings every line to a bare LF first. If the marker already had CRLF, the later
        // replacement would otherwise turn it into CR CR LF.
        text.replace("\r\n", "\n");
        // Six names, each refused for its own form: a device name reserved on Windows, a colon
        // within the name, a drive prefix, the parent folder, a subfolder and a trailing dot.
        for (const char* name :
             {"CON.dat", "KXT07.dat:hidden", "C:KXT07.dat", "..", "sub/KXT07.dat", "KXT07.dat."}) {
            text += QByteArray("container ") + name + '\n';
        }
        text.replace("\n", lineEnd);
        QVERIFY(Fixtures::writeFile(marker.fileName(), text));

        QVERIFY(WorkingFolder::isOwnLoadFolder(folder_));
        // Of the seven records now in the marker, only the genuine one comes back, and without a
        // stray CR at its end in the CRLF row.
        QCOMPARE(WorkingFolder::recordedContainers(folder_), QStringList{QStringLiteral("KXT07_v1.0.3.dat")});
    }

    // A folder that does not exist is no error, and the call must not create it, for instance by
    // writing a marker or a load folder.
    void removeContainersAndLoadOfMissingFolder()
    {
        const QString missing = folder_ + QStringLiteral("/missing");
        WorkingFolder::removeContainersAndLoad(missing);
        QVERIFY(!QFileInfo::exists(missing));
    }
};

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    // Checked before Qt Test sees the arguments, since it would take the helper's option for one
    // of its own and reject it. With any other arguments the tests run as usual.
    if (argc == 3 && qstrcmp(argv[1], kHoldOption) == 0) {
        return holdWorkingFolder(QString::fromLocal8Bit(argv[2]));
    }
    TestWorkingFolder test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_working_folder.moc"
