// orvo4_cli download: the catalog's package, checked, through the package store, placed where asked.
#include "CliSteps.h"
#include "CommandLine.h"
#include "Commands.h"
#include "ConsoleProgress.h"
#include "ExitCode.h"
#include "RunPresenter.h"

#include "Catalog/JsonData.h"
#include "Cmd/UpdateRun.h"
#include "Download/FileDownloader.h"
#include "Utility/FileUtils.h"
#include "Utility/SleepInhibitor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace {

using Code = FailureCatalogue::Code;

// A copy of the kept package where the person asked for it: a second name for the same
// bytes when the volume allows, else a copy. A file of that name is replaced, as a download
// into it would have replaced it.
Ending placeStoredPackage(const QString& stored, const QString& target)
{
    // Must come before the removal below: when the output folder is the store's own, target and
    // stored are one file, and removing it would delete the kept package.
    if (FileUtils::samePath(target, stored)) {
        return {};
    }
    // The old name is removed, not written into: it may be a hard link from an earlier run, and
    // writing through it would change the kept package's bytes too. A hard link also cannot be
    // made over an existing name.
    QFile::remove(target);
    if (!FileUtils::linkOrCopy(stored, target, FileUtils::LinkKind::Hard)) {
        return Ending::failedWith(
            Code::WriteFailed, QStringLiteral("cannot place the kept package %1 at %2").arg(stored, target),
            QStringLiteral("choose another --output folder"));
    }
    return {};
}

} // namespace

// Loads the catalog, lets an UpdateRun fetch or find the package, then puts a package that lives
// in the store into the output folder. Each early failure goes through line.finish, which gives
// the exit code.
int downloadCommand(const QStringList& arguments, QTranslator& translator, const Interrupt& interrupt)
{
    CommandLine line(
        QStringLiteral("download"), QStringLiteral("[options]"),
        QStringLiteral("Downloads the catalog's firmware package with the window's mirror and resume "
                       "logic and checks its MD5."));
    line.addCatalogOption();
    line.parser().addOption({{QStringLiteral("o"), QStringLiteral("output")},
                             QStringLiteral("Folder for the package (default: the current folder)."),
                             QStringLiteral("FOLDER"),
                             QStringLiteral(".")});
    line.addStoreOption();
    line.addSleepOption();
    // A value means the command is already over, and it is the exit code to return.
    if (const std::optional<int> ended = line.parse(arguments, translator)) {
        return *ended;
    }
    if (!line.noArguments()) {
        return ExitUsage;
    }
    const QString source = line.catalogSource();
    // Made absolute at once, so the default "." becomes the current folder's full path in messages
    // and in the report.
    const QString folder = QFileInfo(line.parser().value(QStringLiteral("output"))).absoluteFilePath();
    if (!QDir().mkpath(folder)) {
        return line.finish(Ending::failedWith(Code::WriteFailed,
                                              QStringLiteral("cannot create %1").arg(folder),
                                              QStringLiteral("choose another --output folder")));
    }
    QJsonObject root;
    const Ending loaded = CliSteps::loadCatalog(source, interrupt, root);
    if (!loaded.ok()) {
        return line.finish(loaded);
    }
    const JsonData catalog(root);
    // Declared before the run and the presenter, so it is destroyed after them and covers the
    // final wait as well.
    SleepInhibitor awake;
    line.keepAwake(awake, QStringLiteral("Downloading the firmware package"));

    UpdateRun::Settings settings;
    settings.goal = UpdateRun::Goal::Package;
    // A package downloaded outside the store lands here, under its own name, and stays.
    settings.workingFolder = folder;
    settings.catalog = root;
    settings.storeFolder = line.storeFolder();
    settings.requiredMiB = catalog.requiredDiskSpaceMiB();
    RunPresenter::Options options;
    options.packageSize = catalog.packageSize();
    options.folderOption = QStringLiteral("--output");
    ConsoleProgress progress(line.style());
    UpdateRun run(settings);
    RunPresenter presenter(run, progress, options, interrupt);
    Ending ending = presenter.run();
    QString placed = run.packagePath();
    // Outside the store the run has already put the package in the output folder, so nothing is
    // left to place. From the store it is named after the catalog's primary URL, whichever source
    // the bytes came from. The result of placing replaces the run's, so a good download that
    // cannot be placed still fails the command.
    if (ending.ok() && run.packageInStore()) {
        placed = QDir(folder).filePath(FileDownloader::safeFileName(QUrl(catalog.primaryUrl())));
        ending = placeStoredPackage(run.packagePath(), placed);
    }
    using Source = UpdateRun::Source;
    const Source how = run.source();
    // Filled in only on success. The size is read from the placed file, while the MD5 is the
    // catalog's value and is not computed again here.
    if (ending.ok()) {
        QJsonObject& report = line.report();
        report.insert(QStringLiteral("package"), QFileInfo(placed).absoluteFilePath());
        report.insert(QStringLiteral("size"), QFileInfo(placed).size());
        report.insert(QStringLiteral("md5"), catalog.packageMd5());
        report.insert(QStringLiteral("source"), how == Source::KeptPackage ? QStringLiteral("store")
                                                : how == Source::Continued ? QStringLiteral("continued")
                                                                           : QStringLiteral("downloaded"));
        // Present only when the store keeps the package; "package" then names the placed one and
        // "stored" the kept one.
        if (run.packageInStore()) {
            report.insert(QStringLiteral("stored"), QDir::toNativeSeparators(run.packagePath()));
        }
    }
    const QString words = how == Source::KeptPackage ? QStringLiteral("kept from an earlier download")
                          : how == Source::Continued ? QStringLiteral("download continued")
                                                     : QStringLiteral("downloaded");
    // The result is told before waiting for the run to end, so a slow end does not delay it. The
    // code is kept in a variable because the wait comes between, while run and presenter still
    // exist.
    const int exitCode =
        line.finish(ending, QStringLiteral("%1 (MD5 %2, %3)").arg(placed, catalog.packageMd5(), words));
    presenter.waitForEnd();
    return exitCode;
}
