// Every way an update run can end badly, once: a stable short code (for
// scripts and the JSON report), the command-line tool's exit code, and the
// words the person reads in their language: a title, the cause and the next
// step. The window and orvo4_cli both show these words; the log keeps the
// technical reason. Where a dialog's words were fixed before (the connection
// time-out, the room dialog, the layout change ...), cause + "\n" + next step
// is exactly that text.
#ifndef ORVO4_FAILURECATALOGUE_H
#define ORVO4_FAILURECATALOGUE_H

#include "Cmd/DeviceSightings.h"

#include <QCoreApplication>
#include <QMetaType>
#include <QString>

#include <vector>

class FailureCatalogue
{
    Q_DECLARE_TR_FUNCTIONS(FailureCatalogue)

public:
    // Never renumbered or renamed: the short codes are an interface.
    enum class Code
    {
        None,
        Stopped,                // closing, Ctrl-C
        CatalogUnreadable,      // the catalog could not be fetched, read or accepted
        NewerProgram,           // the catalog announces a newer program
        LocalFirmwareMissing,   // local mode without a package or load beside the program
        NoRoom,                 // a volume lacks the room the package and its load need
        Network,                // the package could not be downloaded
        PackageChecksum,        // the downloaded package is not the catalog's (MD5)
        PackageMissing,         // the package is not where it was put
        PackageDamaged,         // the archive or its container cannot be read as one
        WriteFailed,            // the disk refused a write (read-only, permission), with room left
        ContainerMissing,       // a local load without its data container
        LoadUnreadable,         // flash.xml or the scatter of the load cannot be read
        SharedLoad,             // a bench's shared load could not be switched for one device
        NoDevice,               // no device answered in time
        PortNotReady,           // the device's port could not be opened, try after try
        SecureLinkRefused,      // the device refused the secure-link answer
        StorageWornOut,         // the device's storage reached its end of life
        StorageWarningDeclined, // the storage is wearing out and the answer was not to go on
        LayoutChange,           // the firmware changes the partition layout: a full reset is needed
        Stalled,                // the write made no progress within the limit
        DeviceLost,             // the device or the engine failed during the update
        EngineHung,             // the flash engine did not end its connection attempt
        Unexpected,             // anything else
    };

    struct Entry
    {
        Code code;
        const char* name;      // "no-room": stable, for scripts
        int exitCode;          // orvo4_cli's exit code
        const char* title;     // translation sources, context "FailureCatalogue"
        const char* cause;
        const char* nextStep;
    };

    // The whole table, in Code order; the README lists it.
    static const std::vector<Entry>& table();
    static const Entry& entry(Code code);
    static QString name(Code code);
    // Code::None for a name that is not in the table.
    static Code fromName(const QString& name);
    static int exitCode(Code code);

    // The one model this tool serves, as the words name it.
    static QString modelName();

    // What the PC sees while the device is waited for: one row per case of
    // DeviceSighting, in Case order; the README lists it beside the failures.
    struct SightingEntry
    {
        DeviceSighting::Case kase;
        const char* name;     // "usb-port-went": stable, for scripts
        const char* seen;     // what the PC sees, in the person's words (context "FailureCatalogue")
        const char* nextStep; // what to try; may hold %1 (PortDenied: the group)
    };
    static const std::vector<SightingEntry>& sightingTable();
    static const SightingEntry& sightingEntry(DeviceSighting::Case kase);

    // The wait's line with the time left, "m:ss" ("Waiting for the device: 1:45 left").
    static QString timeLeftText(qint64 remainingMs);
    // What the time-out dialog's OK does: the device is waited for again, this long.
    static QString waitAgainText(qint64 waitMs);
    // After a failure once the device had answered: the device must be plugged in
    // again with the button held before the next try can find it.
    static QString replugText();
};

// One failure of a run: what it is, and the facts its words need.
struct RunFailure
{
    FailureCatalogue::Code code = FailureCatalogue::Code::None;
    // The engine's or the system's code and words: the log and the detail line.
    int engineCode = 0;
    QString technical;
    // NoRoom: the volume that lacks room (its root, no trailing separator) and how much
    // more it needs.
    QString volume;
    qint64 neededBytes = 0;
    // PortNotReady while retrying: this try and the limit.
    int attempt = 0;
    int attempts = 0;
    // The run waits for retry() or giveUp() (see UpdateRun::failed).
    bool retryable = false;
    // What the PC saw of the device when the failure came while it was waited for
    // (NoDevice above all); Case::Waiting when the failure came at another stage.
    DeviceSighting sighting;
    // NoDevice: how long a retry waits for the device again.
    qint64 waitMs = 0;

    bool failed() const { return code != FailureCatalogue::Code::None; }
};

// The words of one failure in the language installed now.
struct FailureWords
{
    QString code;     // the short code
    QString title;
    QString blue;     // a line above the cause where the dialog has one (the room, "ERROR CODE : 2001")
    QString cause;
    QString nextStep;
    QString detail;   // the engine's words and code; empty when there is nothing to add
    // cause, a line break, next step (the one that is there when the other is empty).
    QString text() const;
    // The black text of the failure's dialog: text(), or the next step alone where the
    // blue line is the cause itself (the room, the missing local firmware).
    QString dialogText() const;
};

FailureWords failureWords(const RunFailure& failure);

// The words of one sighting in the language installed now.
struct SightingWords
{
    QString code;     // the short code
    QString seen;     // what the PC sees; empty for Waiting
    QString nextStep; // what to try; empty for Waiting and PortFound
    QString detail;   // the technical line (ids, driver, node); empty when nothing to add
};
SightingWords sightingWords(const DeviceSighting& sighting);
// The room line's amount in GiB ("10.0" for 10240 MiB): one decimal, rounded up, so
// a need under 0.1 GiB reads "0.1", never "0.0".
QString roomAmountText(qint64 bytes);

Q_DECLARE_METATYPE(RunFailure)

#endif // ORVO4_FAILURECATALOGUE_H
