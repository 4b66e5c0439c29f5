#include "OptionIniFileMgr.h"

#include "DefaultLogFolder.h"
#include "FileUtils.h"

#include <QSettings>

namespace {

// The group is closed again because the reads share one settings object; a group left open would
// be put in front of the next section.
QVariant readValue(QSettings& settings, const char* section, const char* key)
{
    settings.beginGroup(QLatin1String(section));
    const QVariant value = settings.value(QLatin1String(key));
    settings.endGroup();
    return value;
}

bool readBool(QSettings& settings, const char* section, const char* key)
{
    // Qt takes a text as false when it is empty, "0" or "false" in either case, and other texts as
    // true, so "no" reads as true.
    return readValue(settings, section, key).toBool();
}

int readInt(QSettings& settings, const char* section, const char* key)
{
    bool ok = false;
    // toInt() gives 0 for an absent or non-numeric value, so ok is what tells "0" from "abc",
    // which becomes -1.
    const int value = readValue(settings, section, key).toInt(&ok);
    return ok ? value : -1;
}

QString readText(QSettings& settings, const char* section, const char* key)
{
    return readValue(settings, section, key).toString();
}

} // namespace

std::shared_ptr<OptionIniFileMgr> OptionIniFileMgr::getInstance()
{
    static const std::shared_ptr<OptionIniFileMgr> instance =
        std::make_shared<OptionIniFileMgr>(defaultFilePath());
    return instance;
}

QString OptionIniFileMgr::defaultFilePath()
{
    // Qt's form throughout: the program folder comes with '/' on Windows too.
    return FileUtils::appDir() + QStringLiteral("/option.ini");
}

OptionIniFileMgr::OptionIniFileMgr(const QString& iniPath)
{
    QSettings settings(iniPath, QSettings::IniFormat);

    enableTrace_ = readBool(settings, "Trace", "EnableTrace");
    cleanOlder_ = readInt(settings, "Trace", "CleanOlder");
    daLogLevel_ = readText(settings, "Trace", "DALogLevel");
    daLogChannel_ = readText(settings, "Trace", "DALogChannel");
    settings.beginGroup(QStringLiteral("Trace"));
    // readText() gives empty text both for an absent key and for an empty value, so contains() has
    // to tell them apart.
    const bool hasLogPath = settings.contains(QStringLiteral("LogPath"));
    settings.endGroup();
    // Only an absent key falls back; a present empty value is kept as written.
    logPath_ = hasLogPath ? readText(settings, "Trace", "LogPath")
                          : QString::fromLocal8Bit(getDefaultLogFolder().c_str());

    baudRate_ = readInt(settings, "Conn", "BaudRate");
    battery_ = readInt(settings, "Conn", "Battery");
    printDriverVersion_ = readBool(settings, "Conn", "PrintDriverVersion");
    timeout_ = readInt(settings, "Conn", "Timeout");

    currentLang_ = readInt(settings, "Language", "CurrentLang");

    daChksum_ = readInt(settings, "Download", "DAChksum");
    riskReminder_ = readBool(settings, "Download", "RiskReminder");
    checkRPMB_ = readBool(settings, "Download", "CheckRPMB");
    storageLifeCycleCheck_ = readBool(settings, "Download", "StorageLifeCycleCheck");
    bootToFastMode_ = readBool(settings, "Download", "BootToFastMode");

    formatAllDownload_ = readBool(settings, "DownloadScene", "Format_All_Download");
    firmwareUpgrade_ = readBool(settings, "DownloadScene", "Firmware_Upgrade");
    downloadOnly_ = readBool(settings, "DownloadScene", "Download_Only");

    showWelcome_ = readBool(settings, "WelcomePage", "ShowWelcome");
    update_ = readBool(settings, "CheckUpdate", "Update");
    runModemManagerCmd_ = readBool(settings, "ModemManager", "RunModemManagerCmd");
    checkKernelVersion_ = readBool(settings, "ModemManager", "CheckKernelVersion");
    firstStartup_ = readBool(settings, "Startup", "FirstStartup");
}
