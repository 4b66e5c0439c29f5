// Recognising local firmware and removing what earlier runs and updates left
// behind: temporary working folders, containers and the prepared load. Only what
// this program made goes: a load folder it made carries a marker that also lists
// the containers it wrote, and a working folder still in use holds a lock.
#ifndef ORVO4_WORKINGFOLDER_H
#define ORVO4_WORKINGFOLDER_H

#include <QString>
#include <QStringList>

namespace WorkingFolder {

enum LocalFirmwareKind
{
    PreparedLoad = 0,
    PackageArchive = 2
};

// The load folder's name inside a working folder.
QString loadFolderName();
// The lock file inside a working folder that is in use (TemporaryWorkingFolder).
QString lockFileName();

// True when the folder holds a prepared load ("merged", kind PreparedLoad) or a
// package archive ("KXT*.zip" in any letter case, kind PackageArchive, packageName
// set to the first one listed). A "merged" this program made without a flash.xml in
// it is an unfinished preparation, not a prepared load. On false, kind and
// packageName are left alone.
bool checkLocalFirmware(const QString& folder, int& kind, QString& packageName);

// Removes earlier runs' working folders (names starting with "Orvo4", letter case
// exact) from the temporary location. Only real folders owned by the current user
// go, and none whose lock a running process holds (this one included); a symbolic
// link is never followed, so whatever it points at survives. Errors are ignored.
void removeLeftoverWorkingFolders(const QString& tempLocation);

// Deletes, in the folder, the containers listed in the load folder's marker and then
// the load folder "merged" itself, when this program made it. A "merged" without the
// marker, a link named "merged" and containers not listed stay, with a log line.
// Errors are ignored.
void removeContainersAndLoad(const QString& folder);

// True when the folder's "merged" is a real folder carrying this program's marker.
bool isOwnLoadFolder(const QString& workingFolder);
// Makes "merged" with its marker when it is missing. True when "merged" is this
// program's afterwards: made now or marked already. False, with a log line, when it
// cannot be made or belongs to someone else.
bool claimLoadFolder(const QString& workingFolder);
// Lists a container's file name in the marker, claiming "merged" first, before the
// container is written, so that even a partly written one is cleaned up.
bool recordContainer(const QString& workingFolder, const QString& containerName);
// The container file names the marker lists; empty when "merged" is not this program's.
QStringList recordedContainers(const QString& workingFolder);

} // namespace WorkingFolder

#endif // ORVO4_WORKINGFOLDER_H
