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

    // How linkOrCopy gives a file its second name.
    enum class LinkKind
    {
        // A name that refers to the file wherever it lies (a symbolic link).
        Symbolic,
        // A second name for the same bytes, which outlives the first (a hard link).
        Hard
    };
    // Gives source a second name at target without copying its bytes where the platform and
    // the volume allow, else copies it; target must not exist. On Windows either kind is a
    // hard link (QFile::link would make a ".lnk" shortcut, which nothing here can read as
    // the file, and a symbolic link needs a privilege there), and a copy across volumes.
    static bool linkOrCopy(const QString& source, const QString& target, LinkKind kind);

    // The form a path is compared in: absolute, cleaned ("a/./b/../c" is "a/c"), "/" as
    // separator, and on Windows in one letter case, as its file systems ignore case.
    static QString comparablePath(const QString& path);
    // True when both name the same place, by comparablePath; links are not followed.
    static bool samePath(const QString& first, const QString& second);
};

#endif // ORVO4_FILEUTILS_H
