#include "MainWindow.h"

#include "AppInfo.h"
#include "BaseDialog.h"
#include "CloseLoadingDialog.h"
#include "SpinningProgressBar.h"
#include "Ui_MainWindow.h"
#include "UiFonts.h"
#include "Utility/Logger.h"
#include "Utility/ProcessState.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// Labels are designed for this many logical dots per inch.
constexpr double kDesignDpi = 112.0;
// The download hint is a long single line and is scaled down a little more.
constexpr double kDownloadHintDpi = 120.0;
constexpr int kProgressWatchdogMs = 10000;
constexpr int kShutdownLimitMs = 31000;

} // namespace

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent), ui(new Ui_MainWindow), workingDir(std::make_unique<QTemporaryDir>())
{
    UiFonts::installKoreanFontSubstitution();

    ui->setupUi(this);
    setWindowTitle(QStringLiteral("Orvo4 Recovery Tool"));

    recordLabelFontSizes();
    applyLabelFontScaling();

    appDir = QCoreApplication::applicationDirPath();
    appDirLocal8Bit = appDir.toLocal8Bit();

    connect(qApp, &QCoreApplication::aboutToQuit, this, &MainWindow::slot_on_about_to_quit);

    progressWatchdog.setSingleShot(true);
    progressWatchdog.setInterval(kProgressWatchdogMs);

    connect(this, &MainWindow::signal_progress_unzip_changed, this, &MainWindow::slot_update_progress_unzip);
    connect(this, &MainWindow::signal_progress_extract_changed, this, &MainWindow::slot_update_progress_extract);
    connect(this, &MainWindow::signal_stack_main_changed, this, &MainWindow::slot_update_stack_main);

    const QString version = QStringLiteral("Ver.") + QStringLiteral(ORVO4_APP_VERSION);
    ui->label_program_version_select_language->setText(version);
    ui->label_program_version_main->setText(version);

    // Only its check state is used; the user never sees it.
    ui->checkBox_format_firmware_info->hide();
}

MainWindow::~MainWindow() = default;

void MainWindow::prepareTopLevel()
{
    setWindowIcon(QIcon(QStringLiteral(":/new/prefix1/ico_ruv/ico_ruv_256.ico")));
    setFixedSize(900, 620);
    setWindowFlags(Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
}

void MainWindow::recordLabelFontSizes()
{
    for (QLabel* label : findChildren<QLabel*>()) {
        labelFontSizes.insert(label, label->font().pointSizeF());
    }
}

void MainWindow::applyLabelFontScaling()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        return;
    }
    const double dpi = screen->logicalDotsPerInch();
    for (QLabel* label : findChildren<QLabel*>()) {
        const auto recorded = labelFontSizes.constFind(label);
        if (recorded == labelFontSizes.constEnd()) {
            continue; // made after construction, such as the busy overlay
        }
        const double factor =
            dpi / (label->objectName() == QLatin1String("label_info_download_2") ? kDownloadHintDpi : kDesignDpi);
        QFont font = label->font();
        font.setPointSizeF(recorded.value() * factor);
        label->setFont(font);
    }
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    applyLabelFontScaling();
    QMainWindow::resizeEvent(event);
}

void MainWindow::showDialogOverOverlay(QDialog* dialog)
{
    auto* dim = new QWidget(this);
    dim->setStyleSheet(QStringLiteral("background-color: rgba(0, 0, 0, 128);"));
    dim->setGeometry(0, 0, width(), height());
    dim->show();
    connect(dialog, &QDialog::finished, dim, &QWidget::hide);
    connect(dialog, &QDialog::finished, dim, &QObject::deleteLater);
    dialog->setModal(true);
    dialog->setWindowFlags(dialog->windowFlags() & ~(Qt::WindowCloseButtonHint | Qt::WindowContextHelpButtonHint));
    dialog->exec();
    dialog->deleteLater();
}

void MainWindow::showCloseProgramDialog(const QString& text)
{
    auto* dialog = new BaseDialog(DialogSpec(0, tr("프로그램 종료"), QString(), text,
                                             [this] { on_button_yes_close_program_clicked(); }),
                                  this);
    showDialogOverOverlay(dialog);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    event->ignore();
    const bool updating = sessionOpen || resumePrepared;
    showCloseProgramDialog(updating ? tr("기기 업데이트 중입니다.\n업데이트를 취소하고 프로그램을 종료하시려면\n"
                                         "약 30초 정도의 종료 처리 시간이 소요됩니다.\n프로그램을 종료하시겠습니까?")
                                    : tr("지금 프로그램을 종료하시겠습니까?"));
}

void MainWindow::on_button_yes_close_program_clicked()
{
    LOGI("closing the program");
    progressWatchdog.stop();
    stopFlag = true;

    if (sessionOpen || resumePrepared) {
        slot_user_interaction_mode();
        auto* closing = new CloseLoadingDialog(nullptr);
        closing->setWindowFlags(closing->windowFlags() &
                                ~(Qt::WindowCloseButtonHint | Qt::WindowContextHelpButtonHint));
        closing->show();
        // The device session is destroyed by the worker, which quits the
        // application when it reports back; until then this dialog stays.
        if (sessionOpen) {
            QTimer::singleShot(kShutdownLimitMs, qApp, &QCoreApplication::quit);
        }
        return;
    }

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

void MainWindow::slot_start_timer()
{
    oneSecondTimer.start(1000);
}

void MainWindow::slot_update_progress_unzip(int value)
{
    ui->progressBar_unzip_2->setValue(value);
}

void MainWindow::slot_update_progress_extract(int /*value*/) {}

void MainWindow::slot_update_stack_main(int index)
{
    ui->stackedWidget_main->setCurrentIndex(index);
}

void MainWindow::slot_on_about_to_quit()
{
    ProcessState::quitting = true;
}
