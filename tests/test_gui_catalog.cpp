// START to the unpacked package through the real window: the catalog over
// HTTPS from a loopback nginx (or the replacement file next to the program),
// the firmware page, the disk and local-firmware checks, the download with its
// MD5 check and the extraction.
#include "AsyncFlashXMLLoader.h"
#include "Cmd/FlashToolApi.h"
#include "ContainerWriter.h"
#include "DialogAnswerer.h"
#include "Fixtures.h"
#include "MainWindow.h"
#include "NginxServer.h"
#include "SampleLoad.h"
#include "SpinningProgressBar.h"
#include "VirtualDeviceFolder.h"

#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// overlays() recognises an overlay by this exact text, so it must match the window's style sheet
// character for character or the count stays 0.
const QString kOverlayStyle = QStringLiteral("background-color: rgba(0, 0, 0, 128);");

// The catalog values that the tests vary. As they stand they fill the firmware page, while the
// package address names port 1 on loopback, so tests that download put in their own server's
// address.
struct CatalogFacts
{
    QStringList urls{QStringLiteral("http://127.0.0.1:1/KXT07_v1.0.3_full.zip")};
    // packageWithAnotherMd5IsRefused keeps this value, so the archive it serves does not match.
    QString md5 = QStringLiteral("0123456789abcdef0123456789abcdef");
    // In bytes: 1.5 * 1024 * 1024 * 1024, which the firmware page shows as "1.50GB".
    double size = 1610612736;
    int requiredMiB = 1;
    // With 10206 the program carries on; 10207 already brings up the update dialog, as the last
    // test shows.
    int programVersion = 10206;
};

QJsonObject catalog(const CatalogFacts& facts)
{
    return Fixtures::catalog(facts.urls, facts.md5.toLatin1(), qint64(facts.size), facts.requiredMiB,
                             facts.programVersion);
}

QByteArray json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson();
}

quint16 refusedPort()
{
    // listen() without a port number lets the system choose a free one, which must be read while
    // the server still holds it.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort(); // closed when server goes: connections are refused
}

} // namespace

// Each test drives a new MainWindow by clicking its buttons and reading its widgets, found by
// object name. The application folder and the served folder are shared: cleanup() empties the
// first of what the tests put there, while the second keeps its files to the end. The order of the
// slots matters, because trusting the test authority and quitting the application both last for
// the rest of the process.
class CatalogWizardTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<MainWindow> window;
    // Where the tests put v1.json, override.json and local packages for the window to find. The
    // path is known only once the application object exists, which QTEST_MAIN creates before this
    // object.
    QDir appDir{QCoreApplication::applicationDirPath()};
    // The folder that nginx serves. It is not emptied between tests, so a test writes anew the
    // files it depends on.
    QTemporaryDir served;
    // Addresses that openUrl() received in place of the desktop, in order.
    QStringList opened;
    // Both watchers live from init() to cleanup(), which fails the test if either has recorded
    // anything.
    std::unique_ptr<UnexpectedDialogGuard> guard;
    std::unique_ptr<MessageBoxWatcher> boxes;

    // Gives null when the window has no child of that name and type; click() reports this by name.
    template <class T> T* child(const char* name) { return window->findChild<T*>(QString::fromLatin1(name)); }
    QStackedWidget* stack(const char* name) { return child<QStackedWidget>(name); }
    QString text(const char* label) { return child<QLabel>(label)->text(); }

    void openWindow()
    {
        // Tests write their files next to the program before this call. The assignment builds the
        // new window before the old one goes, so a test that opens a second window resets the
        // first. A failed QVERIFY here leaves only this helper, and the calling test continues.
        window = std::make_unique<MainWindow>();
        window->prepareTopLevel();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    void click(const char* name)
    {
        auto* button = child<QPushButton>(name);
        QVERIFY2(button && button->isVisible(), name);
        // Directly connected slots run before mouseClick returns, and a modal dialog among them
        // holds it up. A DialogAnswerer therefore has to exist before the click that may bring up
        // its dialog.
        QTest::mouseClick(button, Qt::LeftButton);
    }

    int overlays()
    {
        int count = 0;
        for (QLabel* label : window->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
            // Adds 1 for a visible label with the overlay's style and 0 for others; hidden
            // overlays do not count.
            count += label->styleSheet() == kOverlayStyle && label->isVisible();
        }
        return count;
    }

    // Unlike overlays(), this counts hidden ones too, so a count of 0 means that the spinner has
    // been destroyed or moved elsewhere.
    int spinners() { return window->findChildren<SpinningProgressBar*>(QString(), Qt::FindDirectChildrenOnly).size(); }

    // A sample load packed the way the firmware server ships it.
    ContainerWriter::Result packSample(const QString& archivePath, bool legacy, const QString& version)
    {
        // The unpacked load is needed only while packing and goes when this function returns; the
        // archive stays at archivePath.
        QTemporaryDir load;
        QString error;
        SampleLoad::Options options;
        // expectParsedLoad() builds its expected list with the same number, so the two must be
        // changed together.
        options.partitions = 9;
        options.imageSize = 96 * 1024;
        if (!SampleLoad::generate(load.path(), options, error)) {
            qWarning("sample load: %s", qPrintable(error));
            return {};
        }
        ContainerWriter::Options packing;
        // Decides what unpacking must leave: the tests expect merged/scatter_e.bin and no plain
        // scatter file for false, and the plain scatter file for true.
        packing.legacy = legacy;
        packing.version = version;
        return ContainerWriter::pack(load.path(), archivePath, packing);
    }

    // The load the run read once it waits for the device, parsed again as it is parsed.
    void expectParsedLoad(const QString& workingFolder)
    {
        // The limit covers all the work before this page, including a download, its check and the
        // unpacking.
        QTRY_COMPARE_WITH_TIMEOUT(stack("stackedWidget_main")->currentIndex(),
                                  int(MainWindow::PageConnectDevice), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(window->currentRun() &&
                                     window->currentRun()->stage() == UpdateRun::Stage::WaitingForDevice,
                                 10000);
        // Reads the file that the run points to, so the check covers what is on disk after
        // unpacking. QSignalSpy records through a direct connection, so the worker's signal has
        // been counted by the time wait() returns, without an event loop.
        AsyncFlashXMLLoader loader(window->currentRun()->flashXml());
        QSignalSpy parsed(&loader, &AsyncFlashXMLLoader::signal_parse_flash_xml_successed);
        loader.start();
        QVERIFY(loader.wait(10000));
        QCOMPARE(parsed.count(), 1);
        // The value can be taken out of the recorded arguments because initTestCase() registered
        // the load's types.
        const auto partitions = parsed.at(0).at(0).value<FlashXMLDataLoader>().partitions;
        SampleLoad::Options options;
        options.partitions = 9;
        // Only the number of partitions is set: image sizes are not compared, just names,
        // addresses and files.
        const auto written = SampleLoad::partitions(options);
        QCOMPARE(partitions.size(), written.size());
        const QDir merged(QDir(workingFolder).filePath("merged"));
        for (int i = 0; i < written.size(); ++i) {
            QCOMPARE(partitions[i].partitionName, written[i].name);
            // The fixed width is checked on its own, since the next comparison takes its expected
            // text from formatAddress itself and would follow a change there.
            QCOMPARE(partitions[i].startAddress.size(), 18);
            QCOMPARE(partitions[i].startAddress, DownloadPartitionInfo::formatAddress(quint64(written[i].startAddress)));
            // A partition written with "NONE" has no image, so there is no path to compare. For
            // the others the path must be absolute and lead into the merged folder.
            if (written[i].fileName != "NONE") {
                QVERIFY(QFileInfo(partitions[i].imageFile).isAbsolute());
                QCOMPARE(QFileInfo(partitions[i].imageFile).absoluteFilePath(),
                         QFileInfo(merged.filePath(written[i].fileName)).absoluteFilePath());
                QVERIFY(QFileInfo::exists(partitions[i].imageFile));
            }
        }
    }

    // A device that is not plugged in: a run that has read its load waits for it.
    static std::unique_ptr<VirtualDeviceFolder> waitingDevice()
    {
        // Callers keep the returned object to the end of the test, so that the folder is there for
        // as long as the run waits.
        auto device = std::make_unique<VirtualDeviceFolder>();
        if (device->create(QString())) {
            device->set(QStringLiteral("present"), QStringLiteral("no"));
        }
        return device;
    }

    // Writes the package a catalog points at and returns its MD5.
    QByteArray servePackage(const QString& name, const QByteArray& container)
    {
        const QString path = QDir(served.path()).filePath(name);
        // An empty result means that the archive could not be written.
        if (!Fixtures::writeZip(path, {{"firmware/KXT07_v1.0.3.dat", container}})) {
            return {};
        }
        return Fixtures::fileMd5Hex(path);
    }

    // START with the catalog given as the replacement file next to the program.
    void startWithReplacementCatalog(const CatalogFacts& facts)
    {
        // The file must be in place before START, which then takes the catalog from it instead of
        // fetching one.
        QVERIFY(Fixtures::writeFile(appDir.filePath("v1.json"), json(catalog(facts))));
        openWindow();
        click("button_start_select_language");
        QTRY_COMPARE(stack("stackedWidget")->currentIndex(), 1);
        QCOMPARE(stack("stackedWidget_main")->currentIndex(), int(MainWindow::PageFirmwareInfo));
    }

public slots:
    // Qt calls this by name through the meta-object, so it must be a slot. It is a public one
    // because Qt Test runs private slots as tests.
    void openUrl(const QUrl& url) { opened << url.toString(); }

private slots:
    void initTestCase()
    {
        QVERIFY(served.isValid());
        // As the program does: a run that reaches the device needs the engine started.
        QCOMPARE(flashtool_startup(nullptr), 0);
        // The spies below record the parsed load.
        registerLoadMetaTypes();
        // Sends these three schemes to openUrl() instead of the desktop. The "file" handler is
        // what lets a test notice an attempt to open a local file.
        QDesktopServices::setUrlHandler("https", this, "openUrl");
        QDesktopServices::setUrlHandler("http", this, "openUrl");
        QDesktopServices::setUrlHandler("file", this, "openUrl");
    }

    // Matches flashtool_startup() in initTestCase() and runs after the last cleanup(), when the
    // window is already gone.
    void cleanupTestCase() { QCOMPARE(flashtool_cleanup(), 0); }

    void init()
    {
        guard = std::make_unique<UnexpectedDialogGuard>();
        boxes = std::make_unique<MessageBoxWatcher>();
    }

    void cleanup()
    {
        QVERIFY2(guard->titles.isEmpty(), qPrintable("unexpected dialogs: " + guard->titles.join(", ")));
        QVERIFY2(boxes->texts.isEmpty(), qPrintable("unexpected message boxes: " + boxes->texts.join(", ")));
        guard.reset();
        boxes.reset();
        // The window is destroyed before the files it may be using are removed.
        window.reset();
        opened.clear();
        // A v1.json left here would serve as the catalog of the next test and keep it from
        // fetching one; override.json would change its mode. The merged folder below appears when
        // a local package is unpacked in place.
        for (const QString& name : appDir.entryList({"*.json", "KXT*", "kxt*"}, QDir::Files)) {
            appDir.remove(name);
        }
        QDir(appDir.filePath("merged")).removeRecursively();
    }

    // Runs before the test CA is trusted by this process.
    void certificateErrorsAreNeverIgnored()
    {
        NginxServer nginx(served.path(), NginxServer::Tls::On);
        QVERIFY2(nginx.isRunning(), qPrintable(nginx.errorText()));
        // The catalog itself is good, so the certificate is left as the reason for the error.
        QVERIFY(Fixtures::writeFile(QDir(served.path()).filePath("v1.json"), json(catalog({}))));
        openWindow();
        window->setCatalogAddress(nginx.httpsUrl("/v1.json").toString());
        DialogAnswerer answerer("button_no_base_dialog");
        click("button_start_select_language");
        // A silent server ends at the catalog's transfer time-out at the latest.
        QTRY_COMPARE_WITH_TIMEOUT(answerer.dialogs.size(), 1, 40000);
        QCOMPARE(answerer.dialogs[0].title, QStringLiteral("네트워크 오류"));
        // Index 0 is the page with START: after Cancel the wizard has not moved on.
        QCOMPARE(stack("stackedWidget")->currentIndex(), 0);
    }

    void startFetchesTheCatalogAndFillsTheFirmwarePage()
    {
        NginxServer nginx(served.path(), NginxServer::Tls::On);
        QVERIFY2(nginx.isRunning(), qPrintable(nginx.errorText()));
        // Holds for the whole process from here on, so the test that needs an unknown authority
        // has to come earlier.
        QVERIFY(NginxServer::trustCertificateAuthority(nginx.caCertificatePath()));
        QVERIFY(Fixtures::writeFile(QDir(served.path()).filePath("v1.json"), json(catalog({}))));
        openWindow();
        window->setCatalogAddress(nginx.httpsUrl("/v1.json").toString());

        click("button_start_select_language");
        // Checked without waiting: the overlay and the spinner must be up by the time the click
        // has been handled.
        QCOMPARE(overlays(), 1);
        QCOMPARE(spinners(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(stack("stackedWidget")->currentIndex(), 1, 10000);
        QCOMPARE(stack("stackedWidget_main")->currentIndex(), int(MainWindow::PageFirmwareInfo));
        QCOMPARE(text("label_device_name_firmware_info"), QStringLiteral("[ Orvo4 ]"));
        // The size comes from the default facts: 1610612736 / 1073741824 = 1.5, shown with two
        // decimals.
        QCOMPARE(text("label_firmware_version_firmware_info"), QStringLiteral("v1.0.3(1.50GB)"));
        // The labels of later pages are filled along with the firmware page, so they can be read
        // before those pages are shown.
        QCOMPARE(text("label_name_device_connected"), QStringLiteral("Orvo4"));
        QCOMPARE(text("label_fwVersion_download"), QStringLiteral("Orvo4 Firmware v1.0.3"));
        QCOMPARE(text("label_update_complete_info"), QStringLiteral("Orvo4의 펌웨어 업데이트가 완료되었습니다."));
        QVERIFY(text("label_format_info_firmware_info").contains("Orvo4 내 모든 데이터"));
        // The page may change before the overlay and spinner are gone, so these counts are waited
        // for.
        QTRY_COMPARE(overlays(), 0);
        QTRY_COMPARE(spinners(), 0);
    }

    void failedFetchKeepsOneOverlayAndSpinnerThroughRetries()
    {
        openWindow();
        // Nothing listens on this port, so each attempt is refused at once and does not run into a
        // time-out.
        window->setCatalogAddress(QString("https://127.0.0.1:%1/v1.json").arg(refusedPort()));
        // Retry three times, then Cancel.
        DialogAnswerer answerer([](const ShownDialog&, int index) {
            // The index starts at 0: dialogs 0, 1 and 2 are answered with Retry and dialog 3 with
            // Cancel, which makes the four expected below.
            return QString(index < 3 ? "button_yes_base_dialog" : "button_no_base_dialog");
        });
        click("button_start_select_language");
        QTRY_COMPARE_WITH_TIMEOUT(answerer.dialogs.size(), 4, 10000);
        for (const ShownDialog& shown : answerer.dialogs) {
            QCOMPARE(shown.title, QStringLiteral("네트워크 오류"));
            QCOMPARE(shown.text, QStringLiteral("서버에 연결할 수 없습니다.\n네트워크 연결을 확인하신 후 다시 시도하세요."));
            QCOMPARE(shown.buttons, QStringList({"재시도", "취소"}));
        }
        // Gives a surplus overlay or spinner time to appear before they are counted. One of each
        // is expected even after Cancel.
        QTest::qWait(50);
        QCOMPARE(overlays(), 1);
        QCOMPARE(spinners(), 1);
        QCOMPARE(stack("stackedWidget")->currentIndex(), 0);
    }

    void replacementFileIsTheOverrideAndTheCatalog()
    {
        startWithReplacementCatalog({});
        // No fetch: no overlay was ever shown.
        QCOMPARE(overlays(), 0);
        QCOMPARE(text("label_firmware_version_firmware_info"), QStringLiteral("v1.0.3(1.50GB)"));
    }

    void downloadPrepareAndParse()
    {
        const QString archive = QDir(served.path()).filePath("KXT07_v1.0.3_full.zip");
        const ContainerWriter::Result packed = packSample(archive, false, "1.0.3");
        QVERIFY2(packed.ok, qPrintable(packed.error));
        NginxServer nginx(served.path());
        QVERIFY2(nginx.isRunning(), qPrintable(nginx.errorText()));
        CatalogFacts facts;
        facts.urls = QStringList{nginx.httpUrl("/KXT07_v1.0.3_full.zip").toString()};
        // The sum of the archive just packed; with the default one the run would stop at the MD5
        // check.
        facts.md5 = packed.archiveMd5;
        startWithReplacementCatalog(facts);

        const auto device = waitingDevice();
        QList<int> unzip;
        // The run does not exist until the click below, so its progress is connected as soon as
        // the window announces it.
        connect(window.get(), &MainWindow::runStarted, this, [&unzip](UpdateRun* run) {
            connect(run, &UpdateRun::preparationProgress, [&unzip](int percent) { unzip << percent; });
        });
        QList<int> pages;
        // Connected before the click, because the download page may be passed before the test
        // looks at it.
        connect(stack("stackedWidget_main"), &QStackedWidget::currentChanged, this,
                [&pages](int index) { pages << index; });
        click("button_next_firmware_info_2");
        const QString working = window->currentWorkingPath();
        expectParsedLoad(working);
        QCOMPARE(pages.value(0), int(MainWindow::PageDownloadFile));

        QVERIFY(!QDir(working).exists("KXT07_v1.0.3_full.zip")); // a downloaded archive goes
        QVERIFY(QDir(working).exists("merged/scatter_e.bin"));
        QVERIFY(!QDir(working).exists("merged/MT6789_Android_scatter.xml"));
        // Starting at -1 lets a first report of 0 pass. Reports may repeat but not fall, and if
        // none came the comparison with 100 fails.
        int last = -1;
        for (int report : unzip) {
            QVERIFY(report >= last);
            last = report;
        }
        QCOMPARE(last, 100);
        QCOMPARE(child<QProgressBar>("progressBar_unzip_2")->value(), 100);
    }

    void packageWithAnotherMd5IsRefused()
    {
        // The returned sum is left unused and the facts keep their default one, so the download
        // succeeds and the MD5 check refuses it.
        servePackage("KXT07_v1.0.3_full.zip", Fixtures::noise(1 << 20, 8));
        NginxServer nginx(served.path());
        QVERIFY2(nginx.isRunning(), qPrintable(nginx.errorText()));
        CatalogFacts facts;
        facts.urls = QStringList{nginx.httpUrl("/KXT07_v1.0.3_full.zip").toString()};
        startWithReplacementCatalog(facts);

        DialogAnswerer answerer("button_no_base_dialog");
        click("button_next_firmware_info_2");
        QTRY_COMPARE_WITH_TIMEOUT(answerer.dialogs.size(), 1, 10000);
        QCOMPARE(answerer.dialogs[0].title, QStringLiteral("펌웨어 파일 오류"));
        QCOMPARE(answerer.dialogs[0].buttons, QStringList({"재시도", "취소"}));
        // Cancel goes back to the firmware page, the refused package gone.
        QTRY_VERIFY(!window->currentRun());
        QCOMPARE(stack("stackedWidget_main")->currentIndex(), int(MainWindow::PageFirmwareInfo));
        QVERIFY(!QDir(window->currentWorkingPath()).exists("KXT07_v1.0.3_full.zip"));
    }

    void failedDownloadOffersRetry()
    {
        NginxServer nginx(served.path());
        QVERIFY2(nginx.isRunning(), qPrintable(nginx.errorText()));
        CatalogFacts facts;
        // The server runs but has no such file, so the download fails on the server's answer and
        // not on the connection.
        facts.urls = QStringList{nginx.httpUrl("/missing/KXT07_v1.0.3_full.zip").toString()};
        startWithReplacementCatalog(facts);

        // Retry once, then Cancel.
        DialogAnswerer answerer([](const ShownDialog&, int index) {
            // Index 0 gets Retry and the next dialog Cancel, hence two dialogs.
            return QString(index == 0 ? "button_yes_base_dialog" : "button_no_base_dialog");
        });
        click("button_next_firmware_info_2");
        QTRY_COMPARE_WITH_TIMEOUT(answerer.dialogs.size(), 2, 10000);
        QCOMPARE(answerer.dialogs[0].title, QStringLiteral("네트워크 오류"));
        // The person's words; the downloader's own below them.
        QCOMPARE(answerer.dialogs[0].text,
                 QStringLiteral(
                     "펌웨어 파일을 다운로드하지 못했습니다.\n네트워크 연결을 확인하신 후 다시 시도하세요."));
        QVERIFY2(!answerer.dialogs[0].detail.isEmpty(), "the downloader's message is not shown");
        QTRY_VERIFY(!window->currentRun());
        // Counts the requests that reached the server: the first attempt and the one retry. More
        // than two would mean attempts that nobody asked for.
        int requests = 0;
        for (const QString& line : nginx.accessLog()) {
            requests += line.contains("/missing/");
        }
        QCOMPARE(requests, 2);
        QCOMPARE(stack("stackedWidget_main")->currentIndex(), int(MainWindow::PageFirmwareInfo));
    }

    void releaseNotesOpenOnlyWebAddressesInTheChosenLanguage()
    {
        startWithReplacementCatalog({});
        click("button_release_note_firmware_info");
        // No language is picked before START, and the address ending in "-ko" is the one expected.
        QCOMPARE(opened, QStringList({"https://example.com/notes-ko"}));

        // A catalog must not make the desktop open a local file.
        window.reset();
        // toObject() returns a copy at each level, so the changed objects are put back from the
        // innermost outwards; without that the catalog would stay as it was.
        QJsonObject hostile = catalog({});
        QJsonObject device = hostile["device"].toObject();
        QJsonObject model = device["kx-t07"].toObject();
        QJsonObject info = model["info"].toObject();
        // Both entries are replaced, so falling back from one to the other cannot find a web
        // address.
        info["release_notes"] = QJsonObject{{"default", "file:///etc/passwd"}, {"ko-KR", "file:///etc/passwd"}};
        model["info"] = info;
        device["kx-t07"] = model;
        hostile["device"] = device;
        QVERIFY(Fixtures::writeFile(appDir.filePath("v1.json"), json(hostile)));
        // Drops the address recorded by the first half, or the final check for an empty list would
        // fail.
        opened.clear();
        openWindow();
        click("button_start_select_language");
        QTRY_COMPARE(stack("stackedWidget")->currentIndex(), 1);
        click("button_release_note_firmware_info");
        QVERIFY(opened.isEmpty());
    }

    // With no browser to open the notes, the address is shown to copy.
    void releaseNotesWithoutABrowserShowTheAddress()
    {
        startWithReplacementCatalog({});
        // Without the handler Qt turns to the desktop's own means. The empty PATH and the removed
        // variables keep it from finding a browser to start.
        QDesktopServices::unsetUrlHandler("https");
        QTemporaryDir emptyPath;
        const QByteArray path = qgetenv("PATH");
        const QByteArray browser = qgetenv("BROWSER");
        const QByteArray defaultBrowser = qgetenv("DEFAULT_BROWSER");
        qputenv("PATH", emptyPath.path().toLocal8Bit());
        qunsetenv("BROWSER");
        qunsetenv("DEFAULT_BROWSER");
        bool selectable = false;
        DialogAnswerer answerer([&](const ShownDialog&, int) {
            // Runs while the dialog is still open. The label's properties have to be read here,
            // because the dialog closes once the button name is returned.
            auto* dialog = qobject_cast<BaseDialog*>(QApplication::activeModalWidget());
            auto* content = dialog ? dialog->findChild<QLabel*>("label_content_black_base_dialog") : nullptr;
            selectable = content && content->textInteractionFlags().testFlag(Qt::TextSelectableByMouse) &&
                         content->textFormat() == Qt::PlainText;
            return QStringLiteral("button_ok_base_dialog");
        });
        click("button_release_note_firmware_info");
        // Environment and handler are put back straight after the click, before a failing check
        // can end the test and leave them changed for the later ones.
        qputenv("PATH", path);
        qputenv("BROWSER", browser);
        qputenv("DEFAULT_BROWSER", defaultBrowser);
        QDesktopServices::setUrlHandler("https", this, "openUrl");

        QTRY_COMPARE(answerer.dialogs.size(), 1);
        QCOMPARE(answerer.dialogs[0].title, QStringLiteral("릴리즈 노트"));
        QCOMPARE(answerer.dialogs[0].text, QStringLiteral("https://example.com/notes-ko"));
        QCOMPARE(answerer.dialogs[0].buttons.size(), 1);
        QVERIFY(selectable);
        QVERIFY(opened.isEmpty());
        QCOMPARE(stack("stackedWidget_main")->currentIndex(), int(MainWindow::PageFirmwareInfo));
    }

    void tooLittleDiskSpaceStopsBeforeDownloading()
    {
        CatalogFacts facts;
        facts.urls = QStringList{"http://127.0.0.1:1/never.zip"};
        // 2147483647 / 1024 is just under 2097152, which one decimal rounds to the "2097152.0GB"
        // expected below.
        facts.requiredMiB = 2147483647; // far more than any test machine has
        startWithReplacementCatalog(facts);
        DialogAnswerer answerer("button_ok_base_dialog");
        click("button_next_firmware_info_2");
        QTRY_COMPARE(answerer.dialogs.size(), 1);
        QCOMPARE(answerer.dialogs[0].title, QStringLiteral("로컬 디스크 공간 부족"));
        // Only the end is compared, since what comes before it depends on the machine.
        QVERIFY2(answerer.dialogs[0].blueText.endsWith(QStringLiteral("에서 2097152.0GB의 사용 가능한 디스크 공간이 필요합니다.")),
                 qPrintable(answerer.dialogs[0].blueText));
        QCOMPARE(answerer.dialogs[0].text, QStringLiteral("디스크 공간을 확보한 후 다시 시도하세요."));
        QTRY_VERIFY(!window->currentRun());
        QCOMPARE(stack("stackedWidget_main")->currentIndex(), int(MainWindow::PageFirmwareInfo));
    }

    void localModeWithoutLocalFirmware()
    {
        QVERIFY(Fixtures::writeFile(appDir.filePath("override.json"),
                                    R"({"config": {"use_local_firmware": true}})"));
        openWindow();
        click("button_start_select_language");
        // Compared without waiting: with local firmware there is no catalog to fetch, so the page
        // has changed when the click returns.
        QCOMPARE(stack("stackedWidget")->currentIndex(), 1);
        QCOMPARE(stack("stackedWidget_main")->currentIndex(), int(MainWindow::PageFirmwareInfo));
        // isHidden() is true only for a widget hidden itself, so a button out of sight merely
        // because its page is not shown would not pass.
        QVERIFY(child<QPushButton>("button_release_note_firmware_info")->isHidden());
        QCOMPARE(overlays(), 0);

        DialogAnswerer answerer("button_ok_base_dialog");
        click("button_next_firmware_info_2");
        QTRY_COMPARE(answerer.dialogs.size(), 1);
        QCOMPARE(answerer.dialogs[0].title, QStringLiteral("로컬 펌웨어 오류"));
        QCOMPARE(answerer.dialogs[0].blueText, QStringLiteral("로컬 펌웨어가 존재하지 않습니다."));
        QCOMPARE(answerer.dialogs[0].text, QStringLiteral("로컬 펌웨어를 복사하고 프로그램을 재실행하세요."));
        // The page stays, and "Firmware Download" asks again.
        QTRY_VERIFY(!window->currentRun());
        QCOMPARE(stack("stackedWidget_main")->currentIndex(), int(MainWindow::PageFirmwareInfo));
        QVERIFY(child<QPushButton>("button_next_firmware_info_2")->isEnabled());
    }

    void localPackageIsUnpackedAndKept()
    {
        const ContainerWriter::Result packed = packSample(appDir.filePath("KXT07_v0.2.0_local.zip"), true, "0.2.0");
        QVERIFY2(packed.ok, qPrintable(packed.error));
        // delete_file is switched on deliberately: even then the package must still be there at
        // the end of the test.
        QVERIFY(Fixtures::writeFile(appDir.filePath("override.json"),
                                    R"({"config": {"use_local_firmware": true, "delete_file": true}})"));
        openWindow();
        click("button_start_select_language");
        QCOMPARE(text("label_firmware_text_firmware_info"), QStringLiteral("로컬 펌웨어 버전 : "));
        // Just the version taken from the local package; no download size follows it, unlike with
        // a catalog.
        QCOMPARE(text("label_firmware_version_firmware_info"), QStringLiteral("v0.2.0"));

        const auto device = waitingDevice();
        QList<int> unpacking;
        connect(stack("stackedWidget_download_2"), &QStackedWidget::currentChanged, this,
                [&unpacking](int index) { unpacking << index; });
        click("button_next_firmware_info_2");
        // The default of -1 keeps an empty list from being taken for page 0 while waiting. The
        // first change must go straight to page 1.
        QTRY_COMPARE(unpacking.value(0, -1), 1);
        // A local package is unpacked next to the program, which is why cleanup() removes the
        // merged folder there.
        QCOMPARE(window->currentWorkingPath(), appDir.path());
        // A legacy load keeps its plain scatter; its images were unscrambled.
        expectParsedLoad(appDir.path());
        QVERIFY(appDir.exists("merged/MT6789_Android_scatter.xml"));
        QVERIFY(appDir.exists("KXT07_v0.2.0_local.zip")); // the user's package stays
    }

    // Last: once the application has been told to quit, Qt ends every later
    // nested event loop (and so every modal dialog) at once.
    void newerProgramVersionOffersTheHomepageAndQuits()
    {
        CatalogFacts facts;
        // One above the default of 10206, enough to count as newer.
        facts.programVersion = 10207;
        QVERIFY(Fixtures::writeFile(appDir.filePath("v1.json"), json(catalog(facts))));
        openWindow();
        DialogAnswerer answerer("button_ok_base_dialog");
        QEventLoop loop;
        // The click is put off until loop is running, because quitting the application ends only
        // event loops that are already running.
        QTimer::singleShot(0, this, [this] { click("button_start_select_language"); });
        // Ends the loop with 1 if the application does not quit within ten seconds, so the test
        // fails instead of hanging; a normal quit gives 0.
        QTimer::singleShot(10000, &loop, [&loop] { loop.exit(1); });
        QCOMPARE(loop.exec(), 0); // ended by the application's quit
        QCOMPARE(answerer.dialogs.size(), 1);
        QCOMPARE(answerer.dialogs[0].title, QStringLiteral("업데이트 알림"));
        QCOMPARE(answerer.dialogs[0].buttons, QStringList({"홈페이지로 이동"}));
        QCOMPARE(opened, QStringList({"https://example.com/tool-ko"}));
        // The homepage was opened, but the wizard has not gone past its first page.
        QCOMPARE(stack("stackedWidget")->currentIndex(), 0);
    }
};

QTEST_MAIN(CatalogWizardTest)
#include "test_gui_catalog.moc"
