// Where the files of the load live inside a working folder. Qt accepts "/" on
// every platform, so it is the only separator used.
#ifndef ORVO4_LOADPATHS_H
#define ORVO4_LOADPATHS_H

#include <QString>

namespace LoadPaths {

// working folder/merged
QString loadFolder(const QString& workingFolder);
// working folder/merged/download_agent
QString downloadAgentFolder(const QString& workingFolder);
QString flashXml(const QString& workingFolder);
// The same, as the engine and the load's parse receive it (EnginePath::native).
QString engineFlashXml(const QString& workingFolder);
QString flashXsd(const QString& workingFolder);
// The scatter as shipped; in current packages it exists only while assembly rewrites it.
QString plainScatter(const QString& workingFolder);
// The scatter in scrambled form (its name carries "scatter_e").
QString scrambledScatter(const QString& workingFolder);

// The scatter file name inside the load folder.
QString plainScatterName();

// working folder/merged/.orvo4-made: present only in a load folder this program made; it
// lists the containers the extraction wrote beside the load folder (WorkingFolder reads
// and writes it).
QString ownershipMarker(const QString& workingFolder);

} // namespace LoadPaths

#endif // ORVO4_LOADPATHS_H
