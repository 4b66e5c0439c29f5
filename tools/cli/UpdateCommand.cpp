// orvo4_cli update: the whole update of one device, one update run presented on the console.
#include "CommandLine.h"
#include "Commands.h"
#include "ConsoleProgress.h"
#include "DeviceRun.h"
#include "ExitCode.h"
#include "RunPresenter.h"

#include "Cmd/UpdateRun.h"

// Carries one device through the whole update and reports how it went. The device helper adds its
// options before parsing, reads its settings after it and prepares, and a failure in any of these
// steps returns before a run exists. The presenter then drives the run, and the report is filled
// from the run, the presenter and the ending before the finish turns them into the exit code. The
// wait for the run's end comes last.
int updateCommand(const QStringList& arguments, QTranslator& translator, const Interrupt& interrupt)
{
    CommandLine line(
        QStringLiteral("update"), QStringLiteral("[options] ") + CommandLine::modeSynopsis(),
        QStringLiteral(
            "The whole update as the window runs it: the catalog's package is downloaded (or --package "
            "is used, or the load already prepared in --work), prepared, and written to the device after "
            "the storage life-cycle check; then the device reboots. The computer is kept awake until the "
            "update ends (--allow-sleep lets it sleep). Ctrl-C stops cleanly."));
    DeviceRun device(line, interrupt);
    device.addOptions();
    line.parser().addOption({QStringLiteral("wait"),
                             QStringLiteral("Seconds to wait for the device (default 120)."),
                             QStringLiteral("SECONDS"), QStringLiteral("120")});
    if (const std::optional<int> ended = line.parse(arguments, translator)) {
        return *ended;
    }
    if (!device.readSettings()) {
        return ExitUsage;
    }
    const Ending prepared = device.prepare(QStringLiteral("Updating the device firmware"));
    if (!prepared.ok()) {
        return line.finish(prepared);
    }

    ConsoleProgress progress(line.style());
    UpdateRun run(device.runSettings(UpdateRun::Goal::Update));
    // Applied before the presenter starts the run.
    DeviceRun::applyTestSeams(run);
    RunPresenter presenter(run, progress, device.presentation(), interrupt);
    const Ending ending = presenter.run();
    device.reportSource(run);
    // Taken as soon as the outcome is known, so it shows the run as it stands before the final
    // wait.
    const DeviceRun::Outcome outcome = DeviceRun::outcomeOf(run, presenter, ending);
    DeviceRun::insertOutcome(line.report(), outcome);
    DeviceRun::insertWaits(line.report(), outcome);
    line.report().insert(QStringLiteral("hardwareInfo"), outcome.hardwareInfo);
    const int exitCode = device.finish(
        ending, QStringLiteral("The firmware update for %1 has been completed.").arg(device.deviceName()));
    // After a failure the run's clean-up, or an attempt still in the engine, may still be going.
    presenter.waitForEnd();
    return exitCode;
}
