/*
 * Checks where the default log folder ends up and what the serial driver probe writes to the log.
 * Folder rows build a scratch directory and steer the lookup with overrides; probe rows build a
 * small sysfs tree from folders and symbolic links, point PrintDriverVersion at it and compare the
 * captured log lines with patterns. The overrides and the sysfs root are set through static or
 * free functions and outlive a row, so cleanup() puts them back. The executable also plays its own
 * child process: main() looks for that case first and answers a single folder question instead of
 * running tests.
 */
#include "UnprivilegedRun.h"
#include "Utility/DefaultLogFolder.h"
#include "Utility/FileUtils.h"
#include "Utility/Logger.h"
#include "Utility/PrintDriverVersion.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include <memory>
#include <sstream>

namespace {

// Whole log lines of every level.
class LogCapture
{
public:
    // The logger gets the address of stream_, so the destructor has to take it out again before
    // the member is destroyed; otherwise a later log call would write to a dead stream.
    LogCapture() { Logger::addStreamSink(&stream_, Logger::V); }
    ~LogCapture() { Logger::removeStreamSink(&stream_); }

    // "function: message" for every line written by the probe, in order.
    QStringList probeEntries() const
    {
        // A line counts if it ends in a PrintDriverVersion.cpp source location, which filters out
        // log lines of other code. The function part may not cross a newline but the message may,
        // because the dot matches newlines here; that is how "err : 2\n" is captured with its line
        // break. For "]: f(): text(PrintDriverVersion.cpp,12)\n" the entry is "f: text".
        static const QRegularExpression entry(
            QStringLiteral("\\]: ([^\\n]*?)\\(\\): (.*?)\\(PrintDriverVersion\\.cpp,\\d+\\)\\n"),
            QRegularExpression::DotMatchesEverythingOption);
        QStringList entries;
        QRegularExpressionMatchIterator it = entry.globalMatch(QString::fromStdString(stream_.str()));
        while (it.hasNext()) {
            const QRegularExpressionMatch match = it.next();
            entries << match.captured(1) + QStringLiteral(": ") + match.captured(2);
        }
        return entries;
    }

private:
    std::ostringstream stream_;
};

// Filled by position from the brace lists in probe_data(), so reordering the fields silently
// changes the meaning of those rows.
struct FakePort
{
    QString tty;
    QString usbDevice;               // empty: a port that is not on USB
    QString vendor;                  // idVendor file content
    QString product;                 // idProduct file content
    QString driver;                  // bound driver; empty: none bound
    QString moduleVersion;           // empty: the module publishes no version
    bool portBelowInterface = false; // usb-serial layout instead of cdc_acm
};

// Creates missing parent folders first and counts a short write as a failure. The content is
// flushed when the QFile is destroyed on return.
bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).absolutePath()) && file.open(QIODevice::WriteOnly) &&
           file.write(content) == content.size();
}

// The parts of the kernel's device tree the probe walks.
bool buildSysfs(const QString& root, const QList<FakePort>& ports)
{
    // Made even for an empty port list, so that the row without ports shows the probe an empty
    // class folder rather than a missing one.
    if (!QDir().mkpath(root + "/class/tty")) {
        return false;
    }
    for (const FakePort& port : ports) {
        QString parent;
        if (port.usbDevice.isEmpty()) {
            parent = root + "/devices/platform/serial8250";
        } else {
            // For port 1-1 the device folder is usb1/1-1 and its interface usb1/1-1/1-1:1.0. The
            // ids belong to the device, while the driver link and the interface number belong to
            // the interface.
            const QString usb = root + "/devices/pci0000:00/usb1/" + port.usbDevice;
            const QString interface = usb + "/" + port.usbDevice + ":1.0";
            if (!writeFile(usb + "/idVendor", port.vendor.toLatin1() + "\n") ||
                !writeFile(usb + "/idProduct", port.product.toLatin1() + "\n") ||
                !writeFile(interface + "/bInterfaceNumber", "00\n")) {
                return false;
            }
            if (!port.driver.isEmpty()) {
                const QString driver = root + "/bus/usb/drivers/" + port.driver;
                if (!QDir().mkpath(driver) || !QFile::link(driver, interface + "/driver")) {
                    return false;
                }
            }
            // The version hangs on the driver name, not on the port, so a row with a module
            // version also needs a driver. An empty version leaves the file out, which leads to
            // the kernel release row.
            if (!port.moduleVersion.isEmpty() && !writeFile(root + "/module/" + port.driver + "/version",
                                                            port.moduleVersion.toLatin1() + "\n")) {
                return false;
            }
            // With the usb-serial layout the device link ends one level deeper, at
            // 3-2.1:1.0/ttyUSB0 instead of 3-2.1:1.0, so the interface has to be found further up.
            parent = port.portBelowInterface ? interface + "/" + port.tty : interface;
        }
        const QString node = parent + "/tty/" + port.tty;
        // The node must exist before the device link can be made inside it. QFile::link() does not
        // replace an existing name, so building twice under the same root fails; newSysfsRoot()
        // provides a new one.
        if (!QDir().mkpath(node) || !QFile::link(parent, node + "/device") ||
            !QFile::link(node, root + "/class/tty/" + port.tty)) {
            return false;
        }
    }
    return true;
}

// Device ids hold backslashes and versions hold dots, which would otherwise act as regular
// expression syntax.
QString escaped(const QString& text)
{
    return QRegularExpression::escape(text);
}

// The log folder with this machine-wide folder and, when not empty, this recorded program folder.
QString defaultLogFolderFor(const QString& machineFolder, const QString& programFolder)
{
    // Overrides live in the process that sets them, so the child has to come through here itself
    // with the paths it was given. An empty program folder leaves the recorded one untouched
    // instead of overwriting it.
    setMachineDataFolderOverride(machineFolder);
    if (!programFolder.isEmpty()) {
        FileUtils::setAppDir(programFolder);
    }
    return QString::fromLocal8Bit(getDefaultLogFolder().c_str());
}

} // namespace

// Lets the ports column carry a list of a local type; the macro has to stand at global scope,
// outside the unnamed namespace.
Q_DECLARE_METATYPE(QList<FakePort>)

class TestDiagnostics : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir_;
    int treeCount_ = 0;

    // Counts up through sys1, sys2 and so on, because the links of one tree would collide with
    // those of the next.
    QString newSysfsRoot() { return dir_.filePath(QStringLiteral("sys%1").arg(++treeCount_)); }

private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    // Qt Test calls this after each row, also a failed one. The row without a recorded program
    // folder depends on it: nothing in that row clears the folder an earlier row recorded.
    void cleanup()
    {
        setMachineDataFolderOverride(QString());
        FileUtils::setAppDir(QString());
        PrintDriverVersion::setSysfsRoot(QStringLiteral("/sys"));
    }

    void defaultLogFolder_data()
    {
        QTest::addColumn<QString>("machineFolder");
        QTest::addColumn<bool>("usesMachineFolder");
        QTest::addColumn<bool>("appDirRecorded");
        QTest::newRow("machine folder writable") << "writable" << true << true;
        QTest::newRow("machine folder missing, creatable") << "missing/sub" << true << true;
        // A regular file stands where a parent folder is needed, so creating the folder fails for
        // any account, root included.
        QTest::newRow("machine folder cannot be created") << "plain-file/sub" << false << true;
        QTest::newRow("machine folder read-only") << "read-only" << false << true;
        QTest::newRow("fallback without recorded program folder") << "plain-file/sub" << false << false;
    }

    void defaultLogFolder()
    {
        QFETCH(QString, machineFolder);
        QFETCH(bool, usesMachineFolder);
        QFETCH(bool, appDirRecorded);

        // Root may write anywhere: as root, a child running as another account asks about
        // the read-only folder.
#ifdef Q_OS_WIN
        if (!usesMachineFolder) {
            QSKIP("on Windows the machine folder is the registry's Common AppData, taken as it is (test_gui_windows_platform)");
        }
#endif
        // Stays null except for the read-only row under an account that needs the detour. The code
        // below uses it as the switch for where the tree lives, who owns the folder and which
        // process asks.
        std::unique_ptr<UnprivilegedRun::SharedFolder> shared;
        if (machineFolder == QLatin1String("read-only") && UnprivilegedRun::needed()) {
            shared = std::make_unique<UnprivilegedRun::SharedFolder>();
            QVERIFY(shared->isValid());
        }
        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        const QString root = shared ? shared->path() : scratch.path();
        QVERIFY(QDir(root).mkdir(QStringLiteral("writable")));
        QVERIFY(writeFile(root + QStringLiteral("/plain-file"), "x"));
        const QString readOnly = root + QStringLiteral("/read-only");
        QVERIFY(QDir().mkdir(readOnly));
        // The asking account owns the folder, and the owner may not write it.
        QVERIFY(!shared || UnprivilegedRun::handOver(readOnly));
        QVERIFY(QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ExeOwner));

        const QString machine = root + QLatin1Char('/') + machineFolder;
        const QString programFolder =
            appDirRecorded ? root + QStringLiteral("/program") : QCoreApplication::applicationDirPath();
        QString result;
        if (shared) {
            const UnprivilegedRun::Result child = UnprivilegedRun::ask({machine, programFolder});
            // A child without an answer leaves its failure text in result, so the comparison below
            // fails and prints the reason.
            result = child.answered ? child.answer : child.failure;
        } else {
            result = defaultLogFolderFor(machine, appDirRecorded ? programFolder : QString());
        }
        // Restored before the comparison, because a failing QCOMPARE leaves the function at once
        // and nothing after it would run.
        QFile::setPermissions(readOnly,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QCOMPARE(result, QDir::toNativeSeparators((usesMachineFolder ? machine : programFolder) +
                                                  QStringLiteral("/Kelvra_Updater_Logs")));
    }

    void probe_data()
    {
        QTest::addColumn<QList<FakePort>>("ports");
        QTest::addColumn<QStringList>("expected"); // patterns, one per probe log line

        const QString match = QStringLiteral("PrintDriverVersion::find_usbdev: szDeviceInstanceID : ");
        const QString probe = QStringLiteral("PrintDriverVersion::print_driver_version: ");

        QTest::newRow("no serial ports") << QList<FakePort>() << QStringList();
        // Shows the expected normal form: ids in upper case, the bus position as the last part,
        // and a short version filled up with zeros, 2.6 to 2.6.0.0.
        QTest::newRow("vendor and 0003 matched, module version")
            << QList<FakePort>{{"ttyACM0", "1-1", "0e8d", "0003", "cdc_acm", "2.6", false}}
            << QStringList{escaped(match + "USB\\VID_0E8D&PID_0003\\1-1"),
                           escaped(probe + "Driver : cdc_acm"), escaped(probe + "Driver version is 2.6.0.0")};
        QTest::newRow("2000 matched below usb-serial port, four-part version")
            << QList<FakePort>{{"ttyUSB0", "3-2.1", "0E8D", "2000", "orvo_serial", "1.2.3.4-k", true}}
            << QStringList{escaped(match + "USB\\VID_0E8D&PID_2000\\3-2.1"),
                           escaped(probe + "Driver : orvo_serial"),
                           escaped(probe + "Driver version is 1.2.3.4")};
        // The kernel release depends on the machine running the test, so the pattern asks just for
        // four numbers.
        QTest::newRow("no module version: kernel release")
            << QList<FakePort>{{"ttyACM0", "1-4", "0e8d", "2000", "cdc_acm", "", false}}
            << QStringList{escaped(match + "USB\\VID_0E8D&PID_2000\\1-4"),
                           escaped(probe + "Driver : cdc_acm"),
                           escaped(probe + "Driver version is ") + "\\d+\\.\\d+\\.\\d+\\.\\d+"};
        QTest::newRow("other vendor with 0003 ignored")
            << QList<FakePort>{{"ttyACM0", "1-1", "1a86", "0003", "cdc_acm", "2.6", false}} << QStringList();
        QTest::newRow("right vendor, other product ignored")
            << QList<FakePort>{{"ttyACM0", "1-1", "0e8d", "2001", "cdc_acm", "2.6", false}} << QStringList();
        QTest::newRow("port that is not on USB ignored")
            << QList<FakePort>{{"ttyS0", "", "", "", "", "", false}} << QStringList();
        QTest::newRow("unbound port reported, next port still probed")
            << QList<FakePort>{{"ttyACM0", "1-1", "0e8d", "0003", "", "", false},
                               {"ttyACM1", "1-2", "0e8d", "2000", "cdc_acm", "3.1", false}}
            << QStringList{escaped(probe + "err : 2\n"), escaped(match + "USB\\VID_0E8D&PID_2000\\1-2"),
                           escaped(probe + "Driver : cdc_acm"), escaped(probe + "Driver version is 3.1.0.0")};
    }

    void probe()
    {
        QFETCH(QList<FakePort>, ports);
        QFETCH(QStringList, expected);
#ifdef Q_OS_WIN
        QSKIP("the probe walks the kernel's device tree (sysfs), which the test builds; on Windows it asks "
              "SetupAPI, whose devices no test can make (test_gui_windows_platform runs it over Wine's devices)");
#endif
        const QString root = newSysfsRoot();
        QVERIFY(buildSysfs(root, ports));
        PrintDriverVersion::setSysfsRoot(root);

        LogCapture capture;
        PrintDriverVersion probe;
        probe.run();

        const QStringList entries = capture.probeEntries();
        // Checked before the loop, which indexes expected with the positions of entries.
        QCOMPARE(entries.size(), expected.size());
        for (int i = 0; i < entries.size(); ++i) {
            // Anchored, so that an entry with extra text before or after the expected one does not
            // pass.
            const QRegularExpression pattern(QRegularExpression::anchoredPattern(expected.at(i)));
            QVERIFY2(pattern.match(entries.at(i)).hasMatch(), qPrintable(entries.at(i)));
        }
    }

    void probeRunsOnThreadPool()
    {
#ifdef Q_OS_WIN
        QSKIP("the probe walks the kernel's device tree (sysfs), which the test builds; on Windows it asks "
              "SetupAPI, whose devices no test can make (test_gui_windows_platform runs it over Wine's devices)");
#endif
        const QString root = newSysfsRoot();
        QVERIFY(buildSysfs(root, {{"ttyACM0", "1-1", "0e8d", "0003", "cdc_acm", "2.6", false}}));
        PrintDriverVersion::setSysfsRoot(root);

        LogCapture capture;
        QThreadPool::globalInstance()->start(new PrintDriverVersion);
        // The worker writes to the captured stream, so its text is read after the pool has gone
        // idle; false means it was still busy after ten seconds.
        QVERIFY(QThreadPool::globalInstance()->waitForDone(10000));
        QVERIFY(capture.probeEntries().contains(
            QStringLiteral("PrintDriverVersion::print_driver_version: Driver version is 2.6.0.0")));
    }
};

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    if (UnprivilegedRun::isChild(argc, argv)) {
        // A missing argument comes out of value() as an empty string, which defaultLogFolderFor()
        // takes as no recorded program folder.
        return UnprivilegedRun::answer(argc, argv, [](const QStringList& arguments) {
            return defaultLogFolderFor(arguments.value(0), arguments.value(1));
        });
    }
    TestDiagnostics test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "test_diagnostics.moc"
