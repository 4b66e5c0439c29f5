// What the command-line tool does itself besides presenting an update run:
// obtaining the catalog (which the window, too, does before a run), describing
// the catalog and what the package store keeps of it, choosing the working
// folder, and reading a load for the partition table.
#ifndef ORVO4_CLI_CLISTEPS_H
#define ORVO4_CLI_CLISTEPS_H

#include "CommandLine.h"

#include "Package/TemporaryWorkingFolder.h"
#include "XML/Parser/DownloadPartitionInfo.h"

#include <QJsonObject>
#include <QString>

#include <memory>

class Interrupt;
class JsonData;

class CliSteps
{
public:
    // v1.json beside the program when there is one, else the catalog address of this build.
    static QString defaultCatalogSource();

    // source is an http(s) address or a file. On success root holds the accepted catalog.
    // Ctrl-C ends the wait as stopped.
    static Ending loadCatalog(const QString& source, const Interrupt& interrupt, QJsonObject& root);
    // A catalog summary for people and scripts.
    static QJsonObject describeCatalog(const JsonData& catalog);
    // What the store holds of the catalog's package, for people and scripts.
    static QJsonObject describeStore(const JsonData& catalog, const QString& storeFolder);

    // A working folder: the one given (created when missing), or a temporary one removed
    // at the end unless kept.
    struct WorkingFolderChoice
    {
        QString path;
        std::unique_ptr<TemporaryWorkingFolder> temporary;
    };
    static Ending chooseWorkingFolder(const QString& given, bool keep, WorkingFolderChoice& choice);

    // The flash.xml of a working folder, a load folder, or the file itself; empty when none.
    static QString findFlashXml(const QString& path);
    // Parses flash.xml and its scatter with the one parse of a load (the window's and the run's).
    static Ending readLoad(const QString& flashXml, QString& scatterPath,
                           DownloadPartitionInfoList& partitions, QString& storageType);
};

#endif // ORVO4_CLI_CLISTEPS_H
