// The road of one update, owned in one place for the window and orvo4_cli:
// where the package comes from (a prepared load, the person's package, the
// package the store kept, or a download), the room it needs, obtaining it,
// preparing it into a load, reading the load, the device attempts with their
// retries, the end and the clean-up. The front-ends only present it: they
// show its stages and progress, answer its questions, and decide after a
// failure whether to try again.
//
// The run lives on its owner's thread, which runs an event loop; everything
// it starts reports back queued. It never waits for the person inside a call:
// a question or a failure is a signal, and the answer comes later through
// answer(), retry() or giveUp(). No front-end may run a nested event loop in a
// slot of these signals (a dialog is opened with open()/show(), or reached
// queued). An attempt has always ended (its session destroyed, its port free)
// before the next one starts; a retry() asked earlier waits for that.
//
// What the run makes, it removes, and nothing else: a package it downloaded
// outside the store, the containers and the load it assembled (once the
// update succeeded, or when the preparation failed and it is given up), the
// store's entry of a package that did not read back intact, and after a
// success the store's packages when the catalog says big files do not stay.
// A prepared load it did not make, the person's package and the working
// folder itself are the owner's.
#ifndef ORVO4_UPDATERUN_H
#define ORVO4_UPDATERUN_H

#include "Package/FormatMode.h"
#include "Cmd/DeviceSightings.h"
#include "Cmd/FailureCatalogue.h"
#include "Utility/UsbWatch.h"

#include <QJsonObject>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <memory>

class LoadGate;

class UpdateRun : public QObject
{
    Q_OBJECT

public:
    // How far the run wants to go.
    enum class Goal
    {
        Package, // the package, checked (orvo4_cli download)
        Load,    // the prepared load (orvo4_cli prepare)
        Update,  // the device updated and rebooted
    };

    // Where the package came from, as the run decided at start().
    enum class Source
    {
        None,         // not decided yet
        PreparedLoad, // a load already prepared in the working folder
        LocalPackage, // the person's package
        KeptPackage,  // the package the store kept from an earlier run
        Continued,    // a partial download of an earlier run, continued
        Downloaded,   // downloaded now
    };

    struct Settings
    {
        Goal goal = Goal::Update;
        // Exists; the owner's. The run writes only its package, containers and load here.
        QString workingFolder;

        // The source, in this order: a load prepared in the working folder when
        // usePreparedLoad and there is one; else the person's package when given;
        // else the catalog's package (through the store unless storeFolder is empty).
        bool usePreparedLoad = false;
        // For a prepared load: whether its containers are scrambled (as its preparation found).
        bool legacyPackage = false;
        QString localPackage;
        // The accepted catalog; empty when there is none.
        QJsonObject catalog;
        QString storeFolder;
        // After a success the store's packages go (the catalog's delete_file).
        bool removeStoredAfterSuccess = true;
        // The room the catalog asks for, checked before a download; 0: no check.
        qint64 requiredMiB = 0;

        FormatMode formatMode = FormatMode::FullReset;
        QString midSysPolicy;

        int connectTimeoutMs = 120000;
        // No progress this long while writing means the device is lost.
        int stallTimeoutMs = 10000;
        // Only the device on this port (a bench); empty: whichever device appears.
        QString pinnedPort;
        // A bench's devices share one prepared load; null: the load is this run's alone.
        LoadGate* loadGate = nullptr;
        // While the device is waited for, the USB watch tells what the PC sees
        // (deviceSightingChanged); it stops as soon as the device answers.
        bool watchUsb = true;
    };

    enum class Stage
    {
        Idle,             // before start()
        CheckingRoom,
        Downloading,      // downloadProgress
        Preparing,        // preparationProgress
        Loading,          // reading flash.xml and the scatter
        WaitingForDevice, // an attempt scans for the device
        DeviceAnswered,   // the boot ROM answered; the download agent starts
        DeviceReady,      // startWrite() may be called
        Writing,          // writeProgress
        Failed,           // failed() was emitted: waiting for retry() or giveUp()
        Ending,           // the attempt, the session and the clean-up go
        Ended,            // ended() was emitted; nothing of the run runs any more
    };

    // A question the run waits on; answer() it.
    enum class Question
    {
        StorageWarning, // 90 % of the storage's life has passed: yes goes on writing
        LayoutChange,   // the firmware needs a full reset: yes erases everything and writes all
    };

    // What closing now would do to the device.
    enum class CloseImpact
    {
        Nothing,       // no device is being written
        DeviceWaiting, // a device is connected but nothing is written yet
        HalfWritten,   // a write runs: stopping leaves the device half-written, needing a new update
    };

    struct Outcome
    {
        RunFailure failure; // code None: the goal was reached
        bool ok() const { return !failure.failed(); }
    };

    explicit UpdateRun(const Settings& settings, QObject* parent = nullptr);
    // Stops whatever still runs and waits for it; the owner normally waits for ended().
    ~UpdateRun() override;
    UpdateRun(const UpdateRun&) = delete;
    UpdateRun& operator=(const UpdateRun&) = delete;

    void start();
    // At DeviceReady: the job list runs.
    void startWrite();
    // To the question asked last, whenever it comes; an answer to a question that is
    // not open (stopped meanwhile, answered already) is ignored.
    void answer(Question question, bool yes);
    // After failed(): the failed step again (the room check and download, the
    // preparation, the connection), once what failed has ended.
    void retry();
    // After failed(): the run ends with that failure.
    void giveUp();
    // Closing or Ctrl-C: the run ends as Stopped as soon as what runs has stopped.
    void stop();

    Stage stage() const;
    CloseImpact closeImpact() const;
    Source source() const;
    FormatMode formatMode() const;          // FullReset after a layout change was answered yes
    bool resetAfterLayoutChange() const;
    bool legacyPackage() const;
    QString packagePath() const;            // the package used; Goal::Package: the checked package
    bool packageInStore() const;
    QString flashXml() const;               // of the load read, as the engine reads it
    QString lifeCycle() const;              // the storage's life-cycle reply, once known
    QString hardwareInfo() const;           // the device's, once ready
    qint64 bytesWritten() const;
    qint64 bytesToWrite() const;
    Outcome outcome() const;                // valid once ended()

    // While WaitingForDevice: how long the wait still lasts at most; -1 otherwise.
    qint64 deviceWaitRemainingMs() const;
    // What the PC sees of the device in the current (or last) wait.
    DeviceSighting deviceSighting() const;
    // Every USB event of the current (or last) wait, oldest first.
    QList<UsbEvent> usbEvents() const;
    // The next wait follows a failure after the device had answered (a lost device, a
    // stalled write, a port that failed): the device must be plugged in again with the
    // button held (FailureCatalogue::replugText).
    bool replugNeeded() const;

    // Test seams: the pause before a download is tried again (1000 ms), and before a
    // port is tried again (300 ms).
    void setRetryDelays(int downloadMs, int portMs);
    // The account whose rights judge a port's access (UsbWatch::setAccount), before start().
    void setUsbAccount(const UsbWatch::Account& account);

signals:
    void stageChanged(UpdateRun::Stage stage);
    void downloadProgress(qint64 received, qint64 total, QString remainingText);
    void preparationProgress(int percent);
    // The port's file was not ready: tried again silently, this try of the limit, 300 ms
    // apart. The tries are counted over the run; they start again only when the person
    // retries or a layout change is answered yes.
    void portRetrying(int attempt, int limit);
    void writeProgress(int percent, QString display, qint64 bytesDone, qint64 bytesTotal);
    void questionAsked(UpdateRun::Question question);
    // Right after each stageChanged(WaitingForDevice): the attempt waits at most waitMs for
    // the device (a retry waits as long again).
    void deviceWaitStarted(qint64 waitMs);
    // While WaitingForDevice: what the PC sees changed (a new case, or the event it rests
    // on). The first one, Waiting or Unwatched, follows deviceWaitStarted.
    void deviceSightingChanged(const DeviceSighting& sighting);
    // Every USB event while waiting, after the sighting it changed (for logs and --json).
    void usbEventSeen(const UsbEvent& event);
    // A retryable failure: the run waits for retry() or giveUp(). Emitted right after
    // stageChanged(Failed). A failure that cannot be tried again (LayoutChange answered
    // no, ContainerMissing of the person's package, SharedLoad, LocalFirmwareMissing,
    // Stopped) is no failed(): the run ends with it in ended().
    void failed(RunFailure failure);
    // Once, last, from the event loop (never inside a call of the owner), after
    // stageChanged(Ending) and stageChanged(Ended): the outcome; nothing of the run
    // runs any more, what it made and must remove is gone.
    void ended(UpdateRun::Outcome outcome);

    // From the preparation's pool thread, queued to the run's own: Qt copies the percent
    // in its own code, so nothing the pool wrote is read here unordered.
    void preparationPercentPosted(int percent, QPrivateSignal);

private:
    class Private;
    std::unique_ptr<Private> d;
};

Q_DECLARE_METATYPE(UpdateRun::Outcome)

#endif // ORVO4_UPDATERUN_H
