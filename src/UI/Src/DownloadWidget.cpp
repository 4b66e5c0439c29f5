#include "DownloadWidget.h"

#include "Cmd/CmdWrapper.h"
#include "MainWindow.h"
#include "UiFonts.h"
#include "Utility/FileUtils.h"
#include "XML/CmdGenerator/FlashUpdateExCmdXML.h"
#include "XML/CmdGenerator/RebootCmdXML.h"
#include "XML/CmdGenerator/WritePartitionsCmdXML.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonObject>
#include <QPushButton>
#include <QRegularExpression>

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

void DownloadWidget::slot_checkBox_format_firmware_info_stateChanged(int state)
{
    formatMode_ = state == Qt::Checked ? FullReset : KeepUserData;
}

DownloadPartitionInfoList DownloadWidget::preparePartitionSizes()
{
    const QJsonObject policy = owner_->partitionPolicy();
    const bool midSysUpdated = policy.value(QLatin1String("mid_sys")).toString() == QLatin1String("UPDATE");
    const DownloadPartitionInfoList partitions = partitions_;
    totalSize_ = 0;
    sizeByName_.clear();
    // A new run: what an earlier run finished (of another load, perhaps) counts no more.
    finishedSizes_.clear();
    for (const DownloadPartitionInfo& partition : partitions) {
        if (partition.imageFile.contains(QLatin1String("mid_sys")) && !midSysUpdated) {
            continue;
        }
        const QFileInfo image(partition.imageFile);
        if (image.exists()) {
            // Progress looks sizes up by the reported name lower-cased; a name in capitals must match.
            sizeByName_.insert(partition.partitionName.toLower(), image.size());
            totalSize_ += image.size();
        }
    }
    return partitions;
}

std::list<std::shared_ptr<CmdWrapper>> DownloadWidget::flashJobs()
{
    const DownloadPartitionInfoList partitions = preparePartitionSizes();
    std::shared_ptr<ICmdXMLGenerator> flash;
    if (formatMode_ == KeepUserData) {
        auto write = std::make_shared<WritePartitionsCmdXML>();
        write->setSourceFile(owner_->scatterFilePath());
        write->setPartitionList(partitions);
        flash = write;
    } else {
        auto update = std::make_shared<FlashUpdateExCmdXML>();
        update->setBackupFolder(FileUtils::backupFolderPath());
        update->setSourceFile(owner_->scatterFilePath());
        update->setPartitionList(partitions);
        flash = update;
    }
    auto flashJob = std::make_shared<CmdWrapper>(flash);
    flashJob->setOperationProgressCallback(
        [this](void* self, unsigned int progress, unsigned long long xferd, const QString& info) {
            onFlashProgress(self, progress, xferd, info);
        });

    auto reboot = std::make_shared<RebootCmdXML>();
    reboot->setAction(RebootAction::DISCONNECT);
    return {flashJob, std::make_shared<CmdWrapper>(reboot)};
}

void DownloadWidget::onFlashProgress(void* /*_this*/, uint progress, qulonglong /*data_xferd*/, QString info)
{
    static const QRegularExpression indexPattern(QStringLiteral("\\[(\\d+)"));
    static const QRegularExpression namePattern(QStringLiteral("^([^\\s]+)"));

    QString display = info;
    int index = 0;
    QString name;
    if (!info.isEmpty()) {
        const QRegularExpressionMatch indexMatch = indexPattern.match(info);
        index = indexMatch.hasMatch() ? indexMatch.captured(1).toInt() : 0;
        const QRegularExpressionMatch nameMatch = namePattern.match(info);
        name = nameMatch.hasMatch() ? nameMatch.captured(1) : QString();
        overallPercent_ = 0;
        display = name + QStringLiteral(" ") + QStringLiteral("0") + QStringLiteral("%");
    }
    qint64 size = 0;
    if (index >= 1) {
        size = sizeByName_.value(name.toLower(), 0);
        const qint64 partial = static_cast<qint64>((static_cast<float>(progress) / 100.0f) * static_cast<float>(size));
        qint64 done = partial;
        for (int i = 0; i < index - 1; ++i) {
            done += finishedSizes_.value(i, 0);
        }
        overallPercent_ = totalSize_ == 0 ? 0 : static_cast<int>(double(done) / double(totalSize_) * 100.0);
    }
    if (info != QLatin1String("scatter-file") && progress == 100) {
        finishedSizes_.append(size);
    }
    if (info.isEmpty()) {
        display = QString::number(overallPercent_) + QStringLiteral("%");
    }
    owner_->showUpdateProgress(overallPercent_, QString::fromLatin1(kProgressStyle), display);
}
