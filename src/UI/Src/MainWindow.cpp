#include "MainWindow.h"

#include "AppInfo.h"
#include "BaseDialog.h"
#include "BuildSettings.h"
#include "CatalogTexts.h"
#include "CloseLoadingDialog.h"
#include "DeviceWaitView.h"
#include "KeyboardNavigation.h"
#include "LabelFontScaling.h"
#include "RunDialogs.h"
#include "RunPages.h"
#include "StepIndicator.h"
#include "UiFonts.h"
#include "Ui_MainWindow.h"

#include "Catalog/JsonData.h"
#include "Package/PackageStore.h"
#include "Package/WorkingFiles.h"
#include "Package/WorkingFolder.h"
#include "Utility/Logger.h"
#include "Utility/MessageBox.h"
#include "Utility/ShutdownDeadline.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QIcon>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>

namespace {

// After the limit has quit the event loop, the window's teardown and the engine's
// clean-up get this long before the process is ended regardless. Shorter than a
// worker's wait for its job list to stop, so a job list stuck in an engine call
// is never ended by force (which may bring the process down) before this.
constexpr int kTeardownGraceMs = 2000;
const QString kWindowTitle = QStringLiteral("Orvo4 Recovery Tool");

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

// Pages of the main stack on which the window waits for the person.
bool pageWaitsForPerson(int index)
{
    return index == MainWindow::PageSelectDevice || index == MainWindow::PageFirmwareInfo ||
           index == MainWindow::PageUpdateComplete;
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

    // Its labels are the form's: made before the fonts are scaled.
    pages = std::make_unique<RunPages>(*ui);
    labelScaling = std::make_unique<LabelFontScaling>(this);
    labelScaling->applyForScreen();

    // The form's tab widget held a page nobody sees; the flash plan is the run's.
    ui->tabWidget->hide();

    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        // What the run writes goes below; it must not write on meanwhile.
        dropRun();
        workingFiles->removeAtQuit();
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

    // The form keeps its format box; the format mode is the window's own choice.
    ui->checkBox_format_firmware_info->hide();
    // Every page without a mouse; the window owns it as its child.
    new KeyboardNavigation(this, *ui, pages->deviceWait().backButton());
    connect(&pages->deviceWait(), &DeviceWaitView::backRequested, this, &MainWindow::leaveWaitForStart);

    searchOverrideFile();
}

MainWindow::~MainWindow()
{
    dropRun();
    workingFiles.reset();
}

void MainWindow::dropRun()
{
    if (run) {
        // Stopped and waited for; nothing of it reports into the window any more.
        run->disconnect(this);
        run.reset();
    }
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
    connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    setDialogFrame(dialog);
    // Modal over the window without an event loop of its own: the caller's slot
    // returns at once, and the answer comes back through the dialog's actions.
    dialog->open();
}

void MainWindow::askToClose(bool fromEndPage)
{
    if (closeQuestion && closeQuestion->isVisible()) {
        // Asked already: the person sees that question.
        closeQuestion->raise();
        closeQuestion->activateWindow();
        return;
    }
    const UpdateRun::CloseImpact impact = run ? run->closeImpact() : UpdateRun::CloseImpact::Nothing;
    closeQuestion = RunDialogs::closeQuestion(
        impact, fromEndPage, [this] { on_button_yes_close_program_clicked(); }, this);
    // Asked during a download or a write: that goes on, held awake, until "yes".
    showDialogOverOverlay(closeQuestion, Behind::WorkGoesOn);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    event->ignore();
    askToClose(false);
}

void MainWindow::on_button_yes_close_program_clicked()
{
    LOGI("closing the program");
    keepAwake.release();
    closeRequested = true;
    // Whatever waits below (a run stopping, an engine call that never returns), the
    // process ends in time.
    ShutdownDeadline::arm(shutdownLimitMs + kTeardownGraceMs);
    if (!run) {
        QCoreApplication::quit();
        return;
    }
    const bool writing = run->closeImpact() == UpdateRun::CloseImpact::HalfWritten;
    // The run's end quits the program (runEnded); the limit quits it if the end never comes.
    QTimer::singleShot(shutdownLimitMs, qApp, &QCoreApplication::quit);
    if (writing) {
        auto* closing = new CloseLoadingDialog(nullptr);
        setDialogFrame(closing);
        closing->show();
    }
    run->stop();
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
    // catalog and by the run's pages are filled again.
    showCatalogTexts();
    pages->retranslate();
    if (nextRunResets) {
        pages->showReconnectHint();
    }
    ui->button_start_select_language->setFocus(Qt::OtherFocusReason);
}

void MainWindow::showProgramVersion()
{
    const QString version = QStringLiteral("Ver.") + QStringLiteral(ORVO4_APP_VERSION);
    ui->label_program_version_select_language->setText(version);
    ui->label_program_version_main->setText(version);
}

void MainWindow::on_button_update_device_connected_clicked()
{
    // Enabled only once the run's device is ready; the write page follows the run's stage.
    if (run && run->stage() == UpdateRun::Stage::DeviceReady) {
        workStarts(QStringLiteral("Writing the device firmware"));
        run->startWrite();
    } else {
        LOGE("\"Update\" pressed without a device ready");
    }
}

void MainWindow::on_button_quit_program_clicked()
{
    askToClose(true);
}

void MainWindow::on_button_goto_first_clicked()
{
    goToStart();
}

void MainWindow::leaveWaitForStart()
{
    if (!run) {
        goToStart();
        return;
    }
    // Nothing is written while the device is waited for; the run's end goes to the start.
    LOGI("the person leaves the wait for the device");
    afterEnd = AfterEnd::Start;
    run->stop();
}

void MainWindow::goToStart()
{
    pages->showLooking(false);
    ui->stackedWidget->setCurrentIndex(PageSelectLanguage);
    ui->stackedWidget_main->setCurrentIndex(PageFirmwareInfo);
    if (nextRunResets) {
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
    StepIndicator::show(*ui, index);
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

void MainWindow::showCatalogTexts()
{
    switch (catalogShown) {
    case CatalogShown::None:
        return;
    case CatalogShown::Served:
        CatalogTexts::showServed(*ui, *catalog.served());
        return;
    case CatalogShown::Local:
        CatalogTexts::showLocal(*ui, *workingFiles);
        return;
    }
}

void MainWindow::slot_on_server_json_loaded()
{
    catalog.applyServed(jsonHandler.catalogRoot());
    catalogShown = CatalogShown::Served;
    workingFiles->setDeleteWorkingFiles(catalog.deleteWorkingFiles());
    workingFiles->choose(catalog.useLocalFirmware());
    showCatalogTexts();

    const JsonData* served = catalog.served();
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

void MainWindow::slot_on_json_load_failed(QString errorMessage)
{
    // Cancel only closes the dialog: the busy overlay stays over the page.
    showDialogOverOverlay(
        new BaseDialog(DialogSpec(0, tr("네트워크 오류"), QString(), errorMessage, tr("재시도"), tr("취소"),
                                  [this] { requestCatalog(); }, {}, {}),
                       this));
}

void MainWindow::slot_on_local_json_loaded()
{
    catalog.applyLocal(jsonHandler.overrideRoot());
    if (catalog.keepsUserData()) {
        chosenFormat = FormatMode::KeepUserData;
    }
    workingFiles->setDeleteWorkingFiles(catalog.deleteWorkingFiles());
    workingFiles->choose(catalog.useLocalFirmware());
    catalogShown = CatalogShown::Local;
    showCatalogTexts();
}

// ---------------------------------------------------------------------------
// The update run

void MainWindow::on_button_next_firmware_info_2_clicked()
{
    if (run) {
        LOGW("\"Firmware Download\" pressed while a run is under way");
        return;
    }
    startRun();
}

UpdateRun::Settings MainWindow::runSettings() const
{
    UpdateRun::Settings settings;
    settings.goal = UpdateRun::Goal::Update;
    settings.workingFolder = workingFiles->path();
    const bool localFirmware = catalog.useLocalFirmware() && workingFiles->localFirmwarePresent();
    // A load prepared already: the one of a declined layout change, or one beside the program.
    settings.usePreparedLoad =
        nextRunResets || (localFirmware && workingFiles->localFirmwareKind() == WorkingFolder::PreparedLoad);
    settings.legacyPackage = nextRunResets && preparedLegacy;
    if (localFirmware && workingFiles->localFirmwareKind() == WorkingFolder::PackageArchive) {
        settings.localPackage =
            QDir(workingFiles->programFolder()).filePath(workingFiles->localPackageName());
    }
    if (!catalog.useLocalFirmware() && catalog.served()) {
        settings.catalog = jsonHandler.catalogRoot();
        settings.requiredMiB = catalog.requiredDiskSpaceMiB();
        if (catalog.usesPackageStore()) {
            settings.storeFolder = PackageStore::defaultFolder();
        }
    }
    settings.removeStoredAfterSuccess = workingFiles->deleteWorkingFiles();
    settings.formatMode = nextRunResets ? FormatMode::FullReset : chosenFormat;
    settings.midSysPolicy = catalog.midSysPolicy();
    settings.connectTimeoutMs = connectionTimeoutMs;
    settings.stallTimeoutMs = stallTimeoutMs;
    return settings;
}

void MainWindow::startRun()
{
    afterEnd = AfterEnd::FirmwareInfo;
    failureShown = FailureCatalogue::Code::None;
    run = std::make_unique<UpdateRun>(runSettings());
    UpdateRun* started = run.get();
    connect(started, &UpdateRun::stageChanged, this, &MainWindow::showStage);
    connect(started, &UpdateRun::downloadProgress, this,
            [this](qint64 received, qint64 total, const QString& remaining) {
                pages->showDownloadProgress(received, total, remaining);
            });
    connect(started, &UpdateRun::preparationProgress, this,
            [this](int percent) { pages->showPreparationProgress(percent); });
    connect(started, &UpdateRun::portRetrying, this,
            [this](int attempt, int limit) { pages->showPortRetrying(attempt, limit); });
    connect(started, &UpdateRun::deviceWaitStarted, this, [this, started] {
        const QPointer<UpdateRun> current(started);
        pages->showDeviceWait([current] { return current ? current->deviceWaitRemainingMs() : 0; },
                              started->replugNeeded());
    });
    connect(started, &UpdateRun::deviceSightingChanged, this,
            [this](const DeviceSighting& sighting) { pages->showSighting(sighting); });
    connect(started, &UpdateRun::writeProgress, this,
            [this](int percent, const QString& display) { pages->showWriteProgress(percent, display); });
    connect(started, &UpdateRun::questionAsked, this, &MainWindow::askQuestion);
    connect(started, &UpdateRun::failed, this, &MainWindow::showFailure);
    connect(started, &UpdateRun::ended, this, &MainWindow::runEnded);
    // Pressed once: a second press waits for this run's end.
    ui->button_next_firmware_info_2->setEnabled(false);
    emit runStarted(started);
    started->start();
}

void MainWindow::showStage(UpdateRun::Stage stage)
{
    using Stage = UpdateRun::Stage;
    switch (stage) {
    case Stage::Downloading:
        workStarts(QStringLiteral("Downloading the firmware package"));
        break;
    case Stage::Preparing:
        workStarts(QStringLiteral("Preparing the firmware package"));
        break;
    case Stage::Loading:
    case Stage::WaitingForDevice:
    case Stage::DeviceAnswered:
        workStarts(QStringLiteral("Updating the device firmware"));
        break;
    case Stage::DeviceReady:
        // The device waits for the person's "Update".
        awaitPerson();
        break;
    case Stage::Writing:
        workStarts(QStringLiteral("Writing the device firmware"));
        break;
    case Stage::Failed:
        // Whatever comes next (a dialog, a new try) says itself whether the tool looks.
        pages->showLooking(false);
        pages->showNoDevice();
        break;
    default:
        break;
    }
    pages->showStage(stage);
}

void MainWindow::showFailure(const RunFailure& failure)
{
    LOG_AS(Logger::D, "MainWindow::showFailure", "the run failed: %s (%d) %s",
           qPrintable(FailureCatalogue::name(failure.code)), failure.engineCode,
           qPrintable(failure.technical));
    pages->showLooking(false);
    pages->showNoDevice();
    pages->resetWriteProgress();
    if (closeRequested) {
        return; // the stop that closing asked for ends the run
    }
    using Code = FailureCatalogue::Code;
    if (failure.code == Code::ContainerMissing) {
        run->giveUp(); // its end shows the warning and quits
        return;
    }
    if (!RunDialogs::shows(failure.code)) {
        return;
    }
    failureShown = failure.code;
    UpdateRun* failedRun = run.get();
    showDialogOverOverlay(RunDialogs::failure(
        failure,
        [this, failedRun](RunDialogs::Answer answer) {
            if (run.get() != failedRun) {
                return; // that run has ended meanwhile
            }
            if (answer == RunDialogs::Answer::Retry) {
                failureShown = FailureCatalogue::Code::None;
                run->retry();
                return;
            }
            afterEnd = answer == RunDialogs::Answer::GiveUpToStart ? AfterEnd::Start : AfterEnd::FirmwareInfo;
            run->giveUp();
        },
        this));
}

void MainWindow::askQuestion(UpdateRun::Question question)
{
    UpdateRun* asking = run.get();
    const auto answered = [this, asking, question](bool yes) {
        if (run.get() != asking) {
            return; // that run has ended meanwhile
        }
        if (!yes && question == UpdateRun::Question::LayoutChange) {
            afterEnd = AfterEnd::Start;
        }
        run->answer(question, yes);
    };
    if (question == UpdateRun::Question::StorageWarning) {
        showDialogOverOverlay(RunDialogs::storageWarning(answered, this));
        return;
    }
    // Either way the next attempt is a full reset; the device is to be connected again.
    chosenFormat = FormatMode::FullReset;
    pages->showReconnectHint();
    pages->resetWriteProgress();
    showDialogOverOverlay(RunDialogs::layoutChange(answered, this));
}

void MainWindow::runEnded(const UpdateRun::Outcome& outcome)
{
    // Not deleted from inside its own signal.
    UpdateRun* ended = run.release();
    ended->deleteLater();
    pages->showLooking(false);
    pages->showNoDevice();
    pages->resetWriteProgress();
    ui->button_next_firmware_info_2->setEnabled(true);
    awaitPerson();
    if (closeRequested) {
        QCoreApplication::quit();
        return;
    }
    using Code = FailureCatalogue::Code;
    const RunFailure& failure = outcome.failure;
    if (outcome.ok()) {
        nextRunResets = false;
        // Earlier runs' folders, and what was prepared beside the program, go on the pool.
        workingFiles->removeAfterSuccess();
        ui->stackedWidget_main->setCurrentIndex(PageUpdateComplete);
        return;
    }
    LOGI("the run ended: %s", qPrintable(FailureCatalogue::name(failure.code)));
    switch (failure.code) {
    case Code::LayoutChange:
        // The load stays prepared: the next "Firmware Download" flashes it as a full reset.
        nextRunResets = true;
        preparedLegacy = ended->legacyPackage();
        goToStart();
        return;
    case Code::ContainerMissing:
        // Not from inside the run's signal: the warning box waits for the person.
        QTimer::singleShot(0, this, &MainWindow::quitForMissingContainer);
        return;
    default:
        break;
    }
    if (failure.code != failureShown) {
        showEndedFailure(failure);
    }
    if (afterEnd == AfterEnd::Start) {
        goToStart();
        return;
    }
    ui->stackedWidget_main->setCurrentIndex(PageFirmwareInfo);
}

void MainWindow::showEndedFailure(const RunFailure& failure)
{
    if (!RunDialogs::shows(failure.code)) {
        return;
    }
    RunFailure ended = failure;
    ended.retryable = false; // nothing waits for an answer any more
    showDialogOverOverlay(RunDialogs::failure(
        ended, [](RunDialogs::Answer) {}, this));
}

void MainWindow::quitForMissingContainer()
{
    RunFailure missing;
    missing.code = FailureCatalogue::Code::ContainerMissing;
    const FailureWords words = failureWords(missing);
    showMessageBox(this, MessageBoxWarning, words.title, words.text(), QStringLiteral("OK"));
    QCoreApplication::quit();
}
