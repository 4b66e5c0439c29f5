// Obtaining the package through the store, against our fault-injecting server on
// loopback: what stays in the store after each way a download ends, and what the next
// attempt makes of it.
#include "Download/PackageFetch.h"
#include "Package/PackageStore.h"

#include "FaultServer.h"
#include "Fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QLockFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using Behaviour = FaultServer::Behaviour;

namespace {

constexpr int kRunLimitMs = 30000;
const QString kPackageName = QStringLiteral("KXT07_v1.0.3_full.zip");

struct Ending
{
    bool finished = false;
    bool success = false;
    PackageFetch::Failure failure = PackageFetch::Failure::None;
    QString path;
    bool inStore = false;
    bool reused = false;
    bool continued = false;
    // Of the package as reported, read before the fetch goes (a package in the working
    // folder goes with it).
    QByteArray md5;
};

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class PackageFetchTest : public QObject
{
    Q_OBJECT

    QTemporaryDir work_;
    QByteArray body_;
    QString md5_;
    std::unique_ptr<FaultServer> server_;

    PackageStore store() const { return PackageStore(work_.filePath(QStringLiteral("store"))); }

    Ending fetch(const QList<QUrl>& urls, const QString& md5 = QString(), bool keep = false,
                 const QString& workingFolder = QString())
    {
        PackageFetch::Request request;
        for (const QUrl& url : urls) {
            request.urls.append(url.toString());
        }
        request.primaryUrl = urls.first();
        request.md5 = md5.isEmpty() ? md5_ : md5;
        request.size = body_.size();
        request.workingFolder =
            workingFolder.isEmpty() ? work_.filePath(QStringLiteral("working")) : workingFolder;
        request.storeFolder = store().folder();
        QDir().mkpath(request.workingFolder);
        Ending ending;
        PackageFetch fetch(request);
        connect(&fetch, &PackageFetch::signal_download_finished, this,
                [&ending, &fetch, keep](bool success, QString&, QString) {
                    ending.finished = true;
                    ending.success = success;
                    ending.failure = fetch.failure();
                    ending.path = fetch.packagePath();
                    ending.inStore = fetch.inStore();
                    ending.reused = fetch.reused();
                    ending.continued = fetch.continued();
                    ending.md5 = Fixtures::fileMd5Hex(fetch.packagePath());
                    if (keep) {
                        fetch.keepPackage();
                    }
                });
        fetch.start();
        static_cast<void>(QTest::qWaitFor([&ending] { return ending.finished; }, kRunLimitMs));
        return ending;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(work_.isValid());
        body_ = Fixtures::noise(1024 * 1024 + 4321, 77);
        md5_ = QString::fromLatin1(Fixtures::md5Hex(body_));
        server_ = std::make_unique<FaultServer>(body_);
        QVERIFY(server_->isListening());
        server_->setEtag("\"v1\"");
    }

    void init() { QVERIFY(QDir(store().folder()).removeRecursively()); }

    // A connection that drops keeps what arrived, with its record; the next attempt asks
    // for the rest only, and so on until the package is whole and kept.
    void droppedDownloadsAddUp()
    {
        const QUrl drop = server_->url(Behaviour::Drop, kPackageName);
        const int mark = server_->requests().size();
        Ending ending = fetch({drop});
        QVERIFY(ending.finished);
        QCOMPARE(ending.failure, PackageFetch::Failure::Network);
        const qint64 first = QFileInfo(store().partialPath(md5_)).size();
        QCOMPARE(first, qint64(body_.size() / 2));
        PackageStore::Record record;
        QVERIFY(store().readRecord(md5_, record));
        QCOMPARE(QUrl(record.url), drop);
        QCOMPARE(record.etag, QByteArray("\"v1\""));
        QCOMPARE(record.size, qint64(body_.size()));

        ending = fetch({drop});
        QCOMPARE(ending.failure, PackageFetch::Failure::Network);
        QVERIFY(ending.continued);
        const qint64 second = QFileInfo(store().partialPath(md5_)).size();
        QCOMPARE(second, first + (body_.size() - first) / 2);
        QVERIFY(body_.startsWith(readAll(store().partialPath(md5_))));

        // A catalog that no longer lists the record's address.
        ending = fetch({server_->url(Behaviour::Normal, kPackageName)});
        // Not the record's address: started over, and whole.
        QVERIFY(ending.success);
        QVERIFY(!ending.continued);
        QVERIFY(ending.inStore);
        QCOMPARE(ending.path, store().packagePath(md5_));
        QCOMPARE(ending.md5, md5_.toLatin1());
        QVERIFY(!QFileInfo::exists(store().partialPath(md5_)));
        QVERIFY(!QFileInfo::exists(store().recordPath(md5_)));

        // The same request sent twice in a row is the network layer trying its
        // connection again (seen once on a loaded machine), not a step of ours.
        QList<FaultServer::Request> requests;
        QStringList seen;
        for (const FaultServer::Request& request : server_->requests().mid(mark)) {
            seen << QString::fromLatin1(request.path + " range=" + request.range +
                                        " if-range=" + request.ifRange);
            if (requests.isEmpty() || requests.last().path != request.path ||
                requests.last().range != request.range || requests.last().ifRange != request.ifRange) {
                requests << request;
            }
        }
        QVERIFY2(requests.size() == 3, qPrintable(seen.join(QLatin1Char('\n'))));
        QVERIFY(requests[0].range.isEmpty());
        QCOMPARE(requests[1].range, QByteArray("bytes=") + QByteArray::number(first) + '-');
        QCOMPARE(requests[1].ifRange, QByteArray("\"v1\""));
        QVERIFY(requests[2].range.isEmpty());

        // Kept: the next attempt asks for nothing. Counted from before it, since
        // the network layer's repeat of a request (above) may stand in the log.
        const int beforeKept = server_->requests().size();
        ending = fetch({server_->url(Behaviour::Normal, kPackageName)});
        QVERIFY(ending.success && ending.reused && ending.inStore);
        QCOMPARE(server_->requests().size(), beforeKept);
    }

    // The whole file with another MD5 is not kept, nor is any of it continued; the entry's
    // lock is free again for the next attempt.
    void wrongPackageLeavesNothing()
    {
        Ending ending = fetch({server_->url(Behaviour::OtherBody, kPackageName)});
        QCOMPARE(ending.failure, PackageFetch::Failure::Checksum);
        QCOMPARE(QDir(store().folder()).entryList(QDir::Files | QDir::Hidden), QStringList());
        ending = fetch({server_->url(Behaviour::Normal, kPackageName)});
        QVERIFY(ending.success && ending.inStore);
    }

    // While another program holds the entry, the package goes into the working folder and
    // the other's partial download stays as it is.
    void heldEntryIsLeftAlone()
    {
        QVERIFY(store().prepare());
        QVERIFY(Fixtures::writeFile(store().partialPath(md5_), "another program's bytes"));
        QLockFile other(store().lockPath(md5_));
        QVERIFY(other.tryLock(0));
        const Ending ending = fetch({server_->url(Behaviour::Normal, kPackageName)});
        QVERIFY(ending.success);
        QVERIFY(!ending.inStore);
        QCOMPARE(ending.path, work_.filePath(QStringLiteral("working/")) + kPackageName);
        QCOMPARE(ending.md5, md5_.toLatin1());
        QCOMPARE(Fixtures::fileMd5Hex(store().partialPath(md5_)),
                 Fixtures::md5Hex("another program's bytes"));
        QVERIFY(!QFileInfo::exists(store().packagePath(md5_)));
    }

    // The owner may keep a package finished in the working folder: it outlives the fetch.
    // Without keepPackage() the fetch's downloader takes it along.
    void aPackageInTheWorkingFolderIsKeptWhenAsked_data()
    {
        QTest::addColumn<bool>("keep");
        QTest::newRow("kept") << true;
        QTest::newRow("not kept") << false;
    }
    void aPackageInTheWorkingFolderIsKeptWhenAsked()
    {
        QFETCH(bool, keep);
        QVERIFY(store().prepare());
        QLockFile other(store().lockPath(md5_));
        QVERIFY(other.tryLock(0));
        const Ending ending = fetch({server_->url(Behaviour::Normal, kPackageName)}, QString(), keep);
        QVERIFY(ending.success && !ending.inStore);
        QCOMPARE(QFileInfo::exists(ending.path), keep);
        if (keep) {
            QCOMPARE(Fixtures::fileMd5Hex(ending.path), md5_.toLatin1());
            QVERIFY(QFile::remove(ending.path));
        }
    }

    // A destination that cannot be written is no network failure: the owner can tell the
    // person about the disk. Here the working folder is a file, and the store is busy.
    void aDestinationThatCannotBeWritten()
    {
        QVERIFY(store().prepare());
        QLockFile other(store().lockPath(md5_));
        QVERIFY(other.tryLock(0));
        const QString notAFolder = work_.filePath(QStringLiteral("a-file"));
        QVERIFY(Fixtures::writeFile(notAFolder, "not a folder"));
        const Ending ending =
            fetch({server_->url(Behaviour::Normal, kPackageName)}, QString(), false, notAFolder);
        QVERIFY(ending.finished);
        QCOMPARE(ending.failure, PackageFetch::Failure::Destination);
        QCOMPARE(Fixtures::fileMd5Hex(notAFolder), Fixtures::md5Hex("not a folder"));
    }

    // A catalog MD5 that cannot name a file (not 32 lower-case hex digits) never reaches
    // the store.
    void catalogMd5ThatCannotNameAFile()
    {
        const Ending ending =
            fetch({server_->url(Behaviour::Normal, kPackageName)}, QStringLiteral("../../x"));
        QCOMPARE(ending.failure, PackageFetch::Failure::Checksum);
        QVERIFY(!QFileInfo::exists(store().folder()));
    }
};

QTEST_GUILESS_MAIN(PackageFetchTest)
#include "test_package_fetch.moc"
