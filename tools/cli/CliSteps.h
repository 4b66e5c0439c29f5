// The steps of an update before the device, as the window takes them, for the
// command-line tool: obtain and check the catalog, download the package,
// prepare it into a working folder and read the prepared load. Each step
// waits for its outcome in a local event loop and polls the stop flag.
#ifndef ORVO4_CLI_CLISTEPS_H
#define ORVO4_CLI_CLISTEPS_H

#include "XML/Parser/DownloadPartitionInfo.h"

#include <QJsonObject>
#include <QString>

#include <atomic>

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

    // Is there room for the package, its container and the load in folder?
    static StepResult checkDiskSpace(const QString& folder, const JsonData& catalog);
    // Downloads the catalog's package into folder with the window's mirror and
    // resume logic and checks its MD5; packagePath is set on success.
    static StepResult downloadPackage(const JsonData& catalog, const QString& folder, const std::atomic<bool>& stop,
                                      ConsoleProgress& progress, QString& packagePath);

    // Unpacks the package in workingFolder and assembles the load for the format mode.
    static StepResult preparePackage(const QString& workingFolder, bool keepArchive, bool fullReset,
                                     const QString& midSysPolicy, const std::atomic<bool>& stop,
                                     ConsoleProgress& progress, bool& legacyPackage);

    // The flash.xml of a working folder, a load folder, or the file itself; empty when none.
    static QString findFlashXml(const QString& path);
    // Parses flash.xml and its scatter as the window's loader does.
    static StepResult readLoad(const QString& flashXml, QString& scatterPath, DownloadPartitionInfoList& partitions,
                               QString& storageType);

    // The window's text for a source text of its context, in the language installed.
    static QString windowText(const char* source);
};

#endif // ORVO4_CLI_CLISTEPS_H
