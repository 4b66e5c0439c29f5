#include "WorkingFolder.h"

#include "Utility/Logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// A folder we may empty: a real folder, not a link to one, and, where the
// temporary location is shared between accounts, our own. lstat looks at the
// entry itself; the sticky bit of the shared location keeps other accounts from
// swapping it after the check.
bool isOwnRealFolder(const QString& path)
{
#ifdef Q_OS_UNIX
    struct stat status;
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
        return false;
    }
    return S_ISDIR(status.st_mode) && status.st_uid == ::geteuid();
#else
    // The temporary location is per account here; only links and junctions need care.
    const QFileInfo info(path);
    return info.isDir() && !info.isSymLink() && !info.isJunction();
#endif
}

bool isLink(const QString& path)
{
    const QFileInfo info(path);
#ifdef Q_OS_WIN
    return info.isSymLink() || info.isJunction();
#else
    return info.isSymLink();
#endif
}

bool existsOrIsLink(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || isLink(path);
}

QByteArray shown(const QString& path)
{
    return QFile::encodeName(QDir::toNativeSeparators(path));
}

// A working folder whose lock a running process holds. Qt counts any lock older than
// its stale time (30 s by default) as stale even while its process runs, so the probe
// has none: only a dead process (or another host's) frees the folder.
bool isInUse(const QString& folder)
{
    const QString lockPath = folder + QLatin1Char('/') + WorkingFolder::lockFileName();
    if (!existsOrIsLink(lockPath)) {
        return false;
    }
    QLockFile probe(lockPath);
    probe.setStaleLockTime(0);
    if (probe.tryLock(0)) {
        probe.unlock();
        return false;
    }
    return probe.error() == QLockFile::LockFailedError;
}

} // namespace

namespace WorkingFolder {

QString loadFolderName()
{
    return QStringLiteral("merged");
}

QString lockFileName()
{
    return QStringLiteral(".orvo4-in-use.lock");
}

bool checkLocalFirmware(const QString& folder, int& kind, QString& packageName)
{
    const QDir dir(folder);
    if (dir.exists(loadFolderName())) {
        kind = PreparedLoad;
        return true;
    }
    // QDir's name matching ignores letter case, so "kxt07_v1.0.0.zip" counts here.
    const QStringList packages =
        dir.entryList({QStringLiteral("KXT*.zip")}, QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
    if (!packages.isEmpty()) {
        packageName = packages.first();
        kind = PackageArchive;
        return true;
    }
    return false;
}

void removeLeftoverWorkingFolders(const QString& tempLocation)
{
    const QDir dir(tempLocation);
    // NoSymLinks keeps links out of the list; isOwnRealFolder checks again without following.
    // QDir's name filters ignore letter case, so the prefix is compared here instead.
    const QStringList names =
        dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden, QDir::Unsorted);
    for (const QString& name : names) {
        if (!name.startsWith(QLatin1String("Orvo4"), Qt::CaseSensitive)) {
            continue;
        }
        const QString path = dir.filePath(name);
        if (!isOwnRealFolder(path)) {
            LOGD("skipped %s: not a folder of this account", QFile::encodeName(path).constData());
            continue;
        }
        if (isInUse(path)) {
            LOGI("kept %s: a running program still works in it", shown(path).constData());
            continue;
        }
        // removeRecursively deletes links inside the folder without following them.
        if (!QDir(path).removeRecursively()) {
            LOGD("could not remove all of %s", QFile::encodeName(path).constData());
        }
    }
}

void removeContainersAndLoad(const QString& folder)
{
    QDir dir(folder);
    if (folder.isEmpty() || !dir.exists()) {
        return;
    }
    const QStringList containers = dir.entryList({QStringLiteral("kxt*.dat")}, QDir::Files | QDir::Hidden);
    for (const QString& name : containers) {
        if (!dir.remove(name)) {
            LOGD("could not delete %s", QFile::encodeName(dir.filePath(name)).constData());
        }
    }
    const QString load = dir.filePath(loadFolderName());
    if (isLink(load)) {
        // Only the link goes; what it points at is not ours to empty. A folder link
        // on Windows needs rmdir, elsewhere a plain remove.
        if (!QFile::remove(load) && !QDir().rmdir(load)) {
            LOGD("could not remove the link %s", QFile::encodeName(load).constData());
        }
        return;
    }
    if (QFileInfo(load).isDir() && !QDir(load).removeRecursively()) {
        LOGD("could not remove all of %s", QFile::encodeName(load).constData());
    }
}

} // namespace WorkingFolder
