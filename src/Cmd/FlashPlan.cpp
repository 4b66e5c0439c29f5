#include "FlashPlan.h"

#include "Cmd/CmdWrapper.h"
#include "Utility/FileUtils.h"
#include "XML/CmdGenerator/FlashUpdateExCmdXML.h"
#include "XML/CmdGenerator/RebootCmdXML.h"
#include "XML/CmdGenerator/WritePartitionsCmdXML.h"

#include <QFileInfo>
#include <QRegularExpression>

FlashPlan::FlashPlan(const DownloadPartitionInfoList& partitions, FormatMode mode, const QString& scatterPath)
    : partitions_(partitions), mode_(mode), scatterPath_(scatterPath)
{
    for (const DownloadPartitionInfo& partition : partitions_) {
        const QFileInfo image(partition.imageFile);
        if (image.exists()) {
            // Progress names partitions as the engine writes them; compared lower-cased.
            sizeByName_.insert(partition.partitionName.toLower(), image.size());
            totalSize_ += image.size();
        }
    }
}

std::list<std::shared_ptr<CmdWrapper>> FlashPlan::jobs(ProgressHandler handler)
{
    std::shared_ptr<ICmdXMLGenerator> flash;
    if (mode_ == FormatMode::KeepUserData) {
        auto write = std::make_shared<WritePartitionsCmdXML>();
        write->setSourceFile(scatterPath_);
        write->setPartitionList(partitions_);
        flash = write;
    } else {
        auto update = std::make_shared<FlashUpdateExCmdXML>();
        update->setBackupFolder(FileUtils::backupFolderPath());
        update->setSourceFile(scatterPath_);
        update->setPartitionList(partitions_);
        flash = update;
    }
    auto flashJob = std::make_shared<CmdWrapper>(flash);
    flashJob->setOperationProgressCallback(
        [this, handler = std::move(handler)](void*, unsigned int percent, unsigned long long, const QString& info) {
            const Progress progress = report(percent, info);
            if (handler) {
                handler(progress);
            }
        });
    auto reboot = std::make_shared<RebootCmdXML>();
    reboot->setAction(RebootAction::DISCONNECT);
    return {flashJob, std::make_shared<CmdWrapper>(reboot)};
}

FlashPlan::Progress FlashPlan::report(unsigned int percent, const QString& info)
{
    // From "boot [2/5]" these take index 2 and name "boot"; text without a bracketed number leaves
    // the index at 0.
    static const QRegularExpression indexPattern(QStringLiteral("\\[(\\d+)"));
    static const QRegularExpression namePattern(QStringLiteral("^([^\\s]+)"));

    Progress progress;
    int index = 0;
    QString name;
    if (!info.isEmpty()) {
        const QRegularExpressionMatch indexMatch = indexPattern.match(info);
        index = indexMatch.hasMatch() ? indexMatch.captured(1).toInt() : 0;
        const QRegularExpressionMatch nameMatch = namePattern.match(info);
        name = nameMatch.hasMatch() ? nameMatch.captured(1) : QString();
        // Text without an index therefore reports 0 percent overall, while an empty text keeps the
        // last value.
        overallPercent_ = 0;
        // The partition under way and how far it is: its own percentage, not a fixed 0.
        progress.display = name + QLatin1Char(' ') + QString::number(qMin(percent, 100u)) + QLatin1Char('%');
    }
    qint64 size = 0;
    if (index >= 1) {
        size = sizeByName_.value(name.toLower(), 0);
        qint64 done = static_cast<qint64>((static_cast<double>(percent) / 100.0) * static_cast<double>(size));
        // Earlier partitions count in full. With sizes 100 and 300, the second at 50 percent gives
        // 150 + 100 = 250 of 400, cut to 62 percent.
        for (int i = 0; i < index - 1; ++i) {
            done += finishedSizes_.value(i, 0);
        }
        overallPercent_ = totalSize_ == 0 ? 0 : static_cast<int>(double(done) / double(totalSize_) * 100.0);
        bytesDone_ = done;
    }
    // A partition without an image still takes a slot, of size 0, so later indexes find the right
    // entries; the scatter-file report takes none.
    if (info != QLatin1String("scatter-file") && percent == 100) {
        finishedSizes_.append(size);
    }
    if (info.isEmpty()) {
        progress.display = QString::number(overallPercent_) + QStringLiteral("%");
    }
    progress.percent = overallPercent_;
    progress.bytesDone = bytesDone_;
    return progress;
}
