// What the person reads when a preparation or a device step fails: plain words
// in the window's language, saying what happened and what to do next. The
// technical reason goes to the log and, for device failures, to a small detail
// line under the words.
#ifndef ORVO4_FAILUREMESSAGES_H
#define ORVO4_FAILUREMESSAGES_H

#include <QCoreApplication>
#include <QString>

class FailureMessages
{
    Q_DECLARE_TR_FUNCTIONS(FailureMessages)

public:
    struct Message
    {
        QString title;
        QString text;
        // The engine's own words and code; empty when there is nothing to add.
        QString detail;
        // A line with a code above the text; empty for none.
        QString codeLine;
        // The buttons' words where the question names them.
        QString yes;
        QString no;
    };

    // The one model this tool serves, as messages name it.
    static QString modelName();

    // A device failure that no other rule of the update handles.
    static Message deviceFailure(int code, const QString& engineText);

    // Why a package could not be turned into a load.
    enum class Preparation
    {
        PackageMissing,  // the package is not where it was put
        PackageDamaged,  // the archive or its container cannot be read as one
        WriteFailed,     // the disk refused a write (full, read-only, no permission)
        DiskFull,        // a write failed and the disk has no room left
    };
    static Message preparationFailure(Preparation reason);

    // No device answered within the wait.
    static Message connectionTimeout();
    // The device stopped making progress during the update.
    static Message connectionLost();
    // The load's partition layout needs the whole device erased.
    static Message layoutChange();
    // The device's storage is wearing out: go on anyway?
    static Message storageWarning();

    // The port file of the device could not be opened, again and again.
    static Message portRetriesExhausted();
    // Shown on the connection page while the port is tried again.
    static QString portRetrying(int attempt, int limit);
};

#endif // ORVO4_FAILUREMESSAGES_H
