// orvo4_cli prepare: a package unpacked and its load assembled in a working folder, by an update run
// that ends with the load.
#include "CliSteps.h"
#include "CommandLine.h"
#include "Commands.h"
#include "ConsoleProgress.h"
#include "ExitCode.h"
#include "RunPresenter.h"

#include "Cmd/UpdateRun.h"
#include "Package/LoadPaths.h"
#include "Package/PackageExtractor.h"
#include "Utility/SleepInhibitor.h"

// Turns the command line into an update run whose goal is the load, and shows that run on the
// console. Options are read first, and a usage error returns before the working folder is looked
// at. The folder, the package and the policy then go into the settings, the presenter drives the
// run to a known outcome, and the ending becomes the exit code. The report belongs to the command
// line object and is filled by reference along the way.
int prepareCommand(const QStringList& arguments, QTranslator& translator, const Interrupt& interrupt)
{
    const QString pattern = QLatin1String(PackageExtractor::kPackagePattern);
    CommandLine line(
        QStringLiteral("prepare"),
        QStringLiteral("[options] PACKAGE --work FOLDER ") + CommandLine::modeSynopsis(),
        QStringLiteral("Unpacks a firmware package (%1) and assembles its load in a working folder, "
                       "as the window does before it connects.")
            .arg(pattern));
    line.parser().addPositionalArgument(QStringLiteral("package"),
                                        QStringLiteral("The package, %1.").arg(pattern),
                                        QStringLiteral("PACKAGE"));
    line.parser().addOption({QStringLiteral("work"), QStringLiteral("Working folder (created when missing)."),
                             QStringLiteral("FOLDER")});
    line.parser().addOption({QStringLiteral("mid-sys"),
                             QStringLiteral("The catalog's mid_sys policy (for example UPDATE)."),
                             QStringLiteral("POLICY")});
    line.addModeOptions();
    line.addSleepOption();
    if (const std::optional<int> ended = line.parse(arguments, translator)) {
        return *ended;
    }
    const QStringList positional = line.parser().positionalArguments();
    // Exactly one package: none and two end alike as a usage error.
    if (positional.size() != 1) {
        return line.usageError(QStringLiteral("name one package"));
    }
    if (!line.parser().isSet(QStringLiteral("work"))) {
        return line.usageError(QStringLiteral("add --work FOLDER"));
    }
    UpdateRun::Settings settings;
    settings.goal = UpdateRun::Goal::Load;
    if (!line.formatModeOption(settings.formatMode)) {
        return ExitUsage;
    }
    QJsonObject& report = line.report();
    report.insert(QStringLiteral("mode"), CommandLine::modeWord(settings.formatMode));
    CliSteps::WorkingFolderChoice work;
    const Ending chosen =
        CliSteps::chooseWorkingFolder(line.parser().value(QStringLiteral("work")), true, work);
    // Inserted before the check, so a refused folder still has its path in the report.
    report.insert(QStringLiteral("workingFolder"), work.path);
    if (!chosen.ok()) {
        return line.finish(chosen);
    }
    // Declared before the run, so it is destroyed after it and its scope covers the wait at the
    // end.
    SleepInhibitor awake;
    line.keepAwake(awake, QStringLiteral("Preparing the firmware package"));
    settings.workingFolder = work.path;
    settings.localPackage = positional.first();
    settings.midSysPolicy = line.parser().value(QStringLiteral("mid-sys"));
    ConsoleProgress progress(line.style());
    UpdateRun run(settings);
    // Default options will do: the folder hint's default is --work, this command's own option.
    RunPresenter presenter(run, progress, RunPresenter::Options(), interrupt);
    const Ending ending = presenter.run();
    if (ending.ok()) {
        report.insert(QStringLiteral("load"), LoadPaths::loadFolder(work.path));
        report.insert(QStringLiteral("flashXml"), LoadPaths::flashXml(work.path));
        report.insert(QStringLiteral("legacyPackage"), run.legacyPackage());
    }
    const int exitCode =
        line.finish(ending, QStringLiteral("load ready in %1").arg(LoadPaths::loadFolder(work.path)));
    // The run is a local object: leaving before it has ended would destroy it while its clean-up
    // may still be going.
    presenter.waitForEnd();
    return exitCode;
}
