#include "DefaultLogFolder.h"

#include "FileUtils.h"

#include <QDir>
#include <QFileInfo>
#include <mutex>
#include <QSettings>

namespace {

const char kLogFolderName[] = "Kelvra_Updater_Logs";

std::mutex overrideMutex;
QString machineFolderOverride;

QString platformMachineDataFolder()
{
#ifdef Q_OS_WIN
    const QSettings shellFolders(
        "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
        QSettings::NativeFormat);
    return shellFolders.value("Common AppData").toString();
#else
    // Machine-wide variable state (FHS).
    return QStringLiteral("/var/lib");
#endif
}

// Whether logs may go below the machine-wide folder.
bool isUsable(const QString& folder)
{
    if (folder.isEmpty()) {
        return false;
    }
#ifdef Q_OS_WIN
    // The registry names an existing folder that every user may write to.
    return true;
#else
    // /var/lib is normally writable by root only; an ordinary user logs beside the program.
    const QFileInfo info(folder);
    if (info.exists()) {
        return info.isDir() && info.isWritable();
    }
    return QDir().mkpath(folder);
#endif
}

} // namespace

void setMachineDataFolderOverride(const QString& folder)
{
    std::unique_lock<std::mutex> locker(overrideMutex);
    machineFolderOverride = folder;
}

std::string getDefaultLogFolder()
{
    QString machineFolder;
    {
        std::unique_lock<std::mutex> locker(overrideMutex);
        machineFolder = machineFolderOverride;
    }
    if (machineFolder.isEmpty()) {
        machineFolder = platformMachineDataFolder();
    }
    const QString base =
        QDir::toNativeSeparators(isUsable(machineFolder) ? machineFolder : FileUtils::appDir());
    return (base + QDir::separator() + kLogFolderName).toLocal8Bit().toStdString();
}
