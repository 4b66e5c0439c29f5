// The one main window: leads the person through the update wizard. It presents
// one UpdateRun at a time (its stages as pages, its progress, its questions and
// failures as dialogs) and answers it with the person's choices; the road itself
// (the room, the download, the preparation, the load, the device attempts and
// their clean-up) is the run's. The window keeps only what a presenter needs: the
// catalog shown, the format mode chosen, whether the next run flashes the load
// already prepared, and the working folder's owner.
#ifndef ORVO4_MAINWINDOW_H
#define ORVO4_MAINWINDOW_H

#include <QMainWindow>
#include <QPointer>
#include <QScopedPointer>
#include <QString>
#include <QTranslator>
#include <memory>

#include "BusyOverlay.h"
#include "Catalog/CatalogSettings.h"
#include "Catalog/JSONHandler.h"
#include "Cmd/UpdateRun.h"
#include "Package/FormatMode.h"
#include "Utility/SleepInhibitor.h"

class BaseDialog;
class LabelFontScaling;
class QDialog;
class RunPages;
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
    // Opens the dialog (open(), never a nested event loop) modally over a dimmed
    // overlay of the whole window; it is deleted once finished. Every dialog of
    // the wizard goes through here. While it waits for the person the computer
    // may sleep, unless work goes on behind it.
    void showDialogOverOverlay(QDialog* dialog, Behind behind = Behind::Nothing);

    // The run of the last "Firmware Download" while it runs; null before and after.
    UpdateRun* currentRun() const { return run.get(); }
    // The format mode the next run starts with.
    FormatMode formatMode() const { return chosenFormat; }
    // The choice of the first page: whether the update keeps the person's data.
    void chooseFormatMode(FormatMode mode) { chosenFormat = mode; }
    // The working folder in use; empty until one is chosen.
    QString currentWorkingPath() const;
    // The pages and progress displays of a run (its stages, the connect page's hints).
    RunPages& runPages() { return *pages; }

    // Test seams: how long a run waits for the device (120000 ms in the product), how
    // long a write may go without progress (10000 ms), how long closing may wait for
    // a run to stop before the program quits (31000 ms), and the catalog address (a
    // build setting in the product).
    void setConnectionTimeout(int milliseconds) { connectionTimeoutMs = milliseconds; }
    void setProgressWatchdogInterval(int milliseconds) { stallTimeoutMs = milliseconds; }
    void setShutdownLimit(int milliseconds) { shutdownLimitMs = milliseconds; }
    void setCatalogAddress(const QString& address) { catalogAddress = address; }
    // Held from the start of a download or preparation to the end of the update;
    // let go whenever the window waits for the person.
    const SleepInhibitor& sleepInhibitor() const { return keepAwake; }

signals:
    // A run starts; it is the window's until it has ended.
    void runStarted(UpdateRun* run);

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
    void on_button_update_device_connected_clicked();
    void on_button_quit_program_clicked();
    void on_button_goto_first_clicked();
    void on_stackedWidget_main_currentChanged(int index);
    void on_button_yes_close_program_clicked();

    // Outcomes of the catalog.
    void slot_on_server_json_loaded();
    void slot_on_json_load_failed(QString errorMessage);
    void slot_on_local_json_loaded();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void showProgramVersion();
    void askToClose(bool fromEndPage);

    // The keep-awake hold: taken where work starts, let go whenever the window
    // waits for the person (a dialog, a page with a question, the end).
    void workStarts(const QString& reason);
    void awaitPerson();

    void requestCatalog();
    void searchOverrideFile();
    void showCatalogTexts();
    // Hands a web address to the desktop; when no browser takes it, shows it in
    // a dialog the person can copy it from. False when it was not opened.
    bool openAddressOrShowIt(const QString& title, const QUrl& address);
    void showNewerProgramDialog(const QString& address);

    // The run: its settings from the catalog and the working files, and what the
    // window shows of each of its signals.
    UpdateRun::Settings runSettings() const;
    void startRun();
    void showStage(UpdateRun::Stage stage);
    void showFailure(const RunFailure& failure);
    void askQuestion(UpdateRun::Question question);
    void runEnded(const UpdateRun::Outcome& outcome);
    void showEndedFailure(const RunFailure& failure);
    // Back to the language page; a fresh working folder unless the prepared load is kept.
    void goToStart();
    // The connect page's way back: the run stops, and its end goes to the start.
    void leaveWaitForStart();
    void quitForMissingContainer();
    // Without the event loop (the window goes, the program quits): the run is stopped and waited for.
    void dropRun();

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
    bool firstStart = true;

    // Set by the shutdown routine: the run's end then quits the program.
    bool closeRequested = false;
    FormatMode chosenFormat = FormatMode::FullReset;
    // A layout change was declined: the next run flashes the load prepared in the
    // working folder as a full reset, and that load's containers are scrambled or not.
    bool nextRunResets = false;
    bool preparedLegacy = false;

    std::unique_ptr<UpdateRun> run;
    // Where the window goes once a run the person gave up on has ended.
    enum class AfterEnd
    {
        FirmwareInfo,
        Start,
    };
    AfterEnd afterEnd = AfterEnd::FirmwareInfo;
    // The failure the person was shown already, so its end shows nothing more.
    FailureCatalogue::Code failureShown = FailureCatalogue::Code::None;
    QPointer<BaseDialog> closeQuestion;

    int connectionTimeoutMs = 120000;
    int stallTimeoutMs = 10000;
    int shutdownLimitMs = 31000;

    std::unique_ptr<LabelFontScaling> labelScaling;
    BusyOverlay busyOverlay{this};
    std::unique_ptr<RunPages> pages;

    // This program's working folder, earlier runs' leftovers, files beside the program.
    std::unique_ptr<WorkingFiles> workingFiles;
    SleepInhibitor keepAwake;
};

#endif // ORVO4_MAINWINDOW_H
