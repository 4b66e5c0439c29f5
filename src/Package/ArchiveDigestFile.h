// A package file opened for reading, whose MD5 is taken from the very bytes its reader
// reads, so that checking a package while unpacking it costs no second pass over it.
//
// A zip is read out of order: the central directory at the end first, then each entry from
// its local header on. Only bytes that continue the digest in file order are hashed as they
// pass. While the reader follows the entries (setFollowing), a read beyond the hashed part
// first hashes the gap, which holds entries it skips; the central directory, read before and
// between entries, is hashed at the end by finishDigest, which reads whatever is left. Every
// byte of the entries is so read once; only the small tail is read twice.
//
// The digest runs on a thread of its own, fed in order through a bounded queue, so that it
// overlaps the reader's work instead of adding to it.
#ifndef ORVO4_ARCHIVEDIGESTFILE_H
#define ORVO4_ARCHIVEDIGESTFILE_H

#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QString>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

class ArchiveDigestFile : public QIODevice
{
    Q_OBJECT

public:
    explicit ArchiveDigestFile(const QString& path, QObject* parent = nullptr);
    // Stops the digest's thread and waits for it.
    ~ArchiveDigestFile() override;
    ArchiveDigestFile(const ArchiveDigestFile&) = delete;
    ArchiveDigestFile& operator=(const ArchiveDigestFile&) = delete;

    // ReadOnly only.
    bool open(OpenMode mode) override;
    void close() override;
    bool isSequential() const override { return false; }
    qint64 size() const override;
    bool seek(qint64 position) override;

    // Set while the reader reads an entry it unpacks, unset while it walks the directory.
    void setFollowing(bool following) { following_ = following; }
    // Hashes what was not read yet and ends the digest: 32 lower-case hex digits, empty when
    // a byte could not be read. Call once, after the reader is done.
    QString finishDigest();
    // Bytes read only for the digest, beyond what the reader read.
    qint64 extraBytesRead() const { return extraBytesRead_; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

private:
    // Reads [hashed_, end) through a handle of its own and hands it to the digest.
    bool hashUpTo(qint64 end);
    // Queues bytes for the digest; waits while the queue is full.
    void hash(QByteArray block);
    void runDigest();

    QFile file_;
    QFile gapFile_;
    qint64 hashed_ = 0;
    bool following_ = false;
    bool failed_ = false;
    qint64 extraBytesRead_ = 0;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable room_;
    // Guarded by mutex_: blocks to hash, their bytes, the end asked for and its result.
    std::deque<QByteArray> blocks_;
    qint64 queuedBytes_ = 0;
    bool finishing_ = false;
    bool finished_ = false;
    bool stopping_ = false;
    QString hex_;
    // Last: it starts once everything above is ready.
    std::thread thread_;
};

#endif // ORVO4_ARCHIVEDIGESTFILE_H
