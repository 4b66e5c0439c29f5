// File and folder helpers shared by the logger and the load readers.
#ifndef ORVO4_FILEUTILS_H
#define ORVO4_FILEUTILS_H

#include <QString>

class FileUtils
{
public:
    // The program folder, recorded once by the process entry.
    static void setAppDir(const QString& path);
    // The recorded program folder, or the running executable's folder when none was recorded.
    static QString appDir();

    // Makes the folder exist, creating missing parents; false (and an error log) when it cannot.
    static bool CheckDirectory(const QString& path);
};

#endif // ORVO4_FILEUTILS_H
