#include "Download/FileDownloader.h"

#include "Download/PackageFileWriter.h"
#include "Download/SystemProxy.h"

#include "Utility/FileUtils.h"
#include "Utility/Logger.h"
#include "Utility/PortablePath.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>
#include <climits>

namespace {

// Bytes Qt's network thread may hold ahead of us; when we stop reading, it stops reading
// the socket and TCP slows the server. Larger only costs memory (measured).
constexpr qint64 kReadBufferSize = 1 << 20;
// Bytes read and not yet written: lets the disk and the digest lag behind bursts of the
// network while memory stays flat.
constexpr qint64 kWriteQueueCapacity = 8 << 20;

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
      watchdog_(new QTimer(this)), writeQueueCapacity_(kWriteQueueCapacity)
{
    SystemProxy::use();
    connect(watchdog_, &QTimer::timeout, this, &FileDownloader::onWatchdog);
}

FileDownloader::~FileDownloader()
{
    if (reply_) {
        disconnect(reply_, nullptr, this, nullptr);
        reply_->deleteLater();
        reply_ = nullptr;
    }
    // The writer drops its queue and closes the file before the file goes.
    writer_.reset();
    if (!keepPartialFile_ && !released_ && !filePath_.isEmpty() && QFile::exists(filePath_)) {
        QFile::remove(filePath_);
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
    if (milliseconds <= 0) {
        LOGW("speed monitoring time-out of %d ms: the default applies", milliseconds);
    }
}

void FileDownloader::setDefaultSpeedMonitoringTimeout(int milliseconds)
{
    defaultSpeedMonitoringTimeout_ = milliseconds;
}

int FileDownloader::effectiveSpeedMonitoringTimeout() const
{
    return speedMonitoringTimeout_ > 0 ? speedMonitoringTimeout_ : defaultSpeedMonitoringTimeout_;
}

void FileDownloader::setWriteQueueCapacity(qint64 bytes)
{
    writeQueueCapacity_ = bytes;
}

void FileDownloader::setKeepPartialFile(bool keep)
{
    keepPartialFile_ = keep;
}

void FileDownloader::releaseFile()
{
    released_ = true;
}

void FileDownloader::ensureWriter()
{
    if (writer_) {
        return;
    }
    writer_ = std::make_unique<PackageFileWriter>(writeQueueCapacity_);
    connect(writer_.get(), &PackageFileWriter::opened, this, &FileDownloader::onWriterOpened);
    connect(writer_.get(), &PackageFileWriter::writeFailed, this, &FileDownloader::onWriterFailed);
    connect(writer_.get(), &PackageFileWriter::roomAvailable, this, &FileDownloader::onReadyRead);
    connect(writer_.get(), &PackageFileWriter::closed, this, &FileDownloader::onWriterClosed);
}

bool FileDownloader::continueFile(const QUrl& url, const QString& filePath, const Validators& earlier)
{
    const int index = urlList_.indexOf(url);
    if (index < 0 || reply_ || writer_) {
        return false;
    }
    // If-Range needs a strong validator; a weak ETag would make every server send it whole.
    const bool strongEtag = !earlier.etag.isEmpty() && !earlier.etag.startsWith("W/");
    const QByteArray ifRange = strongEtag ? earlier.etag : earlier.lastModified;
    if (ifRange.isEmpty()) {
        return false;
    }
    currentUrlIndex_ = index;
    continuing_ = true;
    earlier_ = earlier;
    ifRange_ = ifRange;
    ensureWriter();
    filePath_ = filePath;
    fileOpen_ = false;
    pendingUrl_ = url;
    ++pendingOpens_;
    writer_->open(filePath, PackageFileWriter::OpenMode::Continue);
    return true;
}

void FileDownloader::start(const QUrl& url, const QString& filePath)
{
    if (reply_) {
        disconnect(reply_, nullptr, this, nullptr);
        reply_->deleteLater();
        reply_ = nullptr;
    }

    ensureWriter();
    // Resume only onto exactly the bytes this downloader handed to the writer, in the file it
    // keeps open: they reach the file before anything queued later, or the writer reports a
    // failure. Anything else starts over, so no byte ever lands at a wrong offset.
    const bool sameFile = fileOpen_ && FileUtils::samePath(filePath, filePath_);
    const bool resume = sameFile && bytesReceived_ > 0 && acceptsRanges_;
    if (!resume) {
        bytesReceived_ = 0;
    }
    if (!sameFile) {
        // Opening may wait on the disk: the writer does it, the request follows its answer.
        filePath_ = filePath;
        fileOpen_ = false;
        pendingUrl_ = url;
        ++pendingOpens_;
        writer_->open(filePath);
        return;
    }
    if (!resume) {
        writer_->restart();
    }
    sendRequest(url, resume);
}

void FileDownloader::sendRequest(const QUrl& url, bool resume)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // Compression would hide the real length and make ranges count compressed bytes.
    request.setRawHeader("Accept-Encoding", "identity");
    if (resume) {
        request.setRawHeader("Range", QByteArray("bytes=") + QByteArray::number(bytesReceived_) + '-');
        if (continuing_) {
            request.setRawHeader("If-Range", ifRange_);
        }
    }
    LOGI("GET %s (from byte %lld)", qUtf8Printable(url.toDisplayString()),
         static_cast<long long>(bytesReceived_));

    verdict_ = Verdict::Pending;
    replyEnded_ = false;
    requestedUrl_ = url;
    reply_ = manager_->get(request);
    // Bounded, so that the network thread stops reading the socket while we wait for the
    // writer to make room.
    reply_->setReadBufferSize(kReadBufferSize);
    connect(reply_, &QNetworkReply::metaDataChanged, this, &FileDownloader::onMetaDataChanged);
    connect(reply_, &QNetworkReply::readyRead, this, &FileDownloader::onReadyRead);
    connect(reply_, &QNetworkReply::downloadProgress, this, &FileDownloader::onDownloadProgress);
    connect(reply_, &QNetworkReply::finished, this, &FileDownloader::onFinished);

    connectionBytes_ = 0;
    connectionTimer_->restart();
    lowSpeedTimer_.invalidate();
    lastByteTimer_.restart();
    // Progress reports stop when the bytes stop; this keeps watching anyway.
    watchdog_->start(qBound(10, effectiveSpeedMonitoringTimeout() / 4, 250));
}

void FileDownloader::onWriterOpened(bool ok, qint64 length)
{
    // Only the answer to the latest open counts.
    if (--pendingOpens_ > 0 || finished_) {
        return;
    }
    if (!ok) {
        destinationFailed_ = true;
        finish(false, destinationFailureText());
        return;
    }
    fileOpen_ = true;
    if (continuing_) {
        if (length > 0) {
            LOGI("continuing %s from byte %lld", qUtf8Printable(filePath_), static_cast<long long>(length));
            bytesReceived_ = length;
            // The file came from a response that continued with ranges, or will be sent whole.
            acceptsRanges_ = true;
            sendRequest(pendingUrl_, true);
            return;
        }
        continuing_ = false;
    }
    sendRequest(pendingUrl_, false);
}

void FileDownloader::onWriterFailed()
{
    if (!finished_) {
        destinationFailed_ = true;
    }
    finish(false, destinationFailureText());
}

void FileDownloader::onWriterClosed(bool ok, const QString& md5Hex)
{
    if (!finished_) {
        return;
    }
    fileOpen_ = false;
    bool success = finishSuccess_;
    QString message = finishMessage_;
    if (success && !ok) {
        // A write failed after the last byte arrived.
        destinationFailed_ = true;
        success = false;
        message = destinationFailureText();
    }
    if (success) {
        md5Hex_ = md5Hex;
    }
    LOGI("download %s: %s", success ? "finished" : "failed", qUtf8Printable(filePath_));
    emit signal_download_finished(success, message, filePath_);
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
    // %n: the English catalogue has a singular and a plural form of each.
    const qint64 whole = static_cast<qint64>(seconds);
    if (seconds >= 60) {
        return tr("약 %n분 남음", nullptr, int(std::min<qint64>(whole / 60, INT_MAX)));
    }
    return tr("약 %n초 남음", nullptr, int(whole));
}

QString FileDownloader::safeFileName(const QUrl& url)
{
    const QString name = url.fileName(QUrl::FullyDecoded);
    // A name some platform cannot create as it stands ("CON.zip", "a:b.zip") is no name either.
    if (name == QLatin1String(".") || name == QLatin1String("..") ||
        !PortablePath::componentRefusal(name).isEmpty()) {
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
    if (verdict_ != Verdict::Write) {
        reply_->readAll();
    }
    while (reply_->bytesAvailable() > 0) {
        // Take no more than the queue holds: what stays in the reply fills its bounded
        // buffer, and the network thread then leaves the rest in the socket.
        const qint64 room = writer_->room();
        if (room == 0) {
            return; // roomAvailable brings us back
        }
        const QByteArray data = reply_->read(qMin(room, reply_->bytesAvailable()));
        if (data.isEmpty()) {
            break;
        }
        writer_->append(data);
        connectionBytes_ += data.size();
        bytesReceived_ += data.size();
        lastByteTimer_.restart();
    }
    if (replyEnded_) {
        endOfBody();
    }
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
    if (reply_->error() != QNetworkReply::NoError) {
        LOGE("%s: %s", qUtf8Printable(reply_->url().toDisplayString()),
             qUtf8Printable(reply_->errorString()));
        finish(false, connectionFailureText());
        return;
    }
    // The body is complete; the watchdog must not count the time its last bytes wait for
    // the disk.
    replyEnded_ = true;
    watchdog_->stop();
    // An empty body never raised readyRead, and bytes may still wait in the buffer.
    onReadyRead();
}

void FileDownloader::endOfBody()
{
    if (finished_) {
        return;
    }
    bool success = true;
    if (verdict_ != Verdict::Write) {
        LOGE("%s: unusable response (HTTP %d)", qUtf8Printable(reply_->url().toDisplayString()),
             reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
        success = false;
    } else if (bytesTotal_ > 0 && bytesReceived_ != bytesTotal_) {
        LOGE("%s: %lld of %lld bytes", qUtf8Printable(reply_->url().toDisplayString()),
             static_cast<long long>(bytesReceived_), static_cast<long long>(bytesTotal_));
        success = false;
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
    // The earlier validators are another server's.
    continuing_ = false;
    dropReply();
    start(urlList_.at(currentUrlIndex_), filePath_);
}

bool FileDownloader::settleResponse()
{
    if (verdict_ != Verdict::Pending) {
        return true;
    }
    const Verdict verdict = judgeResponse();
    if (verdict == Verdict::Pending) {
        return true;
    }
    const bool wasContinuing = continuing_;
    // Only the first response of a continued file is checked against the earlier one.
    continuing_ = false;
    switch (verdict) {
    case Verdict::Pending:
        return true;
    case Verdict::Restart:
        if (wasContinuing) {
            LOGW("%s sent the whole file: it changed since the earlier download, which starts over",
                 qUtf8Printable(reply_->url().toDisplayString()));
        } else {
            LOGW("%s ignored the range: starting the file again",
                 qUtf8Printable(reply_->url().toDisplayString()));
        }
        // Queued behind the blocks of the earlier connection; a failure comes back from
        // the writer.
        writer_->restart();
        bytesReceived_ = 0;
        verdict_ = Verdict::Write;
        acceptResponse();
        return true;
    case Verdict::Reject:
        abandonMirror("its response does not continue the file");
        return false;
    case Verdict::Refetch:
        refetchWhole();
        return false;
    case Verdict::Write:
        verdict_ = Verdict::Write;
        acceptResponse();
        return true;
    case Verdict::Discard:
        verdict_ = Verdict::Discard;
        return true;
    }
    return true;
}

void FileDownloader::acceptResponse()
{
    emit signal_response_accepted(requestedUrl_, reply_->rawHeader("ETag"),
                                  reply_->rawHeader("Last-Modified"));
}

bool FileDownloader::validatorsDiffer() const
{
    // The weak comparison: If-Range has already made the strong one where the server honours it.
    const auto opaque = [](const QByteArray& tag) { return tag.startsWith("W/") ? tag.mid(2) : tag; };
    const QByteArray etag = reply_->rawHeader("ETag");
    if (!earlier_.etag.isEmpty() && !etag.isEmpty()) {
        return opaque(etag) != opaque(earlier_.etag);
    }
    const QByteArray lastModified = reply_->rawHeader("Last-Modified");
    return !earlier_.lastModified.isEmpty() && !lastModified.isEmpty() &&
           lastModified != earlier_.lastModified;
}

void FileDownloader::refetchWhole()
{
    // What was asked for, not where a redirect led.
    const QUrl url = requestedUrl_;
    LOGW("%s: the file changed since the earlier download, which starts over",
         qUtf8Printable(url.toDisplayString()));
    dropReply();
    writer_->restart();
    bytesReceived_ = 0;
    bytesTotal_ = 0;
    sendRequest(url, false);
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
    if (continuing_ && (status == 416 || (status == 206 && validatorsDiffer()))) {
        return Verdict::Refetch;
    }
    if (status == 206) {
        const ContentRange range = parseContentRange(reply_->rawHeader("Content-Range"));
        if (!range.valid || range.first != bytesReceived_ ||
            (bytesTotal_ > 0 && range.total != bytesTotal_)) {
            LOGW("%s: Content-Range \"%s\" does not continue %lld of %lld bytes",
                 qUtf8Printable(reply_->url().toDisplayString()),
                 reply_->rawHeader("Content-Range").constData(), static_cast<long long>(bytesReceived_),
                 static_cast<long long>(bytesTotal_));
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

void FileDownloader::checkSpeed(double speed)
{
    if (backupsExhausted_ || currentUrlIndex_ + 1 >= urlList_.size()) {
        return;
    }
    if (static_cast<double>(minimumAllowedSpeed_) > speed) {
        if (!lowSpeedTimer_.isValid()) {
            lowSpeedTimer_.start();
        } else if (lowSpeedTimer_.elapsed() >= effectiveSpeedMonitoringTimeout()) {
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
    if (lastByteTimer_.elapsed() >= effectiveSpeedMonitoringTimeout() && reply_->bytesAvailable() == 0) {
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
    if (!success && !keepPartialFile_) {
        writer_->discard();
    }
    // Reported once the writer has written what it holds and closed the file.
    finishSuccess_ = success;
    finishMessage_ = std::move(message);
    writer_->close();
}

QString FileDownloader::destinationFailureText()
{
    return tr("다운로드 url에 문제가 있습니다.");
}

QString FileDownloader::connectionFailureText()
{
    return tr("서버에 연결할 수 없습니다.\n네트워크 연결을 확인하신 후 다시 시도하세요.");
}
