#include "PackageStore.h"

#include "AppInfo.h"
#include "Utility/FileUtils.h"
#include "Utility/FolderAccess.h"
#include "Utility/Logger.h"
#include "Utility/Md5Digest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStorageInfo>

#include <algorithm>

namespace {

constexpr qint64 kMiB = 1024 * 1024;
// A record holds a few short texts; anything larger was not written by us.
constexpr qint64 kRecordLimit = 16 * 1024;

// entryMd5() spells these suffixes out again in its pattern. A suffix added only here would give
// files that removeOtherEntries() never recognises.
const char kPackageSuffix[] = ".zip";
const char kPartialSuffix[] = ".part";
const char kRecordSuffix[] = ".part.json";
const char kLockSuffix[] = ".lock";

QByteArray shown(const QString& path)
{
    return QFile::encodeName(QDir::toNativeSeparators(path));
}

// Rounded down, so free space is never overstated: 5242879 bytes, one short of 5 MiB, count as 4.
qint64 wholeMiB(qint64 bytes)
{
    return bytes / kMiB;
}

// MiB that hold bytes, rounded up: what a file of that size takes.
qint64 mibToHold(qint64 bytes)
{
    // 0 bytes give 0, 1 byte gives 1, 1048576 bytes give 1 and 1048577 give 2.
    return (bytes + kMiB - 1) / kMiB;
}

// The volume a folder is or will be on: a folder not made yet lies on the volume of its
// nearest existing ancestor, not on none (QStorageInfo of a missing path is invalid).
QStorageInfo volumeOf(const QString& folder)
{
    QFileInfo info(QFileInfo(folder).absoluteFilePath());
    while (!info.exists()) {
        const QString parent = info.absolutePath();
        if (parent == info.absoluteFilePath()) {
            break;
        }
        info = QFileInfo(parent);
    }
    return QStorageInfo(info.absoluteFilePath());
}

QString volumeRoot(const QStorageInfo& volume)
{
    QString root = volume.rootPath();
    // "C:/" becomes "C:", while the root "/" stays as it is because removing its only character
    // would leave nothing.
    if (root.size() > 1 && root.endsWith(QLatin1Char('/'))) {
        root.chop(1);
    }
    return root;
}

} // namespace

PackageStore::PackageStore(const QString& folder) : folder_(folder) {}

QString PackageStore::defaultFolder()
{
    // Qt's cache location of a program without an organisation name, spelled out with the
    // window's application name.
    const QString application = QStringLiteral(ORVO4_APP_NAME);
#ifdef Q_OS_WIN
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                          QLatin1Char('/') + application + QStringLiteral("/cache");
#else
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                          QLatin1Char('/') + application;
#endif
    return cache + QStringLiteral("/packages");
}

bool PackageStore::prepare() const
{
    if (folder_.isEmpty()) {
        return false;
    }
    const QFileInfo info(folder_);
    if (!info.exists() && !FolderAccess::isLink(info.filePath())) {
        if (!FolderAccess::makeFolder(folder_)) {
            LOGW("cannot create the package store %s", shown(folder_).constData());
            return false;
        }
    }
    if (!FolderAccess::isOwnRealFolder(folder_)) {
        LOGW("the package store %s is not a folder of this account; packages are not kept",
             shown(folder_).constData());
        return false;
    }
    // Usable by this account only, also when it was made before with other rights.
    if (!FolderAccess::restrictToOwner(folder_)) {
        LOGW("cannot restrict the package store %s to this account", shown(folder_).constData());
        return false;
    }
    return true;
}

QString PackageStore::packagePath(const QString& md5) const
{
    return folder_ + QLatin1Char('/') + md5 + QLatin1String(kPackageSuffix);
}

QString PackageStore::partialPath(const QString& md5) const
{
    return folder_ + QLatin1Char('/') + md5 + QLatin1String(kPartialSuffix);
}

QString PackageStore::recordPath(const QString& md5) const
{
    return folder_ + QLatin1Char('/') + md5 + QLatin1String(kRecordSuffix);
}

QString PackageStore::lockPath(const QString& md5) const
{
    return folder_ + QLatin1Char('/') + md5 + QLatin1String(kLockSuffix);
}

QString PackageStore::entryMd5(const QString& fileName)
{
    // Lower-case digits only, so a name with an upper-case MD5 yields an empty text and is left
    // alone by the clean-up. The closing anchor makes "<md5>.part.json" match as a whole instead
    // of stopping at "part".
    static const QRegularExpression pattern(QStringLiteral("^([0-9a-f]{32})\\.(zip|part|part\\.json|lock)$"));
    const QRegularExpressionMatch match = pattern.match(fileName);
    return match.hasMatch() ? match.captured(1) : QString();
}

bool PackageStore::isPlainEntryFile(const QString& path) const
{
    const QFileInfo info(path);
    if (FolderAccess::isLink(info.filePath())) {
        LOGW("ignored %s in the package store: a link", shown(path).constData());
        return false;
    }
    if (info.exists() && !info.isFile()) {
        LOGW("ignored %s in the package store: not a plain file", shown(path).constData());
        return false;
    }
    return info.isFile();
}

PackageStore::Entry PackageStore::lookup(const QString& md5, qint64 size) const
{
    Entry entry;
    if (!Md5Digest::isMd5Text(md5)) {
        entry.blocked = true;
        return entry;
    }
    for (const QString& path : {packagePath(md5), partialPath(md5), recordPath(md5), lockPath(md5)}) {
        const QFileInfo info(path);
        if ((info.exists() || FolderAccess::isLink(info.filePath())) && !isPlainEntryFile(path)) {
            entry.blocked = true;
        }
    }
    if (entry.blocked) {
        return entry;
    }
    // Named after the MD5 it passed; whether it still has it is checked as it is read.
    const QFileInfo package(packagePath(md5));
    if (package.isFile()) {
        entry.stored = true;
        entry.storedBytes = package.size();
        return entry;
    }
    const QFileInfo partial(partialPath(md5));
    Record record;
    if (partial.isFile() && readRecord(md5, record) && record.size == size) {
        entry.partialBytes = partial.size();
    }
    return entry;
}

bool PackageStore::readRecord(const QString& md5, Record& record) const
{
    const QString path = recordPath(md5);
    if (!isPlainEntryFile(path)) {
        return false;
    }
    QFile file(path);
    // The size is tested before readAll(), which bounds the memory used: 16384 bytes are still
    // read, 16385 are refused.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kRecordLimit) {
        return false;
    }
    QJsonParseError error;
    // Calling object() before the error check is harmless, as a failed parse gives an empty
    // object. Valid JSON that is not an object also ends up empty and is refused by the MD5
    // comparison below.
    const QJsonObject object = QJsonDocument::fromJson(file.readAll(), &error).object();
    if (error.error != QJsonParseError::NoError) {
        LOGW("the record %s cannot be read: %s", shown(path).constData(),
             qUtf8Printable(error.errorString()));
        return false;
    }
    Record read;
    read.md5 = object.value(QLatin1String("md5")).toString();
    // A missing or non-numeric size becomes -1, which equals no real package size, so lookup()
    // ignores the partial file.
    read.size = static_cast<qint64>(object.value(QLatin1String("size")).toDouble(-1));
    read.url = object.value(QLatin1String("url")).toString();
    read.etag = object.value(QLatin1String("etag")).toString().toLatin1();
    read.lastModified = object.value(QLatin1String("lastModified")).toString().toLatin1();
    if (read.md5 != md5) {
        LOGW("the record %s is not the one of its package", shown(path).constData());
        return false;
    }
    // Assigned only after all checks, so the caller's record is unchanged when the result is
    // false.
    record = read;
    return true;
}

bool PackageStore::writeRecord(const Record& record) const
{
    if (!Md5Digest::isMd5Text(record.md5)) {
        return false;
    }
    const QString path = recordPath(record.md5);
    const QFileInfo info(path);
    if ((info.exists() || FolderAccess::isLink(info.filePath())) && !isPlainEntryFile(path)) {
        return false;
    }
    QJsonObject object;
    object.insert(QStringLiteral("md5"), record.md5);
    object.insert(QStringLiteral("size"), static_cast<double>(record.size));
    object.insert(QStringLiteral("url"), record.url);
    object.insert(QStringLiteral("etag"), QString::fromLatin1(record.etag));
    object.insert(QStringLiteral("lastModified"), QString::fromLatin1(record.lastModified));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(QJsonDocument(object).toJson(QJsonDocument::Compact)) < 0 || !file.flush()) {
        LOGW("cannot write %s: %s", shown(path).constData(), qUtf8Printable(file.errorString()));
        return false;
    }
    return true;
}

std::unique_ptr<QLockFile> PackageStore::tryLock(const QString& md5) const
{
    if (!Md5Digest::isMd5Text(md5)) {
        return nullptr;
    }
    auto lock = std::make_unique<QLockFile>(lockPath(md5));
    // Qt counts a lock older than its stale time as stale even while its program runs; a
    // download holds it far longer. Only a program that is gone frees it.
    lock->setStaleLockTime(0);
    // Does not wait. A lock held elsewhere is an ordinary outcome and stays silent; other errors
    // are logged, yet both give null.
    if (!lock->tryLock(0)) {
        if (lock->error() != QLockFile::LockFailedError) {
            LOGW("cannot lock %s (QLockFile error %d)", shown(lockPath(md5)).constData(), int(lock->error()));
        }
        return nullptr;
    }
    // The caller must keep the result: destroying it unlocks the entry and deletes the lock file.
    return lock;
}

bool PackageStore::promote(const QString& md5) const
{
    const QString partial = partialPath(md5);
    const QString package = packagePath(md5);
    if (!isPlainEntryFile(partial)) {
        return false;
    }
    const QFileInfo existing(package);
    if (existing.exists() || FolderAccess::isLink(existing.filePath())) {
        // lookup() passed it over (another size); a link or folder stays.
        if (!isPlainEntryFile(package) || !QFile::remove(package)) {
            LOGE("cannot replace %s", shown(package).constData());
            return false;
        }
    }
    if (!QFile::rename(partial, package)) {
        LOGE("cannot rename %s to %s", shown(partial).constData(), shown(package).constData());
        return false;
    }
    if (isPlainEntryFile(recordPath(md5))) {
        QFile::remove(recordPath(md5));
    }
    LOGI("kept the package in %s", shown(package).constData());
    return true;
}

void PackageStore::removeEntry(const QString& md5) const
{
    if (!Md5Digest::isMd5Text(md5)) {
        return;
    }
    // The lock file is left out because the caller still holds it; it goes when the lock is
    // released.
    for (const QString& path : {packagePath(md5), partialPath(md5), recordPath(md5)}) {
        if (!isPlainEntryFile(path)) {
            continue;
        }
        if (QFile::remove(path)) {
            LOGI("removed %s", shown(path).constData());
        } else {
            LOGW("cannot remove %s", shown(path).constData());
        }
    }
}

bool PackageStore::removeEntryIfFree(const QString& md5) const
{
    // The lock has to outlive removeEntry(), so it is a named variable that is released on return.
    const std::unique_ptr<QLockFile> lock = tryLock(md5);
    if (!lock) {
        LOGI("kept the package store's entry %s: another program is using it", qUtf8Printable(md5));
        return false;
    }
    removeEntry(md5);
    return true;
}

void PackageStore::removeOtherEntries(const QString& keepMd5) const
{
    if (!FolderAccess::isOwnRealFolder(folder_)) {
        return;
    }
    const QStringList names =
        QDir(folder_).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    QStringList others;
    for (const QString& name : names) {
        const QString md5 = entryMd5(name);
        if (!md5.isEmpty() && md5 != keepMd5 && !others.contains(md5)) {
            others << md5;
        }
    }
    for (const QString& md5 : others) {
        removeEntryIfFree(md5);
    }
}

QString PackageStore::volumeRootOf(const QString& folder)
{
    return volumeRoot(volumeOf(folder));
}

qint64 PackageStore::bytesAvailableOn(const QString& folder)
{
    return volumeOf(folder).bytesAvailable();
}

PackageStore::SpaceNeed PackageStore::spaceNeedWithoutStore(const QString& workingFolder, qint64 requiredMiB)
{
    const QStorageInfo volume = volumeOf(workingFolder);
    SpaceNeed need;
    need.volumeRoot = volumeRoot(volume);
    need.neededMiB = requiredMiB;
    need.enough = wholeMiB(volume.bytesAvailable()) >= requiredMiB;
    return need;
}

PackageStore::SpaceNeed PackageStore::spaceNeed(const QString& workingFolder, qint64 requiredMiB,
                                                const QString& md5, qint64 packageSize) const
{
    const Entry entry = lookup(md5, packageSize);
    if (entry.blocked || packageSize <= 0) {
        return spaceNeedWithoutStore(workingFolder, requiredMiB);
    }
    // Whole MiB only, so a partial download never counts for more than it holds.
    const qint64 heldMiB = wholeMiB(std::min(entry.heldBytes(), packageSize));
    const QStorageInfo working = volumeOf(workingFolder);
    const QStorageInfo store = volumeOf(folder_);
    if (!store.isValid() || FileUtils::samePath(working.rootPath(), store.rootPath())) {
        SpaceNeed need;
        need.volumeRoot = volumeRoot(working);
        need.neededMiB = std::max<qint64>(0, requiredMiB - heldMiB);
        need.enough = wholeMiB(working.bytesAvailable()) >= need.neededMiB;
        return need;
    }
    // The package in the store, what is unpacked from it in the working folder.
    const qint64 packageMiB = std::min(requiredMiB, mibToHold(packageSize));
    SpaceNeed need;
    need.volumeRoot = volumeRoot(working);
    need.neededMiB = requiredMiB - packageMiB;
    need.enough = wholeMiB(working.bytesAvailable()) >= need.neededMiB;
    SpaceNeed storeNeed;
    storeNeed.volumeRoot = volumeRoot(store);
    storeNeed.neededMiB = std::max<qint64>(0, packageMiB - heldMiB);
    storeNeed.enough = wholeMiB(store.bytesAvailable()) >= storeNeed.neededMiB;
    return need.enough && !storeNeed.enough ? storeNeed : need;
}
