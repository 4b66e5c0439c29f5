// Invisible keeper of what the flash step needs: the announced partition list,
// the format mode and each image's size. Builds the flash step's jobs and
// turns the engine's per-partition progress into one overall percentage.
#ifndef ORVO4_DOWNLOADWIDGET_H
#define ORVO4_DOWNLOADWIDGET_H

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
    enum FormatMode : quint8 { FullReset = 1, KeepUserData = 2 };

    DownloadWidget(MainWindow* owner, QWidget* parent);
    ~DownloadWidget() override;

    quint8 formatMode() const { return formatMode_; }
    // The announced list, unfiltered; refills the size bookkeeping.
    DownloadPartitionInfoList preparePartitionSizes();
    // The flash command, then the reboot.
    std::list<std::shared_ptr<CmdWrapper>> flashJobs();
    void onFlashProgress(void* _this, uint progress, qulonglong data_xferd, QString info);

    qint64 totalSize() const { return totalSize_; }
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
    qint64 totalSize_ = 0;
    QHash<QString, qint64> sizeByName_;
    QList<qint64> finishedSizes_;
};

#endif // ORVO4_DOWNLOADWIDGET_H
