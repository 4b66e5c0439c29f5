// The scatter's download flags and operation types chosen by this system: the
// format rule (user data kept or wiped, the mid_sys policy) and its application
// to a load already on disk, plus the XML file helpers the load rewrites share.
#ifndef ORVO4_SCATTERPOLICY_H
#define ORVO4_SCATTERPOLICY_H

#include "Package/FormatMode.h"

#include <QString>

class QDomDocument;

class ScatterPolicy
{
public:
    // Written as mid_sys's operation type when the policy is absent or empty.
    static QString defaultMidSysPolicy();

    // Over every partition_index: userdata is downloaded only in a full reset;
    // mid_sys gets the policy as its operation type and is downloaded when the
    // policy is "UPDATE" or in a full reset. An empty midSysPolicy counts as absent.
    static void applyFormatRule(QDomDocument& scatter, FormatMode mode, const QString& midSysPolicy);

    // Applies the format rule to the scatter of the load in the working folder:
    // the plain scatter for legacy loads (or when a "*scatter.xml" lies there),
    // else scatter_e.bin, which is unscrambled, changed and scrambled back.
    // False when the scatter could not be read or written back.
    static bool prepareScatter(const QString& workingFolder, FormatMode mode, bool legacyPackage,
                               const QString& midSysPolicy);

    // Reads a whole file, unscrambling it first when scrambled, and parses it
    // without namespace processing. Faults are logged.
    static bool loadXmlDocument(const QString& path, QDomDocument& document, bool scrambled);
    // Writes the document's UTF-8 bytes with an indent of 1, truncating the file.
    static bool saveXmlDocument(const QString& path, const QDomDocument& document);
    // Writes the scrambled form of plainPath to scrambledPath; the plain file is
    // deleted only once the scrambled one is completely on disk.
    static bool scrambleFile(const QString& plainPath, const QString& scrambledPath);
};

#endif // ORVO4_SCATTERPOLICY_H
