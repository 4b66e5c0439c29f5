// Writes the downloaded package to its file and keeps the MD5 of the bytes written, on two
// threads of its own (one writes, the next hashes what was written) fed in order through a
// bounded queue, so that the user-interface thread never waits on the disk and the network,
// the disk and the digest overlap.
#ifndef ORVO4_PACKAGEFILEWRITER_H
#define ORVO4_PACKAGEFILEWRITER_H

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

class Md5Digest;

class PackageFileWriter : public QObject
{
    Q_OBJECT

public:
    // capacity: bytes that may be queued and not yet written.
    explicit PackageFileWriter(qint64 capacity, QObject* parent = nullptr);
    // Drops what is still queued, waits for the block being written and closes the file.
    ~PackageFileWriter() override;
    PackageFileWriter(const PackageFileWriter&) = delete;
    PackageFileWriter& operator=(const PackageFileWriter&) = delete;

    enum class OpenMode
    {
        // Creates or empties the file.
        Truncate,
        // Keeps what the file holds and appends to it; the digest first takes in those bytes,
        // read back once on the hashing thread while the network goes on.
        Continue
    };

    // The calls below queue one step behind the earlier ones and return at once.

    // Opens the file and starts a new digest; reports opened.
    void open(const QString& path, OpenMode mode = OpenMode::Truncate);
    // Appends a block of at most room() bytes.
    void append(const QByteArray& block);
    // Empties the file and the digest, after the blocks queued before it.
    void restart();
    // Leaves out the blocks still queued and any appended later: the file is not wanted.
    void discard();
    // Closes the file once everything before it is written; reports closed.
    void close();

    // Bytes that may be appended now. 0 when the queue is full; roomAvailable follows once
    // the writer has caught up with half of it.
    qint64 room();
    qint64 capacity() const { return capacity_; }

signals:
    // The signals are emitted on the writer's thread; receivers on other threads get them
    // queued, in order.
    // length: the bytes the file holds once opened (0 for Truncate).
    void opened(bool ok, qint64 length);
    // The first write or restart that failed; later blocks are dropped.
    void writeFailed();
    void roomAvailable();
    // ok: the file was opened and every step since succeeded. md5Hex: 32 lower-case hex
    // digits of the file's bytes when ok, else empty.
    void closed(bool ok, const QString& md5Hex);

private:
    struct Step
    {
        enum class Kind
        {
            Open,
            Append,
            Restart,
            Close,
            // Hashing thread: take in the first length bytes of the file at path.
            Seed
        };
        Kind kind;
        QByteArray data;
        QString path;
        OpenMode mode = OpenMode::Truncate;
        qint64 length = 0;
        // Append: not written, only counted out of the queue. Close: the file is not whole.
        bool skip = false;
    };

    void enqueue(Step step);
    // From the writing thread to the hashing one.
    void hash(Step step);
    void run();
    void runHash();
    // Takes the first length bytes of the file into the digest; false when they cannot be read.
    bool seed(Md5Digest& md5, const QString& path, qint64 length);

    const qint64 capacity_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable hashWake_;
    // Guarded by mutex_. A block counts as queued until it is hashed.
    std::deque<Step> steps_;
    std::deque<Step> hashSteps_;
    qint64 queuedBytes_ = 0;
    bool wantsRoom_ = false;
    bool stopping_ = false;

    std::atomic<bool> discarding_{false};
    // Last: they start once everything above is ready.
    std::thread thread_;
    std::thread hashThread_;
};

#endif // ORVO4_PACKAGEFILEWRITER_H
