// What update and bench share before and after their devices: their options
// (but --wait, which means something else for each), the answers and limits
// read once for every device, the working folder, the computer kept awake, and
// the load (the one prepared earlier in the working folder, or one made now from
// --package or from the catalog's package through the store). After the
// devices, a success lets the load made for this run and the kept package go,
// and the report ends the run under a deadline for the teardown.
#ifndef ORVO4_CLI_DEVICERUN_H
#define ORVO4_CLI_DEVICERUN_H

#include "CliSteps.h"
#include "DeviceUpdate.h"

#include "Utility/SleepInhibitor.h"

#include <QJsonObject>
#include <QString>

#include <atomic>

class CommandLine;
class ConsoleProgress;

class DeviceRun
{
public:
    DeviceRun(CommandLine& line, std::atomic<bool>& stop);
    DeviceRun(const DeviceRun&) = delete;
    DeviceRun& operator=(const DeviceRun&) = delete;

    void addOptions();
    // After parsing: the answers and limits. False after telling a usage problem.
    bool readSettings();
    // The working folder and the load; the computer is kept awake (for awakeReason)
    // from here until the run goes.
    StepResult prepare(const QString& awakeReason, ConsoleProgress& progress);

    // What every device's update gets.
    DeviceUpdate::Settings& settings() { return settings_; }
    // The device's name from the catalog, else the model's.
    const QString& deviceName() const { return deviceName_; }

    // Every device was updated: the load made for this run and the kept package have done their job.
    void releaseLoad();
    // Ends a run that drove devices: the report first, then a deadline for the teardown
    // that follows (attempts ending, sessions going, the engine's clean-up), which an
    // engine call that never returns could otherwise hold up for ever.
    int finish(const StepResult& result, const QString& successText = QString());

    // What the device part of an update did, for update's report and each row of bench's.
    static void insertOutcome(QJsonObject& report, const DeviceUpdate::Outcome& outcome);

private:
    StepResult obtainLoad(ConsoleProgress& progress);
    StepResult loadFromCatalog(ConsoleProgress& progress);

    CommandLine& line_;
    std::atomic<bool>& stop_;
    DeviceUpdate::Settings settings_;
    // The folder outlives the computer's keeping awake, as the load outlives the update.
    CliSteps::WorkingFolderChoice work_;
    SleepInhibitor awake_;
    bool usePrepared_ = false;
    QString deviceName_;
    // The package came through the store; after a successful update it goes when the
    // catalog says big files do not stay.
    QString storeFolder_;
    bool removeStoredAfterSuccess_ = true;
};

#endif // ORVO4_CLI_DEVICERUN_H
