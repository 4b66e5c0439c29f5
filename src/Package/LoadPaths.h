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
QString flashXsd(const QString& workingFolder);
// The scatter as shipped; in current packages it exists only while assembly rewrites it.
QString plainScatter(const QString& workingFolder);
// The scatter in scrambled form (its name carries "scatter_e").
QString scrambledScatter(const QString& workingFolder);

// The scatter file name inside the load folder.
QString plainScatterName();

} // namespace LoadPaths

#endif // ORVO4_LOADPATHS_H
