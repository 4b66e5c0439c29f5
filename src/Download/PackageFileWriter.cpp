#include "Download/PackageFileWriter.h"

#include "Utility/Logger.h"

#include <QFile>

#include <openssl/evp.h>

namespace {

// Incremental MD5 of the bytes appended to the file.
class Md5
{
public:
    Md5() : context_(EVP_MD_CTX_new()) { reset(); }
    ~Md5() { EVP_MD_CTX_free(context_); }
    Md5(const Md5&) = delete;
    Md5& operator=(const Md5&) = delete;

    void reset() { EVP_DigestInit_ex(context_, EVP_md5(), nullptr); }
    void update(const QByteArray& data)
    {
        EVP_DigestUpdate(context_, data.constData(), static_cast<size_t>(data.size()));
    }
    QString hex()
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(context_, digest, &length) != 1) {
            return QString();
        }
        return QString::fromLatin1(
            QByteArray(reinterpret_cast<const char*>(digest), static_cast<int>(length)).toHex());
    }

private:
    EVP_MD_CTX* context_;
};

} // namespace

PackageFileWriter::PackageFileWriter(qint64 capacity, QObject* parent)
    : QObject(parent), capacity_(qMax<qint64>(capacity, 1)), thread_([this] { run(); }),
      hashThread_([this] { runHash(); })
{
}

PackageFileWriter::~PackageFileWriter()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    hashWake_.notify_one();
    thread_.join();
    hashThread_.join();
}

void PackageFileWriter::open(const QString& path)
{
    enqueue({Step::Kind::Open, QByteArray(), path});
}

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
        queuedBytes_ += step.data.size();
        steps_.push_back(std::move(step));
    }
    wake_.notify_one();
}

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
            if (stopping_) {
                break;
            }
            step = std::move(steps_.front());
            steps_.pop_front();
        }
        switch (step.kind) {
        case Step::Kind::Open:
            file.close();
            file.setFileName(step.path);
            // Unbuffered: a full disk shows at the write that meets it.
            failed = !file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
            if (failed) {
                LOGE("cannot open %s: %s", qUtf8Printable(step.path), qUtf8Printable(file.errorString()));
            }
            emit opened(!failed);
            hash({Step::Kind::Restart, QByteArray(), QString()});
            break;
        case Step::Kind::Append:
            if (failed || discarding_) {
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
        case Step::Kind::Close: {
            const bool wasOpen = file.isOpen();
            file.close();
            const bool ok = wasOpen && !failed && file.error() == QFileDevice::NoError;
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
    Md5 md5;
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
            break;
        case Step::Kind::Append: {
            if (!step.skip) {
                md5.update(step.data);
            }
            bool notify = false;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                queuedBytes_ -= step.data.size();
                if (wantsRoom_ && queuedBytes_ <= capacity_ / 2) {
                    wantsRoom_ = false;
                    notify = true;
                }
            }
            if (notify) {
                emit roomAvailable();
            }
            break;
        }
        case Step::Kind::Close: {
            const bool ok = !step.skip;
            emit closed(ok, ok ? md5.hex() : QString());
            break;
        }
        }
    }
}
