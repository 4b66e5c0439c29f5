// The firmware packages this account keeps between runs, in its own cache location, so a
// package is downloaded once and an interrupted download continues after a restart. A
// package that passed the catalog's MD5 is kept as "<md5>.zip"; a download in progress is
// "<md5>.part" with its record "<md5>.part.json" (the catalog's MD5 and size, the address it
// came from and the server's validators). The window and the command-line tool share it.
//
// Only entries of these names are ever touched, and only when they are plain files: a link
// (on Windows any reparse point: a symbolic link, a junction) or a folder under such a name
// is left alone and logged. The folder is this account's alone (FolderAccess): on POSIX mode
// 0700 and its owner this user; on Windows a protected access list that allows this account
// alone, its owner this account, and never a reparse point. A program writes an entry only
// while it holds the entry's lock "<md5>.lock"; another program that finds it held
// downloads into its own working folder instead of waiting.
#ifndef ORVO4_PACKAGESTORE_H
#define ORVO4_PACKAGESTORE_H

#include <QByteArray>
#include <QString>

#include <memory>

class QLockFile;

class PackageStore
{
public:
    explicit PackageStore(const QString& folder);

    // "packages" in the window's cache location, whichever program asks: the command-line
    // tool (and a test) has another application name, yet shares the window's store.
    static QString defaultFolder();
    QString folder() const { return folder_; }

    // Makes the folder when it is missing, usable by this account only, and narrows it again
    // when it is there. False, with a log line, when it cannot be made, narrowed, or is not a
    // real folder of this account (a link or junction, a file, another owner), so nothing is
    // written through it.
    bool prepare() const;

    QString packagePath(const QString& md5) const;
    QString partialPath(const QString& md5) const;
    QString recordPath(const QString& md5) const;
    QString lockPath(const QString& md5) const;

    // Beside a partial download: what it is and where it came from.
    struct Record
    {
        QString md5;
        qint64 size = 0;
        QString url;
        QByteArray etag;
        QByteArray lastModified;
    };

    // What the store holds for one package, looked at without reading it.
    struct Entry
    {
        // A plain file "<md5>.zip".
        bool stored = false;
        qint64 storedBytes = 0;
        // Bytes of "<md5>.part" when its record is this package's (its MD5 and the catalog's
        // size), else 0.
        qint64 partialBytes = 0;
        // One of the entry's names is a link or not a plain file: the entry is not used.
        bool blocked = false;
        // Bytes the entry already holds towards the package.
        qint64 heldBytes() const { return stored ? storedBytes : partialBytes; }
    };
    Entry lookup(const QString& md5, qint64 size) const;

    // False when there is no record of this md5 or it cannot be read as one.
    bool readRecord(const QString& md5, Record& record) const;
    // Written in place: a record cut short by a crash reads as none, which only costs the
    // partial download. Not synced to disk, so the caller's thread never waits on it.
    bool writeRecord(const Record& record) const;

    // The entry's lock, held for as long as the result lives; null when another program
    // holds it (or it cannot be made). A program that was killed leaves a lock nobody holds.
    std::unique_ptr<QLockFile> tryLock(const QString& md5) const;

    // The finished download becomes the stored package and its record goes; the caller
    // holds the lock. False, logged, when the rename fails.
    bool promote(const QString& md5) const;
    // Removes the package, the partial download and its record (plain files only); the
    // caller holds the lock.
    void removeEntry(const QString& md5) const;
    // The same, taking the lock for it; false when another program holds it.
    bool removeEntryIfFree(const QString& md5) const;
    // Removes every entry whose MD5 is not keepMd5 (every entry when keepMd5 is empty),
    // except those another program holds. Nothing else in the folder is touched.
    void removeOtherEntries(const QString& keepMd5) const;

    // Free space for the package and what is made of it, in MiB as the catalog counts it.
    // requiredMiB (the catalog's figure) covers the package, its container and the load;
    // what the store already holds of the package is counted, and when the store and the
    // working folder lie on different volumes each must hold its own share. A folder not
    // made yet is measured on the volume of its nearest existing ancestor.
    struct SpaceNeed
    {
        bool enough = true;
        // The volume that lacks room, without a trailing "/", and what it needs.
        QString volumeRoot;
        qint64 neededMiB = 0;
    };
    SpaceNeed spaceNeed(const QString& workingFolder, qint64 requiredMiB, const QString& md5,
                        qint64 packageSize) const;
    // Everything in the working folder, as without a store.
    static SpaceNeed spaceNeedWithoutStore(const QString& workingFolder, qint64 requiredMiB);
    // The root of the volume a folder is on, or will be on once made (its nearest existing
    // ancestor's), without a trailing separator; and the bytes free there.
    static QString volumeRootOf(const QString& folder);
    static qint64 bytesAvailableOn(const QString& folder);

    // The MD5 of a store entry's file name ("<md5>.zip", "<md5>.part", "<md5>.part.json",
    // "<md5>.lock"); empty for every other name.
    static QString entryMd5(const QString& fileName);

private:
    // A plain file of ours under an entry name; logs and refuses links and other kinds.
    bool isPlainEntryFile(const QString& path) const;

    QString folder_;
};

#endif // ORVO4_PACKAGESTORE_H
