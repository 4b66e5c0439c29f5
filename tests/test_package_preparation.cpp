// A package prepared into a load for the window: what each way it can end is
// reported as, that a package the person owns or the store keeps stays, and
// that a preparation asked to stop (the window closing) reports nothing.
#include "Fixtures.h"

#include "Package/LoadPaths.h"
#include "Package/PackagePreparation.h"
#include "Package/WorkingFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Upper limit for a wait, not a delay: the waits end as soon as their condition holds.
constexpr int kWaitMs = 60000;
const QString kPackageName = QStringLiteral("KXT07_v1.0.3_full.zip");

// Everything the preparation reported, in order, as words.
struct Reports
{
    // The lambdas hold this, so a Reports object must not be copied or moved while connected.
    // Using the preparation as context ends the connections when it is destroyed.
    explicit Reports(PackagePreparation& preparation)
    {
        QObject::connect(&preparation, &PackagePreparation::prepared, &preparation,
                         [this](const QString& flashXml) { add("prepared", flashXml); });
        // The reason is stored as its number in text form, so that it can be compared with the
        // table's detail column.
        QObject::connect(
            &preparation, &PackagePreparation::failed, &preparation,
            [this](FailureMessages::Preparation reason) { add("failed", QString::number(int(reason))); });
        QObject::connect(&preparation, &PackagePreparation::storedPackageRejected, &preparation,
                         [this] { add("storedPackageRejected", QString()); });
        QObject::connect(&preparation, &PackagePreparation::containerMissing, &preparation,
                         [this] { add("containerMissing", QString()); });
        // Kept apart from words, so that the size of words counts ends only, however often
        // progress is reported.
        QObject::connect(&preparation, &PackagePreparation::progress, &preparation,
                         [this](int percent) { progress << percent; });
    }
    // Both lists grow together: the detail at an index belongs to the word at the same index.
    void add(const char* what, const QString& detail)
    {
        words << QString::fromLatin1(what);
        details << detail;
    }
    QStringList words;
    QStringList details;
    QList<int> progress;
};

} // namespace

// Runs real preparations on sample packages and compares what they signal and what they leave on
// disk. Reports collects the signals; init gives each test, and each row of a table, new empty
// folders, so that no archive or load is carried over.
class TestPackagePreparation : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> scratch;
    QString folder;    // the working folder
    QString elsewhere; // where a kept package lies
    // Valid only after makePackage, and then for the package made last.
    QByteArray packageMd5;

    // A sample package at path; its MD5 in packageMd5.
    void makePackage(const QString& path, qint64 imageSize = 4096)
    {
        // The sample load is built in a folder of its own under scratch, because the last test
        // expects the working folder to hold nothing but the package.
        QString error;
        QVERIFY2(Fixtures::makeSamplePackage(scratch->filePath(QStringLiteral("load")), path, 5, imageSize,
                                             packageMd5, error),
                 qPrintable(error));
    }

private slots:
    void init()
    {
        // Assigning the new folder also deletes the previous one with its content.
        scratch = std::make_unique<QTemporaryDir>();
        QVERIFY(scratch->isValid());
        folder = scratch->filePath(QStringLiteral("work"));
        elsewhere = scratch->filePath(QStringLiteral("store"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QDir().mkpath(elsewhere));
    }

    // Setup names a branch in the test below, downloaded goes into the inputs, and the rest is
    // what must come out. "flash.xml" in the detail column is a marker for success, since the real
    // path is known only once the row's folder exists.
    void eachEndIsReportedOnce_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("downloaded");
        QTest::addColumn<QString>("report");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<bool>("archiveStays");
        const QString damaged = QString::number(int(FailureMessages::Preparation::PackageDamaged));
        QTest::newRow("local package") << "package in folder" << false << "prepared"
                                       << "flash.xml" << true;
        // Same package as in the row above; only the downloaded flag differs, and with it the
        // archive goes once it has been used.
        QTest::newRow("downloaded package") << "package in folder" << true << "prepared"
                                            << "flash.xml" << false;
        QTest::newRow("kept package") << "kept package" << true << "prepared"
                                      << "flash.xml" << true;
        // A package that no longer matches its MD5 has a signal of its own, not a failure reason,
        // and the preparation leaves the file where it is.
        QTest::newRow("kept package changed since it was kept")
            << "kept package, other MD5" << true << "storedPackageRejected"
            << "" << true;
        // The last value isn't looked at, as there is no archive to stay or go.
        QTest::newRow("no package") << "nothing" << false << "failed"
                                    << QString::number(int(FailureMessages::Preparation::PackageMissing))
                                    << false;
        // This archive may be deleted, yet it stays, because the preparation fails before it has
        // unpacked anything.
        QTest::newRow("not a zip") << "not a zip" << true << "failed" << damaged << true;
        QTest::newRow("a load folder the program did not make")
            << "foreign merged" << false << "failed"
            << QString::number(int(FailureMessages::Preparation::WriteFailed)) << true;
        // A package without its container: the person's own needs the file beside the
        // program; a downloaded one is simply damaged (and, unpacked, already gone).
        QTest::newRow("local package without a container") << "no container" << false << "containerMissing"
                                                           << "" << true;
        QTest::newRow("downloaded package without a container")
            << "no container" << true << "failed" << damaged << false;
    }

    void eachEndIsReportedOnce()
    {
        QFETCH(QString, setup);
        QFETCH(bool, downloaded);
        QFETCH(QString, report);
        QFETCH(QString, detail);
        QFETCH(bool, archiveStays);

        PackagePreparation::Inputs inputs;
        inputs.workingFolder = folder;
        inputs.downloaded = downloaded;
        inputs.keepArchive = !downloaded;
        // Used unless the package lies in the store. inputs.archive then keeps its default, and
        // the preparation has to find the package in the working folder by itself.
        QString archive = QDir(folder).filePath(kPackageName);
        if (setup == QLatin1String("package in folder")) {
            makePackage(archive);
        } else if (setup.startsWith(QLatin1String("kept package"))) {
            // The name on disk differs from the package's own name, which is therefore passed
            // along with the path.
            archive = QDir(elsewhere).filePath(QStringLiteral("0123.zip"));
            makePackage(archive);
            // Must follow makePackage, which sets packageMd5. The "other MD5" row gives a value of
            // the right length that isn't this package's.
            inputs.archive = {archive, kPackageName,
                              setup.endsWith(QLatin1String("other MD5")) ? QStringLiteral("0").repeated(32)
                                                                         : QString::fromLatin1(packageMd5)};
            // A kept package counts as downloaded, so the default above would have it deleted.
            inputs.keepArchive = true;
        } else if (setup == QLatin1String("not a zip")) {
            QVERIFY(Fixtures::writeFile(archive, QByteArray("this is no archive")));
        } else if (setup == QLatin1String("foreign merged")) {
            makePackage(archive);
            // Someone's own folder of that name: never written into.
            QVERIFY(QDir(folder).mkdir(QStringLiteral("merged")));
            QVERIFY(Fixtures::writeFile(QDir(folder).filePath(QStringLiteral("merged/mine.txt")), "mine"));
        } else if (setup == QLatin1String("no container")) {
            // A readable zip, so that unpacking succeeds and only the search for a container
            // fails.
            QVERIFY(
                Fixtures::writeZip(archive, {{QStringLiteral("readme.txt"), QByteArray("no container")}}));
        }

        PackagePreparation preparation;
        // Connected before start, so that not even an early report is missed.
        Reports reports(preparation);
        preparation.start(inputs);
        // Three steps make sure of "once": wait for the first report, then for the end of the run,
        // then deliver events still queued. Comparing right after the first report would miss a
        // second one.
        QTRY_COMPARE_WITH_TIMEOUT(reports.words.size(), 1, kWaitMs);
        QVERIFY(!preparation.isRunning() ||
                QTest::qWaitFor([&] { return !preparation.isRunning(); }, kWaitMs));
        QCoreApplication::processEvents();
        QCOMPARE(reports.words, QStringList{report});
        if (detail == QLatin1String("flash.xml")) {
            // The reported path is in the form meant for the engine; whether the file exists is
            // checked through flashXml.
            QCOMPARE(reports.details.first(), LoadPaths::engineFlashXml(folder));
            QVERIFY(QFileInfo(LoadPaths::flashXml(folder)).isFile());
            QVERIFY(!reports.progress.isEmpty());
            QCOMPARE(reports.progress.last(), 100);
            // Progress may repeat a value but not fall: 10, 10, 40, 100 passes, while 40, 30 does
            // not.
            QVERIFY(std::is_sorted(reports.progress.cbegin(), reports.progress.cend()));
        } else {
            QCOMPARE(reports.details.first(), detail);
        }
        if (setup != QLatin1String("nothing")) {
            QCOMPARE(QFileInfo::exists(archive), archiveStays);
        }
        // The foreign folder must hold its one file as before, with nothing added beside it.
        if (setup == QLatin1String("foreign merged")) {
            QCOMPARE(QDir(QDir(folder).filePath(QStringLiteral("merged"))).entryList(QDir::Files),
                     QStringList{QStringLiteral("mine.txt")});
        }
    }

    // The window closing stops a preparation at its next block; it reports nothing
    // afterwards, and what it wrote is this program's to clean up.
    void aStoppedPreparationReportsNothing()
    {
        const QString archive = QDir(folder).filePath(kPackageName);
        // 8 MiB instead of the usual 4096 bytes, so that the preparation still has work to do when
        // it is stopped.
        makePackage(archive, 8 * 1024 * 1024);
        PackagePreparation::Inputs inputs;
        inputs.workingFolder = folder;
        inputs.keepArchive = true;
        // On the heap so that it can be destroyed in the middle of the test, while reports lives
        // on to be checked.
        auto preparation = std::make_unique<PackagePreparation>();
        Reports reports(*preparation);
        preparation->start(inputs);
        preparation.reset(); // stops and waits
        // Gives events still waiting a chance to run before the list is checked for being empty.
        QCoreApplication::processEvents();
        QVERIFY2(reports.words.isEmpty(), qPrintable(reports.words.join(QLatin1Char(' '))));
        // keepArchive has to hold for a run that was cut short as well.
        QVERIFY(QFileInfo::exists(archive));
        WorkingFolder::removeContainersAndLoad(folder);
        // Only the package may remain, so whatever the stopped run had written must be covered by
        // the cleanup call above.
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{kPackageName});
    }
};

// No window is needed: a QCoreApplication supplies the event loop that the waits run.
QTEST_GUILESS_MAIN(TestPackagePreparation)
#include "test_package_preparation.moc"
