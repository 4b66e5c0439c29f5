/*
 * Joins path strings without looking at the disk, so a path comes back whether or not anything
 * exists there. Each longer path is built from the shorter one, so the load folder's name is taken
 * from WorkingFolder in one place: "/w" leads to "/w/merged" and on to
 * "/w/merged/download_agent/flash.xml".
 */
#include "LoadPaths.h"

#include "WorkingFolder.h"

#include "Utility/EnginePath.h"

namespace LoadPaths {

QString loadFolder(const QString& workingFolder)
{
    // The working folder must not be empty: the "/" is added regardless, so "" would give a path
    // at the root.
    return workingFolder + QLatin1Char('/') + WorkingFolder::loadFolderName();
}

QString downloadAgentFolder(const QString& workingFolder)
{
    return loadFolder(workingFolder) + QLatin1String("/download_agent");
}

QString flashXml(const QString& workingFolder)
{
    return downloadAgentFolder(workingFolder) + QLatin1String("/flash.xml");
}

QString engineFlashXml(const QString& workingFolder)
{
    return EnginePath::native(flashXml(workingFolder));
}

QString flashXsd(const QString& workingFolder)
{
    return downloadAgentFolder(workingFolder) + QLatin1String("/flash.xsd");
}

QString plainScatterName()
{
    return QStringLiteral("MT6789_Android_scatter.xml");
}

QString plainScatter(const QString& workingFolder)
{
    return loadFolder(workingFolder) + QLatin1Char('/') + plainScatterName();
}

QString scrambledScatter(const QString& workingFolder)
{
    return loadFolder(workingFolder) + QLatin1String("/scatter_e.bin");
}

QString ownershipMarker(const QString& workingFolder)
{
    return loadFolder(workingFolder) + QLatin1String("/.orvo4-made");
}

} // namespace LoadPaths
