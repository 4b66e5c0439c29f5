// What the next update's flash step is made of: the partitions and scatter file
// of the parsed load and the format mode the person chose. Each attempt gets a
// plan of its own from here; the progress of the plan being written is reported
// through progressChanged for the window to show.
#ifndef ORVO4_FLASHPLANMODEL_H
#define ORVO4_FLASHPLANMODEL_H

#include "Cmd/FlashPlan.h"
#include "XML/Parser/DownloadPartitionInfo.h"

#include <QObject>
#include <QString>

#include <list>
#include <memory>

class CmdWrapper;

class FlashPlanModel : public QObject
{
    Q_OBJECT

public:
    explicit FlashPlanModel(QObject* parent = nullptr);

    FormatMode formatMode() const { return formatMode_; }
    void setFormatMode(FormatMode mode) { formatMode_ = mode; }
    // A parsed load; an empty list and path when the load could not be read.
    void setLoad(const DownloadPartitionInfoList& partitions, const QString& scatterPath);
    // The scatter file of the last successful load; empty after a failed one.
    QString scatterPath() const { return scatterPath_; }

    // The plan of the next attempt: the load in the format mode of now.
    std::shared_ptr<FlashPlan> plan() const;
    // The flash command, then the reboot, of a new plan whose progress this model reports.
    std::list<std::shared_ptr<CmdWrapper>> jobs();
    // One overall report of the plan being written.
    void report(const FlashPlan::Progress& progress);

    // Of the plan made by jobs(); 0 before.
    qint64 totalSize() const { return shownPlan_ ? shownPlan_->totalSize() : 0; }
    int overallPercent() const { return overallPercent_; }

signals:
    void progressChanged(int percent, const QString& display);

private:
    FormatMode formatMode_ = FormatMode::FullReset;
    DownloadPartitionInfoList partitions_;
    QString scatterPath_;
    int overallPercent_ = 0;
    std::shared_ptr<FlashPlan> shownPlan_;
};

#endif // ORVO4_FLASHPLANMODEL_H
