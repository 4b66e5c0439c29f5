// Unpacks the container ("KXT*.dat") of the firmware package ("KXT*.zip") in the
// working folder into that folder, and nothing else: for a local package that is
// the program's own folder. Progress goes on the first half (0 to 50) of the bar.
#ifndef ORVO4_PACKAGEEXTRACTOR_H
#define ORVO4_PACKAGEEXTRACTOR_H

#include <QString>

#include <atomic>
#include <functional>

class PackageExtractor
{
public:
    // Who owns the archive: a downloaded one is ours to delete, a local one is the user's.
    enum class ArchiveDisposal
    {
        Keep,
        DeleteAfterSuccess
    };

    struct Outcome
    {
        enum Result
        {
            Extracted,
            NoArchive,
            OpenFailed,
            EntryFailed,
            // Also when the folder holds a "merged", or a file of a container's name, that this
            // program did not make: then nothing was written.
            OutputFailed,
            Cancelled,
            // Unpacked, but the archive's MD5 is not the one expected: the container must not
            // be used.
            ChecksumMismatch
        };
        Result result;
        // Decided from the file name before the archive is opened, so set whatever the result.
        bool legacyPackage;
        QString archivePath;
        // With an expected MD5: bytes read for the checksum alone, beyond what unpacking read
        // (the central directory, and the entries that are not unpacked).
        qint64 checksumExtraBytes = 0;
    };

    // The package to unpack, when the caller knows it.
    struct Archive
    {
        QString path;
        // The name the version is read from (a stored package's file name carries only its
        // MD5); the file name of path when empty.
        QString name;
        // When set, the MD5 of the whole archive is taken as it is read and compared at the
        // end, without a second pass (ArchiveDigestFile).
        QString expectedMd5;
    };

    // Bytes copied per read and write; memory use does not grow with the package.
    static constexpr int kBlockSize = 1 << 20;

    // Text between the first "v" and the first "_" after it ("KXT07_v1.0.3_full.zip" gives
    // "1.0.3"); empty when there is no such pair.
    static QString packageVersion(const QString& fileName);
    // Versions whose container holds scrambled images.
    static bool isLegacyVersion(const QString& version);
    // How a firmware package's file is named, for people and folder filters.
    static constexpr const char kPackagePattern[] = "KXT*.zip";
    // A package's file name: "KXT" first and ".zip" last, letter case exact.
    static bool isPackageName(const QString& fileName);
    // The last file listed in the folder whose name is a package's (isPackageName);
    // empty when there is none.
    static QString findPackage(const QString& folder);
    // The file name an entry is written under: its last path component, cut at "/" or "\".
    // Empty for folder entries and for names that would leave the folder ("..", "."). The
    // extraction also skips, with the reason logged, an entry whose file name
    // PortablePath::componentRefusal refuses.
    static QString outputName(const QString& entryName);
    // An output name of a container: "KXT" first and ".dat" last, letter case exact, as
    // LoadAssembler::findContainer looks for it.
    static bool isContainerName(const QString& outputName);

    // Unpacks the container entries of the package found in workingFolder into it; every
    // other entry is skipped with a log line. Each container is listed in the load folder's
    // marker before it is written (WorkingFolder::recordContainer), so the clean-up knows it;
    // one that exists but is not listed is never overwritten. progress receives 0 first,
    // every change of (bytes written ÷ the containers' sizes) × 50, and 50 at the end, so it
    // never falls. Stops before the next block once quitting is set. Failures are logged and
    // delete nothing; the archive goes only after success and only with DeleteAfterSuccess.
    static Outcome extract(const QString& workingFolder, ArchiveDisposal disposal,
                           const std::atomic<bool>& quitting, const std::function<void(int)>& progress);
    // The same for a package that lies anywhere (the package store); an archive with an
    // expected MD5 that is not met gives ChecksumMismatch once unpacked, and is then never
    // deleted.
    static Outcome extract(const QString& workingFolder, const Archive& archive, ArchiveDisposal disposal,
                           const std::atomic<bool>& quitting, const std::function<void(int)>& progress);
};

#endif // ORVO4_PACKAGEEXTRACTOR_H
