// Obtains the catalog's firmware package for one attempt, the same way for the window and
// the command-line tool: the package the store kept from an earlier run (no request at
// all), the continuation of a download a restart interrupted, or a fresh download, which
// the store keeps once it passed the catalog's MD5. Without the store (bypassed, not
// usable, or its entry being written by another program) the package is downloaded into
// the working folder as before. Owns its downloader and, while it writes into the store,
// the entry's lock.
#ifndef ORVO4_PACKAGEFETCH_H
#define ORVO4_PACKAGEFETCH_H

#include <QFuture>
#include <QJsonArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

class FileDownloader;
class PackageStore;
class QLockFile;

class PackageFetch : public QObject
{
    Q_OBJECT

public:
    struct Request
    {
        QJsonArray urls;
        QUrl primaryUrl;
        QString md5;
        qint64 size = 0;
        qint64 minimumSpeed = 0;
        int speedTimeoutMs = 0;
        // Where the package goes when the store does not take it.
        QString workingFolder;
        // The package store's folder; empty bypasses it.
        QString storeFolder;
    };

    enum class Failure
    {
        None,
        Network,    // the download failed; a partial download in the store is kept
        Checksum,   // the whole package arrived with another MD5; it is gone
        Destination // the package's file could not be written (a full disk, a folder
                    // that refuses); a partial download in the store is kept
    };

    explicit PackageFetch(const Request& request, QObject* parent = nullptr);
    // Stops a download in progress; the store keeps what arrived.
    ~PackageFetch() override;

    void start();
    // Test seam: the downloader's stall limit when the catalog gives none.
    void setDefaultSpeedMonitoringTimeout(int milliseconds);

    // The package once finished with success: in the store or in the working folder.
    QString packagePath() const { return packagePath_; }
    // A package finished in the working folder is the owner's from now on: it outlives
    // this fetch (the downloader would delete it). A package in the store is the store's.
    void keepPackage();
    // The file this fetch writes (the store's partial download or the working folder's
    // file); empty before start() and when the store's kept package is used.
    QString destinationPath() const { return destinationPath_; }
    // The package lies in the store: unpacking keeps it, the store removes it.
    bool inStore() const { return inStore_; }
    // Kept from an earlier run and not read since: its MD5 is checked again as it is read.
    bool reused() const { return reused_; }
    // A partial download of an earlier attempt was continued.
    bool continued() const { return continued_; }
    Failure failure() const { return failure_; }

signals:
    void signal_on_download_progress(qint64 bytesReceived, qint64 bytesTotal, QString& remainingTime);
    // success: the package at filePath has the catalog's MD5.
    void signal_download_finished(bool success, QString& message, QString filePath);

private:
    void startInStore(const PackageStore& store, qint64 partialBytes);
    void startInWorkingFolder();
    FileDownloader* makeDownloader();
    void onResponseAccepted(const QUrl& url, const QByteArray& etag, const QByteArray& lastModified);
    void onDownloaded(bool success, QString& message, QString filePath);
    // Removes files on the pool, after what the store's lock guards.
    void removeLater(const QString& path);
    void report(bool success, QString message, const QString& filePath);

    Request request_;
    int defaultSpeedMonitoringTimeoutMs_ = 0;
    std::unique_ptr<FileDownloader> downloader_;
    // Held while this fetch writes the store's entry.
    std::unique_ptr<QLockFile> lock_;
    bool writesStore_ = false;
    QString packagePath_;
    QString destinationPath_;
    bool inStore_ = false;
    bool reused_ = false;
    bool continued_ = false;
    Failure failure_ = Failure::None;
    QFuture<void> removal_;
};

#endif // ORVO4_PACKAGEFETCH_H
