// The package store through the real window, offscreen, against a loopback nginx and
// the virtual device: a download killed halfway (a real orvo4_cli process, SIGKILL)
// continues in a new window with one range request; a package kept after a failed update
// serves the next run without any request; what the store holds at "Firmware Download"
// decides between no request, the rest of the file, or all of it; a download another
// program is writing is left alone; and no clean-up touches the person's files.
#include "Cmd/FailureCatalogue.h"
#include "Cmd/FlashToolApi.h"
#include "DialogAnswerer.h"
#include "Fixtures.h"
#include "MainWindow.h"
#include "Package/PackageStore.h"
#include "UpdateSite.h"
#include "Utility/FolderAccess.h"
#include "VirtualDeviceFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QPushButton>
#include <QStackedWidget>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Bounds for waits; a passing run never comes near them.
constexpr int kWaitMs = 30000;
const char* const kPackageName = UpdateSite::kPackageName;
constexpr int kPartitions = 7;
constexpr qint64 kImageSize = 384 * 1024;
// The slow copy takes about this long from start to end.
constexpr qint64 kSlowSeconds = 4;
const QString kOtherMd5 = QStringLiteral("fedcba9876543210fedcba9876543210");
const char* const kOk = "button_ok_base_dialog";

// One request for the package, from nginx's log.
struct Request
{
    QString range;
    QString ifRange;
    int status = 0;
    qint64 bytes = 0;
};

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class PackageStoreWindowTest : public QObject
{
    Q_OBJECT

    // Made before the application takes the product's name (the store is the window's
    // whatever this test is called), so the product's clean-up of "Orvo4*" folders never
    // reaches them.
    UpdateSite site;
    QTemporaryDir scratch;
    QByteArray package;
    QString md5;
    std::unique_ptr<MainWindow> window;

    PackageStore store() const { return PackageStore(PackageStore::defaultFolder()); }

    template <class T> T* child(const char* name) { return window->findChild<T*>(QString::fromLatin1(name)); }
    int page(const char* stack) { return child<QStackedWidget>(stack)->currentIndex(); }

    void click(const char* name)
    {
        auto* button = child<QPushButton>(name);
        QVERIFY2(button && button->isVisible() && button->isEnabled(), name);
        QTest::mouseClick(button, Qt::LeftButton);
    }

    QString packageUrl(bool slow) const
    {
        return site.server()
            .httpUrl(QLatin1String(slow ? "/slow/" : "/") + QLatin1String(kPackageName))
            .toString();
    }

    // The catalog the window fetches over HTTPS, also written where orvo4_cli reads it.
    // The package's size and the room asked for as given, or the package's own.
    QString serveCatalog(bool slow, const QJsonValue& deleteFile = QJsonValue(QJsonValue::Undefined),
                         qint64 size = -1, int requiredMiB = 1)
    {
        QJsonObject root = Fixtures::catalog({packageUrl(slow)}, md5.toLatin1(),
                                             size < 0 ? package.size() : size, requiredMiB);
        if (!deleteFile.isUndefined()) {
            QJsonObject config = root.value(QLatin1String("config")).toObject();
            config.insert(QStringLiteral("delete_file"), deleteFile);
            root.insert(QStringLiteral("config"), config);
        }
        const QByteArray text = QJsonDocument(root).toJson();
        const QString file = scratch.filePath(QStringLiteral("v1.json"));
        if (!Fixtures::writeFile(QDir(site.servedFolder()).filePath(QStringLiteral("v1.json")), text) ||
            !Fixtures::writeFile(file, text)) {
            return QString();
        }
        return file;
    }

    QList<Request> packageRequests() const
    {
        QList<Request> requests;
        for (const QString& line : site.server().accessLog()) {
            const QStringList fields = line.split(QLatin1Char('\t'));
            if (!fields.value(1).endsWith(QLatin1String(kPackageName))) {
                continue;
            }
            // nginx writes a quote as \x22.
            requests.append({fields.value(2),
                             QString(fields.value(6)).replace(QLatin1String("\\x22"), QLatin1String("\"")),
                             fields.value(4).toInt(), fields.value(5).toLongLong()});
        }
        return requests;
    }

    void openWindow()
    {
        window = std::make_unique<MainWindow>();
        window->setCatalogAddress(site.server().httpsUrl(QStringLiteral("/v1.json")).toString());
        window->setConnectionTimeout(kWaitMs);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    // START and "Firmware Download" up to the load prepared: the connect page.
    void downloadUntilPrepared()
    {
        click("button_start_select_language");
        QTRY_COMPARE_WITH_TIMEOUT(page("stackedWidget"), 1, kWaitMs);
        QCOMPARE(page("stackedWidget_main"), int(MainWindow::PageFirmwareInfo));
        click("button_next_firmware_info_2");
        QTRY_COMPARE_WITH_TIMEOUT(page("stackedWidget_main"), int(MainWindow::PageConnectDevice), kWaitMs);
    }

    void waitUntilReadyToUpdate()
    {
        QTRY_VERIFY_WITH_TIMEOUT(page("stackedWidget_main") == MainWindow::PageConnectDevice &&
                                     page("stackedWidget_connect_device") == 1 &&
                                     child<QPushButton>("button_update_device_connected")->isEnabled(),
                                 kWaitMs);
    }

    // orvo4_cli download of the catalog, a real second program sharing the store.
    void startCliDownload(QProcess& process, const QString& catalogFile)
    {
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(ORVO4_CLI),
                      {QStringLiteral("download"), QStringLiteral("--catalog"), catalogFile,
                       QStringLiteral("--output"), scratch.filePath(QStringLiteral("cli")),
                       QStringLiteral("--quiet"), QStringLiteral("--allow-sleep")});
        QVERIFY(process.waitForStarted());
    }

    // The store holds the catalog's package, intact, and nothing of a download.
    void checkStoredIntact()
    {
        const PackageStore packages = store();
        QVERIFY(packages.lookup(md5, package.size()).stored);
        QCOMPARE(QString::fromLatin1(Fixtures::fileMd5Hex(packages.packagePath(md5))), md5);
        QVERIFY(!QFileInfo::exists(packages.partialPath(md5)));
        QVERIFY(!QFileInfo::exists(packages.recordPath(md5)));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(scratch.isValid());
        UpdateSite::Options options;
        options.partitions = kPartitions;
        options.imageSize = kImageSize;
        options.slowSeconds = kSlowSeconds;
        options.secureLinkFolder = QStringLiteral(ORVO4_SLA_FOLDER);
        QVERIFY2(site.start(options), qPrintable(site.errorText()));
        package = readAll(site.packagePath());
        md5 = QString::fromLatin1(site.packageMd5());
    }

    void cleanupTestCase() { QCOMPARE(site.stop(), 0); }

    void init() { QVERIFY(Fixtures::clearPackageStore()); }

    void cleanup() { window.reset(); }

    // A download killed halfway (SIGKILL: no clean-up at all) goes on in a new window
    // from where it stopped: one range request from the partial file's length, asked
    // with the validator the first response gave, and the package verifies.
    void killedDownloadContinuesInANewWindow()
    {
        const QString catalogFile = serveCatalog(true);
        QVERIFY(!catalogFile.isEmpty());
        const PackageStore packages = store();
        const int before = packageRequests().size();
        QProcess cli;
        startCliDownload(cli, catalogFile);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(packages.partialPath(md5)).size() >= package.size() / 3, kWaitMs);
        cli.kill();
        QTRY_COMPARE_WITH_TIMEOUT(cli.state(), QProcess::NotRunning, kWaitMs);
        QCOMPARE(cli.exitStatus(), QProcess::CrashExit);
        const qint64 held = QFileInfo(packages.partialPath(md5)).size();
        QVERIFY2(held < package.size(), "the download ended before it was killed");
        QVERIFY(package.startsWith(readAll(packages.partialPath(md5))));
        // The killed program's lock stays behind; nobody holds it any more.
        QVERIFY(QFileInfo::exists(packages.lockPath(md5)));
        PackageStore::Record record;
        QVERIFY(packages.readRecord(md5, record));
        QCOMPARE(record.url, packageUrl(true));
        QVERIFY(!record.etag.isEmpty());
        // nginx logs the broken request once it notices.
        QTRY_COMPARE_WITH_TIMEOUT(packageRequests().size(), before + 1, kWaitMs);
        QCOMPARE(packageRequests().last().range, QStringLiteral("-"));

        openWindow();
        downloadUntilPrepared();

        QTRY_COMPARE_WITH_TIMEOUT(packageRequests().size(), before + 2, kWaitMs);
        const Request resumed = packageRequests().last();
        QCOMPARE(resumed.range, QStringLiteral("bytes=%1-").arg(held));
        QCOMPARE(resumed.ifRange, QString::fromLatin1(record.etag));
        QCOMPARE(resumed.status, 206);
        QCOMPARE(resumed.bytes, qint64(package.size()) - held);
        checkStoredIntact();
    }

    // A failed update (the device unplugged while writing), the program closed and started
    // again: "Firmware Download" asks the server for nothing and the update completes.
    // Afterwards delete_file decides whether the package stays; the person's files in the
    // cache location survive every clean-up.
    void failedUpdateThenANewRunNeedsNoDownload_data()
    {
        QTest::addColumn<QJsonValue>("deleteFile");
        QTest::newRow("delete_file true: the store empties") << QJsonValue(true);
        QTest::newRow("delete_file false: the package stays") << QJsonValue(false);
    }

    void failedUpdateThenANewRunNeedsNoDownload()
    {
        QFETCH(QJsonValue, deleteFile);
        QVERIFY(!serveCatalog(false, deleteFile).isEmpty());
        const PackageStore packages = store();
        QVERIFY(packages.prepare());
        // The person's: beside the store, in it under names not the store's, and behind a
        // link named like an entry of another package (none under Wine, which makes no links).
        const bool linkable = !Fixtures::underWine();
        const QString cacheRoot = QFileInfo(packages.folder()).path();
        const QString personsFile = scratch.filePath(QStringLiteral("mine.zip"));
        QVERIFY(Fixtures::writeFile(cacheRoot + QStringLiteral("/my-notes.txt"), "the person's"));
        QVERIFY(Fixtures::writeFile(packages.folder() + QStringLiteral("/notes.txt"), "the person's"));
        QVERIFY(Fixtures::writeFile(personsFile, "the person's"));
        if (linkable) {
            QVERIFY(Fixtures::makeLink(Fixtures::linkTarget(personsFile), packages.packagePath(kOtherMd5)));
        }

        VirtualDeviceFolder device;
        QVERIFY(device.create(QString()));
        device.set(QStringLiteral("da_sla"), QStringLiteral("ENABLED"));
        device.set(QStringLiteral("unplug_after_bytes"), QStringLiteral("300000"));
        DialogAnswerer answerer([&device](const ShownDialog&, int) {
            device.unset(QStringLiteral("unplug_after_bytes"));
            device.set(QStringLiteral("present"), QStringLiteral("yes"));
            return QString::fromLatin1(kOk);
        });

        const int before = packageRequests().size();
        openWindow();
        downloadUntilPrepared();
        waitUntilReadyToUpdate();
        click("button_update_device_connected");
        QTRY_COMPARE_WITH_TIMEOUT(answerer.dialogs.size(), 1, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(packageRequests().size(), before + 1, kWaitMs);
        checkStoredIntact();
        window.reset(); // closed

        openWindow();
        downloadUntilPrepared();
        QCOMPARE(packageRequests().size(), before + 1); // none since the first run
        waitUntilReadyToUpdate();
        click("button_update_device_connected");
        QTRY_COMPARE_WITH_TIMEOUT(page("stackedWidget_main"), int(MainWindow::PageUpdateComplete), kWaitMs);
        QString report;
        QVERIFY2(device.control({QStringLiteral("verify"), site.sampleLoadPath()}, &report) == 0,
                 qPrintable(report));
        QCOMPARE(answerer.dialogs.size(), 1);

        QStringList left{QStringLiteral("notes.txt")};
        if (linkable) {
            left << kOtherMd5 + QStringLiteral(".zip");
        }
        if (deleteFile.toBool()) {
            QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(packages.packagePath(md5)), kWaitMs);
        } else {
            left << md5 + QStringLiteral(".zip");
        }
        left.sort();
        QStringList names =
            QDir(packages.folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
        names.sort();
        QCOMPARE(names, left);
        QCOMPARE(readAll(cacheRoot + QStringLiteral("/my-notes.txt")), QByteArray("the person's"));
        QCOMPARE(readAll(packages.folder() + QStringLiteral("/notes.txt")), QByteArray("the person's"));
        QCOMPARE(readAll(personsFile), QByteArray("the person's"));
        QVERIFY(!linkable || FolderAccess::isLink(packages.packagePath(kOtherMd5)));
    }

    // What the store holds when "Firmware Download" is pressed, and the requests that
    // follow (nginx's answers in order): a kept package that does not read back intact is
    // removed and downloaded again before the person's eyes, a partial file is continued
    // only where the server still has the same file.
    void storeAtFirmwareDownload_data()
    {
        QTest::addColumn<QString>("held");
        QTest::addColumn<QString>("requests"); // per request: R range, P plain, then nginx's status
        QTest::addColumn<bool>("downloadShownAgain");
        QTest::newRow("nothing") << ""
                                 << "P200" << false;
        QTest::newRow("the package") << "package"
                                     << "" << false;
        QTest::newRow("the package, a byte of its container changed") << "container byte"
                                                                      << "P200" << true;
        QTest::newRow("the package, a byte only its checksum covers changed") << "directory byte"
                                                                              << "P200" << true;
        QTest::newRow("half of it, the server's file unchanged") << "half"
                                                                 << "R206" << false;
        QTest::newRow("half of it, the server's file changed since") << "half, changed since"
                                                                     << "R200" << false;
    }

    void storeAtFirmwareDownload()
    {
        QFETCH(QString, held);
        QFETCH(QString, requests);
        QFETCH(bool, downloadShownAgain);
        QVERIFY(!serveCatalog(false).isEmpty());
        const PackageStore packages = store();
        QVERIFY(packages.prepare());
        QByteArray bytes = package;
        if (held.startsWith(QLatin1String("half"))) {
            bytes = package.left(package.size() / 2);
            PackageStore::Record record;
            record.md5 = md5;
            record.size = package.size();
            record.url = packageUrl(false);
            record.etag = "\"0-0\"";
            if (held == QLatin1String("half")) {
                // What the server says about its file now.
                QNetworkAccessManager manager;
                QNetworkReply* head = manager.head(QNetworkRequest(QUrl(packageUrl(false))));
                QTRY_VERIFY_WITH_TIMEOUT(head->isFinished(), kWaitMs);
                record.etag = head->rawHeader("ETag");
                record.lastModified = head->rawHeader("Last-Modified");
                delete head;
            } else {
                // Another version of the file: a mix of it and the server's would be no package.
                for (int i = 0; i < bytes.size(); i += 4096) {
                    bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
                }
            }
            QVERIFY(Fixtures::writeFile(packages.partialPath(md5), bytes));
            QVERIFY(packages.writeRecord(record));
        } else if (!held.isEmpty()) {
            qint64 offset = -1;
            if (held == QLatin1String("container byte")) {
                offset = bytes.size() / 2;
            } else if (held == QLatin1String("directory byte")) {
                // "Version made by" of the central directory's record: no CRC covers it.
                offset = bytes.lastIndexOf(QByteArray("PK\x01\x02", 4)) + 4;
                QVERIFY(offset > 4);
            }
            if (offset >= 0) {
                bytes[int(offset)] = static_cast<char>(bytes[int(offset)] ^ 0x01);
            }
            QVERIFY(Fixtures::writeFile(packages.packagePath(md5), bytes));
        }
        VirtualDeviceFolder device;
        QVERIFY(device.create(QString()));
        device.set(QStringLiteral("present"), QStringLiteral("no"));
        const int before = packageRequests().size();

        openWindow();
        QStringList downloadPages;
        connect(child<QStackedWidget>("stackedWidget_download_2"), &QStackedWidget::currentChanged, this,
                [&downloadPages](int index) { downloadPages << QString::number(index); });
        downloadUntilPrepared();

        QString seen;
        QTRY_VERIFY_WITH_TIMEOUT(packageRequests().size() - before == requests.size() / 4, kWaitMs);
        for (const Request& request : packageRequests().mid(before)) {
            seen += (request.range == QLatin1String("-") ? QStringLiteral("P") : QStringLiteral("R")) +
                    QString::number(request.status);
            if (request.range != QLatin1String("-")) {
                QCOMPARE(request.range, QStringLiteral("bytes=%1-").arg(bytes.size()));
                QVERIFY(!request.ifRange.isEmpty() && request.ifRange != QLatin1String("-"));
            }
        }
        QCOMPARE(seen, requests);
        // The unpacking page, then the download page once more for the package kept damaged.
        QCOMPARE(downloadPages.join(QLatin1Char(',')).contains(QLatin1String("1,0")), downloadShownAgain);
        checkStoredIntact();
    }

    // "Firmware Download" asks for room less what the store already holds: a volume too
    // small for the whole package passes when it is kept. The kept file here is a sparse
    // stand-in of the catalog's size, so it does not read back as the package and goes;
    // the package would be downloaded again, but without the kept one the room is too
    // little again, and the room check before that download says so.
    void diskCheckCountsTheKeptPackage_data()
    {
        QTest::addColumn<bool>("kept");
        QTest::newRow("nothing kept: too little room") << false;
        QTest::newRow("kept: room enough") << true;
    }

    void diskCheckCountsTheKeptPackage()
    {
        QFETCH(bool, kept);
        constexpr qint64 kMiB = 1024 * 1024;
        // Far beyond what other work on the machine writes or frees meanwhile.
        constexpr qint64 kMarginMiB = 32 * 1024;
        const qint64 size = 4 * kMarginMiB * kMiB;
        const PackageStore packages = store();
        QVERIFY(packages.prepare());
        const qint64 freeMiB = QStorageInfo(packages.folder()).bytesAvailable() / kMiB;
        const int required = int(freeMiB + kMarginMiB);
        QVERIFY(!serveCatalog(false, QJsonValue(QJsonValue::Undefined), size, required).isEmpty());
        if (kept) {
            QFile sparse(packages.packagePath(md5));
            QVERIFY(sparse.open(QIODevice::WriteOnly) && sparse.resize(size));
        }
        VirtualDeviceFolder device;
        QVERIFY(device.create(QString()));
        device.set(QStringLiteral("present"), QStringLiteral("no"));
        DialogAnswerer answerer(QString::fromLatin1(kOk));
        const int before = packageRequests().size();

        openWindow();
        // The room dialogs shown by the time the kept package was tried.
        int dialogsWhenPreparing = -1;
        connect(window.get(), &MainWindow::runStarted, this, [&](UpdateRun* run) {
            connect(run, &UpdateRun::stageChanged, this, [&](UpdateRun::Stage stage) {
                if (stage == UpdateRun::Stage::Preparing && dialogsWhenPreparing < 0) {
                    dialogsWhenPreparing = answerer.dialogs.size();
                }
            });
        });
        click("button_start_select_language");
        QTRY_COMPARE_WITH_TIMEOUT(page("stackedWidget"), 1, kWaitMs);
        click("button_next_firmware_info_2");
        QTRY_COMPARE_WITH_TIMEOUT(answerer.dialogs.size(), 1, kWaitMs);
        QCOMPARE(answerer.dialogs[0].title, QStringLiteral("로컬 디스크 공간 부족"));
        QVERIFY2(answerer.dialogs[0].blueText.contains(
                     QStringLiteral("%1GB").arg(roomAmountText(required * kMiB))),
                 qPrintable(answerer.dialogs[0].blueText));
        QTRY_VERIFY_WITH_TIMEOUT(!window->currentRun(), kWaitMs);
        QCOMPARE(page("stackedWidget_main"), int(MainWindow::PageFirmwareInfo));
        QCOMPARE(packageRequests().size(), before);
        // Kept: the package was tried before any room dialog, and went once it did not read back.
        QCOMPARE(dialogsWhenPreparing, kept ? 0 : -1);
        QVERIFY(!QFileInfo::exists(packages.packagePath(md5)));
    }

    // While another program writes the store's entry, the window downloads into its own
    // working folder and leaves that program's download alone, which then finishes intact.
    void secondProgramDownloadsIntoItsWorkingFolder()
    {
        const QString catalogFile = serveCatalog(true);
        const PackageStore packages = store();
        const int before = packageRequests().size();
        QProcess cli;
        startCliDownload(cli, catalogFile);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(packages.partialPath(md5)).size() > 0, kWaitMs);
        const Fixtures::LogCapture log;
        openWindow();
        downloadUntilPrepared();
        QVERIFY2(log.text().contains(QLatin1String("this one downloads into its working folder")),
                 qPrintable(log.text()));

        QTRY_COMPARE_WITH_TIMEOUT(cli.state(), QProcess::NotRunning, kWaitMs);
        QVERIFY2(cli.exitStatus() == QProcess::NormalExit && cli.exitCode() == 0, cli.readAll().constData());
        QCOMPARE(Fixtures::fileMd5Hex(scratch.filePath(QStringLiteral("cli/") + QLatin1String(kPackageName))),
                 md5.toLatin1());
        checkStoredIntact();
        // Both asked for the whole file, neither for a range of the other's.
        QTRY_COMPARE_WITH_TIMEOUT(packageRequests().size(), before + 2, kWaitMs);
        for (const Request& request : packageRequests().mid(before)) {
            QCOMPARE(request.range, QStringLiteral("-"));
            QCOMPARE(request.status, 200);
        }
    }
};

QTEST_MAIN(PackageStoreWindowTest)
#include "test_gui_package_store.moc"
