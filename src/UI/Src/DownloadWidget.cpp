/*
 * Collects the partition list and the format mode from MainWindow's signals and turns them into a
 * FlashPlan when one is asked for. flashJobs() keeps the plan it made and hands out its jobs,
 * whose progress comes back through showProgress() to the window. The list and mode are read at
 * the moment a plan is made, so the signals must have arrived before that.
 */
#include "DownloadWidget.h"

#include "Cmd/CmdWrapper.h"
#include "MainWindow.h"
#include "UiFonts.h"

#include <QCoreApplication>
#include <QPushButton>

namespace {

const char* const kProgressStyle = " QProgressBar::chunk{background-color: #448aff} QProgressBar {background-color: "
                                   "#96bbfa; text-align: center; border-radius: 0px}";

} // namespace

DownloadWidget::DownloadWidget(MainWindow* owner, QWidget* parent) : QWidget(parent), owner_(owner)
{
    setObjectName(QStringLiteral("DownloadWidget"));
    resize(200, 60);
    setWindowTitle(QCoreApplication::translate("DownloadWidget", "Form", nullptr));
    button_update_firmware = new QPushButton(this);
    button_update_firmware->setObjectName(QStringLiteral("button_update_firmware"));
    button_update_firmware->setGeometry(QRect(0, 0, 200, 60));
    button_update_firmware->setFont(UiFonts::font(22, 75));
    button_update_firmware->setAutoFillBackground(false);
    button_update_firmware->setStyleSheet(
        QStringLiteral("QPushButton {\nbackground-color:#4200ea;\ncolor:#ffffff;\nborder-radius: 4px;\n}\n"
                       "QPushButton:pressed {\nbackground-color:#2a0096;\ncolor:#ffffff;\nborder-radius: 4px;\n}"));
    button_update_firmware->setText(QCoreApplication::translate("DownloadWidget", "업데이트", nullptr));
    QMetaObject::connectSlotsByName(this);
    button_update_firmware->hide();

    connect(owner_, qOverload<const DownloadPartitionInfoList&>(&MainWindow::signal_flash_xml_changed), this,
            &DownloadWidget::slot_flash_xml_changed);
    connect(owner_, &MainWindow::signal_checkBox_format_firmware_info_stateChanged, this,
            &DownloadWidget::slot_checkBox_format_firmware_info_stateChanged);
}

DownloadWidget::~DownloadWidget() = default;

void DownloadWidget::on_button_update_firmware_clicked() {}

void DownloadWidget::slot_after_rpmb_cmd(int* /*p_result*/, std::shared_ptr<Connection> /*conn*/,
                                         std::shared_ptr<ICmdXMLGenerator> /*iCmdXMLGenerator*/)
{
}

void DownloadWidget::slot_flash_xml_changed(const DownloadPartitionInfoList& download_partition_list)
{
    partitions_ = download_partition_list;
    partitionCount_ = partitions_.size();
}

// Only Qt::Checked selects FullReset; unchecked and partially checked both give KeepUserData.
// Until the first change arrives the mode is FullReset, the member's initial value.
void DownloadWidget::slot_checkBox_format_firmware_info_stateChanged(int state)
{
    formatMode_ = state == Qt::Checked ? FullReset : KeepUserData;
}

// Each call makes a new plan. The cast back is valid because both FormatMode values are defined
// from FlashPlan's own.
std::shared_ptr<FlashPlan> DownloadWidget::flashPlan() const
{
    return std::make_shared<FlashPlan>(partitions_, static_cast<FlashPlan::FormatMode>(formatMode_),
                                       owner_->scatterFilePath());
}

// Replaces the plan that totalSize() reports on and sets the percentage back to 0, so a new
// attempt doesn't start with the last one's value. The callback holds a plain this, so the widget
// must outlive any job that can still report progress.
std::list<std::shared_ptr<CmdWrapper>> DownloadWidget::flashJobs()
{
    shownPlan_ = flashPlan();
    overallPercent_ = 0;
    return shownPlan_->jobs([this](const FlashPlan::Progress& progress) { showProgress(progress); });
}

void DownloadWidget::showProgress(const FlashPlan::Progress& progress)
{
    overallPercent_ = progress.percent;
    owner_->showUpdateProgress(progress.percent, QString::fromLatin1(kProgressStyle), progress.display);
}
