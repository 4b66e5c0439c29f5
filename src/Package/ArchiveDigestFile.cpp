/*
 * Serves reads from one file handle and hands the bytes that extend the hashed prefix to a worker
 * thread, which computes the MD5. hashed_, following_, failed_ and both files stay on the reader's
 * side; the block queue, its byte count, the ending flags and the result are shared with the
 * worker under mutex_. wake_ signals the worker, room_ the reader.
 */
#include "ArchiveDigestFile.h"

#include "Utility/Logger.h"
#include "Utility/Md5Digest.h"

#include <QDir>

#include <algorithm>

namespace {

constexpr qint64 kGapBlock = 1 << 20;
// Bytes read and not yet hashed: enough to ride out the reader's bursts, flat in memory.
constexpr qint64 kQueueCapacity = 8 << 20;

} // namespace

ArchiveDigestFile::ArchiveDigestFile(const QString& path, QObject* parent)
    : QIODevice(parent), file_(path), gapFile_(path), thread_([this] { runDigest(); })
{
}

ArchiveDigestFile::~ArchiveDigestFile()
{
    close();
    {
        // Set under the lock, so the worker cannot miss it between testing its condition and going
        // to sleep. Blocks still queued are dropped.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    room_.notify_all();
    thread_.join();
}

bool ArchiveDigestFile::open(OpenMode mode)
{
    if ((mode & ReadWrite) != ReadOnly || isOpen()) {
        return false;
    }
    // The reader asks for what it needs; a buffer of ours would only copy it again.
    if (!file_.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        setErrorString(file_.errorString());
        return false;
    }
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
    // The base class keeps a position of its own, which must move together with that of file_.
    QIODevice::seek(position);
    return file_.seek(position);
}

qint64 ArchiveDigestFile::readData(char* data, qint64 maxSize)
{
    const qint64 at = file_.pos();
    const qint64 count = file_.read(data, maxSize);
    // After a failed gap read the reader still gets its data; only the digest is given up.
    if (count <= 0 || failed_) {
        return count;
    }
    // An entry after one that was skipped: the skipped bytes come first.
    if (following_ && at > hashed_ && !hashUpTo(at)) {
        return count;
    }
    const qint64 end = at + count;
    // With hashed_ at 100, a read of 80 to 130 passes on its last 30 bytes, from offset 20; one
    // ending at 100 or before passes on nothing.
    if (at <= hashed_ && end > hashed_) {
        hash(QByteArray(data + (hashed_ - at), static_cast<int>(end - hashed_)));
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
    // A second handle leaves the position of file_, which the reader relies on, untouched.
    if (!gapFile_.isOpen() && !gapFile_.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        failed_ = true;
    }
    if (!failed_ && !gapFile_.seek(hashed_)) {
        failed_ = true;
    }
    while (!failed_ && hashed_ < end) {
        QByteArray block(static_cast<int>(std::min(kGapBlock, end - hashed_)), Qt::Uninitialized);
        const qint64 count = gapFile_.read(block.data(), block.size());
        if (count <= 0) {
            failed_ = true;
            break;
        }
        block.truncate(static_cast<int>(count));
        hash(std::move(block));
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

void ArchiveDigestFile::hash(QByteArray block)
{
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // Tested before the block is counted, so the queue may exceed the capacity by up to one
        // block, and a block larger than the capacity still gets in.
        room_.wait(lock, [this] { return stopping_ || queuedBytes_ < kQueueCapacity; });
        queuedBytes_ += block.size();
        blocks_.push_back(std::move(block));
    }
    wake_.notify_one();
}

QString ArchiveDigestFile::finishDigest()
{
    const bool read = hashUpTo(file_.size()) && !failed_;
    std::unique_lock<std::mutex> lock(mutex_);
    // Asked for even after a failed read, so that the wait below ends either way.
    finishing_ = true;
    wake_.notify_one();
    room_.wait(lock, [this] { return finished_ || stopping_; });
    return read ? hex_ : QString();
}

void ArchiveDigestFile::runDigest()
{
    // Used on this thread only.
    Md5Digest md5;
    for (;;) {
        QByteArray block;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || finishing_ || !blocks_.empty(); });
            if (stopping_) {
                return;
            }
            if (blocks_.empty()) {
                // finishing_, and every block before it hashed.
                hex_ = md5.hex();
                finished_ = true;
                finishing_ = false;
                room_.notify_all();
                continue;
            }
            block = std::move(blocks_.front());
            blocks_.pop_front();
        }
        md5.add(block);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Lowered only after hashing, so the block being worked on still counts towards the
            // limit.
            queuedBytes_ -= block.size();
        }
        room_.notify_all();
    }
}
