/*
 * Passes each step through two threads in turn: run() does the file work and hands the step on,
 * then runHash() updates the digest. Both queues, the byte count and the stop flag share one
 * mutex, which is not held during file access, hashing or signals. A block is counted in by
 * enqueue() and counted out after the hashing thread is done with it, which is what makes room() a
 * limit on memory. A close travels the same way, so its report comes after the blocks before it
 * are both written and hashed.
 */
#include "Download/PackageFileWriter.h"

#include "Utility/Logger.h"
#include "Utility/Md5Digest.h"

#include <QFile>

#include <vector>

namespace {

// The largest piece read back at once, 1,048,576 bytes. The stop flag is checked between pieces,
// so this also bounds how long the destructor waits for a long read.
constexpr qint64 kSeedBlock = 1 << 20;

} // namespace

// At least 1, because with a capacity of 0 room() would return 0 even for an empty queue, and no
// block could ever be counted out to call the sender back.
PackageFileWriter::PackageFileWriter(qint64 capacity, QObject* parent)
    : QObject(parent), capacity_(qMax<qint64>(capacity, 1)), thread_([this] { run(); }),
      hashThread_([this] { runHash(); })
{
}

PackageFileWriter::~PackageFileWriter()
{
    {
        // Set under the mutex so that a thread between testing its condition and going to sleep
        // cannot miss the wake-up.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    hashWake_.notify_one();
    thread_.join();
    hashThread_.join();
}

void PackageFileWriter::open(const QString& path, OpenMode mode)
{
    Step step{Step::Kind::Open, QByteArray(), path};
    step.mode = mode;
    enqueue(std::move(step));
}

// The limit is not enforced here, the caller keeps to room(). With a capacity of 100 and 90
// queued, a block of 30 would still be taken and the count would reach 120.
void PackageFileWriter::append(const QByteArray& block)
{
    enqueue({Step::Kind::Append, block, QString()});
}

void PackageFileWriter::restart()
{
    enqueue({Step::Kind::Restart, QByteArray(), QString()});
}

void PackageFileWriter::discard()
{
    // A flag rather than a step, so it overtakes the blocks already queued. Nothing in the class
    // clears it again.
    discarding_ = true;
}

void PackageFileWriter::close()
{
    enqueue({Step::Kind::Close, QByteArray(), QString()});
}

qint64 PackageFileWriter::room()
{
    std::lock_guard<std::mutex> lock(mutex_);
    const qint64 free = capacity_ - queuedBytes_;
    if (free <= 0) {
        // Set under the lock the writer takes to count a block out, so the call back
        // cannot be missed.
        wantsRoom_ = true;
        return 0;
    }
    return free;
}

void PackageFileWriter::enqueue(Step step)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The size is read before the step is moved from, and counted under the same lock that
        // makes the block visible.
        queuedBytes_ += step.data.size();
        steps_.push_back(std::move(step));
    }
    wake_.notify_one();
}

// No bytes are counted here: the block has been in queuedBytes_ since enqueue() and stays there
// until it is hashed.
void PackageFileWriter::hash(Step step)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        hashSteps_.push_back(std::move(step));
    }
    hashWake_.notify_one();
}

void PackageFileWriter::run()
{
    // Used on this thread only.
    QFile file;
    bool failed = true; // until a file is open
    for (;;) {
        Step step;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !steps_.empty(); });
            // Stopping wins over queued steps, which are dropped without being written or
            // reported.
            if (stopping_) {
                break;
            }
            step = std::move(steps_.front());
            steps_.pop_front();
        }
        switch (step.kind) {
        case Step::Kind::Open: {
            file.close();
            file.setFileName(step.path);
            qint64 length = 0;
            // Unbuffered: a full disk shows at the write that meets it.
            if (step.mode == OpenMode::Continue) {
                // ReadWrite keeps the existing bytes, whereas WriteOnly alone would truncate the
                // file. A missing file is created and gives length 0.
                failed = !file.open(QIODevice::ReadWrite | QIODevice::Unbuffered);
                length = failed ? 0 : file.size();
                failed = failed || !file.seek(length);
            } else {
                failed = !file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
            }
            if (failed) {
                LOGE("cannot open %s: %s", qUtf8Printable(step.path), qUtf8Printable(file.errorString()));
                length = 0;
            }
            emit opened(!failed, length);
            // Sent for each open, also a truncating or failed one: with length 0 it just resets
            // the digest. It is queued after opened is emitted, so the receiver need not wait for
            // the read-back.
            Step seed{Step::Kind::Seed, QByteArray(), step.path};
            seed.length = length;
            hash(std::move(seed));
            break;
        }
        case Step::Kind::Append:
            if (failed || discarding_) {
                // A short write counts as a failure too. From then on failed drops later blocks
                // and restarts, so writeFailed comes at most once per open.
                step.skip = true; // only counted out
            } else if (file.write(step.data) != step.data.size()) {
                failed = true;
                step.skip = true;
                LOGE("cannot write %s: %s", qUtf8Printable(file.fileName()),
                     qUtf8Printable(file.errorString()));
                emit writeFailed();
            }
            hash(std::move(step));
            break;
        case Step::Kind::Restart:
            // When the restart is left out, the digest is not reset either, so the two stay in
            // step.
            if (!failed && !discarding_) {
                if (file.resize(0)) {
                    hash(std::move(step));
                } else {
                    failed = true;
                    LOGE("cannot empty %s: %s", qUtf8Printable(file.fileName()),
                         qUtf8Printable(file.errorString()));
                    emit writeFailed();
                }
            }
            break;
        case Step::Kind::Seed:
            break; // the hashing thread's own
        case Step::Kind::Close: {
            // Read before close(), after which isOpen() is false; a close without an open file is
            // thereby reported as not ok.
            const bool wasOpen = file.isOpen();
            file.close();
            const bool ok = wasOpen && !failed && file.error() == QFileDevice::NoError;
            // Blocks that arrive behind the close are only counted out until another open
            // succeeds.
            failed = true;
            // The digest thread reports, after the blocks before this step.
            step.skip = !ok;
            hash(std::move(step));
            break;
        }
        }
    }
    file.close();
}

void PackageFileWriter::runHash()
{
    // The digest runs beside the writes: each block is hashed while the next one is written.
    Md5Digest md5;
    // The bytes a continued file held could not all be read back: its digest is not whole.
    bool seedFailed = false;
    for (;;) {
        Step step;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            hashWake_.wait(lock, [this] { return stopping_ || !hashSteps_.empty(); });
            if (stopping_) {
                break;
            }
            step = std::move(hashSteps_.front());
            hashSteps_.pop_front();
        }
        switch (step.kind) {
        case Step::Kind::Open:
        case Step::Kind::Restart:
            md5.reset();
            seedFailed = false;
            break;
        case Step::Kind::Seed:
            md5.reset();
            // After a failed read-back later blocks are still hashed and counted out, but the
            // close then reports no digest.
            seedFailed = !seed(md5, step.path, step.length);
            break;
        case Step::Kind::Append: {
            if (!step.skip) {
                md5.add(step.data);
            }
            bool notify = false;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                queuedBytes_ -= step.data.size();
                // Waiting for half avoids a call for each block: with a capacity of 100 a sender
                // that found the queue full is called once, when 50 or fewer bytes remain.
                if (wantsRoom_ && queuedBytes_ <= capacity_ / 2) {
                    wantsRoom_ = false;
                    notify = true;
                }
            }
            if (notify) {
                // Emitted after the lock is released, because a directly connected receiver may
                // call room(), which takes the same mutex.
                emit roomAvailable();
            }
            break;
        }
        case Step::Kind::Close: {
            const bool ok = !step.skip && !seedFailed;
            emit closed(ok, ok ? md5.hex() : QString());
            break;
        }
        }
    }
}

bool PackageFileWriter::seed(Md5Digest& md5, const QString& path, qint64 length)
{
    if (length <= 0) {
        return true;
    }
    // A handle of its own: the writing thread appends behind these bytes meanwhile. A restart
    // queued after this step may empty the file under it; the reset it brings here forgets
    // this failure with the digest.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        LOGE("cannot read %s back: %s", qUtf8Printable(path), qUtf8Printable(file.errorString()));
        return false;
    }
    std::vector<char> block(static_cast<size_t>(std::min(kSeedBlock, length)));
    qint64 left = length;
    while (left > 0) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) {
                return false;
            }
        }
        // Never reads beyond length, as the writer may already have appended. If the file held
        // 1000 bytes and has grown to 1500, 1000 are read here and the other 500 arrive as blocks,
        // so none is hashed twice.
        const qint64 count = file.read(block.data(), std::min<qint64>(qint64(block.size()), left));
        // 0 means the file ended before length and -1 a read error; either way the digest would
        // lack bytes.
        if (count <= 0) {
            LOGE("cannot read %s back: %lld of %lld bytes", qUtf8Printable(path),
                 static_cast<long long>(length - left), static_cast<long long>(length));
            return false;
        }
        md5.add(block.data(), count);
        left -= count;
    }
    return true;
}
