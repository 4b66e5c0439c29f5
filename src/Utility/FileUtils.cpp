#include "FileUtils.h"

#include "Logger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {
QString& recordedAppDir()
{
    static QString path;
    return path;
}
} // namespace

void FileUtils::setAppDir(const QString& path)
{
    recordedAppDir() = path;
}

QString FileUtils::appDir()
{
    const QString& recorded = recordedAppDir();
    return recorded.isEmpty() ? QCoreApplication::applicationDirPath() : recorded;
}

bool FileUtils::CheckDirectory(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir()) {
        return true;
    }
    if (!path.isEmpty() && QDir().mkpath(path)) {
        return true;
    }
    LOG_AS(Logger::E, "FileUtils::CheckDirectory", "%s(): create the dir(%s) failed.",
           "FileUtils::CheckDirectory", info.absoluteFilePath().toLocal8Bit().constData());
    return false;
}
