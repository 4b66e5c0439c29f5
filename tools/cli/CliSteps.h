// The steps of an update before the device, as the window takes them, for the
// command-line tool: obtain and check the catalog, download the package,
// prepare it into a working folder and read the prepared load. Each step
// waits for its outcome in a local event loop and polls the stop flag.
#ifndef ORVO4_CLI_CLISTEPS_H
#define ORVO4_CLI_CLISTEPS_H

#include "Package/PackageExtractor.h"
#include "Package/TemporaryWorkingFolder.h"
#include "XML/Parser/DownloadPartitionInfo.h"

#include <QJsonObject>
#include <QString>

#include <atomic>
#include <memory>

class ConsoleProgress;
class JsonData;

struct StepResult
{
    int exitCode = 0;
    QString message;
    // The option or action that lets the next run go further; empty when none.
    QString hint;
    bool ok() const { return exitCode == 0; }
};

class CliSteps
{
public:
    // v1.json beside the program when there is one, else the catalog address of this build.
    static QString defaultCatalogSource();

    // source is an http(s) address or a file. On success root holds the catalog.
    static StepResult loadCatalog(const QString& source, const std::atomic<bool>& stop, QJsonObject& root);
    // A catalog summary for people and scripts.
    static QJsonObject describeCatalog(const JsonData& catalog);

    // Is there room for the package, its container and the load in folder, counting what
    // the package store (storeFolder, empty when bypassed) already holds?
    static StepResult checkDiskSpace(const QString& folder, const JsonData& catalog,
                                     const QString& storeFolder);

    // The package as the download step handed it over.
    struct Package
    {
        QString path;
        // In the store: unpacking keeps it.
        bool inStore = false;
        // Kept from an earlier run, not downloaded now: its MD5 is checked as it is unpacked.
        bool reused = false;
        // A partial download of an earlier run was continued.
        bool continued = false;
    };
    // Obtains the catalog's package as the window does: kept in the package store
    // (storeFolder, empty to bypass it), continued or downloaded into it; into folder when
    // the store is bypassed or busy. Mirrors, resume and the MD5 check as in the window.
    static StepResult downloadPackage(const JsonData& catalog, const QString& folder,
                                      const QString& storeFolder, const std::atomic<bool>& stop,
                                      ConsoleProgress& progress, Package& package);
    // How the package came, for reports: "store", "continued" or "downloaded".
    static QString packageSource(const Package& package);
    // The store's entries of other packages go; with keepMd5 empty every entry goes.
    static void cleanPackageStore(const QString& storeFolder, const QString& keepMd5);
    // What the store holds of the catalog's package, for people and scripts.
    static QJsonObject describeStore(const JsonData& catalog, const QString& storeFolder);

    // A working folder: the one given (created when missing), or a temporary one removed
    // at the end unless kept.
    struct WorkingFolderChoice
    {
        QString path;
        std::unique_ptr<TemporaryWorkingFolder> temporary;
    };
    static StepResult chooseWorkingFolder(const QString& given, bool keep, WorkingFolderChoice& choice);
    // Puts the person's package into the working folder without copying its bytes when it can.
    static StepResult placePackage(const QString& package, const QString& workingFolder);

    // Unpacks the package (archive, or the one found in workingFolder when its path is empty)
    // and assembles the load for the format mode. storedPackageRejected: the archive had an
    // expected MD5 and did not read back intact; nothing was assembled.
    static StepResult preparePackage(const QString& workingFolder, const PackageExtractor::Archive& archive,
                                     bool keepArchive, bool fullReset, const QString& midSysPolicy,
                                     const std::atomic<bool>& stop, ConsoleProgress& progress,
                                     bool& legacyPackage, bool* storedPackageRejected = nullptr);

    // The flash.xml of a working folder, a load folder, or the file itself; empty when none.
    static QString findFlashXml(const QString& path);
    // Parses flash.xml and its scatter as the window's loader does.
    static StepResult readLoad(const QString& flashXml, QString& scatterPath,
                               DownloadPartitionInfoList& partitions, QString& storageType);

    // The window's text for a source text of its context, in the language installed.
    static QString windowText(const char* source);
};

#endif // ORVO4_CLI_CLISTEPS_H
