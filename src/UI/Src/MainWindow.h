// The one main window: owns every long-lived object of a run, receives every
// cross-thread outcome, and leads the user through the update wizard.
#ifndef ORVO4_MAINWINDOW_H
#define ORVO4_MAINWINDOW_H

#include <QByteArray>
#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QScopedPointer>
#include <QString>
#include <QTimer>
#include <QTranslator>
#include <atomic>
#include <memory>

class QDialog;
class QLabel;
class QTemporaryDir;
class SpinningProgressBar;
class Ui_MainWindow;

class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Icon, fixed 900 x 620 size and a title bar with only a close button.
    void prepareTopLevel();

    // Read by the engine's stop query from engine threads.
    bool isStopRequested() const { return stopFlag.load(); }

    // Shows the dialog modally over a dimmed overlay of the whole window and
    // deletes it later; every dialog of the wizard goes through here.
    void showDialogOverOverlay(QDialog* dialog);

signals:
    void signal_reset_common_jobs();
    void signal_progress_unzip_changed(int progress);
    void signal_progress_extract_changed(int progress);
    void signal_stack_main_changed(int index);
    void signal_setup_and_startcmd();
    void signal_device_disconnected();
    void signal_checkBox_format_firmware_info_stateChanged(int state);

public slots:
    void slot_user_interaction_mode();
    void slot_start_timer();
    void slot_update_progress_unzip(int value);
    void slot_update_progress_extract(int value);
    void slot_update_stack_main(int index);
    void slot_on_about_to_quit();
    void on_button_yes_close_program_clicked();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void recordLabelFontSizes();
    void applyLabelFontScaling();
    void showCloseProgramDialog(const QString& text);
    void resetUpdateProgressBar();

    QScopedPointer<Ui_MainWindow> ui;
    QTranslator translator;
    std::unique_ptr<QTemporaryDir> workingDir;

    QString workingPath;
    QByteArray workingPathLocal8Bit;
    QString appDir;
    QByteArray appDirLocal8Bit;
    QString tempPath;
    QByteArray tempPathLocal8Bit;

    QString primaryUrl;
    QString packageFileName;
    QString localPackageName;
    bool legacyPackage = false;
    QString scatterPath;

    // Crosses threads: written here, read by the engine's stop query.
    std::atomic<bool> stopFlag{false};
    bool sessionOpen = false;
    bool resumePrepared = false;
    bool localFirmwarePresent = false;
    int localFirmwareKind = 0;
    bool firstStart = true;
    bool useLocalFirmware = false;
    bool deleteWorkingFiles = true;
    bool traceEnabled = false;
    qint64 requiredDiskSpaceMiB = 0;
    QString driveRoot;

    QTimer oneSecondTimer;
    QTimer progressWatchdog;

    // Point size of every label as built; scaling always starts from these.
    QHash<QLabel*, double> labelFontSizes;

    QPointer<QLabel> overlay;
    QPointer<SpinningProgressBar> spinner;
};

#endif // ORVO4_MAINWINDOW_H
