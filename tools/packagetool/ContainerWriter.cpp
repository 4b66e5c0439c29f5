/*
 * Packs a folder into one container by reading its files twice. plan() takes sizes and MD5s,
 * header() serializes them, and build() turns the header's length into data offsets; writeData()
 * then streams the same files out in the same order. Sizes and MD5s are compared with the plan on
 * the second read, so a file edited in between fails the run instead of ending up behind a header
 * that disagrees with it. pack() sends the stream into a zip entry and hashes the closed archive,
 * while writeContainer() sends it to a bare file. Both reuse one block buffer throughout.
 */
#include "ContainerWriter.h"

#include "XML/Parser/Scramble.h"

#include "Package/update_metadata.pb.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>
#include <zlib.h>

#include <openssl/evp.h>

#include <memory>
#include <vector>

namespace {

// Incremental MD5 over OpenSSL's EVP interface. Blocks must be added in file order, and hex() may
// be called once only: it finalizes the digest and nothing starts it again, so each file gets a
// fresh object.
class Md5
{
public:
    Md5() : context_(EVP_MD_CTX_new(), &EVP_MD_CTX_free) { EVP_DigestInit_ex(context_.get(), EVP_md5(), nullptr); }
    void add(const char* data, qint64 size) { EVP_DigestUpdate(context_.get(), data, static_cast<size_t>(size)); }
    QByteArray hex()
    {
        // EVP_MAX_MD_SIZE fits the largest digest EVP knows. MD5 fills 16 bytes of it, and length
        // keeps the rest out of the result, which is 32 hex digits.
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(context_.get(), digest, &length);
        return QByteArray(reinterpret_cast<const char*>(digest), static_cast<int>(length)).toHex();
    }

private:
    // The deleter is a plain function pointer, so the constructor has to pass it along with the
    // context. Sole ownership also keeps the object from being copied in the middle of a digest.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context_;
};

// What the first pass learned about one file and the second pass relies on. entry.offset stays 0
// until build() knows how long the header is.
struct Planned
{
    QString path;
    ContainerWriter::Entry entry;
    qint64 timestamp = 0;
    // Taken before scrambling, so it equals entry.md5 for files that are stored unchanged.
    QByteArray plainMd5;
};

// Streams one file through fn(block, size, offset); false on a read fault or
// when the file no longer has the planned size.
template <typename Fn>
bool streamFile(const QString& path, qint64 expectedSize, std::vector<char>& buffer, QString& error, Fn fn)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    qint64 offset = 0;
    for (;;) {
        // The buffer must not be empty, because a read of 0 bytes looks like the end of the file.
        // With 1 MiB blocks, a 2.5 MiB file usually arrives at offsets 0, 1048576 and 2097152;
        // shorter reads are fine too, since offset advances by what was really read.
        const qint64 count = file.read(buffer.data(), static_cast<qint64>(buffer.size()));
        if (count < 0) {
            error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
            return false;
        }
        if (count == 0) {
            break;
        }
        // The callback may change the block in place, as the next read overwrites it. When it
        // returns false it must have set error itself, because nothing is added here.
        if (!fn(buffer.data(), count, offset)) {
            return false;
        }
        offset += count;
    }
    // A negative expectedSize turns this check off. An empty file gets here without a single call
    // of fn.
    if (expectedSize >= 0 && offset != expectedSize) {
        error = QStringLiteral("%1 changed while it was packed").arg(path);
        return false;
    }
    return true;
}

// First pass: the header needs every MD5 before the first data byte is written.
bool plan(const QString& loadFolder, const ContainerWriter::Options& options, QVector<Planned>& planned,
          std::vector<char>& buffer, QString& error)
{
    const QStringList names = ContainerWriter::loadFiles(loadFolder);
    if (names.isEmpty()) {
        error = QStringLiteral("%1 holds no files").arg(loadFolder);
        return false;
    }
    for (const QString& name : names) {
        Planned item;
        item.path = loadFolder + QLatin1Char('/') + name;
        const QFileInfo info(item.path);
        item.entry.name = name;
        item.entry.size = info.size();
        // Decided once here; both the header and the second pass follow this flag rather than
        // testing the name again.
        item.entry.scrambled = options.legacy && ContainerWriter::isImage(name);
        item.timestamp = info.lastModified().toSecsSinceEpoch();
        // The key is made from the file size, so writeData() can rebuild the same one from the
        // planned entry.
        const QByteArray key = Scramble::key(item.entry.size);
        Md5 stored;
        Md5 plain;
        const bool scramble = item.entry.scrambled;
        const bool read = streamFile(item.path, item.entry.size, buffer, error,
                                     [&](char* data, qint64 size, qint64 offset) {
                                         // The order matters: apply() works on the block in place,
                                         // so the plain digest has to see it first and the stored
                                         // digest afterwards.
                                         plain.add(data, size);
                                         if (scramble) {
                                             Scramble::apply(data, size, key, offset);
                                         }
                                         stored.add(data, size);
                                         return true;
                                     });
        if (!read) {
            return false;
        }
        item.entry.md5 = stored.hex();
        item.plainMd5 = plain.hex();
        planned.append(item);
    }
    return true;
}

// Serializes the plan and frames it. A message of 300 bytes gets the length bytes 00 00 01 2C, and
// the first file's data starts at 4 + 300 + 32 = 336. The length counts the message alone, not
// itself or the reserved bytes.
QByteArray header(const QVector<Planned>& planned, const ContainerWriter::Options& options)
{
    chromeos_update_engine::ImageMetadata metadata;
    for (const Planned& item : planned) {
        auto* file = metadata.add_files();
        file->set_name(item.entry.name.toStdString());
        file->set_timestamp(item.timestamp);
        file->set_size(item.entry.size);
        file->set_md5(item.entry.md5.toStdString());
        if (options.legacy) {
            file->set_encrypted(item.entry.scrambled);
            if (item.entry.scrambled) {
                file->set_plain_md5(item.plainMd5.toStdString());
            }
        } else {
            // Only the flag comes from the options; writeData() copies the file's bytes as they
            // are. Names must equal the relative path exactly, such as download_agent/DA_BR.bin,
            // and a name that matches no file has no effect.
            file->set_encrypted(options.flaggedEncrypted.contains(item.entry.name));
        }
    }
    const std::string bytes = metadata.SerializeAsString();
    const quint32 length = static_cast<quint32>(bytes.size());
    QByteArray result;
    result.append(static_cast<char>(length >> 24));
    result.append(static_cast<char>(length >> 16));
    result.append(static_cast<char>(length >> 8));
    result.append(static_cast<char>(length));
    result.append(bytes.data(), static_cast<int>(bytes.size()));
    result.append(QByteArray(ContainerWriter::kReservedBytes, '\0'));
    return result;
}

// Counts a short write as a failure, since a gap would shift all data after it away from the
// planned offsets.
bool writeAll(QIODevice& out, const char* data, qint64 size, QString& error)
{
    if (out.write(data, size) != size) {
        error = QStringLiteral("cannot write the container: %1").arg(out.errorString());
        return false;
    }
    return true;
}

// Second pass: the data, scrambled on the way for legacy images.
bool writeData(QIODevice& out, const QVector<Planned>& planned, std::vector<char>& buffer, QString& error)
{
    // The order must stay that of planned, because build() has already handed out the offsets by
    // it.
    for (const Planned& item : planned) {
        const QByteArray key = Scramble::key(item.entry.size);
        Md5 stored;
        const bool written = streamFile(item.path, item.entry.size, buffer, error,
                                        [&](char* data, qint64 size, qint64 offset) {
                                            if (item.entry.scrambled) {
                                                Scramble::apply(data, size, key, offset);
                                            }
                                            stored.add(data, size);
                                            return writeAll(out, data, size, error);
                                        });
        if (!written) {
            return false;
        }
        // Catches an edit that kept the file's size, which streamFile() cannot notice. The bytes
        // are already written by then, so after a failure the output must not be used.
        if (stored.hex() != item.entry.md5) {
            error = QStringLiteral("%1 changed while it was packed").arg(item.path);
            return false;
        }
    }
    return true;
}

// The half that pack() and writeContainer() share. It touches no output, so a bad load folder is
// reported before an existing target file is truncated.
ContainerWriter::Result build(const QString& loadFolder, const ContainerWriter::Options& options,
                              QVector<Planned>& planned, std::vector<char>& buffer, QByteArray& head)
{
    ContainerWriter::Result result;
    result.containerName = ContainerWriter::containerName(options.version);
    if (!plan(loadFolder, options, planned, buffer, result.error)) {
        return result;
    }
    head = header(planned, options);
    qint64 offset = head.size();
    // With a 336-byte head and files of 100 and 50 bytes, the offsets are 336 and 436 and the
    // container has 486 bytes. Offsets are not part of the header, so its length does not depend
    // on them.
    for (Planned& item : planned) {
        item.entry.offset = offset;
        offset += item.entry.size;
        result.entries.append(item.entry);
    }
    result.containerSize = offset;
    result.ok = true;
    return result;
}

bool fileMd5(const QString& path, std::vector<char>& buffer, QByteArray& md5, QString& error)
{
    Md5 hash;
    // The archive has no planned size, so -1 skips the size check.
    if (!streamFile(path, -1, buffer, error, [&](char* data, qint64 size, qint64) {
            hash.add(data, size);
            return true;
        })) {
        return false;
    }
    md5 = hash.hex();
    return true;
}

} // namespace

QStringList ContainerWriter::loadFiles(const QString& loadFolder)
{
    QStringList names;
    const QDir root(QFileInfo(loadFolder).absoluteFilePath());
    // Hidden files are packed as well, and empty folders leave no trace. A missing folder gives an
    // empty list, which plan() turns into an error.
    QDirIterator it(root.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        names << root.relativeFilePath(it.next());
    }
    // Directory iteration has no dependable order; sorting gives the same load the same entry
    // order on each run.
    names.sort();
    return names;
}

// Matching is case-sensitive and the folder counts only at the top: super.img is an image, while
// download_agent/DA_BR.bin and notes.txt are not.
bool ContainerWriter::isImage(const QString& relativeName)
{
    return !relativeName.startsWith(QLatin1String("download_agent/")) &&
           !relativeName.endsWith(QLatin1String(".xml")) && !relativeName.endsWith(QLatin1String(".txt"));
}

QString ContainerWriter::containerName(const QString& version)
{
    return QStringLiteral("KXT07_v%1.dat").arg(version);
}

ContainerWriter::Result ContainerWriter::writeContainer(const QString& loadFolder, const QString& containerPath,
                                                        const Options& options)
{
    QVector<Planned> planned;
    std::vector<char> buffer(kBlockSize);
    QByteArray head;
    Result result = build(loadFolder, options, planned, buffer, head);
    if (!result.ok) {
        return result;
    }
    // build() said ok for the plan alone. From here on it has to mean that the output was written.
    result.ok = false;
    QFile out(containerPath);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        result.error = QStringLiteral("cannot write %1: %2").arg(containerPath, out.errorString());
        return result;
    }
    result.ok = writeAll(out, head.constData(), head.size(), result.error) &&
                writeData(out, planned, buffer, result.error);
    out.close();
    return result;
}

ContainerWriter::Result ContainerWriter::pack(const QString& loadFolder, const QString& archivePath,
                                              const Options& options)
{
    QVector<Planned> planned;
    std::vector<char> buffer(kBlockSize);
    QByteArray head;
    Result result = build(loadFolder, options, planned, buffer, head);
    if (!result.ok) {
        return result;
    }
    result.ok = false;

    QuaZip zip(archivePath);
    // The 32-bit sizes of plain zip end just below 4 GiB.
    zip.setZip64Enabled(result.containerSize >= qint64(0xffffffffLL));
    if (!zip.open(QuaZip::mdCreate)) {
        result.error = QStringLiteral("cannot create %1 (QuaZip error %2)").arg(archivePath).arg(zip.getZipError());
        return result;
    }
    {
        // The inner block ends the entry's life before zip.close(), because the entry works on the
        // open archive.
        QuaZipFile entry(&zip);
        QuaZipNewInfo info(result.containerName);
        info.dateTime = QDateTime::currentDateTime();
        const int method = options.stored ? 0 : Z_DEFLATED;
        const int level = options.stored ? 0 : Z_DEFAULT_COMPRESSION;
        if (!entry.open(QIODevice::WriteOnly, info, nullptr, 0, method, level)) {
            result.error = QStringLiteral("cannot add %1 to %2 (QuaZip error %3)")
                               .arg(result.containerName, archivePath)
                               .arg(entry.getZipError());
            return result;
        }
        if (!writeAll(entry, head.constData(), head.size(), result.error) ||
            !writeData(entry, planned, buffer, result.error)) {
            return result;
        }
        // Closing flushes the compressor and completes the entry, so a write fault may show up
        // only now, after all the writes above succeeded.
        entry.close();
        if (entry.getZipError() != ZIP_OK) {
            result.error = QStringLiteral("cannot finish %1 (QuaZip error %2)").arg(archivePath).arg(entry.getZipError());
            return result;
        }
    }
    zip.close();
    // Closing the archive writes zip's central directory, without which the file cannot be opened,
    // so this has its own check.
    if (zip.getZipError() != ZIP_OK) {
        result.error = QStringLiteral("cannot finish %1 (QuaZip error %2)").arg(archivePath).arg(zip.getZipError());
        return result;
    }
    // Size and MD5 describe the finished zip file, not the container inside it, and are final only
    // once the archive is closed.
    result.archiveSize = QFileInfo(archivePath).size();
    result.ok = fileMd5(archivePath, buffer, result.archiveMd5, result.error);
    return result;
}
