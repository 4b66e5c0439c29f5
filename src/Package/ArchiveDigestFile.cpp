#include "ArchiveDigestFile.h"

#include "Utility/Logger.h"

#include <QDir>

#include <vector>

namespace {

constexpr qint64 kGapBlock = 1 << 20;

} // namespace

ArchiveDigestFile::ArchiveDigestFile(const QString& path, QObject* parent)
    : QIODevice(parent), file_(path), gapFile_(path)
{
}

ArchiveDigestFile::~ArchiveDigestFile()
{
    close();
}

bool ArchiveDigestFile::open(OpenMode mode)
{
    if ((mode & ReadWrite) != ReadOnly) {
        return false;
    }
    // The reader asks for what it needs; a buffer of ours would only copy it again.
    if (!file_.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        setErrorString(file_.errorString());
        return false;
    }
    hashed_ = 0;
    failed_ = false;
    extraBytesRead_ = 0;
    md5_.reset();
    return QIODevice::open(ReadOnly | Unbuffered);
}

void ArchiveDigestFile::close()
{
    if (isOpen()) {
        QIODevice::close();
    }
    file_.close();
    gapFile_.close();
}

qint64 ArchiveDigestFile::size() const
{
    return file_.size();
}

bool ArchiveDigestFile::seek(qint64 position)
{
    QIODevice::seek(position);
    return file_.seek(position);
}

qint64 ArchiveDigestFile::readData(char* data, qint64 maxSize)
{
    const qint64 at = file_.pos();
    const qint64 count = file_.read(data, maxSize);
    if (count <= 0 || failed_) {
        return count;
    }
    // An entry after one that was skipped: the skipped bytes come first.
    if (following_ && at > hashed_ && !hashUpTo(at)) {
        return count;
    }
    const qint64 end = at + count;
    if (at <= hashed_ && end > hashed_) {
        md5_.add(data + (hashed_ - at), end - hashed_);
        hashed_ = end;
    }
    return count;
}

qint64 ArchiveDigestFile::writeData(const char*, qint64)
{
    return -1;
}

bool ArchiveDigestFile::hashUpTo(qint64 end)
{
    if (hashed_ >= end) {
        return true;
    }
    if (!gapFile_.isOpen() && !gapFile_.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        failed_ = true;
    }
    std::vector<char> block(static_cast<size_t>(std::min(kGapBlock, end - hashed_)));
    if (!failed_ && !gapFile_.seek(hashed_)) {
        failed_ = true;
    }
    while (!failed_ && hashed_ < end) {
        const qint64 count =
            gapFile_.read(block.data(), std::min<qint64>(qint64(block.size()), end - hashed_));
        if (count <= 0) {
            failed_ = true;
            break;
        }
        md5_.add(block.data(), count);
        hashed_ += count;
        extraBytesRead_ += count;
    }
    if (failed_) {
        LOGE("cannot read %s for its checksum: %s",
             QFile::encodeName(QDir::toNativeSeparators(file_.fileName())).constData(),
             qUtf8Printable(gapFile_.errorString()));
    }
    return !failed_;
}

QString ArchiveDigestFile::finishDigest()
{
    if (!hashUpTo(file_.size()) || failed_) {
        return QString();
    }
    return md5_.hex();
}
