/*
 * Feeds small ini files to OptionIniFileMgr and checks the typed value each accessor returns. A
 * data row gives the file's bytes, a key and the expected QVariant; writeIni stores the bytes in a
 * temporary folder, and getters() turns the key into the accessor to call. The missing-file test
 * walks that same table to check the defaults. initTestCase has to run first, because it redirects
 * the machine-wide folder from which the default log path is built. The shared-instance test
 * stands apart: it uses an option.ini beside the executable and an object that lives on in the
 * process.
 */
#include "Utility/DefaultLogFolder.h"
#include "Utility/OptionIniFileMgr.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <map>
#include <thread>
#include <vector>

namespace {

using Getter = std::function<QVariant(const OptionIniFileMgr&)>;

// Every key, by name, through its own accessor.
const std::map<QString, Getter>& getters()
{
    // Built once, on the first call. Each lambda wraps the accessor's own return type, so the
    // QVariant's type tells the tests whether a key is a flag, a number or text. A key left out
    // here escapes the defaults test, and a data row naming it fails at the lookup.
    static const std::map<QString, Getter> table = {
        {"EnableTrace", [](const OptionIniFileMgr& o) { return QVariant(o.isEnableTrace()); }},
        {"CleanOlder", [](const OptionIniFileMgr& o) { return QVariant(o.getCleanOlder()); }},
        {"DALogLevel", [](const OptionIniFileMgr& o) { return QVariant(o.getDALogLevel()); }},
        {"DALogChannel", [](const OptionIniFileMgr& o) { return QVariant(o.getDALogChannel()); }},
        {"LogPath", [](const OptionIniFileMgr& o) { return QVariant(o.getLogPath()); }},
        {"BaudRate", [](const OptionIniFileMgr& o) { return QVariant(o.getBaudRate()); }},
        {"Battery", [](const OptionIniFileMgr& o) { return QVariant(o.getBattery()); }},
        {"PrintDriverVersion", [](const OptionIniFileMgr& o) { return QVariant(o.isPrintDriverVersion()); }},
        {"Timeout", [](const OptionIniFileMgr& o) { return QVariant(o.getTimeout()); }},
        {"CurrentLang", [](const OptionIniFileMgr& o) { return QVariant(o.getCurrentLang()); }},
        {"DAChksum", [](const OptionIniFileMgr& o) { return QVariant(o.getDAChksum()); }},
        {"RiskReminder", [](const OptionIniFileMgr& o) { return QVariant(o.isRiskReminder()); }},
        {"CheckRPMB", [](const OptionIniFileMgr& o) { return QVariant(o.isCheckRPMB()); }},
        {"StorageLifeCycleCheck",
         [](const OptionIniFileMgr& o) { return QVariant(o.isStorageLifeCycleCheck()); }},
        {"BootToFastMode", [](const OptionIniFileMgr& o) { return QVariant(o.isBootToFastMode()); }},
        {"Format_All_Download", [](const OptionIniFileMgr& o) { return QVariant(o.isFormatAllDownload()); }},
        {"Firmware_Upgrade", [](const OptionIniFileMgr& o) { return QVariant(o.isFirmwareUpgrade()); }},
        {"Download_Only", [](const OptionIniFileMgr& o) { return QVariant(o.isDownloadOnly()); }},
        {"ShowWelcome", [](const OptionIniFileMgr& o) { return QVariant(o.isShowWelcome()); }},
        {"Update", [](const OptionIniFileMgr& o) { return QVariant(o.isUpdate()); }},
        {"RunModemManagerCmd", [](const OptionIniFileMgr& o) { return QVariant(o.isRunModemManagerCmd()); }},
        {"CheckKernelVersion", [](const OptionIniFileMgr& o) { return QVariant(o.isCheckKernelVersion()); }},
        {"FirstStartup", [](const OptionIniFileMgr& o) { return QVariant(o.isFirstStartup()); }},
    };
    return table;
}

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString machineFolder_;
    // Raised before use, giving option1.ini, option2.ini and so on. No name is used twice, so a
    // row cannot read what an earlier one wrote.
    int fileCount_ = 0;

    // Returns the new file's path, or an empty string if it could not be opened or fully written;
    // callers must check for that. The file is opened without Text mode, so the "\r\n" and "\n" of
    // a row reach the disk unchanged.
    QString writeIni(const QByteArray& content)
    {
        const QString path = dir_.filePath(QStringLiteral("option%1.ini").arg(++fileCount_));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
            return QString();
        }
        return path;
    }

    QString defaultLogFolder() const { return QString::fromLocal8Bit(getDefaultLogFolder().c_str()); }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        // A writable stand-in for the machine-wide folder makes the default predictable.
        machineFolder_ = dir_.filePath(QStringLiteral("machine"));
        // Has to come before any options object is asked for a default LogPath; otherwise the
        // result would depend on the machine running the test.
        setMachineDataFolderOverride(machineFolder_);
    }

    void missingFileGivesDefaults()
    {
        // No test creates this file, so each value below is what an accessor gives when nothing
        // could be read.
        const OptionIniFileMgr options(dir_.filePath(QStringLiteral("absent.ini")));
        for (const auto& [key, get] : getters()) {
            const QVariant value = get(options);
            // Tested ahead of the type branches: LogPath is text as well, but its default is a
            // folder, and the last branch would demand an empty string.
            if (key == QLatin1String("LogPath")) {
                QCOMPARE(value.toString(),
                         QDir::toNativeSeparators(machineFolder_ + QStringLiteral("/Kelvra_Updater_Logs")));
            } else if (value.type() == QVariant::Bool) {
                QVERIFY2(!value.toBool(), qPrintable(key));
            } else if (value.type() == QVariant::Int) {
                // The default is -1 and not 0, because 0 is a value a file can hold: a missing
                // Timeout gives -1, while "Timeout=0" gives 0.
                QVERIFY2(value.toInt() == -1, qPrintable(key));
            } else {
                QVERIFY2(value.toString().isEmpty(), qPrintable(key));
            }
        }
    }

    void readsEachKeyFromItsSection_data()
    {
        // Each row streams its values in this column order, and with exactly these types, since
        // QFETCH looks them up by both name and type.
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("expected");

        // One row per key, each in its own section.
        QTest::newRow("EnableTrace") << QByteArray("[Trace]\nEnableTrace=true\n") << "EnableTrace"
                                     << QVariant(true);
        QTest::newRow("CleanOlder") << QByteArray("[Trace]\nCleanOlder=7\n") << "CleanOlder" << QVariant(7);
        // QVariant built from a string literal holds a QString, so it passes the type check
        // against a text accessor.
        QTest::newRow("DALogLevel") << QByteArray("[Trace]\nDALogLevel=INFO\n") << "DALogLevel"
                                    << QVariant("INFO");
        QTest::newRow("DALogChannel")
            << QByteArray("[Trace]\nDALogChannel=UART\n") << "DALogChannel" << QVariant("UART");
        // A path from the file is expected back as written, whereas the expected default goes
        // through toNativeSeparators.
        QTest::newRow("LogPath") << QByteArray("[Trace]\nLogPath=/data/logs\n") << "LogPath"
                                 << QVariant("/data/logs");
        QTest::newRow("BaudRate") << QByteArray("[Conn]\nBaudRate=115200\n") << "BaudRate"
                                  << QVariant(115200);
        QTest::newRow("Battery") << QByteArray("[Conn]\nBattery=2\n") << "Battery" << QVariant(2);
        QTest::newRow("PrintDriverVersion")
            << QByteArray("[Conn]\nPrintDriverVersion=true\n") << "PrintDriverVersion" << QVariant(true);
        QTest::newRow("Timeout") << QByteArray("[Conn]\nTimeout=30000\n") << "Timeout" << QVariant(30000);
        QTest::newRow("CurrentLang") << QByteArray("[Language]\nCurrentLang=1\n") << "CurrentLang"
                                     << QVariant(1);
        // 0 differs from the default of -1, so this row does prove that the key was read.
        QTest::newRow("DAChksum") << QByteArray("[Download]\nDAChksum=0\n") << "DAChksum" << QVariant(0);
        QTest::newRow("RiskReminder")
            << QByteArray("[Download]\nRiskReminder=true\n") << "RiskReminder" << QVariant(true);
        QTest::newRow("CheckRPMB") << QByteArray("[Download]\nCheckRPMB=true\n") << "CheckRPMB"
                                   << QVariant(true);
        QTest::newRow("StorageLifeCycleCheck") << QByteArray("[Download]\nStorageLifeCycleCheck=true\n")
                                               << "StorageLifeCycleCheck" << QVariant(true);
        QTest::newRow("BootToFastMode")
            << QByteArray("[Download]\nBootToFastMode=true\n") << "BootToFastMode" << QVariant(true);
        QTest::newRow("Format_All_Download") << QByteArray("[DownloadScene]\nFormat_All_Download=true\n")
                                             << "Format_All_Download" << QVariant(true);
        QTest::newRow("Firmware_Upgrade")
            << QByteArray("[DownloadScene]\nFirmware_Upgrade=true\n") << "Firmware_Upgrade" << QVariant(true);
        QTest::newRow("Download_Only")
            << QByteArray("[DownloadScene]\nDownload_Only=true\n") << "Download_Only" << QVariant(true);
        QTest::newRow("ShowWelcome") << QByteArray("[WelcomePage]\nShowWelcome=true\n") << "ShowWelcome"
                                     << QVariant(true);
        QTest::newRow("Update") << QByteArray("[CheckUpdate]\nUpdate=true\n") << "Update" << QVariant(true);
        QTest::newRow("RunModemManagerCmd") << QByteArray("[ModemManager]\nRunModemManagerCmd=true\n")
                                            << "RunModemManagerCmd" << QVariant(true);
        QTest::newRow("CheckKernelVersion") << QByteArray("[ModemManager]\nCheckKernelVersion=true\n")
                                            << "CheckKernelVersion" << QVariant(true);
        QTest::newRow("FirstStartup")
            << QByteArray("[Startup]\nFirstStartup=true\n") << "FirstStartup" << QVariant(true);

        // Conversions.
        QTest::newRow("bool 1") << QByteArray("[Conn]\nPrintDriverVersion=1\n") << "PrintDriverVersion"
                                << QVariant(true);
        // This row and the next two expect what a missing key gives as well. They guard against a
        // flag counting as true merely because the key is present.
        QTest::newRow("bool false") << QByteArray("[Conn]\nPrintDriverVersion=false\n")
                                    << "PrintDriverVersion" << QVariant(false);
        QTest::newRow("bool 0") << QByteArray("[Conn]\nPrintDriverVersion=0\n") << "PrintDriverVersion"
                                << QVariant(false);
        QTest::newRow("bool empty") << QByteArray("[Conn]\nPrintDriverVersion=\n") << "PrintDriverVersion"
                                    << QVariant(false);
        // Text that is not a number ends up as -1, just like a missing key, and not as the 0 that
        // a failed toInt() returns.
        QTest::newRow("int not a number")
            << QByteArray("[Conn]\nBaudRate=fast\n") << "BaudRate" << QVariant(-1);
        QTest::newRow("int empty") << QByteArray("[Conn]\nBaudRate=\n") << "BaudRate" << QVariant(-1);
        // The whole text must be a decimal number: "0x10" gives neither 16 nor the leading 0, but
        // -1.
        QTest::newRow("int hexadecimal")
            << QByteArray("[Conn]\nBaudRate=0x10\n") << "BaudRate" << QVariant(-1);
        // A negative number passes through unchanged; it is neither clamped nor replaced by -1.
        QTest::newRow("int negative") << QByteArray("[Conn]\nTimeout=-5\n") << "Timeout" << QVariant(-5);
        QTest::newRow("int zero") << QByteArray("[Conn]\nTimeout=0\n") << "Timeout" << QVariant(0);
        // The default folder stands in only for a missing key. A key that is present with no value
        // gives an empty path.
        QTest::newRow("LogPath present but empty")
            << QByteArray("[Trace]\nLogPath=\n") << "LogPath" << QVariant(QString());

        // As Windows editors save it: CRLF line ends read as LF ones, no "\r" left in a value.
        QTest::newRow("CRLF, text") << QByteArray("[Trace]\r\nDALogLevel=INFO\r\nCleanOlder=3\r\n")
                                    << "DALogLevel" << QVariant("INFO");
        QTest::newRow("CRLF, number")
            << QByteArray("[Conn]\r\nTimeout=30000\r\n") << "Timeout" << QVariant(30000);
        // A leftover "\r" would make the value "true\r", which is not a recognised flag.
        QTest::newRow("CRLF, flag") << QByteArray("[Conn]\r\nPrintDriverVersion=true\r\n")
                                    << "PrintDriverVersion" << QVariant(true);
        // Two levels of escaping: the C++ literal puts C:\\Logs in the file, and the ini reader
        // turns the doubled backslash into one, giving C:\Logs.
        QTest::newRow("CRLF, path") << QByteArray("[Trace]\r\nLogPath=C:\\\\Logs\r\n") << "LogPath"
                                    << QVariant("C:\\Logs");

        // A key outside its own section is not found.
        QTest::newRow("bool in other section")
            << QByteArray("[Trace]\nPrintDriverVersion=true\n") << "PrintDriverVersion" << QVariant(false);
        // 9600 is a valid number, so -1 can only mean that the section was taken into account.
        QTest::newRow("int in other section")
            << QByteArray("[Download]\nBaudRate=9600\n") << "BaudRate" << QVariant(-1);
        // QVariant(QString()) keeps the text type; a plain QVariant() has no type and would fail
        // the type comparison.
        QTest::newRow("text in other section")
            << QByteArray("[Conn]\nDALogLevel=INFO\n") << "DALogLevel" << QVariant(QString());
        // The key counts as missing here, so the result is the default folder and not the empty
        // text of the "present but empty" row.
        QTest::newRow("LogPath in other section")
            << QByteArray("[Conn]\nLogPath=/elsewhere\n") << "LogPath"
            << QVariant(QDir::toNativeSeparators(dir_.filePath(QStringLiteral("machine")) +
                                                 QStringLiteral("/Kelvra_Updater_Logs")));
    }

    void readsEachKeyFromItsSection()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QString, key);
        QFETCH(QVariant, expected);
        const QString path = writeIni(ini);
        QVERIFY(!path.isEmpty());
        // Built directly from the row's path, so every row gets a fresh object and the shared
        // instance is left alone.
        const OptionIniFileMgr options(path);
        const auto getter = getters().find(key);
        // Catches a key misspelt in a row; without it the next line would dereference end().
        QVERIFY(getter != getters().end());
        const QVariant value = getter->second(options);
        // Types are compared first because QVariant's == converts between them: an accessor
        // returning the int 1 would otherwise equal an expected true.
        QCOMPARE(value.type(), expected.type());
        QCOMPARE(value, expected);
    }

    void sharedInstanceReadsProgramFolderOnce()
    {
        // The file must be in place before getInstance() is first called in this process, as its
        // content is read only then. The other tests build their own objects and so do not trigger
        // that read early.
        const QString programIni = QCoreApplication::applicationDirPath() + QStringLiteral("/option.ini");
        QCOMPARE(OptionIniFileMgr::defaultFilePath(), programIni);
        {
            // The inner scope closes the file, so its content is on disk before any thread starts
            // reading.
            QFile file(programIni);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[Conn]\nPrintDriverVersion=true\nBaudRate=921600\n");
        }

        // Concurrent first use still yields one object.
        std::vector<OptionIniFileMgr*> seen(8, nullptr);
        std::vector<std::thread> callers;
        // Each thread writes only its own slot, so no lock is needed. The vector has its full size
        // of eight from the start and never grows, which keeps the captured references valid.
        for (OptionIniFileMgr*& slot : seen) {
            callers.emplace_back([&slot] { slot = OptionIniFileMgr::getInstance().get(); });
        }
        for (std::thread& caller : callers) {
            // Joining makes the slots safe to read here, and also ensures that no thread is still
            // reading the file when it is removed.
            caller.join();
        }
        // Removed ahead of the comparisons: a failing QCOMPARE returns from the function at once
        // and would leave option.ini beside the executable.
        QFile::remove(programIni);

        for (OptionIniFileMgr* instance : seen) {
            QCOMPARE(instance, seen.front());
        }
        // true and 921600 both differ from the defaults of false and -1, so the shared object must
        // have read the file in the program folder.
        QVERIFY(seen.front()->isPrintDriverVersion());
        QCOMPARE(seen.front()->getBaudRate(), 921600);
        // Read once: later changes to the file are not seen.
        QCOMPARE(OptionIniFileMgr::getInstance()->getBaudRate(), 921600);
    }
};

// Provides the QCoreApplication that applicationDirPath() depends on, without needing a display.
QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
