// The device part of an update for the command-line tool, configured as the
// window configures a connection attempt: connection, storage life-cycle
// check, flash in full-reset or keep-data mode and reboot on the window's
// BackgroundWorker, with the window's failure handling. The window's two
// questions are answered by settings, never by a default.
#ifndef ORVO4_CLI_DEVICEUPDATE_H
#define ORVO4_CLI_DEVICEUPDATE_H

#include "CliSteps.h"

#include "XML/Parser/DownloadPartitionInfo.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

class BackgroundWorker;
class ConsoleProgress;
class LoadGate;
class Connection;
class ICmdXMLGenerator;
class MainWindowCallBack;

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
    ~DeviceUpdate() override;

    // Runs the whole device part; returns when it has ended one way or the other.
    Outcome run();

private slots:
    void onLifeCycleChecked(int* result, std::shared_ptr<Connection> connection,
                            std::shared_ptr<ICmdXMLGenerator> generator);

private:
    enum class Next
    {
        Done,
        Retry
    };

    Next attempt(Outcome& outcome);
    Next handleFailure(int code, const QString& text, bool connecting, Outcome& outcome);
    void onFlashProgress(unsigned int percent, unsigned long long bytes, const QString& info);
    void abandonWorker();
    // Ctrl-C reaches this device's engine calls.
    void forwardStop();

    Settings settings_;
    std::atomic<bool>& stop_;
    // What this device's engine calls are asked: raised by stop_ (Ctrl-C) or by this
    // device's own stall, which must not stop the other devices of a bench.
    std::atomic<bool> deviceStop_{false};
    ConsoleProgress& progress_;
    std::shared_ptr<MainWindowCallBack> callBack_;
    std::shared_ptr<BackgroundWorker> worker_;
    int quietRetries_ = 0;
    // The next attempt needs the shared load as a full reset, for this device alone.
    bool exclusiveFullReset_ = false;

    // The current attempt's state, touched only on this thread.
    bool failedSignal_ = false;
    int failedCode_ = 0;
    QString failedText_;
    bool okSignal_ = false;
    bool storageWarningDeclined_ = false;
    bool deviceAnswered_ = false;
    QString lifeCycle_;
    QString hardwareInfo_;
    qint64 totalBytes_ = 0;
    qint64 finishedBytes_ = 0;
    qint64 currentBytes_ = 0;
    QElapsedTimer lastProgress_;
};

#endif // ORVO4_CLI_DEVICEUPDATE_H
