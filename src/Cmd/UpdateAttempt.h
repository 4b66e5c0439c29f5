// One update attempt, from the scan for the device to its reboot, owned in one
// place. It creates and ends, in this order, everything the attempt needs: its
// stop flag and engine callbacks, its worker and the engine session, the job
// list of its flash plan and the stall watchdog. Its outcome is one of a few
// failures (or success), classified once here for every front-end. After the
// outcome it ends by itself: the stop flag is raised, the connection and the
// job list are waited for, the session is destroyed (so the port is free
// before anyone scans again), and only then `ended` is emitted.
//
// Lives on the thread of its owner, which must run an event loop; the owner
// never waits on a condition the attempt has to post to it.
#ifndef ORVO4_UPDATEATTEMPT_H
#define ORVO4_UPDATEATTEMPT_H

#include "Cmd/FlashPlan.h"
#include "Conn/Connection.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QTimer>

#include <condition_variable>
#include <memory>
#include <mutex>

class BackgroundWorker;
class ConnectionArgs;
class EngineCallbacks;
class ICmdXMLGenerator;

class UpdateAttempt : public QObject
{
    Q_OBJECT

public:
    struct Settings
    {
        // flash.xml as the engine reads it.
        QString flashXml;
        int connectTimeoutMs = 120000;
        // No progress this long while the job list runs means the device is lost.
        int stallTimeoutMs = 10000;
        // Only the device on this port (a bench); empty: whichever device appears.
        QString pinnedPort;
    };

    // What an attempt's end means, whoever shows it.
    enum class Failure
    {
        None,
        Stopped,                // the stop flag was raised (closing, Ctrl-C)
        StorageWarningDeclined, // the storage is wearing out and the answer was not to go on
        Quiet,                  // code 1009: nothing to say
        PortNotReady,           // the port's file could not be opened yet
        NoDevice,               // no device answered in time
        SecureLinkRefused,      // the download agent refused the secure-link answer
        StorageWornOut,         // the storage has reached its end of life
        LayoutChangeNeedsReset, // the load's partition layout needs a full reset
        Stalled,                // the job list made no progress within the limit
        DeviceLost,             // any other failure of the device or the engine
    };

    struct Outcome
    {
        Failure failure = Failure::None;
        // The engine's or the hook's code, and its text; 0 and empty on success.
        int code = 0;
        QString text;
        bool ok() const { return failure == Failure::None; }
    };

    // A failure code and text as one Outcome: whether the device was still being
    // connected, and how far, decides what a -1 means.
    static Outcome classify(int code, const QString& text, bool connecting, Connection::Stage stage);

    // What an attempt connects with: the connection arguments and the runtime parameters.
    static std::shared_ptr<ConnectionArgs> connectionArgs(const Settings& settings);
    static std::shared_ptr<ICmdXMLGenerator> runtimeParameters();

    // The engine makes the port's file while the device enumerates, a moment after
    // it appears. Five tries in all span that moment several times over; a port
    // still closed after them needs the person (another socket or cable, the driver).
    static constexpr int kPortFileTries = 5;
    // Whether a port that was not ready is tried again after this many tries in all.
    static bool retryPortFile(int triesSoFar) { return triesSoFar < kPortFileTries; }
    // The pause before that try.
    static constexpr int kPortRetryDelayMs = 300;

    UpdateAttempt(const Settings& settings, std::shared_ptr<FlashPlan> plan, QObject* parent = nullptr);
    // Stops and waits for whatever still runs: the owner ends it first (see ended()).
    ~UpdateAttempt() override;
    UpdateAttempt(const UpdateAttempt&) = delete;
    UpdateAttempt& operator=(const UpdateAttempt&) = delete;

    // Connects the device on a pool thread.
    void start();
    // Runs the job list once the device is ready (deviceReady).
    void startUpdate();
    // Raises this attempt's stop flag; the outcome follows as Stopped.
    void stop();
    // The answer to storageWarningAsked, whenever it comes: true goes on writing. A
    // stop wins over it; an answer with no question open changes nothing.
    void answerStorageWarning(bool goOn);
    // The storage question is open: asked and neither answered nor stopped.
    bool storageWarningOpen() const;

    bool hasOutcome() const { return hasOutcome_; }
    Outcome outcome() const { return outcome_; }
    bool hasEnded() const { return ended_; }

    FlashPlan& plan() { return *plan_; }
    // The storage's life-cycle reply and the device's hardware information, once known.
    QString lifeCycle() const;
    QString hardwareInfo() const { return hardwareInfo_; }

signals:
    // The boot ROM answered: a device is there.
    void deviceAnswered();
    // The download agent runs and is identified: the update can start.
    void deviceReady(QString hardwareInfo);
    // The storage reports that it wears out: the job list waits for
    // answerStorageWarning(). The stall watchdog rests meanwhile.
    void storageWarningAsked();
    void progress(int percent, QString display, qint64 bytesDone, qint64 bytesTotal);
    // Once, with the outcome.
    void finished(UpdateAttempt::Outcome outcome);
    // Once, after the outcome: the session is gone and no thread of the attempt runs.
    void ended();

private:
    void onDeviceAnswered();
    void onDeviceReady(const QString& hardwareInfo);
    void onWorkerFailed(int code, const QString& text);
    void onWorkerOk();
    void onConnectingEnded();
    void beginUpdate();
    void onStalled();
    void onFlashProgress(const FlashPlan::Progress& progress);
    // Runs on the worker's thread, inside the life-cycle command's after-hook.
    void onLifeCycleChecked(int* result, std::shared_ptr<ICmdXMLGenerator> generator);
    void askStorageQuestion();
    void setOutcome(const Outcome& outcome);
    // One step further in stop, join, destroy, release, as far as it can go now.
    void advanceEnding();

    enum class Phase
    {
        Prepared,
        Connecting,
        Ready,
        Updating,
        Done,
    };

    Settings settings_;
    std::shared_ptr<FlashPlan> plan_;
    std::shared_ptr<EngineCallbacks> callbacks_;
    std::shared_ptr<BackgroundWorker> worker_;
    Phase phase_ = Phase::Prepared;
    // The device reported ready (its connection task may still be returning).
    bool deviceReady_ = false;
    // "Update" came before that task had ended: it starts when it has.
    bool updateRequested_ = false;
    QFuture<void> connecting_;
    QFutureWatcher<void> connectingWatch_;
    QFuture<void> destroying_;
    QFutureWatcher<void> destroyingWatch_;
    bool destroyStarted_ = false;
    bool jobListStarted_ = false;
    bool jobListEnded_ = false;
    QTimer stallWatchdog_;
    bool hasOutcome_ = false;
    Outcome outcome_;
    bool ended_ = false;
    QString hardwareInfo_;

    // The storage question crosses from the worker's thread to the owner's and back.
    mutable std::mutex questionMutex_;
    std::condition_variable questionAnswered_;
    bool questionOpen_ = false;
    // storageWarningAsked was emitted for the open question.
    bool asked_ = false;
    bool answered_ = false;
    bool goOn_ = false;
    QString lifeCycle_;
};

Q_DECLARE_METATYPE(UpdateAttempt::Outcome)

#endif // ORVO4_UPDATEATTEMPT_H
