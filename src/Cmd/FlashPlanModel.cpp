/*
 * Builds a fresh plan from the stored load and mode for each jobs() call and passes that plan's
 * progress on as a signal.
 */
#include "Cmd/FlashPlanModel.h"

#include "Cmd/CmdWrapper.h"

FlashPlanModel::FlashPlanModel(QObject* parent) : QObject(parent) {}

void FlashPlanModel::setLoad(const DownloadPartitionInfoList& partitions, const QString& scatterPath)
{
    partitions_ = partitions;
    scatterPath_ = scatterPath;
}

std::shared_ptr<FlashPlan> FlashPlanModel::plan() const
{
    return std::make_shared<FlashPlan>(partitions_, formatMode_, scatterPath_);
}

std::list<std::shared_ptr<CmdWrapper>> FlashPlanModel::jobs()
{
    // The flash job points back to its plan without owning it; this member keeps the plan alive
    // until the next call replaces it.
    shownPlan_ = plan();
    overallPercent_ = 0;
    return shownPlan_->jobs([this](const FlashPlan::Progress& progress) { report(progress); });
}

void FlashPlanModel::report(const FlashPlan::Progress& progress)
{
    overallPercent_ = progress.percent;
    emit progressChanged(progress.percent, progress.display);
}
