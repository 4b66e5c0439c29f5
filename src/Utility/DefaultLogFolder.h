// Where logs go when the settings file names no folder.
#ifndef ORVO4_DEFAULTLOGFOLDER_H
#define ORVO4_DEFAULTLOGFOLDER_H

#include <QString>
#include <string>

// "Kelvra_Updater_Logs" under the machine-wide application-data folder when that
// folder is usable, otherwise under the program folder. Local 8-bit encoding.
std::string getDefaultLogFolder();

// Test seam: replaces the machine-wide application-data folder (an empty text
// restores the platform's own).
void setMachineDataFolderOverride(const QString& folder);

#endif // ORVO4_DEFAULTLOGFOLDER_H
