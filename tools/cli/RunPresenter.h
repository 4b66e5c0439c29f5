// One update run on a console: its progress (download, preparation, write),
// the wait for the device with its time left and what the PC sees of the
// device (the catalogue's words), and the port's retries as lines; its questions
// answered from the options as soon as they are asked; a failure given up at
// once, since the tool does not retry what the person must mend; Ctrl-C stops
// it. The run's road, its retries and its clean-up are the run's own.
//
// Lives on the run's thread, which runs the waits' event loops; a bench
// presents each device's run on that device's thread.
#ifndef ORVO4_CLI_RUNPRESENTER_H
#define ORVO4_CLI_RUNPRESENTER_H

#include "CommandLine.h"

#include "Cmd/UpdateRun.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

class ConsoleProgress;
class Interrupt;

class RunPresenter : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        // The answers to the run's questions.
        bool acceptStorageWarning = false;
        bool resetOnLayoutChange = false;
        // For the wait's line.
        int connectTimeoutMs = 120000;
        // The package's size when known (the catalog's), for the download's speed and time left.
        qint64 packageSize = 0;
        // The option that names the folder the run writes in ("--work", "--output"), for hints.
        QString folderOption = QStringLiteral("--work");
    };

    RunPresenter(UpdateRun& run, ConsoleProgress& progress, const Options& options,
                 const Interrupt& interrupt);

    // Starts the run and returns once its outcome is known: it ended, or it failed and
    // was given up (what the run made may still be going, an attempt still ending).
    Ending run();
    // Returns once the run has ended: nothing of it runs any more.
    void waitForEnd();

    // The option that lets a new run go further after this failure; empty when none.
    static QString optionHint(const RunFailure& failure, const Options& options);

    // What the waits for the device saw, for the report: every USB event and every case
    // in the order they came; wait counts the run's waits from 1.
    struct SeenEvent
    {
        int wait = 0;
        UsbEvent event;
        QString code; // the case right after this event
    };
    struct SeenCase
    {
        int wait = 0;
        qint64 atMs = 0; // since the wait began
        DeviceSighting sighting;
    };
    const QList<SeenEvent>& usbEvents() const { return usbEvents_; }
    const QList<SeenCase>& sightings() const { return sightings_; }

    // How often the wait's time left is told while nothing else changes.
    static constexpr int kTimeLeftEveryMs = 15000;

signals:
    void outcomeKnown();
    void runEnded();

private:
    void onStage(UpdateRun::Stage stage);
    void onQuestion(UpdateRun::Question question);
    void onFailed(const RunFailure& failure);
    void onEnded(const UpdateRun::Outcome& outcome);
    void onWaitStarted(qint64 waitMs);
    void onSighting(const DeviceSighting& sighting);
    void tellTimeLeft(qint64 remainingMs);
    void endBar();

    enum class Bar
    {
        None,
        Download,
        Preparation,
        Write,
    };

    UpdateRun& run_;
    ConsoleProgress& progress_;
    Options options_;
    const Interrupt& interrupt_;
    Bar bar_ = Bar::None;
    bool known_ = false;
    bool ended_ = false;
    RunFailure failure_;
    // The current wait: its number, its clock, the case told last and the time left's pace.
    int wait_ = 0;
    QElapsedTimer waitClock_;
    QString toldCode_;
    QTimer timeLeft_;
    QList<SeenEvent> usbEvents_;
    QList<SeenCase> sightings_;
};

#endif // ORVO4_CLI_RUNPRESENTER_H
