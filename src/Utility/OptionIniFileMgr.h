// The optional local settings file "option.ini" beside the program, read once.
#ifndef ORVO4_OPTIONINIFILEMGR_H
#define ORVO4_OPTIONINIFILEMGR_H

#include <QString>
#include <memory>

// Holds the values of one ini file as they were when the constructor ran. There are no setters and
// the getters are const, so threads can share an instance without a lock once it is built. A
// number is -1 when its key is absent or not a whole number, which callers cannot tell from a
// written -1; a flag is false when its key is absent.
class OptionIniFileMgr
{
public:
    // The process-wide settings, read from the program folder on first use.
    static std::shared_ptr<OptionIniFileMgr> getInstance();
    // Path of the process-wide settings file.
    static QString defaultFilePath();

    // Reads the given file; a missing file gives the defaults.
    explicit OptionIniFileMgr(const QString& iniPath);
    virtual ~OptionIniFileMgr() = default;

    // [Trace]
    bool isEnableTrace() const { return enableTrace_; }
    int getCleanOlder() const { return cleanOlder_; }
    // The text as read from the file, not checked against a list of levels; empty when the key is
    // absent.
    QString getDALogLevel() const { return daLogLevel_; }
    QString getDALogChannel() const { return daLogChannel_; }
    // Can be empty when the file has a LogPath key with no value; the logger then turns to the
    // default log folder itself. An absent key already gives that folder here.
    QString getLogPath() const { return logPath_; }
    // [Conn]
    int getBaudRate() const { return baudRate_; }
    int getBattery() const { return battery_; }
    bool isPrintDriverVersion() const { return printDriverVersion_; }
    int getTimeout() const { return timeout_; }
    // [Language]
    int getCurrentLang() const { return currentLang_; }
    // [Download]
    int getDAChksum() const { return daChksum_; }
    bool isRiskReminder() const { return riskReminder_; }
    bool isCheckRPMB() const { return checkRPMB_; }
    bool isStorageLifeCycleCheck() const { return storageLifeCycleCheck_; }
    bool isBootToFastMode() const { return bootToFastMode_; }
    // [DownloadScene]
    bool isFormatAllDownload() const { return formatAllDownload_; }
    bool isFirmwareUpgrade() const { return firmwareUpgrade_; }
    bool isDownloadOnly() const { return downloadOnly_; }
    // [WelcomePage]
    bool isShowWelcome() const { return showWelcome_; }
    // [CheckUpdate]
    bool isUpdate() const { return update_; }
    // [ModemManager]
    bool isRunModemManagerCmd() const { return runModemManagerCmd_; }
    bool isCheckKernelVersion() const { return checkKernelVersion_; }
    // [Startup]
    bool isFirstStartup() const { return firstStartup_; }

private:
    // The initial flags and numbers match what the readers return for absent keys. The constructor
    // assigns each field anyway, so a new field needs its own read there.
    bool enableTrace_ = false;
    int cleanOlder_ = -1;
    QString daLogLevel_;
    QString daLogChannel_;
    QString logPath_;
    int baudRate_ = -1;
    int battery_ = -1;
    bool printDriverVersion_ = false;
    int timeout_ = -1;
    int currentLang_ = -1;
    int daChksum_ = -1;
    bool riskReminder_ = false;
    bool checkRPMB_ = false;
    bool storageLifeCycleCheck_ = false;
    bool bootToFastMode_ = false;
    bool formatAllDownload_ = false;
    bool firmwareUpgrade_ = false;
    bool downloadOnly_ = false;
    bool showWelcome_ = false;
    bool update_ = false;
    bool runModemManagerCmd_ = false;
    bool checkKernelVersion_ = false;
    bool firstStartup_ = false;
};

#endif // ORVO4_OPTIONINIFILEMGR_H
