#include "MainWindow.h"

#include "AppInfo.h"
#include "BaseDialog.h"
#include "CloseLoadingDialog.h"
#include "SpinningProgressBar.h"
#include "UiFonts.h"
#include "Ui_MainWindow.h"
#include "Utility/Logger.h"

#include "AsyncFlashXMLLoader.h"
#include "BuildSettings.h"
#include "Catalog/JsonData.h"
#include "Cmd/CmdWrapper.h"
#include "Conn/Connection.h"
#include "Download/FileDownloader.h"
#include "Download/PackageFetch.h"
#include "KeyboardNavigation.h"
#include "LabelFontScaling.h"
#include "Package/LoadAssembler.h"
#include "Package/LoadPaths.h"
#include "Package/PackageExtractor.h"
#include "Package/PackagePreparation.h"
#include "Package/PackageStore.h"
#include "Package/ScatterPolicy.h"
#include "Package/WorkingFiles.h"
#include "Package/WorkingFolder.h"
#include "Utility/FailureMessages.h"
#include "Utility/MessageBox.h"
#include "Utility/ShutdownDeadline.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTimer>

namespace {

// After the limit has quit the event loop, the window's teardown and the engine's
// clean-up get this long before the process is ended regardless. Shorter than a
// worker's wait for its job list to stop, so a job list stuck in an engine call
// is never ended by force (which may bring the process down) before this.
constexpr int kTeardownGraceMs = 2000;
constexpr int kConnectionDelayMs = 500;
constexpr int kDownloadRetryDelayMs = 1000;
constexpr int kLocalUnzipDelayMs = 200;
const QString kWindowTitle = QStringLiteral("Orvo4 Recovery Tool");
// The connect page's busy indicator: between its picture (which ends at 350)
// and the bottom of its white frame (380).
constexpr int kLookingSize = 24;
constexpr int kLookingLineWidth = 3;
constexpr int kLookingTop = 352;

const QString kPictureFolder = QStringLiteral(":/new/prefix1/ruv-06/xxxhdpi/");
const QString kStepDone = QStringLiteral("color:#4200ea");
const QString kStepOpen = QStringLiteral("color:#a8a8a8");
const QString kUpdateProgressStyle =
    QStringLiteral(" QProgressBar::chunk{background-color: #448aff} QProgressBar {background-color: "
                   "#96bbfa; text-align: center; border-radius: 0px}");

// Pages of the smaller stacked widgets.
enum DownloadPage
{
    PageDownload = 0,
    PageUnzip = 1
};
enum ConnectPage
{
    PageRequestConnection = 0,
    PageDeviceConnected = 1
};
enum DevicePage
{
    PageOrvo3 = 0,
    PageOrvo2 = 1,
    PageOrvo2Lite = 2
};
enum WindowPage
{
    PageSelectLanguage = 0,
    PageMainStack = 1
};

enum class Opened
{
    Yes,
    Refused,   // not a web page
    NoBrowser, // the desktop found nothing to open it with
};

// Addresses come from the catalog: only web pages are handed to the desktop,
// never a local file or a program.
Opened openExternalAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        LOGW("refused to open \"%s\": only http and https addresses are opened", qPrintable(url.toString()));
        return Opened::Refused;
    }
    return QDesktopServices::openUrl(url) ? Opened::Yes : Opened::NoBrowser;
}

} // namespace

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent), ui(new Ui_MainWindow), catalogAddress(QStringLiteral(ORVO4_CATALOG_URL))
{
    UiFonts::installKoreanFontSubstitution();

    ui->setupUi(this);
    setWindowTitle(kWindowTitle);

    // Earlier runs' folders go before this run's folder is made.
    workingFiles = std::make_unique<WorkingFiles>(QCoreApplication::applicationDirPath());

    labelScaling = std::make_unique<LabelFontScaling>(this);
    labelScaling->applyForScreen();

    // The form's tab widget held a page nobody sees; the flash plan is a model now.
    ui->tabWidget->hide();

    connect(qApp, &QCoreApplication::aboutToQuit, this, &MainWindow::slot_on_about_to_quit);

    preparation = std::make_unique<PackagePreparation>();
    connect(preparation.get(), &PackagePreparation::progress, this,
            &MainWindow::signal_progress_unzip_changed);
    connect(preparation.get(), &PackagePreparation::prepared, this, &MainWindow::packagePrepared);
    connect(preparation.get(), &PackagePreparation::failed, this, &MainWindow::showPreparationFailure);
    connect(preparation.get(), &PackagePreparation::storedPackageRejected, this,
            &MainWindow::storedPackageRejected);
    connect(preparation.get(), &PackagePreparation::containerMissing, this,
            &MainWindow::localContainerMissing);
    connect(this, &MainWindow::signal_progress_unzip_changed, this, &MainWindow::slot_update_progress_unzip);
    connect(this, &MainWindow::signal_setup_and_startcmd, this, &MainWindow::slot_setup_and_startcmd);
    connect(&flashPlanModel, &FlashPlanModel::progressChanged, this,
            [this](int percent, const QString& display) {
                showUpdateProgress(percent, kUpdateProgressStyle, display);
            });
    // Back at a page where the person acts: nothing runs that needs the computer awake.
    connect(ui->stackedWidget, &QStackedWidget::currentChanged, this, [this](int index) {
        if (index == PageSelectLanguage) {
            awaitPerson();
        }
    });

    connect(&jsonHandler, &JSONHandler::signal_json_loaded, this, &MainWindow::slot_on_server_json_loaded);
    connect(&jsonHandler, &JSONHandler::signal_json_load_failed, this, &MainWindow::slot_on_json_load_failed);
    connect(&jsonHandler, &JSONHandler::signal_local_json_loaded, this,
            &MainWindow::slot_on_local_json_loaded);

    showProgramVersion();

    // The grey Back button lies over the left part of this one; its caption is
    // centred in the part that shows, not under the grey button.
    ui->button_next_firmware_info_2->setStyleSheet(ui->button_next_firmware_info_2->styleSheet() +
                                                   QStringLiteral("\nQPushButton { padding-left: %1px; }")
                                                       .arg(ui->button_previous_firmware_info_2->width()));

    // Only its check state is used; the user never sees it.
    ui->checkBox_format_firmware_info->hide();
    // Under the picture of the connect page, in the page's blue: the tool is looking.
    lookingIndicator = new SpinningProgressBar(kLookingSize, kLookingLineWidth, ui->frame);
    lookingIndicator->setObjectName(QStringLiteral("spinner_looking_connect_device"));
    lookingIndicator->setColor(QColor(0x44, 0x8a, 0xff));
    lookingIndicator->move((ui->frame->width() - kLookingSize) / 2, kLookingTop);
    lookingIndicator->hide();
    // Every page without a mouse; the window owns it as its child.
    new KeyboardNavigation(this, *ui);

    searchOverrideFile();
}

MainWindow::~MainWindow()
{
    // A preparation still running stops at its next block; it must not
    // report into a window that is gone.
    preparation.reset();
    // A download in progress stops; the store keeps what arrived for the next run.
    packageFetch.reset();
    workingFiles.reset();
    // An attempt reports into this window: it is stopped and ended first.
    attempt.reset();
}

void MainWindow::prepareTopLevel()
{
    setWindowIcon(QIcon(QStringLiteral(":/new/prefix1/ico_ruv/ico_ruv_256.ico")));
    setFixedSize(900, 620);
    setWindowFlags(Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    if (labelScaling) {
        labelScaling->applyForScreen();
    }
    QMainWindow::resizeEvent(event);
}

void MainWindow::workStarts(const QString& reason)
{
    keepAwake.acquire(reason);
}

void MainWindow::awaitPerson()
{
    keepAwake.release();
}

bool MainWindow::pageWaitsForPerson(int index)
{
    return index == PageSelectDevice || index == PageFirmwareInfo || index == PageUpdateComplete;
}

void MainWindow::showDialogOverOverlay(QDialog* dialog, Behind behind)
{
    if (behind == Behind::Nothing) {
        // The dialog may wait for the person for a long time; its answer starts any work afresh.
        awaitPerson();
    }
    auto* dim = new QWidget(this);
    dim->setStyleSheet(QStringLiteral("background-color: rgba(0, 0, 0, 128);"));
    dim->setGeometry(0, 0, width(), height());
    dim->show();
    connect(dialog, &QDialog::finished, dim, &QWidget::hide);
    connect(dialog, &QDialog::finished, dim, &QObject::deleteLater);
    dialog->setModal(true);
    setDialogFrame(dialog);
    dialog->exec();
    dialog->deleteLater();
}

void MainWindow::showCloseProgramDialog(const QString& text)
{
    DialogSpec question(0, tr("프로그램 종료"), QString(), text,
                        [this] { on_button_yes_close_program_clicked(); });
    if (sessionOpen || resumePrepared) {
        // "Yes" would stop a write or drop a prepared update: Enter must not.
        question.noByDefault();
    }
    // Asked during a download or a write: that goes on, held awake, until "yes".
    showDialogOverOverlay(new BaseDialog(question, this), Behind::WorkGoesOn);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    event->ignore();
    const bool updating = sessionOpen || resumePrepared;
    showCloseProgramDialog(
        updating ? tr("기기 업데이트 중입니다.\n업데이트를 취소하고 프로그램을 종료하시려면\n"
                      "약 30초 정도의 종료 처리 시간이 소요됩니다.\n프로그램을 종료하시겠습니까?")
                 : tr("지금 프로그램을 종료하시겠습니까?"));
}

void MainWindow::on_button_yes_close_program_clicked()
{
    LOGI("closing the program");
    // Whatever still runs is stopped now.
    keepAwake.release();
    closeRequested = true;
    attemptWaitingForEnd = false;
    // Whatever waits below (a session, a worker, an attempt in an engine call
    // that never returns), the process ends in time.
    ShutdownDeadline::arm(shutdownLimitMs + kTeardownGraceMs);
    if (attempt) {
        // Its outcome (stopped) starts nothing new while closing.
        attempt->stop();
    }

    if ((sessionOpen || resumePrepared) && attempt && !attempt->hasEnded()) {
        slot_user_interaction_mode();
        // The application quits once the attempt has destroyed its engine session.
        connect(attempt.get(), &UpdateAttempt::ended, qApp, &QCoreApplication::quit);
        auto* closing = new CloseLoadingDialog(nullptr);
        setDialogFrame(closing);
        closing->show();
        // Also without an open session: a destruction that never reports back must not
        // leave the person with a closing dialog for ever.
        QTimer::singleShot(shutdownLimitMs, qApp, &QCoreApplication::quit);
        return;
    }

    // An attempt still scanning sees its stop flag within a poll; the window's
    // teardown waits for it.
    slot_user_interaction_mode();
    QCoreApplication::quit();
}

void MainWindow::resetUpdateProgressBar()
{
    ui->progressBar_update->setValue(0);
    ui->progressBar_update->setFormat(QString());
}

void MainWindow::slot_user_interaction_mode()
{
    resetUpdateProgressBar();
}

void MainWindow::slot_update_progress_unzip(int value)
{
    ui->progressBar_unzip_2->setValue(value);
}

void MainWindow::slot_on_about_to_quit()
{
    // What the preparation wrote goes below; it must not write on meanwhile.
    preparation->stop();
    preparation->wait();
    workingFiles->removeAtQuit();
}

// ---------------------------------------------------------------------------
// Wizard pages and step flow

void MainWindow::on_button_start_select_language_clicked()
{
    if (firstStart) {
        requestCatalog();
        return;
    }
    ui->stackedWidget->setCurrentIndex(PageMainStack);
    ui->stackedWidget_main->setCurrentIndex(PageFirmwareInfo);
}

void MainWindow::on_button_next_select_device_clicked()
{
    ui->stackedWidget_main->setCurrentIndex(PageFirmwareInfo);
}

// Only the arrows inside the side previews move between the first three
// model pages; the chosen model changes nothing later.
void MainWindow::on_button_next_device_orvo3_clicked()
{
    on_button_previous_device_orvo2lite_3_clicked();
}

void MainWindow::on_button_previous_device_orvo2lite_2_clicked()
{
    ui->stackedWidget_select_device->setCurrentIndex(PageOrvo3);
}

void MainWindow::on_button_next_device_orvo3_2_clicked()
{
    ui->stackedWidget_select_device->setCurrentIndex(PageOrvo2Lite);
}

void MainWindow::on_button_previous_device_orvo2lite_3_clicked()
{
    ui->stackedWidget_select_device->setCurrentIndex(PageOrvo2);
}

void MainWindow::on_button_previous_firmware_info_2_clicked()
{
    ui->stackedWidget_main->setCurrentIndex(PageSelectDevice);
}

void MainWindow::on_button_release_note_firmware_info_clicked()
{
    if (!catalog.served()) {
        return;
    }
    openAddressOrShowIt(tr("릴리즈 노트"), QUrl(catalog.served()->releaseNotesUrl(
                                               ui->comboBox_select_language->currentIndex())));
}

bool MainWindow::openAddressOrShowIt(const QString& title, const QUrl& address)
{
    switch (openExternalAddress(address)) {
    case Opened::Yes:
        return true;
    case Opened::Refused:
        return false; // not a web page: nothing of it is shown
    case Opened::NoBrowser:
        break;
    }
    LOGW("no web browser opened \"%s\"", qPrintable(address.toString()));
    auto* dialog = new BaseDialog(
        DialogSpec(1, title, tr("웹 브라우저를 열 수 없습니다.\n아래 주소를 웹 브라우저에서 열어 주세요."),
                   address.toString()),
        this);
    dialog->setContentSelectable();
    showDialogOverOverlay(dialog);
    return false;
}

// ---------------------------------------------------------------------------
// Language

void MainWindow::on_comboBox_select_language_activated(int index)
{
    if (index == 0) {
        translator.load(QStringLiteral(":/lang_kr.qm"));
    } else if (index == 1) {
        translator.load(QStringLiteral(":/lang_en.qm"));
    }
    QCoreApplication::installTranslator(&translator);
    ui->retranslateUi(this);
    // The form's own title is a placeholder; the program's name stays in every language.
    setWindowTitle(kWindowTitle);
    showProgramVersion();
    // The form's texts came back in the new language; those filled from the
    // catalog (and the reconnect hint after a layout change) are filled again.
    showCatalogTexts();
    if (resumePrepared) {
        ui->label_info_connect_device_2->setText(tr("PC에 기기를 다시 연결해 주세요."));
    }
    ui->button_start_select_language->setFocus(Qt::OtherFocusReason);
}

void MainWindow::showProgramVersion()
{
    const QString version = QStringLiteral("Ver.") + QStringLiteral(ORVO4_APP_VERSION);
    ui->label_program_version_select_language->setText(version);
    ui->label_program_version_main->setText(version);
}

void MainWindow::on_checkBox_format_firmware_info_stateChanged(int arg1)
{
    flashPlanModel.setFormatMode(arg1 == Qt::Checked ? FormatMode::FullReset : FormatMode::KeepUserData);
}

void MainWindow::on_button_update_device_connected_clicked()
{
    startUpdate();
}

void MainWindow::on_button_quit_program_clicked()
{
    showCloseProgramDialog(tr("지금 프로그램을 종료 하시겠습니까?"));
}

void MainWindow::on_button_goto_first_clicked()
{
    showLooking(false);
    ui->stackedWidget->setCurrentIndex(PageSelectLanguage);
    ui->stackedWidget_main->setCurrentIndex(PageFirmwareInfo);
    if (resumePrepared) {
        return; // the next "Firmware Download" flashes the load prepared in this working folder
    }
    workingFiles->startOver();
}

QString MainWindow::currentWorkingPath() const
{
    return workingFiles->path();
}

void MainWindow::on_stackedWidget_main_currentChanged(int index)
{
    if (pageWaitsForPerson(index)) {
        // Nothing runs that needs the computer awake.
        awaitPerson();
    }
    // The device page keeps whatever the indicator showed.
    if (index >= 1 && index <= 5) {
        showStepIndicator(index);
    }
}

void MainWindow::showStepIndicator(int currentStep)
{
    QLabel* const icons[] = {ui->label_step2_firmware_info, ui->label_step3_download,
                             ui->label_step4_connect_device, ui->label_step5_update,
                             ui->label_step6_complete};
    QLabel* const captions[] = {ui->label_step2_text_firmware_info, ui->label_step3_text_download,
                                ui->label_step4_text_connect_device, ui->label_step5_text_update,
                                ui->label_step6_text_complete};
    QFrame* const lines[] = {ui->line_2, ui->line_3, ui->line_4, ui->line_5};

    for (int step = 1; step <= 5; ++step) {
        QString picture;
        if (step < currentStep) {
            picture = QStringLiteral("step_check.png");
        } else if (step == currentStep) {
            picture = QStringLiteral("step_%1_sel.png").arg(step);
        } else {
            picture = QStringLiteral("step_%1_nor.png").arg(step);
        }
        icons[step - 1]->setPixmap(QPixmap(kPictureFolder + picture));
        captions[step - 1]->setStyleSheet(step <= currentStep ? kStepDone : kStepOpen);
        if (step <= 4) {
            lines[step - 1]->setStyleSheet(step < currentStep ? kStepDone : kStepOpen);
        }
    }
}

void MainWindow::on_pushButton_retry_network_error_clicked()
{
    QTimer::singleShot(kDownloadRetryDelayMs, this, [this] { startFirmwareDownload(); });
}

void MainWindow::on_pushButton_cancel_network_error_clicked()
{
    ui->stackedWidget_main->setCurrentIndex(PageFirmwareInfo);
}

void MainWindow::showDownloadErrorDialog(const QString& title, const QString& text)
{
    showDialogOverOverlay(new BaseDialog(DialogSpec(
                                             0, title, QString(), text, tr("재시도"), tr("취소"),
                                             [this] { on_pushButton_retry_network_error_clicked(); },
                                             [this] { on_pushButton_cancel_network_error_clicked(); }, {}),
                                         this));
}

void MainWindow::slot_on_json_load_failed(QString errorMessage)
{
    // Cancel only closes the dialog: the busy overlay stays over the page.
    showDialogOverOverlay(
        new BaseDialog(DialogSpec(0, tr("네트워크 오류"), QString(), errorMessage, tr("재시도"), tr("취소"),
                                  [this] { requestCatalog(); }, {}, {}),
                       this));
}

void MainWindow::slot_update_progress_download(qlonglong bytesReceived, qlonglong bytesTotal,
                                               QString& remainingTime)
{
    if (bytesTotal <= 0) {
        return;
    }
    constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;
    ui->progressBar_download_2->setValue(int(bytesReceived * 100 / bytesTotal));
    ui->label_fileSize_download_2->setText(QStringLiteral("%1GB / %2GB")
                                               .arg(double(bytesReceived) / kGiB, 0, 'f', 2)
                                               .arg(double(bytesTotal) / kGiB, 0, 'f', 2));
    ui->label_remainingTime_download->setText(remainingTime);
}

void MainWindow::showUpdateProgress(int percent, const QString& styleSheet, const QString& format)
{
    ui->progressBar_update->setStyleSheet(styleSheet);
    ui->progressBar_update->setValue(percent);
    ui->progressBar_update->setFormat(format);
    ui->label_percentage_update->setText(QStringLiteral("%1%").arg(percent));
}

void MainWindow::slot_setup_and_startcmd()
{
    workStarts(QStringLiteral("Updating the device firmware"));
    ui->stackedWidget_main->setCurrentIndex(PageConnectDevice);
    showLooking(true);
    QTimer::singleShot(kConnectionDelayMs, this, [this] { startConnectionAttempt(); });
}

void MainWindow::showLooking(bool looking)
{
    lookingIndicator->setVisible(looking);
}

void MainWindow::slot_connect_device_succeed()
{
    showLooking(false);
    delete readySpinner;
    readySpinner = new SpinningProgressBar(40, 4, ui->button_update_device_connected);
    readySpinner->move(240, 10);
    readySpinner->raise();
    readySpinner->show();
    ui->button_update_device_connected->setEnabled(false);
    ui->stackedWidget_connect_device->setCurrentIndex(PageDeviceConnected);
    ui->label_info_connect_device_2->setText(tr("PC에 업데이트 하려는 기기를 연결해 주세요."));
    sessionOpen = true;
    portTries = 0;
    restoreConnectHint();
}

void MainWindow::slot_da_connected(QString /*da_conn_xml*/)
{
    if (ui->stackedWidget_main->currentIndex() == PageConnectDevice) {
        awaitPerson(); // the device waits for the person's "Update"
    }
    ui->button_update_device_connected->setEnabled(true);
    if (readySpinner) {
        readySpinner->hide();
        readySpinner->deleteLater();
    }
}

void MainWindow::slot_set_update_button(bool enabled)
{
    ui->button_update_device_connected->setEnabled(enabled);
}

void MainWindow::startUpdate()
{
    // The button is enabled only once the attempt's device is ready.
    if (attempt && !attempt->hasOutcome()) {
        workStarts(QStringLiteral("Writing the device firmware"));
        attempt->startUpdate();
    } else {
        LOGE("\"Update\" pressed without a device ready");
    }
    ui->stackedWidget_main->setCurrentIndex(PageUpdateStart);
    ui->stackedWidget_connect_device->setCurrentIndex(PageRequestConnection);
}

void MainWindow::slot_current_operation_ok()
{
    resumePrepared = false;
    sessionOpen = false;
    // The working files are gigabytes: they go on the pool, not on this thread.
    workingFiles->removeAfterSuccess();
    // The update with it succeeded: big files do not stay, unless the catalog says they should.
    if (workingFiles->deleteWorkingFiles() && catalog.usesPackageStore()) {
        workingFiles->cleanPackageStore(PackageStore::defaultFolder(), QString());
    }
    ui->stackedWidget_main->setCurrentIndex(PageUpdateComplete);
    resetUpdateProgressBar();
    emit signal_reset_common_jobs();
}

// ---------------------------------------------------------------------------
// Package preparation

void MainWindow::startPackagePreparation()
{
    workStarts(QStringLiteral("Preparing the firmware package"));
    ui->stackedWidget_download_2->setCurrentIndex(PageUnzip);
    PackagePreparation::Inputs inputs;
    inputs.workingFolder = workingFiles->path();
    inputs.downloaded = !workingFiles->localFirmwarePresent();
    if (inputs.downloaded && !fetchedPackage.path.isEmpty()) {
        inputs.archive.path = fetchedPackage.path;
        inputs.archive.name = packageFileName;
        if (fetchedPackage.reused && catalog.served()) {
            // A package kept from an earlier run: its MD5 is checked again as it is read.
            inputs.archive.expectedMd5 = catalog.served()->packageMd5();
        }
    }
    // A downloaded archive goes once unpacked; a local one is the person's, a kept one the store's.
    inputs.keepArchive = !inputs.downloaded || fetchedPackage.inStore;
    inputs.formatMode = flashPlanModel.formatMode();
    inputs.midSysPolicy = catalog.midSysPolicy();
    preparation->start(inputs);
}

void MainWindow::packagePrepared(const QString& flashXml)
{
    ui->stackedWidget_main->setCurrentIndex(PageConnectDevice);
    startFlashXmlLoad(flashXml);
    emit signal_setup_and_startcmd();
}

void MainWindow::localContainerMissing()
{
    showMessageBox(
        this, MessageBoxWarning, QStringLiteral("dat 파일 없음"),
        tr("dat 파일을 찾을 수 없습니다.\n프로그램과 같은 경로에 dat 파일을 추가하고 다시 실행해 주세요."),
        QStringLiteral("OK"));
    QCoreApplication::quit();
}

void MainWindow::showPreparationFailure(FailureMessages::Preparation reason)
{
    const FailureMessages::Message message = FailureMessages::preparationFailure(reason);
    // A package that cannot be read is not kept for the next try.
    const bool bytesSuspect = reason == FailureMessages::Preparation::PackageDamaged;
    showDialogOverOverlay(new BaseDialog(
        DialogSpec(
            0, message.title, QString(), message.text, tr("재시도"), tr("취소"),
            [this, reason] { retryPreparation(reason); },
            [this, bytesSuspect] {
                removePreparedFiles([this] { ui->stackedWidget_main->setCurrentIndex(PageFirmwareInfo); },
                                    bytesSuspect);
            },
            {}),
        this));
}

void MainWindow::retryPreparation(FailureMessages::Preparation reason)
{
    ui->progressBar_unzip_2->setValue(0);
    if (workingFiles->localFirmwarePresent()) {
        // The person's own package: unpack it again.
        QTimer::singleShot(kLocalUnzipDelayMs, this, [this] { startPackagePreparation(); });
        return;
    }
    // A downloaded package whose bytes are suspect is fetched again, also when the store
    // kept it; after a refused write the kept package is unpacked again.
    const bool bytesSuspect = reason == FailureMessages::Preparation::PackageDamaged;
    removePreparedFiles(
        [this] {
            ui->stackedWidget_download_2->setCurrentIndex(PageDownload);
            ui->progressBar_download_2->setValue(0);
            on_pushButton_retry_network_error_clicked();
        },
        bytesSuspect);
}

void MainWindow::removePreparedFiles(std::function<void()> then, bool removeStoredPackage)
{
    // Only what this program made goes: a local package stays, a downloaded one
    // goes, a kept one only when asked.
    const QString archive =
        workingFiles->localFirmwarePresent() || fetchedPackage.inStore ? QString() : fetchedPackage.path;
    const QString storeFolder =
        removeStoredPackage && catalog.usesPackageStore() ? PackageStore::defaultFolder() : QString();
    const QString storedMd5 = catalog.served() ? catalog.served()->packageMd5() : QString();
    workingFiles->removePrepared(archive, storeFolder, storedMd5, std::move(then));
}

void MainWindow::storedPackageRejected()
{
    // The kept package goes with what was unpacked from it; the download page shows the
    // package coming again.
    fetchedPackage = FetchedPackage();
    removePreparedFiles(
        [this] {
            ui->stackedWidget_download_2->setCurrentIndex(PageDownload);
            ui->progressBar_download_2->setValue(0);
            ui->progressBar_unzip_2->setValue(0);
            startFirmwareDownload();
        },
        true);
}

int MainWindow::formatMode() const
{
    return int(flashPlanModel.formatMode());
}

// ---------------------------------------------------------------------------
// Loading the load description

void MainWindow::startFlashXmlLoad(const QString& path)
{
    loadPending = true;
    auto* loader = new AsyncFlashXMLLoader(path);
    registerLoadMetaTypes();
    connect(loader, &AsyncFlashXMLLoader::signal_parse_flash_xml_successed, this,
            &MainWindow::slot_parse_flash_xml_successed);
    connect(loader, &AsyncFlashXMLLoader::signal_parse_flash_xml_failed, this,
            &MainWindow::slot_parse_flash_xml_failed);
    connect(loader, &AsyncFlashXMLLoader::signal_parse_flash_xml_cancelled, this,
            &MainWindow::slot_parse_flash_xml_cancelled);
    connect(loader, &QThread::finished, loader, &QObject::deleteLater);
    loader->start(QThread::InheritPriority);
}

void MainWindow::slot_parse_flash_xml_successed(FlashXMLDataLoader flash_xml_data_loader)
{
    flashPlanModel.setLoad(flash_xml_data_loader.partitions, flash_xml_data_loader.scatterFilePath);
    emit signal_flash_xml_changed(flash_xml_data_loader.partitions);
    emit signal_flash_xml_changed(flash_xml_data_loader.storageType == StorageType::NAND);
    resetUpdateProgressBar();
    loadOutcomeArrived();
}

void MainWindow::loadOutcomeArrived()
{
    loadPending = false;
    if (attemptWaitingForLoad) {
        attemptWaitingForLoad = false;
        runConnectionAttempt();
    }
}

void MainWindow::slot_parse_flash_xml_failed(QString error_msg, QString /*flash_xml_file*/)
{
    showMessageBox(this, MessageBoxWarning, QStringLiteral("Norbex V6"), error_msg, QStringLiteral("&OK"));
    slot_parse_flash_xml_cancelled();
}

void MainWindow::slot_parse_flash_xml_cancelled()
{
    resetUpdateProgressBar();
    flashPlanModel.setLoad(DownloadPartitionInfoList(), QString());
    emit signal_flash_xml_changed(DownloadPartitionInfoList());
    loadOutcomeArrived();
}

// ---------------------------------------------------------------------------
// Update job sequence

void MainWindow::startConnectionAttempt()
{
    if (loadPending) {
        // The jobs are built from the parsed load: wait for its outcome.
        attemptWaitingForLoad = true;
        return;
    }
    runConnectionAttempt();
}

void MainWindow::runConnectionAttempt()
{
    if (attempt && !attempt->hasEnded()) {
        // The last attempt still holds its session (a stalled write ending, a
        // session going): the device's port is free only once it has ended.
        LOGI("a new connection attempt waits for the last one to end");
        attemptWaitingForEnd = true;
        return;
    }
    attempt.reset();
    UpdateAttempt::Settings settings;
    settings.flashXml = LoadPaths::engineFlashXml(workingFiles->path());
    settings.connectTimeoutMs = connectionTimeoutMs;
    settings.stallTimeoutMs = progressWatchdogIntervalMs;
    attempt = std::make_unique<UpdateAttempt>(settings, flashPlanModel.plan());
    connect(attempt.get(), &UpdateAttempt::deviceAnswered, this, &MainWindow::slot_connect_device_succeed);
    connect(attempt.get(), &UpdateAttempt::deviceReady, this, &MainWindow::slot_da_connected);
    connect(attempt.get(), &UpdateAttempt::progress, this, [this](int percent, const QString& display) {
        flashPlanModel.report({percent, display, 0});
    });
    connect(attempt.get(), &UpdateAttempt::finished, this, &MainWindow::showAttemptOutcome);
    connect(attempt.get(), &UpdateAttempt::ended, this, &MainWindow::attemptEnded);
    connect(attempt.get(), &UpdateAttempt::storageWarningAsked, this, [this] {
        const bool goOn = askStorageWarning();
        // The box may have been open while the attempt was stopped and replaced.
        if (attempt) {
            attempt->answerStorageWarning(goOn);
        }
    });
    emit attemptStarted(attempt.get());
    attempt->start();
}

void MainWindow::attemptEnded()
{
    if (attemptWaitingForEnd && !closeRequested) {
        attemptWaitingForEnd = false;
        // Not from inside the ending attempt's own signal: it is replaced there.
        // Through the load's gate: a parse started meanwhile is waited for too.
        QTimer::singleShot(0, this, [this] { startConnectionAttempt(); });
    }
}

bool MainWindow::askStorageWarning()
{
    // The engine waits for the answer; the write after "Continue" holds again.
    awaitPerson();
    const FailureMessages::Message question = FailureMessages::storageWarning();
    // Enter cancels: going on writes to a storage near the end of its life.
    const int answer = showMessageBox(nullptr, MessageBoxQuestion, question.title, question.text,
                                      question.yes, question.no, 1);
    if (answer == 0) {
        workStarts(QStringLiteral("Writing the device firmware"));
    }
    return answer == 0;
}

void MainWindow::endUpdateDisplay()
{
    resetUpdateProgressBar();
    emit signal_reset_common_jobs();
}

void MainWindow::showAttemptOutcome(const UpdateAttempt::Outcome& outcome)
{
    using Failure = UpdateAttempt::Failure;
    if (outcome.ok()) {
        portTries = 0;
        slot_current_operation_ok();
        return;
    }
    sessionOpen = false;
    // Whatever comes next (a dialog, a fresh attempt) says itself whether the tool looks.
    showLooking(false);
    LOG_AS(Logger::D, "MainWindow::showAttemptOutcome",
           "current operation failed: error code[%d], error msg[%s].", outcome.code,
           outcome.text.toUtf8().constData());
    // While closing, the stop that ended the attempt starts nothing new.
    if (closeRequested) {
        endUpdateDisplay();
        return;
    }
    switch (outcome.failure) {
    case Failure::None:
        break;
    case Failure::Stopped:
    case Failure::StorageWarningDeclined:
    case Failure::Quiet:
        endUpdateDisplay();
        // A declined storage question or a stop would leave the update page without a
        // button: a fresh attempt on the connect page lets the person go on.
        if (outcome.failure != Failure::Quiet) {
            emit signal_setup_and_startcmd();
        } else {
            awaitPerson();
        }
        return;
    case Failure::PortNotReady: {
        // The port file was not ready yet: try again, saying so, and ask the
        // person once the tries are spent.
        endUpdateDisplay();
        ++portTries;
        if (UpdateAttempt::retryPortFile(portTries)) {
            ui->label_text_dc_connect_device->setText(
                FailureMessages::portRetrying(portTries + 1, UpdateAttempt::kPortFileTries));
            showLooking(true);
            QTimer::singleShot(UpdateAttempt::kPortRetryDelayMs, this, [this] { startConnectionAttempt(); });
            return;
        }
        portTries = 0;
        restoreConnectHint();
        const FailureMessages::Message message = FailureMessages::portRetriesExhausted();
        showDialogOverOverlay(
            new BaseDialog(DialogSpec(
                               0, message.title, QString(), message.text, tr("재시도"), tr("취소"),
                               [this] { emit signal_setup_and_startcmd(); },
                               [this] { ui->stackedWidget_main->setCurrentIndex(PageFirmwareInfo); }, {}),
                           this));
        return;
    }
    case Failure::NoDevice:
    case Failure::SecureLinkRefused: {
        // The device never became ready: as after a wait that ran out. OK waits
        // again; a person who cannot get the device ready goes back to the start.
        const FailureMessages::Message message = FailureMessages::connectionTimeout();
        showDialogOverOverlay(new BaseDialog(DialogSpec(
                                                 0, message.title, QString(), message.text,
                                                 QCoreApplication::translate("BaseDialog", "확인"),
                                                 tr("처음으로"), [this] { emit signal_setup_and_startcmd(); },
                                                 [this] { on_button_goto_first_clicked(); }, {}),
                                             this));
        endUpdateDisplay();
        return;
    }
    case Failure::LayoutChangeNeedsReset: {
        resumePrepared = true;
        ui->checkBox_format_firmware_info->setCheckState(Qt::Checked);
        ui->label_info_connect_device_2->setText(tr("PC에 기기를 다시 연결해 주세요."));
        const FailureMessages::Message message = FailureMessages::layoutChange();
        // "Yes" erases the whole device: Enter goes back to the start instead.
        showDialogOverOverlay(new BaseDialog(
            DialogSpec(
                0, message.title, message.codeLine, message.text, message.yes, message.no,
                [this] { slot_restart_update_progress(); }, [this] { on_button_goto_first_clicked(); }, {})
                .noByDefault(),
            this));
        endUpdateDisplay();
        return;
    }
    case Failure::Stalled: {
        resetUpdateProgressBar();
        const FailureMessages::Message message = FailureMessages::connectionLost();
        // The stalled attempt ends on its own; OK starts connecting again once it has.
        showDialogOverOverlay(new BaseDialog(DialogSpec(1, message.title, QString(), message.text, {}, {},
                                                        [this] { emit signal_setup_and_startcmd(); }),
                                             this));
        emit signal_reset_common_jobs();
        return;
    }
    case Failure::StorageWornOut:
    case Failure::DeviceLost:
        break;
    }
    // Anything else: say in the person's words what happened and let them try
    // again from the connect page, so the update page never stays frozen. The
    // engine's words stay in the log and a small detail line.
    LOGE("error_msg:\n%s", outcome.text.toUtf8().constData());
    endUpdateDisplay();
    const FailureMessages::Message message = FailureMessages::deviceFailure(outcome.code, outcome.text);
    auto* dialog = new BaseDialog(DialogSpec(1, message.title, QString(), message.text, {}, {},
                                             [this] { emit signal_setup_and_startcmd(); }),
                                  this);
    dialog->setDetailText(message.detail);
    showDialogOverOverlay(dialog);
}

void MainWindow::restoreConnectHint()
{
    ui->label_text_dc_connect_device->setText(
        QCoreApplication::translate("MainWindow", "연결이 확인되면 화면이 자동으로 전환됩니다.", nullptr));
}

void MainWindow::slot_restart_update_progress()
{
    workStarts(QStringLiteral("Updating the device firmware"));
    ui->stackedWidget_main->setCurrentIndex(PageConnectDevice);
    const QString folder = workingFiles->path();
    ScatterPolicy::prepareScatter(folder, FormatMode::FullReset, preparation->legacyPackage(), catalog.midSysPolicy());
    startFlashXmlLoad(LoadPaths::engineFlashXml(folder));
    QTimer::singleShot(kConnectionDelayMs, this, [this] { startConnectionAttempt(); });
}

// ---------------------------------------------------------------------------
// Catalog loading

void MainWindow::searchOverrideFile()
{
    const QDir programFolder(workingFiles->programFolder());
    const QStringList files =
        programFolder.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Unsorted);
    if (!files.isEmpty()) {
        // Loading emits at once, so the local configuration applies before the window shows.
        jsonHandler.loadOverrideFile(programFolder.filePath(files.first()));
    }
}

void MainWindow::requestCatalog()
{
    if (catalog.readLocalFirmwareSwitch()) {
        slot_on_local_json_loaded();
        ui->stackedWidget->setCurrentIndex(PageMainStack);
        ui->stackedWidget_main->setCurrentIndex(PageFirmwareInfo);
        ui->button_release_note_firmware_info->hide();
        return;
    }
    const QDir programFolder(workingFiles->programFolder());
    if (programFolder.exists(QStringLiteral("v1.json"))) {
        jsonHandler.loadCatalogFile(programFolder.filePath(QStringLiteral("v1.json")));
        return;
    }
    busyOverlay.show();
    jsonHandler.fetch(catalogAddress);
}

void MainWindow::applyWorkingFileSettings()
{
    workingFiles->setDeleteWorkingFiles(catalog.deleteWorkingFiles());
    workingFiles->choose(catalog.useLocalFirmware());
}

void MainWindow::fillCompletionAndFormatTexts(const QString& deviceName)
{
    ui->label_update_complete_info->setText(tr("%1의 펌웨어 업데이트가 완료되었습니다.").arg(deviceName));
    ui->label_format_info_firmware_info->setText(
        tr("※ PC를 통한 업데이트 시 %1 내 모든 데이터가 초기화됩니다.\n펌웨어 업데이트 전, 데이터 백업을 "
           "권장합니다.")
            .arg(deviceName));
}

void MainWindow::showCatalogTexts()
{
    switch (catalogShown) {
    case CatalogShown::None:
        return;
    case CatalogShown::Served: {
        const JsonData* served = catalog.served();
        const QString deviceName = served->deviceName();
        ui->label_device_name_firmware_info->setText(QStringLiteral("[ ") + deviceName +
                                                     QStringLiteral(" ]"));
        ui->label_name_device_connected->setText(deviceName);
        ui->label_fwVersion_download->setText(
            tr("%1 Firmware v%2").arg(deviceName, served->offeredVersion()));
        ui->label_firmware_version_firmware_info->setText(QStringLiteral("v") + served->offeredVersion() +
                                                          served->packageSizeText());
        fillCompletionAndFormatTexts(deviceName);
        return;
    }
    case CatalogShown::Local:
        ui->label_device_name_firmware_info->setText(QStringLiteral("[ ") + FailureMessages::modelName() +
                                                     QStringLiteral(" ]"));
        ui->label_name_device_connected->setText(FailureMessages::modelName());
        if (workingFiles->localFirmwarePresent()) {
            ui->label_firmware_text_firmware_info->setText(tr("로컬 펌웨어 버전 : "));
            ui->label_firmware_version_firmware_info->setText(
                workingFiles->localFirmwareKind() == WorkingFolder::PackageArchive
                    ? QStringLiteral("v") + PackageExtractor::packageVersion(workingFiles->localPackageName())
                    : tr("알 수 없음"));
        }
        fillCompletionAndFormatTexts(FailureMessages::modelName());
        return;
    }
}

void MainWindow::slot_on_server_json_loaded()
{
    catalog.applyServed(jsonHandler.catalogRoot());
    catalogShown = CatalogShown::Served;
    applyWorkingFileSettings();
    showCatalogTexts();

    const JsonData* served = catalog.served();
    // Packages and partial downloads of other catalogs' packages are of no further use.
    if (catalog.usesPackageStore()) {
        workingFiles->cleanPackageStore(PackageStore::defaultFolder(), served->packageMd5());
    }

    const QString programAddress = served->programDownloadUrl(ui->comboBox_select_language->currentIndex());
    if (served->newerProgramAnnounced()) {
        showNewerProgramDialog(programAddress);
        return;
    }
    busyOverlay.hide();
    ui->stackedWidget->setCurrentIndex(PageMainStack);
    ui->stackedWidget_main->setCurrentIndex(PageFirmwareInfo);
    firstStart = false;
}

void MainWindow::showNewerProgramDialog(const QString& address)
{
    auto* dialog =
        new BaseDialog(DialogSpec(1, tr("업데이트 알림"), QString(),
                                  tr("최신 버전이 있습니다.\n홈페이지에서 최신 버전을 다운받으세요."), {}, {},
                                  [this, address] {
                                      // Without a browser the person copies the address first.
                                      openAddressOrShowIt(tr("업데이트 알림"), QUrl(address));
                                      QCoreApplication::quit();
                                  }),
                       this);
    dialog->setOkButtonText(tr("홈페이지로 이동"));
    showDialogOverOverlay(dialog);
}

void MainWindow::slot_on_local_json_loaded()
{
    catalog.applyLocal(jsonHandler.overrideRoot());
    if (catalog.keepsUserData()) {
        // The format mode follows this box: unchecked keeps the user's data.
        ui->checkBox_format_firmware_info->setCheckState(Qt::Unchecked);
    }
    applyWorkingFileSettings();
    catalogShown = CatalogShown::Local;
    showCatalogTexts();
}

// ---------------------------------------------------------------------------
// Firmware download

void MainWindow::on_button_next_firmware_info_2_clicked()
{
    const QString folder = workingFiles->path();
    if (!catalog.useLocalFirmware()) {
        // What the store already holds of the package needs no room again.
        const qint64 requiredMiB = catalog.requiredDiskSpaceMiB();
        const PackageStore::SpaceNeed need =
            catalog.usesPackageStore() && !resumePrepared
                ? PackageStore(PackageStore::defaultFolder())
                      .spaceNeed(folder, requiredMiB, catalog.served()->packageMd5(),
                                 catalog.served()->packageSize())
                : PackageStore::spaceNeedWithoutStore(folder, requiredMiB);
        if (!need.enough) {
            showDialogOverOverlay(
                new BaseDialog(DialogSpec(1, tr("로컬 디스크 공간 부족"),
                                          tr("(%1)에서 %2GB의 사용 가능한 디스크 공간이 필요합니다.")
                                              .arg(need.volumeRoot)
                                              .arg(double(need.neededMiB) / 1024.0, 0, 'f', 1),
                                          tr("디스크 공간을 확보한 후 다시 시도하세요.")),
                               this));
            return;
        }
    }
    if (catalog.useLocalFirmware() && !workingFiles->localFirmwarePresent()) {
        showDialogOverOverlay(
            new BaseDialog(DialogSpec(1, tr("로컬 펌웨어 오류"), tr("로컬 펌웨어가 존재하지 않습니다."),
                                      tr("로컬 펌웨어를 복사하고 프로그램을 재실행하세요.")),
                           this));
        return;
    }
    if (resumePrepared) {
        startPreparedLoad();
        return;
    }
    ui->stackedWidget_main->setCurrentIndex(PageDownloadFile);
    if (!workingFiles->localFirmwarePresent()) {
        ui->stackedWidget_download_2->setCurrentIndex(PageDownload);
        startFirmwareDownload();
        return;
    }
    if (workingFiles->localFirmwareKind() == WorkingFolder::PackageArchive) {
        ui->stackedWidget_download_2->setCurrentIndex(PageUnzip);
        QTimer::singleShot(kLocalUnzipDelayMs, this, [this] { startPackagePreparation(); });
        return;
    }
    startPreparedLoad();
}

void MainWindow::startPreparedLoad()
{
    ui->stackedWidget_main->setCurrentIndex(PageConnectDevice);
    const QString folder = workingFiles->path();
    ScatterPolicy::prepareScatter(folder, flashPlanModel.formatMode(),
                                  preparation->legacyPackage(), catalog.midSysPolicy());
    startFlashXmlLoad(LoadPaths::engineFlashXml(folder));
    slot_setup_and_startcmd();
}

void MainWindow::startFirmwareDownload()
{
    const JsonData* served = catalog.served();
    if (!served) {
        LOGE("no catalog: nothing to download");
        return;
    }
    if (workingFiles->storeBusy()) {
        // A removal in the store is still under way: the package is looked for after it.
        QTimer::singleShot(50, this, [this] { startFirmwareDownload(); });
        return;
    }
    workStarts(QStringLiteral("Downloading the firmware package"));
    // The last attempt's download is over; it goes before the next one writes.
    packageFetch.reset();
    fetchedPackage = FetchedPackage();

    PackageFetch::Request request;
    request.urls = served->urls();
    request.primaryUrl = QUrl(served->primaryUrl());
    request.md5 = served->packageMd5();
    request.size = served->packageSize();
    request.minimumSpeed = served->minimumAllowedSpeed();
    request.speedTimeoutMs = served->speedMonitoringTimeoutMs();
    request.workingFolder = workingFiles->path();
    if (catalog.usesPackageStore()) {
        request.storeFolder = PackageStore::defaultFolder();
    }
    packageFileName = FileDownloader::safeFileName(request.primaryUrl);
    packageFetch = std::make_unique<PackageFetch>(request);
    connect(packageFetch.get(), &PackageFetch::signal_on_download_progress, this,
            &MainWindow::slot_update_progress_download);
    connect(packageFetch.get(), &PackageFetch::signal_download_finished, this,
            &MainWindow::slot_download_finished);
    packageFetch->start();
}

void MainWindow::slot_download_finished(bool success, QString& message, QString filePath)
{
    const PackageFetch* fetch = packageFetch.get();
    // The fetch checked the MD5 as the bytes arrived (or the store kept a checked package),
    // so the package is never read a second time on this thread.
    const bool checked = success && fetch && !fetch->packagePath().isEmpty();
    if (checked) {
        fetchedPackage.path = fetch->packagePath();
        fetchedPackage.inStore = fetch->inStore();
        fetchedPackage.reused = fetch->reused();
        ui->label_fileSize_download_2->clear();
        ui->label_remainingTime_download->clear();
        startPackagePreparation();
        return;
    }
    if (success || (fetch && fetch->failure() == PackageFetch::Failure::Checksum)) {
        LOGE("the package %s is not the catalog's", qPrintable(filePath));
        showDownloadErrorDialog(tr("펌웨어 파일 오류"),
                                tr("펌웨어 파일이 올바르지 않습니다.\n다시 다운로드 받으세요."));
        return;
    }
    LOGE("download of %s failed: %s", qPrintable(filePath), qPrintable(message));
    showDownloadErrorDialog(tr("네트워크 오류"), message);
}
