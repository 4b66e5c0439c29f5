// What update and bench share before and after their runs: their options (but
// --wait, which means something else for each), the answers and limits read
// once for every device, the working folder, the computer kept awake, the
// catalog when the package is to come from it, and what a run's device part
// did for the report. The runs themselves decide the source and do the work.
#ifndef ORVO4_CLI_DEVICERUN_H
#define ORVO4_CLI_DEVICERUN_H

#include "CliSteps.h"
#include "CommandLine.h"
#include "RunPresenter.h"

#include "Cmd/UpdateRun.h"
#include "Utility/SleepInhibitor.h"

#include <QJsonObject>
#include <QString>

class Interrupt;

class DeviceRun
{
public:
    DeviceRun(CommandLine& line, const Interrupt& interrupt);
    DeviceRun(const DeviceRun&) = delete;
    DeviceRun& operator=(const DeviceRun&) = delete;

    void addOptions();
    // After parsing: the answers and limits. False after telling a usage problem.
    bool readSettings();
    // The working folder and, when the package is to come from the catalog, the catalog;
    // the computer is kept awake (for awakeReason) from here until the run goes.
    Ending prepare(const QString& awakeReason);

    // What a run of this command starts with.
    UpdateRun::Settings runSettings(UpdateRun::Goal goal) const;
    const RunPresenter::Options& presentation() const { return presentation_; }
    // The device's name from the catalog, else the model's.
    const QString& deviceName() const { return deviceName_; }
    // Where the package came from, as the run decided: the report's "source" and "packageSource".
    void reportSource(const UpdateRun& run);

    // Ends a run that drove devices: the report first, then a deadline for the teardown
    // that follows (attempts ending, sessions going, the engine's clean-up), which an
    // engine call that never returns could otherwise hold up for ever.
    int finish(const Ending& ending, const QString& successText = QString());

    // What the device part of a run did, for update's report and each row of bench's.
    struct Outcome
    {
        Ending ending;
        FormatMode writtenMode = FormatMode::FullReset;
        bool resetAfterLayoutChange = false;
        QString lifeCycle;
        QString hardwareInfo;
        qint64 bytesWritten = 0;
    };
    static Outcome outcomeOf(const UpdateRun& run, const Ending& ending);
    static void insertOutcome(QJsonObject& report, const Outcome& outcome);

private:
    Ending loadCatalog();

    CommandLine& line_;
    const Interrupt& interrupt_;
    UpdateRun::Settings settings_;
    RunPresenter::Options presentation_;
    // The folder outlives the computer's keeping awake, as the load outlives the update.
    CliSteps::WorkingFolderChoice work_;
    SleepInhibitor awake_;
    QString deviceName_;
    QString catalogSource_;
};

#endif // ORVO4_CLI_DEVICERUN_H
