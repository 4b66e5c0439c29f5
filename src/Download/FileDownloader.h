// Downloads the firmware package into the working folder: progress with a remaining-time
// text, a move to the next catalog URL when the speed stays too low or the transfer stalls,
// and a byte-range resume on the new server. The MD5 of the bytes written is kept as they
// arrive, so the finished file need not be read again.
#ifndef ORVO4_FILEDOWNLOADER_H
#define ORVO4_FILEDOWNLOADER_H

#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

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
    void setSpeedMonitoringTimeout(int milliseconds);
    void start(const QUrl& url, const QString& filePath);

    // MD5 of the bytes in the destination file, 32 lower-case hex digits; set when the
    // download has finished with success, empty before.
    QString md5Hex() const;
    // Index into the URL list of the URL in use; each move to a backup adds one.
    int currentUrlIndex() const;

    // "약 %1분 남음" from 60 s on (whole minutes), else "약 %1초 남음" (whole seconds).
    static QString remainingTimeText(double seconds);
    // The fully decoded file name of the URL, or "KXT_package.zip" when that name could
    // leave the working folder (empty, ".", "..", or holding "/" or "\").
    static QString safeFileName(const QUrl& url);

signals:
    void signal_on_download_progress(qint64 bytesReceived, qint64 bytesTotal, QString& remainingTime);
    void signal_download_finished(bool success, QString& message, QString filePath);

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
        Reject   // would not continue the file: another mirror or failure
    };
    class Md5;

    void onMetaDataChanged();
    void onWatchdog();
    bool settleResponse();
    Verdict judgeResponse();
    bool appendToFile(const QByteArray& data);
    void checkSpeed(double speed);
    void abandonMirror(const char* reason);
    void dropReply();
    void finish(bool success, QString message);
    static QString connectionFailureText();

    QNetworkAccessManager* manager_;
    QNetworkReply* reply_ = nullptr;
    QList<QUrl> urlList_;
    QFile file_;
    qint64 bytesReceived_ = 0;
    qint64 connectionBytes_ = 0;
    qint64 bytesTotal_ = 0;
    QElapsedTimer* connectionTimer_;
    QElapsedTimer lowSpeedTimer_;
    qint64 minimumAllowedSpeed_ = 0;
    int speedMonitoringTimeout_ = 0;
    bool acceptsRanges_ = false;
    bool backupsExhausted_ = false;
    int currentUrlIndex_ = 0;

    // Beyond the fields above: how the current response is judged, time since the last
    // byte, and the digest.
    Verdict verdict_ = Verdict::Pending;
    bool finished_ = false;
    QElapsedTimer lastByteTimer_;
    QTimer* watchdog_;
    std::unique_ptr<Md5> md5_;
    QString md5Hex_;
};

#endif // ORVO4_FILEDOWNLOADER_H
