#include "Package/PackageExtractor.h"
#include "Package/WorkingFolder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

// Creates "name" as a file, "name/" as a folder, below root.
bool populate(const QString& root, const QStringList& entries)
{
    for (const QString& entry : entries) {
        const QString path = root + QLatin1Char('/') + entry;
        if (entry.endsWith(QLatin1Char('/'))) {
            if (!QDir().mkpath(path)) {
                return false;
            }
            continue;
        }
        if (!QDir().mkpath(QFileInfo(path).path())) {
            return false;
        }
        QFile file(path);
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
    list.sort();
    return list;
}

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

class TestWorkingFolder : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> scratch_;
    QString folder_;  // the folder under test
    QString outside_; // someone else's data that must survive

private slots:
    void init()
    {
        scratch_ = std::make_unique<QTemporaryDir>();
        QVERIFY(scratch_->isValid());
        folder_ = scratch_->filePath(QStringLiteral("folder"));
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
        const int untouched = -1;
        QTest::newRow("prepared load") << QStringList{"merged/", "KXT07_v1.0.0_x.zip"} << true
                                       << int(WorkingFolder::PreparedLoad) << "untouched" << true;
        QTest::newRow("a file named merged counts too")
            << QStringList{"merged"} << true << int(WorkingFolder::PreparedLoad) << "untouched" << false;
        QTest::newRow("package") << QStringList{"KXT07_v1.0.0_x.zip", "notes.txt"} << true
                                 << int(WorkingFolder::PackageArchive) << "KXT07_v1.0.0_x.zip" << true;
        QTest::newRow("lower-case package")
            << QStringList{"kxt07_v1.0.0.zip"} << true << int(WorkingFolder::PackageArchive)
            << "kxt07_v1.0.0.zip" << false;
        QTest::newRow("upper-case extension")
            << QStringList{"KXT07_v1.0.0.ZIP"} << true << int(WorkingFolder::PackageArchive)
            << "KXT07_v1.0.0.ZIP" << false;
        QTest::newRow("nothing") << QStringList{"KXT07.dat", "other.zip"} << false << untouched << "untouched"
                                 << false;
        QTest::newRow("folder with a package name")
            << QStringList{"KXT07_v1.0.0_x.zip/"} << false << untouched << "untouched" << false;
    }

    void checkLocalFirmware()
    {
        QFETCH(QStringList, entries);
        QFETCH(bool, found);
        QFETCH(int, kind);
        QFETCH(QString, packageName);
        QFETCH(bool, extractorFinds);
        QVERIFY(populate(folder_, entries));

        int actualKind = -1;
        QString actualName = QStringLiteral("untouched");
        QCOMPARE(WorkingFolder::checkLocalFirmware(folder_, actualKind, actualName), found);
        QCOMPARE(actualKind, kind);
        QCOMPARE(actualName, packageName);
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
        QVERIFY(QFile::link(outside_ + QStringLiteral("/precious.txt"),
                            folder_ + QStringLiteral("/Orvo4-filelink")));
        const QStringList outsideBefore = tree(outside_);

        WorkingFolder::removeLeftoverWorkingFolders(folder_);

        QCOMPARE(names(folder_),
                 (QStringList{"MyOrvo4", "Orvo4-filelink", "Orvo4-link", "Orvo4_file", "Other-abc"}));
        QCOMPARE(tree(folder_ + QStringLiteral("/Other-abc")), QStringList{"keep.txt"});
        QCOMPARE(tree(outside_), outsideBefore);
        QCOMPARE(outsideBefore, (QStringList{"precious.txt", "sub", "sub/deep.txt"}));
    }

    void leftoverOfAnotherAccountSurvives()
    {
#ifdef Q_OS_UNIX
        if (::geteuid() != 0) {
            QSKIP("handing a folder to another account needs root");
        }
        QVERIFY(populate(folder_, {QStringLiteral("Orvo4_Recovery_Tool-other/theirs.txt"),
                                   QStringLiteral("Orvo4_Recovery_Tool-mine/")}));
        const QByteArray theirs = QFile::encodeName(folder_ + QStringLiteral("/Orvo4_Recovery_Tool-other"));
        QCOMPARE(::chown(theirs.constData(), 65534, 65534), 0);

        WorkingFolder::removeLeftoverWorkingFolders(folder_);

        QCOMPARE(names(folder_), QStringList{"Orvo4_Recovery_Tool-other"});
        QCOMPARE(tree(folder_ + QStringLiteral("/Orvo4_Recovery_Tool-other")), QStringList{"theirs.txt"});
#else
        QSKIP("ownership is checked where the temporary location is shared");
#endif
    }

    void removeContainersAndLoad_data()
    {
        QTest::addColumn<bool>("loadIsLink");
        QTest::newRow("load folder") << false;
        QTest::newRow("load folder is a link") << true;
    }

    void removeContainersAndLoad()
    {
        QFETCH(bool, loadIsLink);
        QVERIFY(populate(folder_, {QStringLiteral("KXT07.DAT"), QStringLiteral("kxt1.dat"),
                                   QStringLiteral("KXT07_v1.0.0_x.zip"), QStringLiteral("other.dat"),
                                   QStringLiteral("kxtnotes.txt"), QStringLiteral("option.ini"),
                                   QStringLiteral("kxt-folder.dat/keep.txt")}));
        if (loadIsLink) {
            QVERIFY(QFile::link(outside_, folder_ + QStringLiteral("/merged")));
        } else {
            QVERIFY(populate(folder_,
                             {QStringLiteral("merged/flash.xml"), QStringLiteral("merged/images/a.img")}));
        }
        const QStringList outsideBefore = tree(outside_);

        WorkingFolder::removeContainersAndLoad(folder_);

        QCOMPARE(names(folder_), (QStringList{"KXT07_v1.0.0_x.zip", "kxt-folder.dat", "kxtnotes.txt",
                                              "option.ini", "other.dat"}));
        QCOMPARE(tree(outside_), outsideBefore);
    }

    void removeContainersAndLoadOfMissingFolder()
    {
        const QString missing = folder_ + QStringLiteral("/missing");
        WorkingFolder::removeContainersAndLoad(missing);
        QVERIFY(!QFileInfo::exists(missing));
    }
};

QTEST_GUILESS_MAIN(TestWorkingFolder)
#include "test_working_folder.moc"
