// orvo4_cli download: the catalog's package, through the package store, placed where asked.
#include "CliSteps.h"
#include "CommandLine.h"
#include "Commands.h"
#include "ConsoleProgress.h"
#include "ExitCode.h"

#include "Catalog/JsonData.h"
#include "Download/FileDownloader.h"
#include "Utility/FileUtils.h"
#include "Utility/Md5Digest.h"
#include "Utility/SleepInhibitor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace {

// A copy of the kept package where the person asked for it: a second name for the same
// bytes when the volume allows, else a copy. A file of that name is replaced, as a download
// into it would have replaced it.
StepResult placeStoredPackage(const QString& stored, const QString& target)
{
    if (FileUtils::samePath(target, stored)) {
        return {};
    }
    QFile::remove(target);
    if (!FileUtils::linkOrCopy(stored, target, FileUtils::LinkKind::Hard)) {
        return {
            ExitDownload, QStringLiteral("cannot place the kept package %1 at %2").arg(stored, target), {}};
    }
    return {};
}

} // namespace

int downloadCommand(const QStringList& arguments, QTranslator& translator, std::atomic<bool>& stop)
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
    if (const std::optional<int> ended = line.parse(arguments, translator)) {
        return *ended;
    }
    if (!line.noArguments()) {
        return ExitUsage;
    }
    const QString source = line.catalogSource();
    const QString folder = line.parser().value(QStringLiteral("output"));
    if (!QDir().mkpath(folder)) {
        return line.finish({ExitDownload, QStringLiteral("cannot create %1").arg(folder), {}});
    }
    QJsonObject root;
    StepResult result = CliSteps::loadCatalog(source, stop, root);
    if (!result.ok()) {
        return line.finish(result);
    }
    const JsonData catalog(root);
    const QString storeFolder = line.storeFolder();
    if (!storeFolder.isEmpty() && Md5Digest::isMd5Text(catalog.packageMd5())) {
        CliSteps::cleanPackageStore(storeFolder, catalog.packageMd5());
    }
    result = CliSteps::checkDiskSpace(folder, catalog, storeFolder);
    if (!result.ok()) {
        return line.finish(result);
    }
    SleepInhibitor awake;
    line.keepAwake(awake, QStringLiteral("Downloading the firmware package"));
    ConsoleProgress progress(line.style());
    CliSteps::Package package;
    result = CliSteps::downloadPackage(catalog, folder, storeFolder, stop, progress, package);
    QString placed = package.path;
    if (result.ok() && package.inStore) {
        placed = QDir(folder).filePath(FileDownloader::safeFileName(QUrl(catalog.primaryUrl())));
        result = placeStoredPackage(package.path, placed);
    }
    if (result.ok()) {
        QJsonObject& report = line.report();
        report.insert(QStringLiteral("package"), QFileInfo(placed).absoluteFilePath());
        report.insert(QStringLiteral("size"), QFileInfo(placed).size());
        report.insert(QStringLiteral("md5"), catalog.packageMd5());
        report.insert(QStringLiteral("source"), CliSteps::packageSource(package));
        if (package.inStore) {
            report.insert(QStringLiteral("stored"), QDir::toNativeSeparators(package.path));
        }
    }
    const QString how = package.reused      ? QStringLiteral("kept from an earlier download")
                        : package.continued ? QStringLiteral("download continued")
                                            : QStringLiteral("downloaded");
    return line.finish(result, QStringLiteral("%1 (MD5 %2, %3)").arg(placed, catalog.packageMd5(), how));
}
