// Invisible keeper of what the flash step needs: the announced partition list
// and the format mode. Makes the flash plan of an update attempt (its jobs and
// its one overall percentage live in the core's FlashPlan) and shows a plan's
// progress in the window.
#ifndef ORVO4_DOWNLOADWIDGET_H
#define ORVO4_DOWNLOADWIDGET_H

#include "Cmd/FlashPlan.h"
#include "XML/Parser/DownloadPartitionInfo.h"

#include <QHash>
#include <QList>
#include <QWidget>
#include <list>
#include <memory>

class CmdWrapper;
class Connection;
class ICmdXMLGenerator;
class MainWindow;
class QPushButton;

class DownloadWidget : public QWidget
{
    Q_OBJECT

public:
    enum FormatMode : quint8 { FullReset = FlashPlan::FullReset, KeepUserData = FlashPlan::KeepUserData };

    DownloadWidget(MainWindow* owner, QWidget* parent);
    ~DownloadWidget() override;

    quint8 formatMode() const { return formatMode_; }
    // The plan of the next attempt: the announced list in the format mode of now.
    std::shared_ptr<FlashPlan> flashPlan() const;
    // The flash command, then the reboot, of a new plan whose progress this widget shows.
    std::list<std::shared_ptr<CmdWrapper>> flashJobs();
    // Shows a plan's progress on the update page.
    void showProgress(const FlashPlan::Progress& progress);

    qint64 totalSize() const { return shownPlan_ ? shownPlan_->totalSize() : 0; }
    int overallPercent() const { return overallPercent_; }

public slots:
    void on_button_update_firmware_clicked();
    void slot_after_rpmb_cmd(int* p_result, std::shared_ptr<Connection> conn,
                             std::shared_ptr<ICmdXMLGenerator> iCmdXMLGenerator);
    void slot_flash_xml_changed(const DownloadPartitionInfoList& download_partition_list);
    void slot_checkBox_format_firmware_info_stateChanged(int state);

private:
    QPushButton* button_update_firmware = nullptr;
    MainWindow* owner_;
    quint8 formatMode_ = FullReset;
    DownloadPartitionInfoList partitions_;
    int partitionCount_ = 0;
    int overallPercent_ = 0;
    std::shared_ptr<FlashPlan> shownPlan_;
};

#endif // ORVO4_DOWNLOADWIDGET_H
