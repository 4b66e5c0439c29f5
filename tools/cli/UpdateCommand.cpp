// orvo4_cli update: the whole update of one device, as the window runs it.
#include "CliSteps.h"
#include "CommandLine.h"
#include "Commands.h"
#include "ConsoleProgress.h"
#include "DeviceRun.h"
#include "DeviceUpdate.h"
#include "ExitCode.h"

// The order is fixed: options are declared before parse(), settings are read after it, and
// prepare() must succeed before a device is waited for. A failed preparation therefore never
// reaches the device.
int updateCommand(const QStringList& arguments, QTranslator& translator, std::atomic<bool>& stop)
{
    CommandLine line(
        QStringLiteral("update"), QStringLiteral("[options] ") + CommandLine::modeSynopsis(),
        QStringLiteral(
            "The whole update as the window runs it: the catalog's package is downloaded (or --package "
            "is used, or the load already prepared in --work), prepared, and written to the device after "
            "the storage life-cycle check; then the device reboots. The computer is kept awake until the "
            "update ends (--allow-sleep lets it sleep). Ctrl-C stops cleanly."));
    DeviceRun run(line, stop);
    run.addOptions();
    // The default of 120 seconds is the same wait as the 120000 ms of
    // DeviceUpdate::Settings::connectTimeoutMs; change the two together.
    line.parser().addOption({QStringLiteral("wait"),
                             QStringLiteral("Seconds to wait for the device (default 120)."),
                             QStringLiteral("SECONDS"), QStringLiteral("120")});
    if (const std::optional<int> ended = line.parse(arguments, translator)) {
        return *ended;
    }
    if (!run.readSettings()) {
        return ExitUsage;
    }
    ConsoleProgress progress(line.style());
    const StepResult prepared = run.prepare(QStringLiteral("Updating the device firmware"), progress);
    if (!prepared.ok()) {
        return line.finish(prepared);
    }

    // DeviceUpdate keeps references to stop and progress, so both must outlive it. Being declared
    // last but for the outcome, it is destroyed before progress and run, and its destructor waits
    // for the last attempt while they still exist.
    DeviceUpdate device(run.settings(), stop, progress);
    const DeviceUpdate::Outcome outcome = device.run();
    // The outcome goes into the report whether the update succeeded or not, so a failed run still
    // tells what was learnt about the device.
    DeviceRun::insertOutcome(line.report(), outcome);
    line.report().insert(QStringLiteral("hardwareInfo"), outcome.hardwareInfo);
    // Only a success gives the load up; after a failure it is not released here.
    if (outcome.result.ok()) {
        run.releaseLoad();
    }
    return run.finish(outcome.result,
                      CliSteps::windowText("%1의 펌웨어 업데이트가 완료되었습니다.").arg(run.deviceName()));
}
