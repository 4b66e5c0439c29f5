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
#include <QList>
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
        // What the waits for the device saw, as the presenter kept it.
        QList<RunPresenter::SeenEvent> usbEvents;
        QList<RunPresenter::SeenCase> sightings;
        // The case the report names: a failure's while waiting (no device), else the last
        // of the last wait; meaningful only when the run waited (sightings not empty).
        DeviceSighting lastSighting;
    };
    static Outcome outcomeOf(const UpdateRun& run, const RunPresenter& presenter, const Ending& ending);
    // What update's report and each bench row say of the device: the written mode, the
    // life cycle, the bytes, and the last case seen while waiting ("sighting", "seen", "try").
    static void insertOutcome(QJsonObject& report, const Outcome& outcome);
    // Every USB event and case of the waits ("usb_events", "device_sightings").
    static void insertWaits(QJsonObject& report, const Outcome& outcome);

    // Test seam: ORVO4_TEST_USB_ACCOUNT="UID:GID[,GID...]" is the account whose rights judge
    // a port's access while the device is waited for (UpdateRun::setUsbAccount), so tests
    // running as root can show a port a person may not open. The access only chooses the
    // words shown; nothing is opened or allowed by it.
    static void applyTestSeams(UpdateRun& run);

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
