// A package prepared into a load: the result of each way it can end, that a
// package the person owns or the store keeps stays, that the progress never
// falls, and that a stop ends the preparation at its next block.
#include "Fixtures.h"

#include "Package/LoadPaths.h"
#include "Package/PackagePreparation.h"
#include "Package/WorkingFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <memory>

namespace {

const QString kPackageName = QStringLiteral("KXT07_v1.0.3_full.zip");

using Result = PackagePreparation::Result;

} // namespace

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

    void eachEndHasItsResult_data()
    {
        QTest::addColumn<QString>("setup");
        // A downloaded package is not kept once unpacked; the person's and the store's are.
        QTest::addColumn<bool>("keepArchive");
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("archiveStays");
        QTest::newRow("local package") << "package in folder" << true << int(Result::Prepared) << true;
        QTest::newRow("downloaded package") << "package in folder" << false << int(Result::Prepared) << false;
        QTest::newRow("kept package") << "kept package" << true << int(Result::Prepared) << true;
        QTest::newRow("kept package changed since it was kept")
            << "kept package, other MD5" << true << int(Result::StoredPackageRejected) << true;
        QTest::newRow("no package") << "nothing" << true << int(Result::NoArchive) << false;
        QTest::newRow("not a zip") << "not a zip" << false << int(Result::Unreadable) << true;
        QTest::newRow("a load folder the program did not make")
            << "foreign merged" << true << int(Result::WriteFailed) << true;
        // Unpacked without a container in it: a downloaded one is already gone.
        QTest::newRow("local package without a container")
            << "no container" << true << int(Result::ContainerMissing) << true;
        QTest::newRow("downloaded package without a container")
            << "no container" << false << int(Result::ContainerMissing) << false;
    }

    void eachEndHasItsResult()
    {
        QFETCH(QString, setup);
        QFETCH(bool, keepArchive);
        QFETCH(int, result);
        QFETCH(bool, archiveStays);

        PackagePreparation::Inputs inputs;
        inputs.workingFolder = folder;
        inputs.keepArchive = keepArchive;
        QString archive = QDir(folder).filePath(kPackageName);
        if (setup == QLatin1String("package in folder")) {
            makePackage(archive);
        } else if (setup.startsWith(QLatin1String("kept package"))) {
            archive = QDir(elsewhere).filePath(QStringLiteral("0123.zip"));
            makePackage(archive);
            inputs.archive = {archive, kPackageName,
                              setup.endsWith(QLatin1String("other MD5")) ? QStringLiteral("0").repeated(32)
                                                                         : QString::fromLatin1(packageMd5)};
        } else if (setup == QLatin1String("not a zip")) {
            QVERIFY(Fixtures::writeFile(archive, QByteArray("this is no archive")));
        } else if (setup == QLatin1String("foreign merged")) {
            makePackage(archive);
            // Someone's own folder of that name: never written into.
            QVERIFY(QDir(folder).mkdir(QStringLiteral("merged")));
            QVERIFY(Fixtures::writeFile(QDir(folder).filePath(QStringLiteral("merged/mine.txt")), "mine"));
        } else if (setup == QLatin1String("no container")) {
            QVERIFY(
                Fixtures::writeZip(archive, {{QStringLiteral("readme.txt"), QByteArray("no container")}}));
        }

        QList<int> progress;
        const std::atomic<bool> stop{false};
        const PackagePreparation::Outcome outcome =
            PackagePreparation::prepare(inputs, stop, [&progress](int percent) { progress << percent; });

        QCOMPARE(int(outcome.result), result);
        QVERIFY(std::is_sorted(progress.cbegin(), progress.cend()));
        QVERIFY(progress.isEmpty() || (progress.first() >= 0 && progress.last() <= 100));
        if (result == int(Result::Prepared)) {
            QVERIFY(QFileInfo(LoadPaths::flashXml(folder)).isFile());
            QCOMPARE(progress.last(), 100);
        } else {
            QVERIFY(!QFileInfo::exists(LoadPaths::flashXml(folder)));
        }
        if (setup != QLatin1String("nothing")) {
            QCOMPARE(QFileInfo::exists(archive), archiveStays);
        }
        if (setup == QLatin1String("foreign merged")) {
            QCOMPARE(QDir(QDir(folder).filePath(QStringLiteral("merged"))).entryList(QDir::Files),
                     QStringList{QStringLiteral("mine.txt")});
        }
    }

    // The program closing stops a preparation at its next block, in either step: nothing
    // is reported after the stop, and what it wrote is this program's to clean up.
    void aStopEndsThePreparationAtItsNextBlock_data()
    {
        // The stop comes with the first report above this percentage.
        QTest::addColumn<int>("stopAbove");
        QTest::newRow("while unpacking") << -1;
        QTest::newRow("while assembling") << 50;
    }

    void aStopEndsThePreparationAtItsNextBlock()
    {
        QFETCH(int, stopAbove);
        const QString archive = QDir(folder).filePath(kPackageName);
        makePackage(archive, 8 * 1024 * 1024);
        PackagePreparation::Inputs inputs;
        inputs.workingFolder = folder;
        inputs.keepArchive = true;
        std::atomic<bool> stop{false};
        QList<int> progress;
        int reportsAfterStop = 0;
        const PackagePreparation::Outcome outcome =
            PackagePreparation::prepare(inputs, stop, [&](int percent) {
                progress << percent;
                if (stop) {
                    ++reportsAfterStop;
                } else if (percent > stopAbove) {
                    stop = true;
                }
            });
        QCOMPARE(int(outcome.result), int(Result::Stopped));
        QVERIFY2(reportsAfterStop == 0,
                 qPrintable(QStringLiteral("%1 reports after the stop").arg(reportsAfterStop)));
        QVERIFY(std::is_sorted(progress.cbegin(), progress.cend()));
        QVERIFY(progress.last() < 100);
        QVERIFY(QFileInfo::exists(archive));
        WorkingFolder::removeContainersAndLoad(folder);
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{kPackageName});
    }
};

// No window is needed: a QCoreApplication supplies the event loop that the waits run.
QTEST_GUILESS_MAIN(TestPackagePreparation)
#include "test_package_preparation.moc"
