#include "RunPages.h"

#include "DeviceWaitView.h"
#include "MainWindow.h"
#include "SpinningProgressBar.h"
#include "UiFonts.h"
#include "Ui_MainWindow.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>

namespace {

// On "Start Update", right of its caption.
constexpr int kReadySize = 40;
constexpr int kReadyLineWidth = 4;
const QPoint kReadyPosition(240, 10);

const QString kUpdateProgressStyle =
    QStringLiteral(" QProgressBar::chunk{background-color: #448aff} QProgressBar {background-color: "
                   "#96bbfa; text-align: center; border-radius: 0px}");
const char* const kNextStepLabel = "label_next_step_update_complete";

QString connectAgainText()
{
    return QCoreApplication::translate("MainWindow", "PC에 업데이트 하려는 기기를 연결해 주세요.");
}

QString nextStepText()
{
    return QCoreApplication::translate("MainWindow", "기기가 스스로 다시 시작됩니다.\n"
                                                     "기기가 다시 시작된 후 PC에서 기기를 분리해 주세요.");
}

} // namespace

RunPages::RunPages(Ui_MainWindow& form) : ui(form)
{
    waitView = new DeviceWaitView(ui);
    // The instruction may say more than its two lines of the form (plugging in again).
    ui.label_info_connect_device_2->setWordWrap(true);

    // The end page says what comes next, under the sentence that the update is done.
    auto* nextStep = new QLabel(ui.page_install_info_4);
    nextStep->setObjectName(QLatin1String(kNextStepLabel));
    nextStep->setGeometry(60, 215, 720, 60);
    nextStep->setFont(UiFonts::font(12));
    nextStep->setStyleSheet(QStringLiteral("color: #5f5f62"));
    nextStep->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    nextStep->setWordWrap(true);
    retranslate();
}

void RunPages::retranslate()
{
    ui.page_install_info_4->findChild<QLabel*>(QLatin1String(kNextStepLabel))->setText(nextStepText());
    ui.label_percentage_update->setText(QStringLiteral("%1%").arg(writePercent));
    waitView->retranslate();
    if (replugShown) {
        ui.label_info_connect_device_2->setText(FailureCatalogue::replugText().toHtmlEscaped());
    }
}

void RunPages::showStage(UpdateRun::Stage stage)
{
    using Stage = UpdateRun::Stage;
    if (stage != Stage::WaitingForDevice) {
        waitView->endWait();
    }
    switch (stage) {
    case Stage::Idle:
    case Stage::CheckingRoom: // the firmware information stays while the room is measured
    case Stage::Failed:       // the failure's dialog follows
    case Stage::Ending:
    case Stage::Ended:
        return;
    case Stage::Downloading:
        ui.stackedWidget_main->setCurrentIndex(MainWindow::PageDownloadFile);
        ui.stackedWidget_download_2->setCurrentIndex(PageDownload);
        ui.progressBar_download_2->setValue(0);
        ui.label_fileSize_download_2->clear();
        ui.label_remainingTime_download->clear();
        return;
    case Stage::Preparing:
        ui.stackedWidget_main->setCurrentIndex(MainWindow::PageDownloadFile);
        ui.stackedWidget_download_2->setCurrentIndex(PageUnzip);
        ui.progressBar_unzip_2->setValue(0);
        ui.label_fileSize_download_2->clear();
        ui.label_remainingTime_download->clear();
        return;
    case Stage::Loading:
        ui.stackedWidget_main->setCurrentIndex(MainWindow::PageConnectDevice);
        ui.stackedWidget_connect_device->setCurrentIndex(PageRequestConnection);
        return;
    case Stage::WaitingForDevice:
        ui.stackedWidget_main->setCurrentIndex(MainWindow::PageConnectDevice);
        ui.stackedWidget_connect_device->setCurrentIndex(PageRequestConnection);
        showNoDevice();
        showLooking(true);
        return;
    case Stage::DeviceAnswered:
        showDeviceAnswered();
        return;
    case Stage::DeviceReady:
        showDeviceReady();
        return;
    case Stage::Writing:
        resetWriteProgress();
        ui.stackedWidget_main->setCurrentIndex(MainWindow::PageUpdateStart);
        ui.stackedWidget_connect_device->setCurrentIndex(PageRequestConnection);
        return;
    }
}

void RunPages::showDeviceAnswered()
{
    showLooking(false);
    delete readySpinner;
    readySpinner = new SpinningProgressBar(kReadySize, kReadyLineWidth, ui.button_update_device_connected);
    readySpinner->move(kReadyPosition);
    readySpinner->raise();
    readySpinner->show();
    ui.button_update_device_connected->setEnabled(false);
    ui.stackedWidget_main->setCurrentIndex(MainWindow::PageConnectDevice);
    ui.stackedWidget_connect_device->setCurrentIndex(PageDeviceConnected);
    // What the request page says the next time it shows.
    ui.label_info_connect_device_2->setText(connectAgainText());
    replugShown = false;
    restoreConnectHint();
}

void RunPages::showDeviceReady()
{
    ui.button_update_device_connected->setEnabled(true);
    if (readySpinner) {
        readySpinner->hide();
        readySpinner->deleteLater();
    }
}

void RunPages::showNoDevice()
{
    if (readySpinner) {
        readySpinner->hide();
        readySpinner->deleteLater();
    }
}

void RunPages::showDownloadProgress(qint64 received, qint64 total, const QString& remaining)
{
    if (total <= 0) {
        return;
    }
    constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;
    ui.progressBar_download_2->setValue(int(received * 100 / total));
    ui.label_fileSize_download_2->setText(QStringLiteral("%1GB / %2GB")
                                              .arg(double(received) / kGiB, 0, 'f', 2)
                                              .arg(double(total) / kGiB, 0, 'f', 2));
    ui.label_remainingTime_download->setText(remaining);
}

void RunPages::showPreparationProgress(int percent)
{
    ui.progressBar_unzip_2->setValue(percent);
}

void RunPages::showWriteProgress(int percent, const QString& display)
{
    writePercent = percent;
    ui.progressBar_update->setStyleSheet(kUpdateProgressStyle);
    ui.progressBar_update->setValue(percent);
    ui.progressBar_update->setFormat(display);
    ui.label_percentage_update->setText(QStringLiteral("%1%").arg(percent));
}

void RunPages::resetWriteProgress()
{
    writePercent = 0;
    ui.progressBar_update->setValue(0);
    ui.progressBar_update->setFormat(QString());
    ui.label_percentage_update->setText(QStringLiteral("0%"));
}

QString RunPages::portRetryingText(int attempt, int limit)
{
    return QCoreApplication::translate("MainWindow", "기기 연결을 다시 시도하는 중입니다... (%1/%2)")
        .arg(attempt)
        .arg(limit);
}

void RunPages::showPortRetrying(int attempt, int limit)
{
    ui.label_text_dc_connect_device->setText(portRetryingText(attempt, limit));
    showLooking(true);
}

void RunPages::restoreConnectHint()
{
    ui.label_text_dc_connect_device->setText(
        QCoreApplication::translate("MainWindow", "연결이 확인되면 화면이 자동으로 전환됩니다."));
}

void RunPages::showReconnectHint()
{
    replugShown = false;
    ui.label_info_connect_device_2->setText(
        QCoreApplication::translate("MainWindow", "PC에 기기를 다시 연결해 주세요."));
}

void RunPages::showDeviceWait(std::function<qint64()> remainingMs, bool replug)
{
    if (replug) {
        ui.label_info_connect_device_2->setText(FailureCatalogue::replugText().toHtmlEscaped());
    } else if (replugShown) {
        // A new run's first wait: the instruction for any device, not for the one lost.
        ui.label_info_connect_device_2->setText(connectAgainText());
    }
    replugShown = replug;
    waitView->startCountdown(std::move(remainingMs));
}

void RunPages::showSighting(const DeviceSighting& sighting)
{
    waitView->showSighting(sighting);
}

void RunPages::showLooking(bool on)
{
    waitView->setLooking(on);
    if (!on) {
        restoreConnectHint();
    }
}

bool RunPages::isLooking() const
{
    return waitView->isLooking();
}
