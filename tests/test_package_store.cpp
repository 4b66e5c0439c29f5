// The package store: where it lives, what it counts as its own, what it removes and
// what it leaves alone, and how much room a download still needs.
#include "Fixtures.h"

#include "AppInfo.h"
#include "Package/PackageStore.h"
#include "Utility/FolderAccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Checks PackageStore against real files: a case lays out packages, partial downloads, records and
// links, calls the store, then compares what it reports or what is left on disk. The small helpers
// make files of a given size, filled-in records and sorted folder listings. Cases that touch the
// disk make their own temporary folder and call prepare() before writing, because the store's
// folder does not exist until then. Nothing carries over from one case to the next, and the
// application name that one case changes is put back at once.
const QString kMd5 = QStringLiteral("0123456789abcdef0123456789abcdef");
// Also 32 lower-case hex digits, the form entryMd5() accepts, so that a second package can lie
// beside the first.
const QString kOtherMd5 = QStringLiteral("fedcba9876543210fedcba9876543210");
// A 64-bit type, because sizes built from it, such as 131072 * kMiB, do not fit in 32 bits.
constexpr qint64 kMiB = 1024 * 1024;

// Creates the file or empties an existing one, then extends it to the size, so its content reads
// as zeros. Returns false when opening or resizing fails, which the callers wrap in QVERIFY.
bool writeSized(const QString& path, qint64 size)
{
    QFile file(path);
    // Sparse: the size counts, not the room it takes.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.resize(size);
}

// Only the MD5 and the size vary, as lookup() compares these with what is asked for. The other
// fields are fixed and not empty, so the round trip through the file can show that each one
// survives.
PackageStore::Record record(const QString& md5, qint64 size)
{
    PackageStore::Record made;
    made.md5 = md5;
    made.size = size;
    made.url = QStringLiteral("http://127.0.0.1:1/KXT07_v1.0.3_full.zip");
    // The quotes are part of an HTTP entity tag and have to come back from the record file with
    // it.
    made.etag = "\"5f0-1a\"";
    made.lastModified = "Tue, 01 Dec 2026 10:00:00 GMT";
    return made;
}

// Lists hidden and system entries too, so that a leftover lock, temporary file or broken link
// shows up in a comparison. A missing folder gives an empty list.
QStringList names(const QString& folder)
{
    QStringList list =
        QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    // entryList() has its own order, which ignores case by default. This plain sort is the one
    // used for the expected lists as well, so both sides line up.
    list.sort();
    return list;
}

} // namespace

class PackageStoreTest : public QObject
{
    Q_OBJECT

private slots:
    // The window's cache location, also for a program of another name (orvo4_cli, this test).
    void defaultFolderIsTheWindowsCacheLocation()
    {
        const QString own = QCoreApplication::applicationName();
        QCoreApplication::setApplicationName(QStringLiteral(ORVO4_APP_NAME));
        const QString window = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        QCoreApplication::setApplicationName(own);
        QCOMPARE(PackageStore::defaultFolder(), window + QStringLiteral("/packages"));
        // The test's own cache location (its own Wine prefix's on Windows), never the account's.
#ifdef Q_OS_WIN
        const QString ownCache = QDir::fromNativeSeparators(qEnvironmentVariable("LOCALAPPDATA"));
        QVERIFY(!ownCache.isEmpty());
#else
        const QString ownCache = qEnvironmentVariable("XDG_CACHE_HOME");
#endif
        QVERIFY2(PackageStore::defaultFolder().startsWith(ownCache),
                 qPrintable(PackageStore::defaultFolder()));
    }

    void prepareMakesAPrivateFolderAndRefusesAnythingElse()
    {
        QTemporaryDir root;
        const QString folder = root.filePath("cache/app/packages");
        QVERIFY(PackageStore(folder).prepare());
        // Read back from the file system: mode 0700, or on Windows a protected access list
        // that allows this account alone.
        const bool wine = Fixtures::underWine();
        if (wine) {
            qInfo("not checked under Wine, which makes up a file's access list from its Unix mode and makes "
                  "no links: the access list, a link in the store's place");
        } else {
            QVERIFY(FolderAccess::isPrivate(folder));
        }
        QVERIFY(FolderAccess::isOwnRealFolder(folder));
#ifndef Q_OS_WIN
        // POSIX only: Windows has no mode bits (QFile::setPermissions there only sets the
        // read-only attribute), so neither the bits nor a widening by them can be checked.
        QCOMPARE(QFileInfo(folder).permissions() &
                     (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                      QFileDevice::WriteOther | QFileDevice::ExeGroup | QFileDevice::ExeOther),
                 QFileDevice::Permissions());
        // Made wider by someone: narrowed again.
        QVERIFY(QFile::setPermissions(folder, QFileInfo(folder).permissions() | QFileDevice::ReadOther));
        QVERIFY(!FolderAccess::isPrivate(folder));
        QVERIFY(PackageStore(folder).prepare());
        QVERIFY(!(QFileInfo(folder).permissions() & QFileDevice::ReadOther));
#endif

        // A link in its place (a junction on Windows) is not followed, a file is not a folder.
        if (!wine) {
            QVERIFY(QDir().mkpath(root.filePath("elsewhere")));
            QVERIFY(Fixtures::makeLink(root.filePath("elsewhere"), root.filePath("linked")));
            QVERIFY(FolderAccess::isLink(root.filePath("linked")));
            QVERIFY(!PackageStore(root.filePath("linked")).prepare());
        }
        QVERIFY(Fixtures::writeFile(root.filePath("file"), "x"));
        QVERIFY(!PackageStore(root.filePath("file")).prepare());
        QVERIFY(!PackageStore(root.filePath("file/packages")).prepare());
    }

    // An empty MD5 means that the name is not an entry of the store. Removal must leave such names
    // alone, so near misses matter as much as the four accepted suffixes.
    void entryNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("md5");
        QTest::newRow("package") << kMd5 + ".zip" << kMd5;
        QTest::newRow("partial") << kMd5 + ".part" << kMd5;
        QTest::newRow("record") << kMd5 + ".part.json" << kMd5;
        QTest::newRow("lock") << kMd5 + ".lock" << kMd5;
        // The same number in other letters is still refused: only lower-case digits count.
        QTest::newRow("upper case") << kMd5.toUpper() + ".zip" << QString();
        QTest::newRow("31 digits") << kMd5.left(31) + ".zip" << QString();
        QTest::newRow("other suffix") << kMd5 + ".zip.bak" << QString();
        QTest::newRow("a package's own name") << "KXT07_v1.0.3_full.zip" << QString();
        QTest::newRow("prefix") << "x" + kMd5 + ".zip" << QString();
    }
    void entryNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, md5);
        QCOMPARE(PackageStore::entryMd5(name), md5);
    }

    // What a look at the store finds, without reading any package.
    void lookup_data()
    {
        QTest::addColumn<QStringList>(
            "files"); // "name=size", "name=record", "name=garbage", "name->target", "name/"
        QTest::addColumn<bool>("stored");
        QTest::addColumn<qint64>("partialBytes");
        QTest::addColumn<bool>("blocked");
        const QString zip = kMd5 + ".zip";
        const QString part = kMd5 + ".part";
        const QString json = kMd5 + ".part.json";
        QTest::newRow("nothing") << QStringList() << false << qint64(0) << false;
        QTest::newRow("stored") << QStringList{zip + "=1000"} << true << qint64(0) << false;
        // Named after the MD5 it passed; unpacking checks that it still has it.
        QTest::newRow("stored, another size") << QStringList{zip + "=999"} << true << qint64(0) << false;
        QTest::newRow("partial with its record")
            << QStringList{part + "=400", json + "=record"} << false << qint64(400) << false;
        QTest::newRow("partial without a record")
            << QStringList{part + "=400"} << false << qint64(0) << false;
        QTest::newRow("partial, record cut short")
            << QStringList{part + "=400", json + "=garbage"} << false << qint64(0) << false;
        QTest::newRow("partial, record of another size")
            << QStringList{part + "=400", json + "=record2000"} << false << qint64(0) << false;
        QTest::newRow("package is a link") << QStringList{zip + "->target"} << false << qint64(0) << true;
        QTest::newRow("partial is a link")
            << QStringList{part + "->target", json + "=record"} << false << qint64(0) << true;
        QTest::newRow("package is a folder") << QStringList{zip + "/"} << false << qint64(0) << true;
        QTest::newRow("other package only")
            << QStringList{kOtherMd5 + ".zip=1000"} << false << qint64(0) << false;
    }
    void lookup()
    {
        QFETCH(QStringList, files);
        QFETCH(bool, stored);
        QFETCH(qint64, partialBytes);
        QFETCH(bool, blocked);
        QTemporaryDir root;
        const PackageStore store(root.filePath("packages"));
        QVERIFY(store.prepare());
        QVERIFY(Fixtures::writeFile(root.filePath("target"), QByteArray(1000, 'x')));
        for (const QString& file : files) {
            const QString path =
                store.folder() + QLatin1Char('/') + file.section(QRegularExpression("=|->|/$"), 0, 0);
            if (file.endsWith(QLatin1Char('/'))) {
                QVERIFY(QDir().mkpath(path));
            } else if (file.contains(QLatin1String("->"))) {
                if (Fixtures::underWine()) {
                    QSKIP("Wine makes no links: its mklink reports success and makes nothing");
                }
                QVERIFY(Fixtures::makeLink(
                    Fixtures::linkTarget(root.filePath(file.section(QLatin1String("->"), 1))), path));
            } else if (file.endsWith(QLatin1String("=record"))) {
                QVERIFY(store.writeRecord(record(kMd5, 1000)));
            } else if (file.endsWith(QLatin1String("=record2000"))) {
                QVERIFY(store.writeRecord(record(kMd5, 2000)));
            } else if (file.endsWith(QLatin1String("=garbage"))) {
                QVERIFY(Fixtures::writeFile(path, "{\"md5\": \"01234"));
            } else {
                QVERIFY(writeSized(path, file.section(QLatin1Char('='), 1).toLongLong()));
            }
        }
        const PackageStore::Entry entry = store.lookup(kMd5, 1000);
        QCOMPARE(entry.stored, stored);
        QCOMPARE(entry.partialBytes, partialBytes);
        QCOMPARE(entry.blocked, blocked);
        QCOMPARE(QFile(root.filePath("target")).size(), qint64(1000));
    }

    // Follows one download to its end: the record is written and read back, then the complete
    // partial file becomes the package.
    void recordReadsBackAndPromotes()
    {
        QTemporaryDir root;
        const PackageStore store(root.filePath("packages"));
        QVERIFY(store.prepare());
        const PackageStore::Record written = record(kMd5, 1000);
        QVERIFY(store.writeRecord(written));
        PackageStore::Record read;
        QVERIFY(store.readRecord(kMd5, read));
        QCOMPARE(read.md5, written.md5);
        QCOMPARE(read.size, written.size);
        QCOMPARE(read.url, written.url);
        QCOMPARE(read.etag, written.etag);
        QCOMPARE(read.lastModified, written.lastModified);
        // A record under another package's name is not that package's.
        QVERIFY(QFile::copy(store.recordPath(kMd5), store.recordPath(kOtherMd5)));
        QVERIFY(!store.readRecord(kOtherMd5, read));

        QVERIFY(writeSized(store.partialPath(kMd5), 1000));
        QVERIFY(store.promote(kMd5));
        // Promoting turns the partial file into the package and removes its record. The other
        // package's record stays.
        QCOMPARE(names(store.folder()), QStringList({kMd5 + ".zip", kOtherMd5 + ".part.json"}));
        QVERIFY(store.lookup(kMd5, 1000).stored);
    }

    // Only this program's entries of other packages go: the person's files in the cache
    // location, links (and what they point at) and an entry another program holds stay.
    void removeOtherEntriesTouchesOnlyItsOwn()
    {
        QTemporaryDir root;
        const PackageStore store(root.filePath("cache/packages"));
        QVERIFY(store.prepare());
        const QString third = QStringLiteral("00000000000000000000000000000000");
        const QString held = QStringLiteral("11111111111111111111111111111111");
        for (const QString& md5 : {kMd5, kOtherMd5, third, held}) {
            QVERIFY(writeSized(store.partialPath(md5), 10));
            QVERIFY(store.writeRecord(record(md5, 1000)));
        }
        QVERIFY(writeSized(store.packagePath(kOtherMd5), 1000));
        QVERIFY(writeSized(store.packagePath(kMd5), 1000));
        QStringList persons{"notes.txt", "KXT07_v1.0.3_full.zip", kOtherMd5 + ".zip.bak"};
#ifndef Q_OS_WIN
        // Windows' names ignore case: there this would be the store's own entry of that package.
        persons << kOtherMd5.toUpper() + ".zip";
#endif
        for (const QString& name : persons) {
            QVERIFY(Fixtures::writeFile(store.folder() + QLatin1Char('/') + name, "the person's"));
        }
        QVERIFY(Fixtures::writeFile(root.filePath("cache/mine.zip"), "the person's"));
        QVERIFY(QDir().mkpath(store.folder() + QLatin1Char('/') + third + ".zip"));
        QVERIFY(
            Fixtures::writeFile(store.folder() + QLatin1Char('/') + third + ".zip/inside", "the person's"));
        // Wine makes no links (its mklink reports success and makes nothing): there, none.
        const bool linkable = !Fixtures::underWine();
        const QString linked = QStringLiteral("22222222222222222222222222222222");
        if (linkable) {
            QVERIFY(Fixtures::makeLink(Fixtures::linkTarget(root.filePath("cache/mine.zip")),
                                       store.packagePath(linked)));
        }
        // Another program writes this one.
        QLockFile other(store.lockPath(held));
        QVERIFY(other.tryLock(0));

        store.removeOtherEntries(kMd5);
        QStringList expected = persons;
        expected << kMd5 + ".part" << kMd5 + ".part.json" << kMd5 + ".zip" << third + ".zip" << held + ".part"
                 << held + ".part.json" << held + ".lock";
        if (linkable) {
            expected << linked + ".zip";
        }
        expected.sort();
        QCOMPARE(names(store.folder()), expected);
        QVERIFY(QFile::exists(store.folder() + QLatin1Char('/') + third + ".zip/inside"));
        QCOMPARE(QFile(root.filePath("cache/mine.zip")).size(), qint64(12));

        // Every entry of ours that is free goes when none is kept.
        other.unlock();
        store.removeOtherEntries(QString());
        expected = persons;
        expected << third + ".zip";
        if (linkable) {
            expected << linked + ".zip";
        }
        expected.sort();
        QCOMPARE(names(store.folder()), expected);
        QCOMPARE(names(root.filePath("cache")), QStringList({"mine.zip", "packages"}));
    }

    // What the store holds needs no room again; without the store, everything does.
    void spaceNeedCountsWhatIsHeld()
    {
        QTemporaryDir root;
        const PackageStore store(root.filePath("packages"));
        QVERIFY(store.prepare());
        // Sparse files: sizes far beyond what other work on the machine may write or free
        // meanwhile, at no cost in room; a quarter of the free room at most, so that what
        // half the package leaves to find is still room this volume has.
        const qint64 freeMiB = QStorageInfo(root.path()).bytesAvailable() / kMiB;
        const qint64 margin = qBound<qint64>(64, freeMiB / 4, 32 * 1024);
        const qint64 size = 3 * margin * kMiB;
        const qint64 required = freeMiB + margin;
        QVERIFY(!PackageStore::spaceNeedWithoutStore(root.path(), required).enough);
        QCOMPARE(PackageStore::spaceNeedWithoutStore(root.path(), required).neededMiB, required);
        QVERIFY(!store.spaceNeed(root.path(), required, kMd5, size).enough);

        // Half of it downloaded: that much less to find.
        QVERIFY(writeSized(store.partialPath(kMd5), size / 2 + 100));
        QVERIFY(store.writeRecord(record(kMd5, size)));
        PackageStore::SpaceNeed need = store.spaceNeed(root.path(), required, kMd5, size);
        QVERIFY(need.enough);
        QCOMPARE(need.neededMiB, required - size / 2 / kMiB);
        QCOMPARE(need.volumeRoot, PackageStore::spaceNeedWithoutStore(root.path(), 1).volumeRoot);

        // All of it stored.
        QVERIFY(QFile::remove(store.partialPath(kMd5)));
        QVERIFY(writeSized(store.packagePath(kMd5), size));
        QCOMPARE(store.spaceNeed(root.path(), required, kMd5, size).neededMiB,
                 std::max<qint64>(0, required - size / kMiB));
        // Another package's bytes count for nothing.
        QVERIFY(!store.spaceNeed(root.path(), required, kOtherMd5, size).enough);
    }

    // The store on another volume than the working folder: each holds its share.
    void spaceNeedOnTwoVolumes()
    {
#ifdef Q_OS_WIN
        QSKIP("the second volume here is Linux's /dev/shm; the drives of a Wine prefix lie on one file "
              "system");
#endif
        const QString shm = QStringLiteral("/dev/shm");
        QTemporaryDir working;
        if (!QFileInfo(shm).isWritable() ||
            QStorageInfo(shm).rootPath() == QStorageInfo(working.path()).rootPath()) {
            QSKIP("no second volume to put the store on");
        }
        QTemporaryDir storeRoot(shm + QStringLiteral("/orvo4-store-test-XXXXXX"));
        const PackageStore store(storeRoot.filePath("packages"));
        QVERIFY(store.prepare());
        const qint64 workingFree = QStorageInfo(working.path()).bytesAvailable() / kMiB;
        const qint64 storeFree = QStorageInfo(shm).bytesAvailable() / kMiB;
        const qint64 size = (storeFree + 4096) * kMiB;
        // The package does not fit the store's volume.
        PackageStore::SpaceNeed need = store.spaceNeed(working.path(), size / kMiB + 10, kMd5, size);
        QVERIFY(!need.enough);
        QCOMPARE(need.volumeRoot, shm);
        QCOMPARE(need.neededMiB, size / kMiB);
        // A store not made yet (the first run on the machine) lies on its nearest existing
        // folder's volume, not on the working folder's.
        const PackageStore notMade(storeRoot.filePath("not/made/yet/packages"));
        need = notMade.spaceNeed(working.path(), size / kMiB + 10, kMd5, size);
        QVERIFY(!QFileInfo::exists(notMade.folder()));
        QVERIFY(!need.enough);
        QCOMPARE(need.volumeRoot, shm);
        QCOMPARE(need.neededMiB, size / kMiB);
        QCOMPARE(PackageStore::volumeRootOf(notMade.folder()), shm);
        // Stored already: only the working folder's share, which it has.
        QVERIFY(writeSized(store.packagePath(kMd5), size));
        need = store.spaceNeed(working.path(), size / kMiB + 10, kMd5, size);
        QVERIFY(need.enough);
        QCOMPARE(need.neededMiB, qint64(10));
        // The working folder lacks its share.
        need = store.spaceNeed(working.path(), size / kMiB + workingFree + 32 * 1024, kMd5, size);
        QVERIFY(!need.enough);
        QCOMPARE(need.volumeRoot, PackageStore::spaceNeedWithoutStore(working.path(), 1).volumeRoot);
        QCOMPARE(need.neededMiB, workingFree + 32 * 1024);
    }
};

// Makes a QCoreApplication only, so the test runs without a display.
QTEST_GUILESS_MAIN(PackageStoreTest)
#include "test_package_store.moc"
