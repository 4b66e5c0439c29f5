#include "Download/FileDownloader.h"

#include "Utility/Logger.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>

#include <openssl/evp.h>

// Incremental MD5 of the bytes appended to the destination file.
class FileDownloader::Md5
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
    QString hex() const
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        // Finalise a copy, so the running digest stays usable.
        EVP_MD_CTX* copy = EVP_MD_CTX_new();
        const bool done = EVP_MD_CTX_copy_ex(copy, context_) == 1 &&
                          EVP_DigestFinal_ex(copy, digest, &length) == 1;
        EVP_MD_CTX_free(copy);
        if (!done) {
            return QString();
        }
        return QString::fromLatin1(
            QByteArray(reinterpret_cast<const char*>(digest), static_cast<int>(length)).toHex());
    }

private:
    EVP_MD_CTX* context_;
};

namespace {

// Bytes the network thread may hold ahead of the file; larger only costs memory (measured).
constexpr qint64 kReadBufferSize = 1 << 20;

// Start, end and total of "bytes a-b/t"; total -1 when the server wrote "*".
struct ContentRange
{
    bool valid = false;
    qint64 first = 0;
    qint64 last = 0;
    qint64 total = -1;
};

ContentRange parseContentRange(const QByteArray& header)
{
    static const QRegularExpression pattern(QStringLiteral("^bytes\\s+(\\d+)-(\\d+)/(\\d+|\\*)$"));
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(header.trimmed()));
    ContentRange range;
    if (!match.hasMatch()) {
        return range;
    }
    bool firstOk = false;
    bool lastOk = false;
    range.first = match.captured(1).toLongLong(&firstOk);
    range.last = match.captured(2).toLongLong(&lastOk);
    bool totalOk = true;
    if (match.captured(3) != QLatin1String("*")) {
        range.total = match.captured(3).toLongLong(&totalOk);
    }
    range.valid = firstOk && lastOk && totalOk && range.first <= range.last;
    return range;
}

} // namespace

FileDownloader::FileDownloader(QObject* parent)
    : QObject(parent), manager_(new QNetworkAccessManager(this)), connectionTimer_(new QElapsedTimer),
      watchdog_(new QTimer(this)), md5_(std::make_unique<Md5>())
{
    connect(watchdog_, &QTimer::timeout, this, &FileDownloader::onWatchdog);
}

FileDownloader::~FileDownloader()
{
    if (reply_) {
        disconnect(reply_, nullptr, this, nullptr);
        reply_->deleteLater();
        reply_ = nullptr;
    }
    file_.close();
    if (!file_.fileName().isEmpty() && QFile::exists(file_.fileName())) {
        QFile::remove(file_.fileName());
    }
    delete connectionTimer_;
}

void FileDownloader::setUrlList(const QJsonArray& urls)
{
    for (const QJsonValue& value : urls) {
        if (!value.isString()) {
            continue;
        }
        const QUrl url(value.toString());
        if (url.isValid()) {
            urlList_.append(url);
        }
    }
}

void FileDownloader::setMinimumAllowedSpeed(qint64 bytesPerSecond)
{
    minimumAllowedSpeed_ = bytesPerSecond;
}

void FileDownloader::setSpeedMonitoringTimeout(int milliseconds)
{
    speedMonitoringTimeout_ = milliseconds;
}

void FileDownloader::start(const QUrl& url, const QString& filePath)
{
    if (reply_) {
        disconnect(reply_, nullptr, this, nullptr);
        reply_->deleteLater();
        reply_ = nullptr;
    }

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // Compression would hide the real length and make ranges count compressed bytes.
    request.setRawHeader("Accept-Encoding", "identity");

    file_.close();
    file_.setFileName(filePath);
    // Resume only onto exactly the bytes this downloader wrote; anything else starts over,
    // so no byte ever lands at a wrong offset.
    const bool resume = bytesReceived_ > 0 && acceptsRanges_ && QFile(filePath).size() == bytesReceived_;
    if (!resume) {
        bytesReceived_ = 0;
        md5_->reset();
    }
    // Unbuffered: every chunk goes straight to the file, so a full disk shows at once.
    const QIODevice::OpenMode mode = resume ? QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered
                                            : QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered;
    if (!file_.open(mode)) {
        LOGE("cannot open %s: %s", qUtf8Printable(filePath), qUtf8Printable(file_.errorString()));
        finish(false, tr("다운로드 url에 문제가 있습니다."));
        return;
    }

    if (resume) {
        request.setRawHeader("Range", QByteArray("bytes=") + QByteArray::number(bytesReceived_) + '-');
    }
    LOGI("GET %s (from byte %lld)", qUtf8Printable(url.toDisplayString()), static_cast<long long>(bytesReceived_));

    verdict_ = Verdict::Pending;
    reply_ = manager_->get(request);
    // Bounded: the network thread waits while the file and the digest catch up.
    reply_->setReadBufferSize(kReadBufferSize);
    connect(reply_, &QNetworkReply::metaDataChanged, this, &FileDownloader::onMetaDataChanged);
    connect(reply_, &QNetworkReply::readyRead, this, &FileDownloader::onReadyRead);
    connect(reply_, &QNetworkReply::downloadProgress, this, &FileDownloader::onDownloadProgress);
    connect(reply_, &QNetworkReply::finished, this, &FileDownloader::onFinished);

    connectionBytes_ = 0;
    connectionTimer_->restart();
    lowSpeedTimer_.invalidate();
    lastByteTimer_.restart();
    if (speedMonitoringTimeout_ > 0) {
        // Progress reports stop when the bytes stop; this keeps watching anyway.
        watchdog_->start(qBound(10, speedMonitoringTimeout_ / 4, 250));
    }
}

QString FileDownloader::md5Hex() const
{
    return md5Hex_;
}

int FileDownloader::currentUrlIndex() const
{
    return currentUrlIndex_;
}

QString FileDownloader::remainingTimeText(double seconds)
{
    const qint64 whole = static_cast<qint64>(seconds);
    if (seconds >= 60) {
        return tr("약 %1분 남음").arg(whole / 60);
    }
    return tr("약 %1초 남음").arg(whole);
}

QString FileDownloader::safeFileName(const QUrl& url)
{
    const QString name = url.fileName(QUrl::FullyDecoded);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))) {
        return QStringLiteral("KXT_package.zip");
    }
    return name;
}

void FileDownloader::onMetaDataChanged()
{
    settleResponse();
}

void FileDownloader::onReadyRead()
{
    if (!reply_ || !settleResponse()) {
        return;
    }
    // Read everything each time: the reply's buffer is unbounded.
    const QByteArray data = reply_->readAll();
    if (verdict_ != Verdict::Write || data.isEmpty()) {
        return;
    }
    if (!appendToFile(data)) {
        LOGE("cannot write %s: %s", qUtf8Printable(file_.fileName()), qUtf8Printable(file_.errorString()));
        finish(false, tr("다운로드 url에 문제가 있습니다."));
        return;
    }
    connectionBytes_ += data.size();
    bytesReceived_ += data.size();
    lastByteTimer_.restart();
}

void FileDownloader::onDownloadProgress()
{
    if (!reply_) {
        return;
    }
    if (reply_->rawHeader("Accept-Ranges") == "bytes") {
        acceptsRanges_ = true;
    }
    const double seconds = static_cast<double>(connectionTimer_->elapsed()) / 1000.0;
    if (seconds == 0) {
        return;
    }
    const double speed = static_cast<double>(connectionBytes_) / seconds;
    QString text;
    // Without a known size there is nothing to count down to.
    if (speed > 0 && bytesTotal_ > 0 && bytesTotal_ >= bytesReceived_) {
        text = remainingTimeText(static_cast<double>(bytesTotal_ - bytesReceived_) / speed);
    }
    emit signal_on_download_progress(bytesReceived_, bytesTotal_, text);
    checkSpeed(speed);
}

void FileDownloader::onFinished()
{
    if (!reply_) {
        return;
    }
    if (reply_->error() == QNetworkReply::OperationCanceledError) {
        reply_->deleteLater();
        reply_ = nullptr;
        return;
    }
    bool success = reply_->error() == QNetworkReply::NoError;
    if (!success) {
        LOGE("%s: %s", qUtf8Printable(reply_->url().toDisplayString()), qUtf8Printable(reply_->errorString()));
    } else {
        // An empty body never raised readyRead, and bytes may still wait in the buffer.
        if (reply_->bytesAvailable() > 0 || verdict_ == Verdict::Pending) {
            const QNetworkReply* const current = reply_;
            onReadyRead();
            if (finished_ || reply_ != current) {
                return; // moved to another mirror, or already reported
            }
        }
        if (verdict_ != Verdict::Write) {
            LOGE("%s: unusable response (HTTP %d)", qUtf8Printable(reply_->url().toDisplayString()),
                 reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
            success = false;
        } else if (bytesTotal_ > 0 && bytesReceived_ != bytesTotal_) {
            LOGE("%s: %lld of %lld bytes", qUtf8Printable(reply_->url().toDisplayString()),
                 static_cast<long long>(bytesReceived_), static_cast<long long>(bytesTotal_));
            success = false;
        }
    }
    finish(success, success ? QStringLiteral("성공") : connectionFailureText());
}

void FileDownloader::switchToBackupUrl()
{
    if (currentUrlIndex_ + 1 >= urlList_.size()) {
        return;
    }
    ++currentUrlIndex_;
    if (urlList_.size() == currentUrlIndex_ + 1) {
        backupsExhausted_ = true;
    }
    LOGW("moving to URL %d of %d", currentUrlIndex_ + 1, static_cast<int>(urlList_.size()));
    dropReply();
    start(urlList_.at(currentUrlIndex_), file_.fileName());
}

bool FileDownloader::settleResponse()
{
    if (verdict_ != Verdict::Pending) {
        return true;
    }
    switch (judgeResponse()) {
    case Verdict::Pending:
        return true;
    case Verdict::Restart:
        LOGW("%s ignored the range: starting the file again", qUtf8Printable(reply_->url().toDisplayString()));
        if (!file_.resize(0)) {
            LOGE("cannot empty %s: %s", qUtf8Printable(file_.fileName()), qUtf8Printable(file_.errorString()));
            finish(false, tr("다운로드 url에 문제가 있습니다."));
            return false;
        }
        bytesReceived_ = 0;
        md5_->reset();
        verdict_ = Verdict::Write;
        return true;
    case Verdict::Reject:
        abandonMirror("its response does not continue the file");
        return false;
    case Verdict::Write:
        verdict_ = Verdict::Write;
        return true;
    case Verdict::Discard:
        verdict_ = Verdict::Discard;
        return true;
    }
    return true;
}

FileDownloader::Verdict FileDownloader::judgeResponse()
{
    const QVariant statusAttribute = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttribute.isValid()) {
        return Verdict::Pending;
    }
    const int status = statusAttribute.toInt();
    if (status >= 300 && status < 400) {
        return Verdict::Pending; // being followed, or about to fail
    }
    if (reply_->rawHeader("Accept-Ranges") == "bytes") {
        acceptsRanges_ = true;
    }
    if (status == 206) {
        const ContentRange range = parseContentRange(reply_->rawHeader("Content-Range"));
        if (!range.valid || range.first != bytesReceived_ || (bytesTotal_ > 0 && range.total != bytesTotal_)) {
            LOGW("%s: Content-Range \"%s\" does not continue %lld of %lld bytes",
                 qUtf8Printable(reply_->url().toDisplayString()), reply_->rawHeader("Content-Range").constData(),
                 static_cast<long long>(bytesReceived_), static_cast<long long>(bytesTotal_));
            return Verdict::Reject;
        }
        // The Content-Length of a 206 is only the rest; the range carries the size.
        if (bytesTotal_ == 0 && range.total > 0) {
            bytesTotal_ = range.total;
        }
        return Verdict::Write;
    }
    if (status == 200) {
        const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && bytesTotal_ > 0 && length.toLongLong() != bytesTotal_) {
            LOGW("%s: %lld bytes where %lld were announced", qUtf8Printable(reply_->url().toDisplayString()),
                 length.toLongLong(), static_cast<long long>(bytesTotal_));
            return Verdict::Reject;
        }
        if (bytesTotal_ == 0 && length.isValid()) {
            bytesTotal_ = length.toLongLong();
        }
        return bytesReceived_ > 0 ? Verdict::Restart : Verdict::Write;
    }
    // Error pages are not the file; the reply reports the error when it ends.
    return Verdict::Discard;
}

bool FileDownloader::appendToFile(const QByteArray& data)
{
    if (file_.write(data) != data.size()) {
        return false;
    }
    md5_->update(data);
    return true;
}

void FileDownloader::checkSpeed(double speed)
{
    if (backupsExhausted_ || currentUrlIndex_ + 1 >= urlList_.size()) {
        return;
    }
    if (static_cast<double>(minimumAllowedSpeed_) > speed) {
        if (!lowSpeedTimer_.isValid()) {
            lowSpeedTimer_.start();
        } else if (lowSpeedTimer_.elapsed() >= speedMonitoringTimeout_) {
            lowSpeedTimer_.invalidate();
            switchToBackupUrl();
        }
    } else if (lowSpeedTimer_.isValid()) {
        lowSpeedTimer_.invalidate();
    }
}

void FileDownloader::onWatchdog()
{
    if (!reply_) {
        watchdog_->stop();
        return;
    }
    if (lastByteTimer_.elapsed() >= speedMonitoringTimeout_ && reply_->bytesAvailable() == 0) {
        abandonMirror("nothing arrived within the speed monitoring time-out");
        return;
    }
    const double seconds = static_cast<double>(connectionTimer_->elapsed()) / 1000.0;
    if (seconds > 0) {
        checkSpeed(static_cast<double>(connectionBytes_) / seconds);
    }
}

void FileDownloader::abandonMirror(const char* reason)
{
    LOGW("%s: %s", qUtf8Printable(reply_ ? reply_->url().toDisplayString() : QString()), reason);
    if (!backupsExhausted_ && currentUrlIndex_ + 1 < urlList_.size()) {
        switchToBackupUrl();
    } else {
        finish(false, connectionFailureText());
    }
}

void FileDownloader::dropReply()
{
    if (!reply_) {
        return;
    }
    // Disconnected first: this abort is ours and must not be reported.
    disconnect(reply_, nullptr, this, nullptr);
    reply_->abort();
    reply_->deleteLater();
    reply_ = nullptr;
}

void FileDownloader::finish(bool success, QString message)
{
    if (finished_) {
        return;
    }
    finished_ = true;
    watchdog_->stop();
    dropReply();
    if (success) {
        md5Hex_ = md5_->hex();
    }
    const QString name = file_.fileName();
    file_.close();
    LOGI("download %s: %s", success ? "finished" : "failed", qUtf8Printable(name));
    emit signal_download_finished(success, message, name);
}

QString FileDownloader::connectionFailureText()
{
    return tr("서버에 연결할 수 없습니다.\n네트워크 연결을 확인하신 후 다시 시도하세요.");
}
