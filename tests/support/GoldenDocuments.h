// What an update attempt hands the flash engine, written out by hand from the
// command formats: the texts the virtual device records (received.log) are
// compared with these, so a wrong value in any document fails a test on Linux
// instead of on a real device.
#ifndef ORVO4_TEST_GOLDENDOCUMENTS_H
#define ORVO4_TEST_GOLDENDOCUMENTS_H

#include <QString>
#include <QStringList>

namespace GoldenDocuments {

struct Attempt
{
    bool fullReset = true;
    // The device asks the download agent's secure link.
    bool secureLink = true;
    // Image file names by partition, in the order the scatter lists them.
    QList<QPair<QString, QString>> partitions;
};

// The received entries made comparable: no XML declarations, no blanks between
// elements, the working folder written $WORK, the program folder $APP and every
// memory block's address ADDRESS (their lengths stay).
QString normalise(const QString& received, const QString& workingFolder, const QString& programFolder);

// Scan, connection, download-agent mode and every command of one attempt that
// ends with the reboot, as normalise() writes them.
QString expectedUpdate(const Attempt& attempt);

// The partitions a sample load of this many entries sends, for a full reset or
// keeping the user's data (without userdata, and without mid_sys unless it is updated).
QList<QPair<QString, QString>> samplePartitions(int count, bool fullReset);

} // namespace GoldenDocuments

#endif // ORVO4_TEST_GOLDENDOCUMENTS_H
