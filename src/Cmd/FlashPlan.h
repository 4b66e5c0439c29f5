// The flash step of one update: the flash command for the format mode (every
// partition the load announces), the reboot after it, and the one overall
// percentage made of the engine's per-partition progress. The totals count
// exactly the partitions the command writes, so the bar moves for each.
#ifndef ORVO4_FLASHPLAN_H
#define ORVO4_FLASHPLAN_H

#include "Package/FormatMode.h"
#include "XML/Parser/DownloadPartitionInfo.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <list>
#include <memory>

class CmdWrapper;

class FlashPlan
{
public:
    struct Progress
    {
        int percent = 0;
        // What the bar shows: the partition being written, or the percentage.
        QString display;
        qint64 bytesDone = 0;
    };
    using ProgressHandler = std::function<void(const Progress&)>;

    FlashPlan(const DownloadPartitionInfoList& partitions, FormatMode mode, const QString& scatterPath);

    FormatMode mode() const { return mode_; }
    const DownloadPartitionInfoList& partitions() const { return partitions_; }
    // The size of every image the command writes; an image that is missing counts nothing.
    qint64 totalSize() const { return totalSize_; }

    // The flash command, then the reboot. The flash job's progress is turned into
    // one overall Progress for the handler, on the thread that owns the job.
    std::list<std::shared_ptr<CmdWrapper>> jobs(ProgressHandler handler);

    // One engine report of the flash command ("name [i/n]" and its percent).
    Progress report(unsigned int percent, const QString& info);

private:
    DownloadPartitionInfoList partitions_;
    FormatMode mode_;
    QString scatterPath_;
    qint64 totalSize_ = 0;
    QHash<QString, qint64> sizeByName_;
    QList<qint64> finishedSizes_;
    int overallPercent_ = 0;
    // Reports without a partition keep the last amount.
    qint64 bytesDone_ = 0;
};

#endif // ORVO4_FLASHPLAN_H
