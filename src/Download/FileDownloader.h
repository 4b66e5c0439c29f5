// Downloads the firmware package into the working folder: progress with a remaining-time
// text, a move to the next catalog URL when the speed stays too low or the transfer stalls,
// and a byte-range resume on the new server. A PackageFileWriter writes the file and keeps
// its MD5 on its own thread, so the finished file need not be read again and the window
// never waits on the disk; the network side stays here, on the user-interface thread.
#ifndef ORVO4_FILEDOWNLOADER_H
#define ORVO4_FILEDOWNLOADER_H

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

class PackageFileWriter;
class QJsonArray;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

class FileDownloader : public QObject
{
    Q_OBJECT

public:
    explicit FileDownloader(QObject* parent = nullptr);
    // Drops a remaining reply and deletes the destination file if it is still there.
    ~FileDownloader() override;

    // Appends every element that is a string and forms a valid URL, in order.
    void setUrlList(const QJsonArray& urls);
    void setMinimumAllowedSpeed(qint64 bytesPerSecond);
    // How long no byte may arrive, or the speed stay below the minimum, before the mirror is
    // left. 0, negative (and so an unreadable catalog value, which reads as 0) fall back to
    // the default, so a stalled server always ends the download.
    void setSpeedMonitoringTimeout(int milliseconds);
    // The time-out used when the catalog gives none: long enough for a busy mirror to send
    // its next bytes, short enough that a dead one is left within a minute.
    static constexpr int kDefaultSpeedMonitoringTimeoutMs = 30000;
    // For tests, which cannot wait for the default.
    void setDefaultSpeedMonitoringTimeout(int milliseconds);
    // Bytes received and not yet written that may wait for the disk; reading from the network
    // pauses while they are all taken. Takes effect at the first start.
    void setWriteQueueCapacity(qint64 bytes);
    void start(const QUrl& url, const QString& filePath);

    // The validators a server sent with the file ("ETag", "Last-Modified").
    struct Validators
    {
        QByteArray etag;
        QByteArray lastModified;
    };
    // Continues the file a download of an earlier run left, from its length, at url (which
    // must be in the URL list; its backups follow it). The range request carries "If-Range"
    // with the validator of the earlier response (a strong ETag, else Last-Modified): a
    // server whose file changed sends it whole, and a response whose validators differ, or
    // that cannot continue the file (416: it is as long as the file or longer), starts it
    // over; a mixed file is never made. The server, not the catalog, says how long the file
    // is. False when url is not in the list or there is no validator: nothing was started.
    bool continueFile(const QUrl& url, const QString& filePath, const Validators& earlier);
    // The destination belongs to someone else (the package store): it is neither emptied
    // on failure nor deleted with the downloader, so what arrived is kept.
    void setKeepPartialFile(bool keep);
    // The finished file is the caller's from now on: it is not deleted with the downloader.
    void releaseFile();
    // The download failed because its destination could not be opened or written (a full
    // disk, a read-only folder, no permission), not because of the network.
    bool destinationFailed() const { return destinationFailed_; }

    // MD5 of the bytes in the destination file, 32 lower-case hex digits; set when the
    // download has finished with success (the file is then written and closed), empty before.
    QString md5Hex() const;
    // Index into the URL list of the URL in use; each move to a backup adds one.
    int currentUrlIndex() const;

    // "약 %n분 남음" from 60 s on (whole minutes), else "약 %n초 남음" (whole seconds).
    static QString remainingTimeText(double seconds);
    // The fully decoded file name of the URL, or "KXT_package.zip" when that name could
    // leave the working folder (empty, ".", "..", or holding "/" or "\") or is one some
    // platform cannot create (PortablePath::componentRefusal).
    static QString safeFileName(const QUrl& url);
    // The text of a destination that cannot be written.
    static QString destinationFailureText();

signals:
    void signal_on_download_progress(qint64 bytesReceived, qint64 bytesTotal, QString& remainingTime);
    void signal_download_finished(bool success, QString& message, QString filePath);
    // A response will write the file, from the start or continuing it: the URL asked for
    // and the validators it carries. Emitted before any of its bytes are handed on.
    void signal_response_accepted(const QUrl& url, const QByteArray& etag, const QByteArray& lastModified);

public slots:
    void onReadyRead();
    void onDownloadProgress();
    void onFinished();
    void switchToBackupUrl();

private:
    // What to do with the body of a response, decided once when it first shows up.
    enum class Verdict
    {
        Pending, // no final response headers yet
        Write,   // continues the file at the bytes already written
        Restart, // the whole file: empty the destination first
        Discard, // an error page; the reply reports the error itself
        Reject,  // would not continue the file: another mirror or failure
        Refetch  // a continued file changed on the server: ask for it whole
    };

    void sendRequest(const QUrl& url, bool resume);
    void onMetaDataChanged();
    void onWatchdog();
    void ensureWriter();
    void acceptResponse();
    void onWriterOpened(bool ok, qint64 length);
    void onWriterFailed();
    void onWriterClosed(bool ok, const QString& md5Hex);
    bool settleResponse();
    Verdict judgeResponse();
    bool validatorsDiffer() const;
    void refetchWhole();
    void endOfBody();
    void checkSpeed(double speed);
    int effectiveSpeedMonitoringTimeout() const;
    void abandonMirror(const char* reason);
    void dropReply();
    void finish(bool success, QString message);
    static QString connectionFailureText();

    QNetworkAccessManager* manager_;
    QNetworkReply* reply_ = nullptr;
    QList<QUrl> urlList_;
    // The destination; the file itself belongs to the writer.
    QString filePath_;
    qint64 bytesReceived_ = 0;
    qint64 connectionBytes_ = 0;
    qint64 bytesTotal_ = 0;
    QElapsedTimer* connectionTimer_;
    QElapsedTimer lowSpeedTimer_;
    qint64 minimumAllowedSpeed_ = 0;
    int speedMonitoringTimeout_ = 0;
    int defaultSpeedMonitoringTimeout_ = kDefaultSpeedMonitoringTimeoutMs;
    bool acceptsRanges_ = false;
    bool backupsExhausted_ = false;
    int currentUrlIndex_ = 0;

    // Beyond the fields above: how the current response is judged, time since the last
    // byte, the writer and the digest.
    Verdict verdict_ = Verdict::Pending;
    // The reply has ended; its last bytes may still wait for room in the writer's queue.
    bool replyEnded_ = false;
    // finish() has run; the report waits for the writer to close the file.
    bool finished_ = false;
    bool finishSuccess_ = false;
    QString finishMessage_;
    QElapsedTimer lastByteTimer_;
    QTimer* watchdog_;
    // Opens asked of the writer and not yet answered; the request waits for the last one.
    int pendingOpens_ = 0;
    QUrl pendingUrl_;
    bool fileOpen_ = false;
    // Destroyed explicitly before the destination is deleted.
    qint64 writeQueueCapacity_;
    std::unique_ptr<PackageFileWriter> writer_;
    QString md5Hex_;

    // Continuing a file of an earlier run: set from continueFile until its first response
    // is judged.
    bool continuing_ = false;
    QUrl requestedUrl_;
    Validators earlier_;
    QByteArray ifRange_;
    bool keepPartialFile_ = false;
    bool released_ = false;
    bool destinationFailed_ = false;
};

#endif // ORVO4_FILEDOWNLOADER_H
