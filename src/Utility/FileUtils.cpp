#include "FileUtils.h"

#include "Logger.h"

#include "EnginePath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>

#include <mutex>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {
// Read from any thread (the engine's paths are made on the pool).
std::mutex appDirMutex;
QString recordedAppDir;
// Qt's own answer, asked once: QCoreApplication::applicationDirPath() fills a
// cache of its own without a lock, so two threads asking first at once free
// the same string twice.
QString runningAppDir;

void askQtForAppDir()
{
    const std::lock_guard<std::mutex> lock(appDirMutex);
    if (runningAppDir.isEmpty()) {
        runningAppDir = QCoreApplication::applicationDirPath();
    }
}
// Asked on the main thread as the application starts, before any worker runs.
Q_COREAPP_STARTUP_FUNCTION(askQtForAppDir)

const char kCheckDirectory[] = "FileUtils::CheckDirectory";
} // namespace

void FileUtils::setAppDir(const QString& path)
{
    const std::lock_guard<std::mutex> lock(appDirMutex);
    recordedAppDir = path;
}

QString FileUtils::appDir()
{
    {
        const std::lock_guard<std::mutex> lock(appDirMutex);
        if (!recordedAppDir.isEmpty()) {
            return recordedAppDir;
        }
        if (!runningAppDir.isEmpty()) {
            return runningAppDir;
        }
    }
    askQtForAppDir();
    const std::lock_guard<std::mutex> lock(appDirMutex);
    return runningAppDir;
}

int FileUtils::CheckDirectory(const std::string& path, bool create)
{
    const QString folder = QString::fromLocal8Bit(path.c_str());
    const QFileInfo info(folder);
    const QByteArray shown = QDir::toNativeSeparators(info.absoluteFilePath()).toLocal8Bit();
    // A regular file of this name is not a folder, so it counts as missing, or as failed with
    // create, since mkpath does not replace it.
    if (info.isDir()) {
        LOG_AS(Logger::D, kCheckDirectory, "%s(): the dir(%s) already exists.", kCheckDirectory,
               shown.constData());
        return DirectoryExists;
    }
    if (!create) {
        LOG_AS(Logger::D, kCheckDirectory, "%s(): the dir(%s) does not exist.", kCheckDirectory,
               shown.constData());
        return DirectoryMissing;
    }
    if (!folder.isEmpty() && QDir().mkpath(folder)) {
        // On Windows this only clears a read-only attribute; the folder's access list stays.
        QFile::setPermissions(folder,
                              QFile::permissions(folder) | QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        LOG_AS(Logger::D, kCheckDirectory, "%s(): create the dir(%s) succeed.", kCheckDirectory,
               shown.constData());
        return DirectoryCreated;
    }
    LOG_AS(Logger::D, kCheckDirectory, "%s(): create the dir(%s) failed.", kCheckDirectory,
           shown.constData());
    return DirectoryFailed;
}

bool FileUtils::CheckFile(const QString& fileName, QString& errorText)
{
    if (fileName.isEmpty()) {
        errorText = QObject::tr("filename is empty.");
        return false;
    }
    const QFileInfo info(fileName);
    // This test comes first because the later ones are also false for a missing path and would
    // give the wrong reason.
    if (!info.exists()) {
        errorText = QObject::tr("%1 is not exist.").arg(fileName);
        return false;
    }
    if (!info.isFile()) {
        errorText = QObject::tr("%1 is not a regular file.").arg(fileName);
        return false;
    }
    if (!info.isReadable()) {
        errorText = QObject::tr("%1 is not a readable file.").arg(fileName);
        return false;
    }
    return true;
}

std::string FileUtils::pathInLoadFolder(const char* name)
{
    std::string path = QDir::toNativeSeparators(appDir()).toLocal8Bit().toStdString();
    path += QDir::separator().toLatin1();
    path += name;
    return path;
}

QString FileUtils::backupFolderPath()
{
    return EnginePath::native(appDir() + QStringLiteral("/BackupData"));
}

bool FileUtils::linkOrCopy(const QString& source, const QString& target, LinkKind kind)
{
#ifdef Q_OS_WIN
    Q_UNUSED(kind)
    if (CreateHardLinkW(QDir::toNativeSeparators(target).toStdWString().c_str(),
                        QDir::toNativeSeparators(source).toStdWString().c_str(), nullptr)) {
        return true;
    }
#else
    if (kind == LinkKind::Symbolic
            ? QFile::link(QFileInfo(source).absoluteFilePath(), target)
            : ::link(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) == 0) {
        return true;
    }
#endif
    return QFile::copy(source, target);
}

QString FileUtils::comparablePath(const QString& path)
{
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
#ifdef Q_OS_WIN
    return clean.toCaseFolded();
#else
    return clean;
#endif
}

bool FileUtils::samePath(const QString& first, const QString& second)
{
    return comparablePath(first) == comparablePath(second);
}
