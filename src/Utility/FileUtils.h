// File and folder helpers shared by the logger, the package code and the load readers.
#ifndef ORVO4_FILEUTILS_H
#define ORVO4_FILEUTILS_H

#include <QString>

#include <string>

class FileUtils
{
public:
    // The load path: the program folder, recorded once by the process entry.
    static void setAppDir(const QString& path);
    // The recorded program folder, or the running executable's folder when none was recorded.
    static QString appDir();

    enum DirectoryState
    {
        DirectoryExists = 0,
        DirectoryMissing = 1,
        DirectoryCreated = 2,
        DirectoryFailed = 3
    };
    // Looks for the folder (path in the local 8-bit code page) and, with create, makes it
    // and its missing parents readable and writable for the owner. Returns a DirectoryState.
    static int CheckDirectory(const std::string& path, bool create);

    // True for an existing, regular, readable file; otherwise false with a translated reason.
    static bool CheckFile(const QString& fileName, QString& errorText);

    // The load path, the native separator and name, in the local 8-bit code page.
    static std::string pathInLoadFolder(const char* name);
    // Where backups go: "BackupData" in the load path.
    static QString backupFolderPath();
};

#endif // ORVO4_FILEUTILS_H
