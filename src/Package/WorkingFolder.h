// Recognising local firmware and removing what earlier runs and updates left
// behind: temporary working folders, containers and the prepared load.
#ifndef ORVO4_WORKINGFOLDER_H
#define ORVO4_WORKINGFOLDER_H

#include <QString>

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
// set to the first one listed). On false, kind and packageName are left alone.
bool checkLocalFirmware(const QString& folder, int& kind, QString& packageName);

// Removes earlier runs' working folders (names starting with "Orvo4", letter case
// exact) from the temporary location. Only real folders owned by the current user
// go, and none whose lock a running process holds (this one included); a symbolic
// link is never followed, so whatever it points at survives. Errors are ignored.
void removeLeftoverWorkingFolders(const QString& tempLocation);

// Deletes the containers ("kxt*.dat", any letter case) and the load folder
// "merged" in the folder. A "merged" that is a symbolic link loses the link only.
// Errors are ignored.
void removeContainersAndLoad(const QString& folder);

} // namespace WorkingFolder

#endif // ORVO4_WORKINGFOLDER_H
