#include "PackageExtractor.h"

#include "ArchiveDigestFile.h"
#include "LoadPaths.h"
#include "Utility/FolderAccess.h"
#include "Utility/Logger.h"
#include "Utility/PortablePath.h"
#include "WorkingFolder.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Unpacking owns the bar up to here; LoadAssembler carries on from 50 to 100.
constexpr int kProgressEnd = 50;

// The bytes are a temporary, so constData() on the result holds only until the end of the log
// statement that uses it.
QByteArray shown(const QString& text)
{
    return QDir::toNativeSeparators(text).toLocal8Bit();
}

// Sends each whole percent once, never backwards, and 50 at the end.
class ProgressReporter
{
public:
    // Keeps a reference to the sink, not a copy, so the function must outlive the reporter. The 0
    // goes out from here because last_ starts at -1.
    ProgressReporter(const std::function<void(int)>& sink, quint64 total) : sink_(sink), total_(total)
    {
        send(0);
    }

    void add(quint64 bytes)
    {
        written_ += bytes;
        if (total_ != 0) {
            // Multiplies before dividing so that whole numbers keep their precision: 100 of 400
            // bytes gives 100 × 50 / 400 = 12. The min holds the value at 50 should an entry yield
            // more than its declared size. A total of 0 is skipped above, as it would divide by
            // zero; finish() still sends the 50.
            send(static_cast<int>(std::min(written_, total_) * kProgressEnd / total_));
        }
    }

    void finish() { send(kProgressEnd); }

private:
    void send(int value)
    {
        // Many blocks map to the same percent; only a higher value passes, which also keeps
        // finish() from sending a second 50.
        if (value <= last_) {
            return;
        }
        last_ = value;
        if (sink_) {
            sink_(value);
        }
    }

    const std::function<void(int)>& sink_;
    const quint64 total_;
    quint64 written_ = 0;
    int last_ = -1;
};

// What to do with an entry; only Container leads to a write.
enum class EntryKind
{
    Container,
    Folder,
    Unsafe,
    // Anything else a package carries: beside the program it could replace the program's
    // own files, so it stays in the archive.
    Other
};

// Decides what happens to one entry, the same way when sizing and when writing. The
// entry's folders never become a path, its file name does: one that some platform cannot
// create as it stands (PortablePath) is Unsafe, with the reason.
EntryKind classify(const QString& entryName, const QString& workingFolder, QString& outputPath,
                   QString& reason)
{
    const QString name = PackageExtractor::outputName(entryName);
    if (name.isEmpty()) {
        reason = QStringLiteral("its name leaves no file name in the folder");
        return entryName.endsWith(QLatin1Char('/')) ? EntryKind::Folder : EntryKind::Unsafe;
    }
    const QString refused = PortablePath::componentRefusal(name);
    if (!refused.isEmpty()) {
        reason = QStringLiteral("its file name \"%1\" %2").arg(name, refused);
        return EntryKind::Unsafe;
    }
    if (!PackageExtractor::isContainerName(name)) {
        return EntryKind::Other;
    }
    outputPath = workingFolder + QLatin1Char('/') + name;
    return EntryKind::Container;
}

// Why a container may not be written where it goes; empty when it may. Nothing of the
// person's is overwritten: not their "merged", not a file of the container's name that
// this program did not write, and no link is written through.
QString refusal(const QString& workingFolder, const QString& outputPath, const QStringList& recorded)
{
    const QFileInfo load(LoadPaths::loadFolder(workingFolder));
    if ((load.exists() || FolderAccess::isLink(load.filePath())) &&
        !WorkingFolder::isOwnLoadFolder(workingFolder)) {
        return QStringLiteral("%1 was not made by this program")
            .arg(QDir::toNativeSeparators(load.filePath()));
    }
    const QFileInfo output(outputPath);
    if (FolderAccess::isLink(outputPath)) {
        return QStringLiteral("%1 is a link").arg(QDir::toNativeSeparators(outputPath));
    }
    if (output.exists() && !recorded.contains(output.fileName())) {
        return QStringLiteral("%1 is already there and this program did not write it")
            .arg(QDir::toNativeSeparators(outputPath));
    }
    return QString();
}

} // namespace

QString PackageExtractor::packageVersion(const QString& fileName)
{
    const int start = fileName.indexOf(QLatin1Char('v'));
    if (start < 0) {
        return QString();
    }
    const int end = fileName.indexOf(QLatin1Char('_'), start + 1);
    if (end < 0) {
        return QString();
    }
    // In "KXT07_v1.0.3_full.zip" the "v" is at 6 and the next "_" at 12, so mid(7, 5) gives
    // "1.0.3". With "v_" the length is 0 and the result is empty, the same as for no match.
    return fileName.mid(start + 1, end - start - 1);
}

bool PackageExtractor::isLegacyVersion(const QString& version)
{
    // Whole-string comparison: an empty or unknown version counts as a current package.
    return version == QLatin1String("0.1.0") || version == QLatin1String("0.2.0");
}

bool PackageExtractor::isPackageName(const QString& fileName)
{
    return fileName.startsWith(QLatin1String("KXT"), Qt::CaseSensitive) &&
           fileName.endsWith(QLatin1String(".zip"), Qt::CaseSensitive);
}

QString PackageExtractor::findPackage(const QString& folder)
{
    const QDir dir(folder);
    QString found;
    // Unsorted, so with several packages in the folder the one taken depends on the order the file
    // system lists them in.
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        if (isPackageName(name)) {
            found = entry.filePath();
        }
    }
    return found;
}

QString PackageExtractor::outputName(const QString& entryName)
{
    // Archives made on Windows may separate folders with "\", and there "..\x" climbs.
    const int cut =
        std::max(entryName.lastIndexOf(QLatin1Char('/')), entryName.lastIndexOf(QLatin1Char('\\')));
    // Without a separator cut is -1 and the whole name is kept; "a/b\KXT1.dat" is cut at 3 and
    // gives "KXT1.dat".
    const QString name = entryName.mid(cut + 1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
        return QString();
    }
    return name;
}

bool PackageExtractor::isContainerName(const QString& outputName)
{
    return outputName.startsWith(QLatin1String("KXT"), Qt::CaseSensitive) &&
           outputName.endsWith(QLatin1String(".dat"), Qt::CaseSensitive);
}

PackageExtractor::Outcome PackageExtractor::extract(const QString& workingFolder, ArchiveDisposal disposal,
                                                    const std::atomic<bool>& quitting,
                                                    const std::function<void(int)>& progress)
{
    // Only the path is filled in: the version then comes from the file's own name, and no checksum
    // is taken.
    Archive archive;
    archive.path = findPackage(workingFolder);
    if (archive.path.isEmpty()) {
        LOGE("no package %s in %s", kPackagePattern, shown(workingFolder).constData());
        return Outcome{Outcome::NoArchive, false, QString()};
    }
    return extract(workingFolder, archive, disposal, quitting, progress);
}

PackageExtractor::Outcome PackageExtractor::extract(const QString& workingFolder, const Archive& archive,
                                                    ArchiveDisposal disposal,
                                                    const std::atomic<bool>& quitting,
                                                    const std::function<void(int)>& progress)
{
    Outcome outcome{Outcome::NoArchive, false, archive.path};
    const QString archivePath = archive.path;
    const QString name = archive.name.isEmpty() ? QFileInfo(archivePath).fileName() : archive.name;
    outcome.legacyPackage = isLegacyVersion(packageVersion(name));
    if (archivePath.isEmpty() || !QFileInfo(archivePath).isFile()) {
        LOGE("no package %s", shown(archivePath).constData());
        return outcome;
    }

    // With a checksum to meet, QuaZip reads through a file that hashes what it reads.
    std::unique_ptr<ArchiveDigestFile> digest;
    if (!archive.expectedMd5.isEmpty()) {
        digest = std::make_unique<ArchiveDigestFile>(archivePath);
        if (!digest->open(QIODevice::ReadOnly)) {
            LOGE("cannot open the package %s: %s", shown(archivePath).constData(),
                 digest->errorString().toLocal8Bit().constData());
            outcome.result = Outcome::OpenFailed;
            return outcome;
        }
    }
    QuaZip zip(archivePath);
    if (digest) {
        zip.setIoDevice(digest.get());
        zip.setAutoClose(false);
    }
    if (!zip.open(QuaZip::mdUnzip)) {
        LOGE("cannot open the package %s (QuaZip error %d)", shown(archivePath).constData(),
             zip.getZipError());
        outcome.result = Outcome::OpenFailed;
        return outcome;
    }

    // First pass over the central directory only: the sizes that make up the whole bar, and
    // every container's place checked before anything is written.
    const QStringList recorded = WorkingFolder::recordedContainers(workingFolder);
    quint64 total = 0;
    const bool hasEntries = zip.getEntriesCount() > 0;
    for (bool more = hasEntries && zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFileInfo64 info;
        if (!zip.getCurrentFileInfo(&info)) {
            LOGE("cannot read an entry of %s (QuaZip error %d)", shown(archivePath).constData(),
                 zip.getZipError());
            outcome.result = Outcome::EntryFailed;
            return outcome;
        }
        QString outputPath;
        QString unsafe;
        if (classify(info.name, workingFolder, outputPath, unsafe) == EntryKind::Container) {
            const QString reason = refusal(workingFolder, outputPath, recorded);
            if (!reason.isEmpty()) {
                LOGE("the package %s is not unpacked: %s; nothing is overwritten",
                     shown(archivePath).constData(), reason.toLocal8Bit().constData());
                outcome.result = Outcome::OutputFailed;
                return outcome;
            }
            total += info.uncompressedSize;
        }
    }
    if (zip.getZipError() != UNZ_OK) {
        LOGE("cannot list the entries of %s (QuaZip error %d)", shown(archivePath).constData(),
             zip.getZipError());
        outcome.result = Outcome::EntryFailed;
        return outcome;
    }

    ProgressReporter reporter(progress, total);
    std::vector<char> buffer(kBlockSize);
    for (bool more = hasEntries && zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFileInfo64 info;
        if (!zip.getCurrentFileInfo(&info)) {
            LOGE("cannot read an entry of %s (QuaZip error %d)", shown(archivePath).constData(),
                 zip.getZipError());
            outcome.result = Outcome::EntryFailed;
            return outcome;
        }
        const QByteArray entryName = info.name.toLocal8Bit();
        QString outputPath;
        QString unsafe;
        switch (classify(info.name, workingFolder, outputPath, unsafe)) {
        case EntryKind::Folder:
            continue;
        case EntryKind::Unsafe:
            LOGW("skipped the entry \"%s\": %s", entryName.constData(), unsafe.toLocal8Bit().constData());
            continue;
        case EntryKind::Other:
            LOGI("skipped the entry \"%s\": only the container (KXT*.dat) is unpacked",
                 entryName.constData());
            continue;
        case EntryKind::Container:
            break;
        }
        // Listed before the first byte, so that even a partly written container is cleaned up.
        if (!WorkingFolder::recordContainer(workingFolder, QFileInfo(outputPath).fileName())) {
            outcome.result = Outcome::OutputFailed;
            return outcome;
        }

        QuaZipFile entry(&zip);
        if (digest) {
            digest->setFollowing(true);
        }
        if (!entry.open(QIODevice::ReadOnly)) {
            LOGE("cannot open the entry \"%s\" (QuaZip error %d)", entryName.constData(),
                 entry.getZipError());
            outcome.result = Outcome::EntryFailed;
            return outcome;
        }
        QFile output(outputPath);
        // We write whole 1 MiB blocks ourselves; a second buffer would only copy them again.
        if (!output.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
            LOGE("cannot write %s for the entry \"%s\": %s", shown(outputPath).constData(),
                 entryName.constData(), output.errorString().toLocal8Bit().constData());
            outcome.result = Outcome::OutputFailed;
            return outcome;
        }

        quint64 entryWritten = 0;
        for (;;) {
            if (quitting.load(std::memory_order_relaxed)) {
                LOGI("stopped at the entry \"%s\": the application is quitting", entryName.constData());
                outcome.result = Outcome::Cancelled;
                return outcome;
            }
            const qint64 count = entry.read(buffer.data(), kBlockSize);
            if (count < 0) {
                LOGE("cannot read the entry \"%s\" (QuaZip error %d)", entryName.constData(),
                     entry.getZipError());
                outcome.result = Outcome::EntryFailed;
                return outcome;
            }
            if (count == 0) {
                break;
            }
            if (output.write(buffer.data(), count) != count) {
                LOGE("cannot write %s for the entry \"%s\": %s", shown(outputPath).constData(),
                     entryName.constData(), output.errorString().toLocal8Bit().constData());
                outcome.result = Outcome::OutputFailed;
                return outcome;
            }
            entryWritten += static_cast<quint64>(count);
            reporter.add(static_cast<quint64>(count));
        }

        // The checksum is compared on close, once the whole entry has been read; a short
        // stream never gets that far, so its length is compared as well.
        entry.close();
        if (digest) {
            digest->setFollowing(false);
        }
        if (entry.getZipError() != UNZ_OK || entryWritten != info.uncompressedSize) {
            LOGE("the entry \"%s\" is corrupt: %llu of %llu bytes (QuaZip error %d)", entryName.constData(),
                 static_cast<unsigned long long>(entryWritten),
                 static_cast<unsigned long long>(info.uncompressedSize), entry.getZipError());
            outcome.result = Outcome::EntryFailed;
            return outcome;
        }
        output.close();
        if (output.error() != QFileDevice::NoError) {
            LOGE("cannot finish %s: %s", shown(outputPath).constData(),
                 output.errorString().toLocal8Bit().constData());
            outcome.result = Outcome::OutputFailed;
            return outcome;
        }
    }
    if (zip.getZipError() != UNZ_OK) {
        LOGE("cannot move to the next entry of %s (QuaZip error %d)", shown(archivePath).constData(),
             zip.getZipError());
        outcome.result = Outcome::EntryFailed;
        return outcome;
    }
    zip.close();

    if (digest) {
        const QString md5 = digest->finishDigest();
        // Closed before the archive may go: Windows deletes no file that is still open.
        digest->close();
        outcome.checksumExtraBytes = digest->extraBytesRead();
        LOGI("the package %s has MD5 %s (%lld bytes read for it alone)", shown(archivePath).constData(),
             qUtf8Printable(md5), static_cast<long long>(digest->extraBytesRead()));
        if (md5 != archive.expectedMd5) {
            LOGE("the package %s has MD5 %s, %s was expected: its container is not used",
                 shown(archivePath).constData(), qUtf8Printable(md5), qUtf8Printable(archive.expectedMd5));
            outcome.result = Outcome::ChecksumMismatch;
            return outcome;
        }
    }
    reporter.finish();
    outcome.result = Outcome::Extracted;
    if (disposal == ArchiveDisposal::DeleteAfterSuccess && !QFile::remove(archivePath)) {
        LOGW("cannot delete the downloaded package %s", shown(archivePath).constData());
    }
    return outcome;
}
