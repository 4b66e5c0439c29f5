// What the window's pages show of an update run: the page of each stage, the
// download, preparation and write progress, the connect page's hints and its
// wait for the device (DeviceWaitView), the spinner on "Start Update" while the
// device gets ready, and the end page's next step.
#ifndef ORVO4_RUNPAGES_H
#define ORVO4_RUNPAGES_H

#include "Cmd/UpdateRun.h"

#include <QPointer>
#include <QString>

#include <functional>

class DeviceWaitView;
class QWidget;
class SpinningProgressBar;
class Ui_MainWindow;

class RunPages
{
public:
    // Pages of the smaller stacked widgets.
    enum DownloadPage
    {
        PageDownload = 0,
        PageUnzip = 1,
    };
    enum ConnectPage
    {
        PageRequestConnection = 0,
        PageDeviceConnected = 1,
    };

    // The form is the window's; the indicators are made as children of its widgets.
    explicit RunPages(Ui_MainWindow& form);
    RunPages(const RunPages&) = delete;
    RunPages& operator=(const RunPages&) = delete;

    void showStage(UpdateRun::Stage stage);
    void showDownloadProgress(qint64 received, qint64 total, const QString& remaining);
    void showPreparationProgress(int percent);
    void showWriteProgress(int percent, const QString& display);
    // The update page before the first report: an empty bar and "0%".
    void resetWriteProgress();
    // The port was not ready and is tried again: the connect page says which try.
    void showPortRetrying(int attempt, int limit);
    static QString portRetryingText(int attempt, int limit);
    // After a layout change: the device is to be connected again.
    void showReconnectHint();
    // A wait for the device begins, at most waitMs long; after a failure once the
    // device had answered, the device must be plugged in again (replug).
    void showDeviceWait(std::function<qint64()> remainingMs, bool replug);
    void showSighting(const DeviceSighting& sighting);
    // The tool looks for the device (the connect page's busy indicator).
    void showLooking(bool looking);
    bool isLooking() const;
    DeviceWaitView& deviceWait() { return *waitView; }
    // No device session any more: the spinner on "Start Update" goes.
    void showNoDevice();
    // The texts this class sets, again after the form's retranslation.
    void retranslate();

private:
    void restoreConnectHint();
    void showDeviceAnswered();
    void showDeviceReady();

    Ui_MainWindow& ui;
    DeviceWaitView* waitView = nullptr; // owned by the request page
    QPointer<SpinningProgressBar> readySpinner;
    int writePercent = 0;
    // The request page's instruction says to plug the device in again.
    bool replugShown = false;
};

#endif // ORVO4_RUNPAGES_H
