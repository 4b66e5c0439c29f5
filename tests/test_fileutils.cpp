/*
 * Runs the helpers of FileUtils and FolderAccess::removeTree against real files in temporary
 * folders and compares results, messages and what is left on disk. Rows built by a _data slot feed
 * the test slot of the same name, and scratch_ is shared by the slots, with a file that
 * initTestCase puts there first. The executable has two parts: started normally it runs the tests,
 * and started as an UnprivilegedRun child it answers a single CheckFile question. Both parts go
 * through checkFileAnswer, so the parent can compare one line of text whichever process did the
 * check.
 */
#include "Fixtures.h"
#include "UnprivilegedRun.h"
#include "Utility/FileUtils.h"
#include "Utility/FolderAccess.h"
#include "Utility/Logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <sstream>

// Test data travels in QVariant, so the enum must be a known metatype before addColumn and QFETCH
// can carry it. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(FileUtils::LinkKind)

namespace {

// Collects what is logged during its lifetime. Logger holds only a pointer to stream_, so
// registration and removal are tied to the object's scope.
class LogCapture
{
public:
    // The level is Logger::V; checkDirectory counts on "[D]" lines getting through at it.
    LogCapture() { Logger::addStreamSink(&stream_, Logger::V); }
    // A destructor's body runs before the members are destroyed, so Logger gives up the pointer
    // while stream_ still exists.
    ~LogCapture() { Logger::removeStreamSink(&stream_); }
    QString text() const { return QString::fromStdString(stream_.str()); }

private:
    std::ostringstream stream_;
};

// CheckFile's result and error text in one line, the way a child hands it back.
QString checkFileAnswer(const QString& fileName)
{
    // The starting text shows whether CheckFile wrote an error: a readable file must give back "1
    // unchanged".
    QString errorText = QStringLiteral("unchanged");
    const bool ok = FileUtils::CheckFile(fileName, errorText);
    return QString::number(ok) + QLatin1Char(' ') + errorText;
}

} // namespace

class TestFileUtils : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object, so what one slot or row leaves here is seen by the later
    // ones.
    QTemporaryDir scratch_;

    QString path(const QString& name) const { return scratch_.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(scratch_.isValid());
        // This file serves twice: as the parent under which no folder can be made in
        // checkDirectory, and as the readable file in checkFile. Its destructor closes it and
        // flushes the data.
        QFile file(path(QStringLiteral("regular")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("data");
    }

    void checkDirectory_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("create");
        // 0 is already there, 1 missing and left so, 2 created, 3 creation failed. The %1 in a
        // message stands for the folder in native form.
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("existsAfter");
        QTest::addColumn<QString>("message");
        QTest::newRow("exists, create") << "." << true << 0 << true << "the dir(%1) already exists.";
        QTest::newRow("exists, no create") << "." << false << 0 << true << "the dir(%1) already exists.";
        QTest::newRow("missing, no create")
            << "missing" << false << 1 << false << "the dir(%1) does not exist.";
        QTest::newRow("missing with parents, create")
            << "new/with/parents" << true << 2 << true << "create the dir(%1) succeed.";
        // The parent is a file, so creation fails for every account, root included; a
        // permission-based failure would not.
        QTest::newRow("under a regular file")
            << "regular/child" << true << 3 << false << "create the dir(%1) failed.";
    }

    void checkDirectory()
    {
        QFETCH(QString, name);
        QFETCH(bool, create);
        QFETCH(int, result);
        QFETCH(bool, existsAfter);
        QFETCH(QString, message);
        // Folds the "." rows to the scratch folder's own path, so the text handed to
        // CheckDirectory is the text expected in its message.
        const QString folder = QDir::cleanPath(path(name));
        const QStringList before = QDir(scratch_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

        // Starts after the preparation and ends with the row, so a message from an earlier row
        // cannot satisfy this one.
        LogCapture log;
        QCOMPARE(FileUtils::CheckDirectory(folder.toLocal8Bit().toStdString(), create), result);
        QCOMPARE(QFileInfo(folder).isDir(), existsAfter);
        // Only a created folder may change the top level of the scratch folder; the other results
        // must leave the listing as it was.
        if (result != FileUtils::DirectoryCreated) {
            QCOMPARE(QDir(scratch_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
        } else {
            const QFile::Permissions permissions = QFile::permissions(folder);
            QVERIFY(permissions.testFlag(QFileDevice::ReadOwner) &&
                    permissions.testFlag(QFileDevice::WriteOwner));
        }
        // The function name stands twice in the logged line and is matched literally, so a change
        // to the log layout or to the message fails these rows.
        const QString expected =
            QStringLiteral("[D]: FileUtils::CheckDirectory(): FileUtils::CheckDirectory(): ") +
            message.arg(QDir::toNativeSeparators(folder));
        QVERIFY2(log.text().contains(expected), qPrintable(log.text()));
    }

    void checkFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("error");
        QTest::newRow("empty name") << "" << false << "filename is empty.";
        QTest::newRow("missing") << "missing.xml" << false << "%1 is not exist.";
        QTest::newRow("folder") << "folder" << false << "%1 is not a regular file.";
        QTest::newRow("unreadable") << "unreadable.xml" << false << "%1 is not a readable file.";
        QTest::newRow("readable") << "regular" << true << "unchanged";
    }

    void checkFile()
    {
        QFETCH(QString, name);
        QFETCH(bool, ok);
        QFETCH(QString, error);
        // An empty name has to stay empty: path() would turn it into the scratch folder and test
        // another case.
        QString fileName = name.isEmpty() ? QString() : path(name);
        // Root reads every file: as root, a child running as another account checks the unreadable one.
        std::unique_ptr<UnprivilegedRun::SharedFolder> shared;
        if (name == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(fileName));
        } else if (name == QLatin1String("unreadable.xml")) {
#ifdef Q_OS_WIN
            QSKIP("Windows has no permission bits: QFile::setPermissions only sets the read-only attribute, "
                  "which leaves a file readable");
#endif
            // A set shared pointer later selects the child process. It is declared outside this
            // branch so that the folder outlives the child's check.
            if (UnprivilegedRun::needed()) {
                shared = std::make_unique<UnprivilegedRun::SharedFolder>();
                QVERIFY(shared->isValid());
                fileName = shared->filePath(name);
            }
            QFile file(fileName);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.close();
            // The checking account owns the file, and the owner may only write it.
            QVERIFY(!shared || UnprivilegedRun::handOver(fileName));
            // Comes last, so that creating the file and handing it over happen under its ordinary
            // permissions.
            QVERIFY(QFile::setPermissions(fileName, QFileDevice::WriteOwner));
        }

        // Only messages with a %1 take the path. The missing row becomes "0 <path>/missing.xml is
        // not exist.", the readable one "1 unchanged".
        const QString expected = QString::number(ok) + QLatin1Char(' ') +
                                 (error.contains(QLatin1String("%1")) ? error.arg(fileName) : error);
        if (shared) {
            const UnprivilegedRun::Result child = UnprivilegedRun::ask({fileName});
            // Separates a child that never answered from one that answered wrongly.
            QVERIFY2(child.answered, qPrintable(child.failure));
            QCOMPARE(child.answer, expected);
        } else {
            QCOMPARE(checkFileAnswer(fileName), expected);
        }
    }

    // --- paths compared in one form ---------------------------------------------

    void samePath_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("same");
        // The relative row resolves against the process's current folder, so its counterpart is
        // built at run time.
        const QString cwd = QDir::currentPath();
        QTest::newRow("equal") << "/w/merged"
                               << "/w/merged" << true;
        QTest::newRow("dot and dot-dot folded") << "/w/./a/../merged"
                                                << "/w/merged" << true;
        QTest::newRow("doubled separator") << "/w//merged"
                                           << "/w/merged" << true;
        QTest::newRow("trailing separator") << "/w/merged/"
                                            << "/w/merged" << true;
        QTest::newRow("relative against the current folder") << "merged" << cwd + "/merged" << true;
        QTest::newRow("other names") << "/w/merged"
                                     << "/w/merge" << false;
        // One path is the leading part of the other, which a comparison by prefix would accept.
        QTest::newRow("a prefix is not the same") << "/w/merged"
                                                  << "/w/merged2" << false;
#ifdef Q_OS_WIN
        QTest::newRow("letter case, Windows") << "C:/W/Merged"
                                              << "c:\\w\\merged" << true;
#else
        // Linux only: its file systems tell letter case apart.
        QTest::newRow("letter case, POSIX") << "/w/Merged"
                                            << "/w/merged" << false;
#endif
    }
    void samePath()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(bool, same);
        QCOMPARE(FileUtils::samePath(first, second), same);
        // The answer must not depend on the order of the arguments.
        QCOMPARE(FileUtils::samePath(second, first), same);
    }

    // A second name for a file: the same bytes either way; what kind of name it is depends
    // on the platform.
    void linkOrCopy_data()
    {
        QTest::addColumn<FileUtils::LinkKind>("kind");
        QTest::newRow("symbolic") << FileUtils::LinkKind::Symbolic;
        QTest::newRow("hard") << FileUtils::LinkKind::Hard;
    }
    void linkOrCopy()
    {
        QFETCH(FileUtils::LinkKind, kind);
        // A new folder for each row, so the target name is free again for the second kind.
        QTemporaryDir root;
        const QString source = root.filePath(QStringLiteral("KXT07_v1.0.3_full.zip"));
        const QString target = root.filePath(QStringLiteral("work/KXT07_v1.0.3_full.zip"));
        QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("work"))));
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // "package bytes" is 13 bytes long; the size check after the removal uses the same number.
        QVERIFY(file.write("package bytes") == 13);
        file.close();

        QVERIFY(FileUtils::linkOrCopy(source, target, kind));
        QFile placed(target);
        QVERIFY(placed.open(QIODevice::ReadOnly));
        QCOMPARE(placed.readAll(), QByteArray("package bytes"));
        placed.close();
        // Never a Windows shortcut, which no reader here can take for the package.
        QVERIFY(!QFileInfo(target).isShortcut());
#ifdef Q_OS_WIN
        // Windows: a hard link whichever kind was asked for.
        QVERIFY(!QFileInfo(target).isSymLink());
#else
        // Linux only: the kinds differ there.
        QCOMPARE(QFileInfo(target).isSymLink(), kind == FileUtils::LinkKind::Symbolic);
#endif
        // The second name going leaves the first.
        QVERIFY(QFile::remove(target));
        QCOMPARE(QFileInfo(source).size(), qint64(13));
        // A name already there is not overwritten.
        QVERIFY(QFile::copy(source, target));
        // The copy now holds the name, so the call must fail for either kind instead of falling
        // back to overwriting it.
        QVERIFY(!FileUtils::linkOrCopy(source, target, kind));
    }

    // A link in the tree loses only itself; what it leads to stays, whatever its kind.
    void removeTreeEntersNoLink()
    {
        if (Fixtures::underWine()) {
            QSKIP("Wine makes no links: its mklink reports success and makes nothing");
        }
        QTemporaryDir root;
        const QString outside = root.filePath(QStringLiteral("outside"));
        const QString tree = root.filePath(QStringLiteral("tree"));
        QVERIFY(QDir().mkpath(outside + QStringLiteral("/inner")));
        QVERIFY(QDir().mkpath(tree + QStringLiteral("/a/b")));
        for (const QString& name :
             {outside + QStringLiteral("/precious.txt"), outside + QStringLiteral("/inner/precious.txt"),
              tree + QStringLiteral("/a/b/file"), tree + QStringLiteral("/.hidden")}) {
            QFile file(name);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // Windows refuses to delete a read-only file until the attribute is cleared; on Linux the
        // folder's permissions decide.
        QVERIFY(QFile::setPermissions(tree + QStringLiteral("/a/b/file"), QFileDevice::ReadOwner));
        QVERIFY(Fixtures::makeLink(outside, tree + QStringLiteral("/a/folder-link")));
#ifndef Q_OS_WIN
        // Links to a file and to nothing: symbolic links, which Windows makes only with a privilege.
        QVERIFY(QFile::link(outside + QStringLiteral("/precious.txt"), tree + QStringLiteral("/file-link")));
        // QFileInfo::exists follows links and says no for this one, so a removal relying on it
        // would leave the link and a folder that is not empty.
        QVERIFY(QFile::link(root.filePath(QStringLiteral("gone")), tree + QStringLiteral("/dangling")));
#endif
        QVERIFY(Fixtures::makeLink(outside, root.filePath(QStringLiteral("tree-link"))));

        // A path that is itself a link loses only the link.
        QVERIFY(FolderAccess::removeTree(root.filePath(QStringLiteral("tree-link"))));
        // isLink looks at the name itself and exists at what it leads to, so both are needed to
        // show that nothing is left.
        QVERIFY(!FolderAccess::isLink(root.filePath(QStringLiteral("tree-link"))));
        QVERIFY(!QFileInfo::exists(root.filePath(QStringLiteral("tree-link"))));
        QVERIFY(QFileInfo::exists(outside + QStringLiteral("/inner/precious.txt")));

        // This time the link to the outside folder lies deep in the tree, where the walk meets it
        // among ordinary folders.
        QVERIFY(FolderAccess::removeTree(tree));
        QVERIFY(!QFileInfo::exists(tree));
        QVERIFY(QFileInfo::exists(outside + QStringLiteral("/precious.txt")));
        QVERIFY(QFileInfo::exists(outside + QStringLiteral("/inner/precious.txt")));
    }
};

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    // Decided before the test object is made: the child's arguments are not meant for Qt Test, and
    // it needs no scratch folder. Without an argument, value(0) gives an empty name instead of
    // failing.
    if (UnprivilegedRun::isChild(argc, argv)) {
        return UnprivilegedRun::answer(
            argc, argv, [](const QStringList& arguments) { return checkFileAnswer(arguments.value(0)); });
    }
    TestFileUtils test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "test_fileutils.moc"
