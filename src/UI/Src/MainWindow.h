// The one main window: leads the person through the update wizard. It shows the
// pages and dialogs and wires the owned workers to them: the catalog's settings,
// the working files, the download, the package preparation, the flash plan and
// the update attempt each live in a class of their own.
#ifndef ORVO4_MAINWINDOW_H
#define ORVO4_MAINWINDOW_H

#include <QJsonObject>
#include <QMainWindow>
#include <QPointer>
#include <QScopedPointer>
#include <QString>
#include <QTranslator>
#include <functional>
#include <memory>

#include "BusyOverlay.h"
#include "Catalog/CatalogSettings.h"
#include "Catalog/JSONHandler.h"
#include "Cmd/FlashPlanModel.h"
#include "Cmd/UpdateAttempt.h"
#include "Utility/FailureMessages.h"
#include "Utility/SleepInhibitor.h"
#include "XML/Parser/FlashXMLDataLoader.h"

class LabelFontScaling;
class PackageFetch;
class PackagePreparation;
class QDialog;
class SpinningProgressBar;
class Ui_MainWindow;
class WorkingFiles;

class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // Pages of stackedWidget_main, in order.
    enum MainPage
    {
        PageSelectDevice = 0,
        PageFirmwareInfo = 1,
        PageDownloadFile = 2,
        PageConnectDevice = 3,
        PageUpdateStart = 4,
        PageUpdateComplete = 5,
    };

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Icon, fixed 900 x 620 size and a title bar with only a close button.
    void prepareTopLevel();

    // Closing was confirmed: whatever runs is asked to stop.
    bool isStopRequested() const { return closeRequested; }

    // Whether work goes on behind a dialog; it does only behind the close question.
    enum class Behind
    {
        Nothing,
        WorkGoesOn,
    };
    // Shows the dialog modally over a dimmed overlay of the whole window and
    // deletes it later; every dialog of the wizard goes through here. While it
    // waits for the person the computer may sleep, unless work goes on behind it.
    void showDialogOverOverlay(QDialog* dialog, Behind behind = Behind::Nothing);

    // The update progress display: one report of the partition write.
    void showUpdateProgress(int percent, const QString& styleSheet, const QString& format);

    // Parses the load's flash.xml and scatter on a thread of its own; the
    // outcome comes back to the three load slots.
    void startFlashXmlLoad(const QString& path);

    // 1: full device reset (the box checked), 2: keep user data.
    int formatMode() const;

    // The scatter file of the last successful load; empty after a failed one.
    QString scatterFilePath() const { return flashPlanModel.scatterPath(); }
    // The partition policy: the local configuration's in local mode, else the catalog's.
    QJsonObject partitionPolicy() const { return catalog.partitionPolicy(); }
    // The flash plan of the next attempt, and the progress of the one being written.
    FlashPlanModel& flashPlan() { return flashPlanModel; }

    // Test seam: how long a connection attempt waits for the device (120000 ms in the product).
    void setConnectionTimeout(int milliseconds) { connectionTimeoutMs = milliseconds; }
    // The update attempt in progress, or the last one; null before the first.
    UpdateAttempt* currentAttempt() const { return attempt.get(); }
    // Shows how an attempt ended: the end page, a dialog, or a reset display.
    void showAttemptOutcome(const UpdateAttempt::Outcome& outcome);

    // The working folder in use; empty until one is chosen.
    QString currentWorkingPath() const;

    // Test seam: how long an update may go without progress (10000 ms in the product).
    void setProgressWatchdogInterval(int milliseconds) { progressWatchdogIntervalMs = milliseconds; }
    // Test seam: how long closing may wait for sessions before the program quits (31000 ms in the product).
    void setShutdownLimit(int milliseconds) { shutdownLimitMs = milliseconds; }
    // Test seam: the catalog address (a build setting in the product).
    void setCatalogAddress(const QString& address) { catalogAddress = address; }
    // Held from the start of a download or preparation to the end of the update;
    // let go whenever the window waits for the person (awaitPerson).
    const SleepInhibitor& sleepInhibitor() const { return keepAwake; }

signals:
    void signal_reset_common_jobs();
    void signal_flash_xml_changed(const DownloadPartitionInfoList& download_partition_list);
    void signal_flash_xml_changed(bool is_nand_operation);
    void signal_progress_unzip_changed(int progress);
    void signal_setup_and_startcmd();
    // A new update attempt starts connecting; it is the window's until it has ended.
    void attemptStarted(UpdateAttempt* attempt);

public slots:
    // Wizard buttons, connected by object name.
    void on_button_start_select_language_clicked();
    void on_button_next_select_device_clicked();
    void on_button_next_device_orvo3_clicked();
    void on_button_previous_device_orvo2lite_2_clicked();
    void on_button_next_device_orvo3_2_clicked();
    void on_button_previous_device_orvo2lite_3_clicked();
    void on_button_previous_firmware_info_2_clicked();
    void on_button_next_firmware_info_2_clicked();
    void on_button_release_note_firmware_info_clicked();
    void on_comboBox_select_language_activated(int index);
    void on_checkBox_format_firmware_info_stateChanged(int arg1);
    void on_button_update_device_connected_clicked();
    void on_button_quit_program_clicked();
    void on_button_goto_first_clicked();
    void on_stackedWidget_main_currentChanged(int index);
    void on_pushButton_retry_network_error_clicked();
    void on_pushButton_cancel_network_error_clicked();
    void on_button_yes_close_program_clicked();

    // Outcomes of the catalog, the package and the device.
    void slot_on_server_json_loaded();
    void slot_on_json_load_failed(QString errorMessage);
    void slot_on_local_json_loaded();
    void slot_update_progress_download(qlonglong bytesReceived, qlonglong bytesTotal, QString& remainingTime);
    void slot_download_finished(bool success, QString& message, QString filePath);
    void slot_connect_device_succeed();
    void slot_da_connected(QString da_conn_xml);
    void slot_current_operation_ok();
    void slot_restart_update_progress();
    void slot_setup_and_startcmd();
    void slot_set_update_button(bool enabled);

    void slot_parse_flash_xml_successed(FlashXMLDataLoader flash_xml_data_loader);
    void slot_parse_flash_xml_failed(QString error_msg, QString flash_xml_file);
    void slot_parse_flash_xml_cancelled();

    void slot_user_interaction_mode();
    void slot_update_progress_unzip(int value);
    void slot_on_about_to_quit();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void showProgramVersion();
    void showCloseProgramDialog(const QString& text);
    void resetUpdateProgressBar();
    void showStepIndicator(int currentStep);

    // The keep-awake hold: taken where work starts, let go only here, whenever the
    // window waits for the person (a dialog, a page with a question, the end).
    void workStarts(const QString& reason);
    void awaitPerson();
    // Pages of the main stack on which the window waits for the person.
    static bool pageWaitsForPerson(int index);

    // Package preparation (on the pool) and what the window does with its outcome.
    void startPackagePreparation();
    void packagePrepared(const QString& flashXml);
    void localContainerMissing();
    // A failed preparation: a dialog with Retry (download again, or unpack a local
    // package again) and Cancel (back to the firmware information, files removed).
    void showPreparationFailure(FailureMessages::Preparation reason);
    void retryPreparation(FailureMessages::Preparation reason);
    void removePreparedFiles(std::function<void()> then, bool removeStoredPackage = false);
    // The kept package did not read back as it was kept: it goes, and the package is
    // downloaded again before the person's eyes.
    void storedPackageRejected();

    // Download failures offer Retry and Cancel.
    void showDownloadErrorDialog(const QString& title, const QString& text);

    // Work that belongs to the catalog, downloader, load and device layers;
    // each is the single place where that layer plugs into the wizard.
    void requestCatalog();
    void searchOverrideFile();
    void applyWorkingFileSettings();
    void fillCompletionAndFormatTexts(const QString& deviceName);
    // The texts of the pages that come from the loaded catalog, in the language now installed.
    void showCatalogTexts();
    // Hands a web address to the desktop; when no browser takes it, shows it in
    // a dialog the person can copy it from. False when it was not opened.
    bool openAddressOrShowIt(const QString& title, const QUrl& address);
    // The busy indicator of the connect page: shown while the tool looks for the device.
    void showLooking(bool looking);
    void showNewerProgramDialog(const QString& address);
    void startFirmwareDownload();
    void startPreparedLoad();
    void startConnectionAttempt();
    void runConnectionAttempt();
    void attemptEnded();
    bool askStorageWarning();
    void startUpdate();
    void endUpdateDisplay();
    void loadOutcomeArrived();
    void restoreConnectHint();

    QScopedPointer<Ui_MainWindow> ui;
    QTranslator translator;

    JSONHandler jsonHandler;
    CatalogSettings catalog;
    // Which catalog filled the pages' texts, so a language switch fills them again.
    enum class CatalogShown
    {
        None,
        Served, // catalog.served()
        Local,  // the override file and the load beside the program
    };
    CatalogShown catalogShown = CatalogShown::None;
    QString catalogAddress;
    QString packageFileName;

    bool sessionOpen = false;
    // Set by the shutdown routine: failures reported while closing start nothing new.
    bool closeRequested = false;
    // Tries of the current attempt that met a port file not ready yet.
    int portTries = 0;
    // How long closing waits for an engine session to go before it quits.
    int shutdownLimitMs = 31000;
    bool resumePrepared = false;
    bool firstStart = true;

    // One attempt at a time: a new one begins only once the last has ended and
    // released its session.
    std::unique_ptr<UpdateAttempt> attempt;
    bool attemptWaitingForEnd = false;
    int connectionTimeoutMs = 120000;
    // A connection attempt builds its jobs from the parsed load, so it waits
    // for the load's outcome when a parse is still running.
    bool loadPending = false;
    bool attemptWaitingForLoad = false;
    FlashPlanModel flashPlanModel;

    int progressWatchdogIntervalMs = 10000;

    std::unique_ptr<LabelFontScaling> labelScaling;

    BusyOverlay busyOverlay{this};
    // On the connect page's Update button while the device gets ready.
    QPointer<SpinningProgressBar> readySpinner;
    SpinningProgressBar* lookingIndicator = nullptr;

    // This run's working folder and the removal of what the program made.
    std::unique_ptr<WorkingFiles> workingFiles;
    // Unpacking and assembly on the pool; stopped and waited for before the window goes.
    std::unique_ptr<PackagePreparation> preparation;
    // The download of this attempt, or the package the store kept; replaced by the next.
    std::unique_ptr<PackageFetch> packageFetch;
    // What it handed over, for the preparation.
    struct FetchedPackage
    {
        QString path;
        bool inStore = false;
        bool reused = false;
    };
    FetchedPackage fetchedPackage;
    SleepInhibitor keepAwake;
};

#endif // ORVO4_MAINWINDOW_H
