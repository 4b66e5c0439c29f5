#include "WorkingFolder.h"

#include "LoadPaths.h"
#include "PackageExtractor.h"
#include "Utility/FolderAccess.h"
#include "Utility/Logger.h"
#include "Utility/PortablePath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>

namespace {

bool existsOrIsLink(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || FolderAccess::isLink(path);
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

// The marker's first line; a file of that name without it is not ours.
const char kMarkerHeader[] =
    "Made by Orvo4 Recovery Tool, which removes this folder and the containers listed here.";
const char kContainerPrefix[] = "container ";
// A marker lists a handful of names; anything larger was not written by us.
constexpr qint64 kMarkerLimit = 64 * 1024;

// A name the marker may list: a plain file name every platform can create, never a path.
bool isPlainFileName(const QString& name)
{
    return name != QLatin1String(".") && name != QLatin1String("..") &&
           PortablePath::componentRefusal(name).isEmpty();
}

// The marker's lines, when the load folder is a real folder with a real marker file.
bool readMarker(const QString& workingFolder, QStringList& lines)
{
    const QString load = LoadPaths::loadFolder(workingFolder);
    const QString marker = LoadPaths::ownershipMarker(workingFolder);
    if (FolderAccess::isLink(load) || !QFileInfo(load).isDir() || FolderAccess::isLink(marker) ||
        !QFileInfo(marker).isFile()) {
        return false;
    }
    QFile file(marker);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text) || file.size() > kMarkerLimit) {
        return false;
    }
    lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return !lines.isEmpty() && lines.first() == QLatin1String(kMarkerHeader);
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
    // Our own "merged" without flash.xml is what an interrupted preparation left.
    const bool unfinished = isOwnLoadFolder(folder) && !QFileInfo(LoadPaths::flashXml(folder)).isFile();
    if (dir.exists(loadFolderName()) && !unfinished) {
        kind = PreparedLoad;
        return true;
    }
    // QDir's name matching ignores letter case, so "kxt07_v1.0.0.zip" counts here.
    const QStringList packages = dir.entryList({QLatin1String(PackageExtractor::kPackagePattern)},
                                               QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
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
    // NoSymLinks keeps links out of the list; FolderAccess::isOwnRealFolder checks again without following.
    // QDir's name filters ignore letter case, so the prefix is compared here instead.
    const QStringList names =
        dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden, QDir::Unsorted);
    for (const QString& name : names) {
        if (!name.startsWith(QLatin1String("Orvo4"), Qt::CaseSensitive)) {
            continue;
        }
        const QString path = dir.filePath(name);
        if (!FolderAccess::isOwnRealFolder(path)) {
            LOGD("skipped %s: not a folder of this account", QFile::encodeName(path).constData());
            continue;
        }
        if (isInUse(path)) {
            LOGI("kept %s: a running program still works in it", shown(path).constData());
            continue;
        }
        // Links inside lose only themselves.
        if (!FolderAccess::removeTree(path)) {
            LOGD("could not remove all of %s", QFile::encodeName(path).constData());
        }
    }
}

void removeContainersAndLoad(const QString& folder)
{
    const QDir dir(folder);
    if (folder.isEmpty() || !dir.exists()) {
        return;
    }
    const bool ownLoad = isOwnLoadFolder(folder);
    const QStringList recorded = recordedContainers(folder);
    for (const QString& name : recorded) {
        const QString path = dir.filePath(name);
        if (!existsOrIsLink(path)) {
            continue;
        }
        if (!FolderAccess::isLink(path) && QFileInfo(path).isDir()) {
            LOGI("kept %s: a folder, not the container this program wrote", shown(path).constData());
            continue;
        }
        // A link loses only itself.
        if (!QFile::remove(path)) {
            LOGD("could not delete %s", shown(path).constData());
        }
    }
    // QDir's name matching ignores letter case: every name that looks like a container.
    const QStringList others = dir.entryList({QStringLiteral("kxt*.dat")}, QDir::Files | QDir::Hidden);
    for (const QString& name : others) {
        if (!recorded.contains(name)) {
            LOGI("kept %s: this program did not write it", shown(dir.filePath(name)).constData());
        }
    }

    const QString load = LoadPaths::loadFolder(folder);
    if (ownLoad) {
        // Links inside lose only themselves.
        if (!FolderAccess::removeTree(load)) {
            LOGD("could not remove all of %s", shown(load).constData());
        }
    } else if (existsOrIsLink(load)) {
        LOGI("kept %s: this program did not make it", shown(load).constData());
    }
}

bool isOwnLoadFolder(const QString& workingFolder)
{
    QStringList lines;
    return readMarker(workingFolder, lines);
}

bool claimLoadFolder(const QString& workingFolder)
{
    const QString load = LoadPaths::loadFolder(workingFolder);
    if (existsOrIsLink(load)) {
        if (isOwnLoadFolder(workingFolder)) {
            return true;
        }
        LOGE("%s was not made by this program; nothing is written into it", shown(load).constData());
        return false;
    }
    if (!QDir().mkpath(load)) {
        LOGE("cannot create the load folder %s", shown(load).constData());
        return false;
    }
    QFile marker(LoadPaths::ownershipMarker(workingFolder));
    if (!marker.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Text) ||
        marker.write(QByteArray(kMarkerHeader) + '\n') < 0 || !marker.flush()) {
        LOGE("cannot write %s: %s", shown(marker.fileName()).constData(),
             marker.errorString().toLocal8Bit().constData());
        return false;
    }
    return true;
}

bool recordContainer(const QString& workingFolder, const QString& containerName)
{
    if (!isPlainFileName(containerName)) {
        LOGE("\"%s\" is not a container file name", containerName.toLocal8Bit().constData());
        return false;
    }
    if (!claimLoadFolder(workingFolder)) {
        return false;
    }
    if (recordedContainers(workingFolder).contains(containerName)) {
        return true;
    }
    QFile marker(LoadPaths::ownershipMarker(workingFolder));
    if (!marker.open(QIODevice::Append | QIODevice::Text) ||
        marker.write((QLatin1String(kContainerPrefix) + containerName + QLatin1Char('\n')).toUtf8()) < 0 ||
        !marker.flush()) {
        LOGE("cannot write %s: %s", shown(marker.fileName()).constData(),
             marker.errorString().toLocal8Bit().constData());
        return false;
    }
    return true;
}

QStringList recordedContainers(const QString& workingFolder)
{
    QStringList lines;
    QStringList names;
    if (!readMarker(workingFolder, lines)) {
        return names;
    }
    for (const QString& line : lines) {
        if (!line.startsWith(QLatin1String(kContainerPrefix))) {
            continue;
        }
        const QString name = line.mid(int(sizeof kContainerPrefix) - 1);
        // A marker changed by hand must not lead anywhere outside the folder.
        if (isPlainFileName(name) && !names.contains(name)) {
            names << name;
        }
    }
    return names;
}

} // namespace WorkingFolder
