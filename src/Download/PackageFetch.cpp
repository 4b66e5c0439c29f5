/*
 * Decides where a firmware package comes from and reports one result for it. A start first looks
 * for a finished package in the store, then for an entry it can lock and write there, and
 * otherwise downloads into the working folder. Both download paths share one downloader setup and
 * end in the same handler, which compares the MD5, then promotes, keeps or removes the file. The
 * store's lock is held from before the first byte until the entry is promoted, removed or left as
 * a partial, so only one program writes an entry at a time.
 */
#include "Download/PackageFetch.h"

#include "Download/FileDownloader.h"
#include "Package/PackageStore.h"
#include "Utility/Logger.h"
#include "Utility/Md5Digest.h"
#include "Utility/PoolTask.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>

namespace {

// A path in native form and the local 8-bit encoding, for the "%s" of the log. The array is a
// temporary: its constData() is good only until the end of the log statement.
QByteArray shown(const QString& path)
{
    return QFile::encodeName(QDir::toNativeSeparators(path));
}

} // namespace

PackageFetch::PackageFetch(const Request& request, QObject* parent) : QObject(parent), request_(request) {}

// The lock goes last, and a pending removal is waited for, so no file work of this fetch outlives
// it.
PackageFetch::~PackageFetch()
{
    // The downloader writes under the lock: it stops first.
    downloader_.reset();
    removal_.waitForFinished();
    lock_.reset();
}

void PackageFetch::setDefaultSpeedMonitoringTimeout(int milliseconds)
{
    defaultSpeedMonitoringTimeoutMs_ = milliseconds;
}

// Connect the signals before calling this: for a kept package the progress signal is emitted from
// inside the call.
void PackageFetch::start()
{
    if (!request_.storeFolder.isEmpty()) {
        const PackageStore store(request_.storeFolder);
        // The MD5 is the entry's key in the store, so the store is asked nothing until the text
        // has that form.
        if (!Md5Digest::isMd5Text(request_.md5)) {
            LOGW("the catalog's MD5 \"%s\" cannot name a kept package: downloading into the working folder",
                 qUtf8Printable(request_.md5));
        } else if (store.prepare()) {
            PackageStore::Entry entry = store.lookup(request_.md5, request_.size);
            if (!entry.stored && !entry.blocked) {
                // The lookup is repeated after the lock attempt because the first one may be out
                // of date by then; the partial length used below comes from the second.
                lock_ = store.tryLock(request_.md5);
                // Another program may have finished it meanwhile.
                entry = store.lookup(request_.md5, request_.size);
            }
            if (entry.blocked) {
                lock_.reset();
                LOGW("an entry of %s is in the way in the package store: downloading into the working folder",
                     qUtf8Printable(request_.md5));
            } else if (entry.stored) {
                lock_.reset();
                packagePath_ = store.packagePath(request_.md5);
                inStore_ = true;
                reused_ = true;
                LOGI("the package is kept in %s: nothing to download", shown(packagePath_).constData());
                const qint64 size = QFileInfo(packagePath_).size();
                // The signal takes a non-const reference, which needs a named string. Sending the
                // size twice shows the progress as complete.
                QString none;
                emit signal_on_download_progress(size, size, none);
                // Reported from the event loop, as a download would be.
                QMetaObject::invokeMethod(
                    this, [this] { report(true, QStringLiteral("성공"), packagePath_); },
                    Qt::QueuedConnection);
                return;
            } else if (lock_) {
                startInStore(store, entry.partialBytes);
                return;
            } else {
                LOGI("another program is downloading this package into %s: this one downloads into its "
                     "working folder",
                     shown(store.folder()).constData());
            }
        }
    }
    startInWorkingFolder();
}

FileDownloader* PackageFetch::makeDownloader()
{
    downloader_ = std::make_unique<FileDownloader>();
    FileDownloader* downloader = downloader_.get();
    connect(downloader, &FileDownloader::signal_on_download_progress, this,
            &PackageFetch::signal_on_download_progress);
    connect(downloader, &FileDownloader::signal_download_finished, this, &PackageFetch::onDownloaded);
    downloader->setUrlList(request_.urls);
    downloader->setMinimumAllowedSpeed(request_.minimumSpeed);
    downloader->setSpeedMonitoringTimeout(request_.speedTimeoutMs);
    // 0 means no override, and the downloader then keeps its own 30000 ms.
    if (defaultSpeedMonitoringTimeoutMs_ > 0) {
        downloader->setDefaultSpeedMonitoringTimeout(defaultSpeedMonitoringTimeoutMs_);
    }
    return downloader;
}

// Expects lock_ to be held. A refused continuation has started nothing, so the same downloader can
// go on to a fresh start from the primary URL.
void PackageFetch::startInStore(const PackageStore& store, qint64 partialBytes)
{
    writesStore_ = true;
    FileDownloader* downloader = makeDownloader();
    downloader->setKeepPartialFile(true);
    connect(downloader, &FileDownloader::signal_response_accepted, this, &PackageFetch::onResponseAccepted);
    const QString partial = store.partialPath(request_.md5);
    destinationPath_ = partial;
    if (partialBytes > 0) {
        PackageStore::Record record;
        if (store.readRecord(request_.md5, record) &&
            downloader->continueFile(QUrl::fromEncoded(record.url.toUtf8()), partial,
                                     {record.etag, record.lastModified})) {
            continued_ = true;
            return;
        }
        LOGW("the partial download %s cannot be continued (its address is no longer the catalog's, or the "
             "server gave no validator): it starts over",
             shown(partial).constData());
    }
    downloader->start(request_.primaryUrl, partial);
}

void PackageFetch::startInWorkingFolder()
{
    FileDownloader* downloader = makeDownloader();
    destinationPath_ =
        request_.workingFolder + QLatin1Char('/') + FileDownloader::safeFileName(request_.primaryUrl);
    downloader->start(request_.primaryUrl, destinationPath_);
}

// Does nothing before success, when packagePath_ is still empty, or for a package in the store.
void PackageFetch::keepPackage()
{
    if (downloader_ && !inStore_ && !packagePath_.isEmpty()) {
        downloader_->releaseFile();
    }
}

void PackageFetch::onResponseAccepted(const QUrl& url, const QByteArray& etag, const QByteArray& lastModified)
{
    if (!writesStore_) {
        return;
    }
    // Before any byte of the response lands, so the partial file is never newer than its record.
    PackageStore::Record record;
    record.md5 = request_.md5;
    record.size = request_.size;
    // The URL that answered, which may be a backup, since the validators belong to that server's
    // response. It is stored encoded and read back with fromEncoded when continuing.
    record.url = QString::fromUtf8(url.toEncoded());
    record.etag = etag;
    record.lastModified = lastModified;
    // A failed write costs only the later continuation; the running download goes on.
    if (!PackageStore(request_.storeFolder).writeRecord(record)) {
        LOGW("the download cannot be continued after a restart: its record is not written");
    }
}

void PackageFetch::onDownloaded(bool success, QString& message, QString filePath)
{
    const QString md5 = downloader_->md5Hex();
    // A failed download has an empty MD5, which would equal an empty one in the catalog; testing
    // success first keeps that from passing as intact.
    const bool intact = success && md5 == request_.md5;
    if (success && !intact) {
        LOGE("the package %s has MD5 %s, the catalog says %s", shown(filePath).constData(),
             qUtf8Printable(md5), qUtf8Printable(request_.md5));
    }
    if (!writesStore_) {
        if (intact) {
            packagePath_ = filePath;
            report(true, message, filePath);
            return;
        }
        // The order matters: a whole file with another MD5 is a checksum failure, and only an
        // unsuccessful download is split into disk and network causes.
        failure_ = success                            ? Failure::Checksum
                   : downloader_->destinationFailed() ? Failure::Destination
                                                      : Failure::Network;
        removeLater(filePath);
        report(false, message, filePath);
        return;
    }

    const PackageStore store(request_.storeFolder);
    if (intact) {
        // Promoted while the lock is still held, and unlocked before the report, so a receiver
        // finds the entry finished and free.
        const bool kept = store.promote(request_.md5);
        lock_.reset();
        if (!kept) {
            failure_ = Failure::Destination;
            report(false, FileDownloader::destinationFailureText(), filePath);
            return;
        }
        packagePath_ = store.packagePath(request_.md5);
        inStore_ = true;
        report(true, message, packagePath_);
        return;
    }
    if (success) {
        // Whole and wrong: nothing of it is worth continuing.
        failure_ = Failure::Checksum;
        // The lock moves into the task, so the entry stays locked until its files are gone, and
        // lock_ is empty from here on. The task holds copies of the store and the key and does not
        // touch this object.
        const std::shared_ptr<QLockFile> lock(lock_.release());
        const QString entry = request_.md5;
        removal_ = PoolTask::run([store, entry, lock] {
            store.removeEntry(entry);
            lock->unlock();
        });
        report(false, message, filePath);
        return;
    }
    // What arrived stays with its record for the next attempt, in this run or the next.
    failure_ = downloader_->destinationFailed() ? Failure::Destination : Failure::Network;
    lock_.reset();
    report(false, message, filePath);
}

// Waits for an earlier removal before replacing removal_, as the destructor can wait only for the
// one held there. A path that is missing or is a folder is left alone.
void PackageFetch::removeLater(const QString& path)
{
    // Gigabytes: removed on the pool. The writer has closed the file before it reported.
    removal_.waitForFinished();
    removal_ = PoolTask::run([path] {
        if (QFileInfo(path).isFile()) {
            QFile::remove(path);
        }
    });
}

// Takes the message by value, so that literals and temporaries become a named string the signal's
// non-const reference can bind to.
void PackageFetch::report(bool success, QString message, const QString& filePath)
{
    LOGI("package %s: %s", success ? "ready" : "not obtained", shown(filePath).constData());
    emit signal_download_finished(success, message, filePath);
}
