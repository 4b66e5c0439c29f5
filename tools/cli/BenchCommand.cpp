// orvo4_cli bench: several devices updated at once from one load, each failing alone. The load
// is prepared once by an update run that ends with it; each device then has a run of its own.
#include "BenchRun.h"
#include "CommandLine.h"
#include "Commands.h"
#include "ConsoleProgress.h"
#include "DeviceRun.h"
#include "ExitCode.h"
#include "RunPresenter.h"

#include "Cmd/UpdateRun.h"
#include "Package/LoadGate.h"
#include "Package/PackageStore.h"
#include "Package/ScatterPolicy.h"
#include "Package/WorkingFolder.h"

#include <cstdio>

namespace {

// The bench's ports: comma-separated or the option repeated; each named once.
// False after telling a usage problem.
bool benchPorts(const CommandLine& line, QStringList& ports)
{
    // The parser returns the value of each use of the option, so "--devices COM3 --devices
    // COM4,COM5" gives two values, and both end up in the one list.
    for (const QString& value : line.parser().values(QStringLiteral("devices"))) {
        // The split keeps empty parts, so "COM3,,COM4" or a trailing comma is refused below
        // instead of being quietly dropped.
        for (const QString& part : value.split(QLatin1Char(','))) {
            const QString port = part.trimmed();
            if (port.isEmpty()) {
                line.usageError(QStringLiteral("--devices names an empty port"));
                return false;
            }
            // The list spans all uses of the option, so a repeat is caught across them too. Two
            // entries for one port would start two updates on the same device.
            if (ports.contains(port)) {
                line.usageError(QStringLiteral("--devices names port %1 twice").arg(port));
                return false;
            }
            ports.append(port);
        }
    }
    // Without the option the list stays empty and this still succeeds; BenchRun takes an empty
    // list as the order to look for devices.
    return true;
}

} // namespace

int benchCommand(const QStringList& arguments, QTranslator& translator, const Interrupt& interrupt)
{
    CommandLine line(
        QStringLiteral("bench"),
        QStringLiteral("[options] ") + CommandLine::modeSynopsis() +
            QStringLiteral(" [--devices PORT,PORT...]"),
        QStringLiteral(
            "Updates several devices at once from one load, for a service bench: the load is prepared "
            "once (as by update, or taken from --work), then every listed device, or every device that "
            "appears within --wait, is updated on its own session, pinned to its port. A device that "
            "fails fails alone. The answers apply to every device. Ctrl-C stops every device cleanly."));
    DeviceRun device(line, interrupt);
    device.addOptions();
    QCommandLineParser& parser = line.parser();
    parser.addOption(
        {QStringLiteral("devices"),
         QStringLiteral("The devices' ports, comma-separated (default: every device that appears)."),
         QStringLiteral("PORTS")});
    parser.addOption({QStringLiteral("count"),
                      QStringLiteral("Without --devices: stop looking once this many devices were found."),
                      QStringLiteral("N"), QStringLiteral("0")});
    parser.addOption(
        {QStringLiteral("wait"),
         QStringLiteral("Seconds to wait for each listed device, or without --devices, to look for "
                        "devices (default 120)."),
         QStringLiteral("SECONDS"), QStringLiteral("120")});
    if (const std::optional<int> ended = line.parse(arguments, translator)) {
        return *ended;
    }
    BenchRun::Settings bench;
    if (!device.readSettings() || !benchPorts(line, bench.ports) ||
        !line.integerOption(QStringLiteral("count"), 0, bench.count)) {
        return ExitUsage;
    }
    if (bench.count > 0 && !bench.ports.isEmpty()) {
        return line.usageError(
            QStringLiteral("--count is for finding devices; with --devices every listed one is updated"));
    }
    const Ending prepared = device.prepare(QStringLiteral("Updating the firmware of a bench of devices"));
    if (!prepared.ok()) {
        return line.finish(prepared);
    }

    // The one load of every device, in the chosen mode: taken from --work, or prepared now.
    const UpdateRun::Settings shared = device.runSettings(UpdateRun::Goal::Load);
    UpdateRun load(shared);
    Ending ending;
    {
        ConsoleProgress progress(line.style());
        RunPresenter presenter(load, progress, device.presentation(), interrupt);
        ending = presenter.run();
        presenter.waitForEnd();
    }
    device.reportSource(load);
    if (!ending.ok()) {
        return line.finish(ending);
    }
    // A device whose layout changed gets the load as a full reset for itself alone.
    LoadGate gate([folder = shared.workingFolder, legacy = load.legacyPackage(),
                   midSys = shared.midSysPolicy](bool fullReset) {
        return ScatterPolicy::prepareScatter(
            folder, fullReset ? FormatMode::FullReset : FormatMode::KeepUserData, legacy, midSys);
    });
    bench.device = device.runSettings(UpdateRun::Goal::Update);
    bench.device.usePreparedLoad = true;
    bench.device.legacyPackage = load.legacyPackage();
    bench.device.localPackage.clear();
    bench.device.catalog = QJsonObject();
    bench.device.storeFolder.clear();
    bench.device.requiredMiB = 0;
    bench.device.loadGate = &gate;
    bench.presentation = device.presentation();
    bench.waitMs = shared.connectTimeoutMs;
    bench.style = line.style();

    // The devices' runs end when the bench goes, after the report.
    BenchRun benchRun(bench, interrupt);
    const QList<BenchRun::DeviceResult> results = benchRun.run();
    const BenchRun::Summary summary = benchRun.summarize(results);
    line.report().insert(QStringLiteral("devices"), summary.devices);
    if (summary.overall.ok() && load.source() != UpdateRun::Source::PreparedLoad) {
        // Every device was updated: the load made for this bench and the kept package have done their job.
        WorkingFolder::removeContainersAndLoad(shared.workingFolder);
        if (load.packageInStore() && shared.removeStoredAfterSuccess) {
            PackageStore(shared.storeFolder).removeOtherEntries(QString());
        }
    }
    if (!line.json() && !results.isEmpty()) {
        // Every device's ending, the failures with their words, before the verdict.
        std::fputs(qUtf8Printable(summary.text), summary.overall.ok() ? stdout : stderr);
    }
    return device.finish(summary.overall, QStringLiteral("%1 of %1 devices updated").arg(results.size()));
}
