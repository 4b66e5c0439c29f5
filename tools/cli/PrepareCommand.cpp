// orvo4_cli prepare: a package unpacked and its load assembled in a working folder.
#include "CliSteps.h"
#include "CommandLine.h"
#include "Commands.h"
#include "ConsoleProgress.h"
#include "ExitCode.h"

#include "Package/LoadPaths.h"
#include "Package/PackageExtractor.h"
#include "Utility/SleepInhibitor.h"

// The steps form a chain over one StepResult: choose the folder, place the package in it, unpack
// and assemble. Each runs only while the result is ok, so the first failure skips the rest and
// reaches finish() unchanged.
int prepareCommand(const QStringList& arguments, QTranslator& translator, std::atomic<bool>& stop)
{
    // The extractor's own pattern goes into the help texts, so they follow it when it changes.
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
    if (positional.size() != 1) {
        return line.usageError(QStringLiteral("name one package"));
    }
    // The parser does not enforce options, so a missing --work has to be caught here, before an
    // empty path reaches the choice of the folder.
    if (!line.parser().isSet(QStringLiteral("work"))) {
        return line.usageError(QStringLiteral("add --work FOLDER"));
    }
    // fullResetOption() writes the chosen mode here; when it returns false the run ends before any
    // folder is touched.
    bool fullReset = true;
    if (!line.fullResetOption(fullReset)) {
        return ExitUsage;
    }
    CliSteps::WorkingFolderChoice work;
    StepResult result =
        CliSteps::chooseWorkingFolder(line.parser().value(QStringLiteral("work")), true, work);
    if (result.ok()) {
        result = CliSteps::placePackage(positional.first(), work.path);
    }
    // An output of preparePackage(), reported only after that step has succeeded.
    bool legacy = false;
    // Declared outside the block below, so it outlives the preparation and ends with the function.
    // The progress display belongs to the block and is gone before finish() is called.
    SleepInhibitor awake;
    if (result.ok()) {
        line.keepAwake(awake, QStringLiteral("Preparing the firmware package"));
        ConsoleProgress progress(line.style());
        result =
            CliSteps::preparePackage(work.path, PackageExtractor::Archive(), true, fullReset,
                                     line.parser().value(QStringLiteral("mid-sys")), stop, progress, legacy);
    }
    // The folder and the mode are reported after a failure too, so a script can tell which folder
    // the run was working on. The entries about the load follow only when the load has been
    // assembled.
    QJsonObject& report = line.report();
    report.insert(QStringLiteral("workingFolder"), work.path);
    report.insert(QStringLiteral("mode"), CommandLine::modeWord(fullReset));
    if (result.ok()) {
        report.insert(QStringLiteral("load"), LoadPaths::loadFolder(work.path));
        report.insert(QStringLiteral("flashXml"), LoadPaths::flashXml(work.path));
        report.insert(QStringLiteral("legacyPackage"), legacy);
    }
    return line.finish(result, QStringLiteral("load ready in %1").arg(LoadPaths::loadFolder(work.path)));
}
