// The device part of an update for the command-line tool: the core's update
// attempt (connection, storage life-cycle check, flash in full-reset or
// keep-data mode, reboot) presented on a console, with the same retries and
// failure meanings as the window. The window's two questions are answered by
// settings, never by a default.
#ifndef ORVO4_CLI_DEVICEUPDATE_H
#define ORVO4_CLI_DEVICEUPDATE_H

#include "CliSteps.h"

#include "Package/LoadGate.h"
#include "XML/Parser/DownloadPartitionInfo.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

class ConsoleProgress;
class UpdateAttempt;

class DeviceUpdate : public QObject
{
    Q_OBJECT

public:
    struct Settings
    {
        QString workingFolder;
        bool fullReset = true;
        bool legacyPackage = false;
        QString midSysPolicy;
        // The storage warning's answer: continue on a worn storage.
        bool acceptStorageWarning = false;
        // The layout-change question's answer: erase everything and write the whole load.
        bool resetOnLayoutChange = false;
        int connectTimeoutMs = 120000;
        // No progress this long while writing counts as a lost device, as in the window.
        int stallTimeoutMs = 10000;
        // A bench pins each device's attempts to its port; empty: whichever device appears.
        QString port;
        // A bench shares one load among its devices; null: the load is this update's alone.
        LoadGate* loadGate = nullptr;
    };

    struct Outcome
    {
        StepResult result;
        // The engine's or the hook's code of the failure; 0 on success.
        int errorCode = 0;
        QString lifeCycle;
        QString hardwareInfo;
        bool fullReset = true;
        bool resetAfterLayoutChange = false;
        qint64 bytesWritten = 0;
    };

    DeviceUpdate(const Settings& settings, std::atomic<bool>& stop, ConsoleProgress& progress);
    // Waits for the last attempt to end (its session destroyed); the caller has
    // reported by then, and a process deadline bounds what may not end.
    ~DeviceUpdate() override;

    // Runs the whole device part; returns as soon as its outcome is known.
    Outcome run();

private:
    enum class Next
    {
        Done,
        Retry
    };

    Next attempt(Outcome& outcome);
    Next handleFailure(bool fullReset, Outcome& outcome);
    // Waits (with the event loop) until the attempt has ended, then lets it and its load go.
    void endAttempt();

    Settings settings_;
    std::atomic<bool>& stop_;
    ConsoleProgress& progress_;
    std::unique_ptr<UpdateAttempt> attempt_;
    // Held until the attempt has ended: the engine reads the load until its last command.
    LoadGate::Hold loadHold_;
    int portTries_ = 0;
    // The next attempt needs the shared load as a full reset, for this device alone.
    bool exclusiveFullReset_ = false;
    bool storageWarningDeclined_ = false;
    bool deviceReady_ = false;
    qint64 outcomeBytes_ = 0;
};

#endif // ORVO4_CLI_DEVICEUPDATE_H
