// A service bench: several devices updated at once from one prepared load.
// Each device runs an update run of its own (on its own thread, with its own
// event loop, worker and engine session, pinned to its port), so a device
// that fails fails alone. The devices are the listed ports, or every device
// that appears while the bench looks for them. Progress is one line per
// device: redrawn on a terminal, plain lines otherwise.
#ifndef ORVO4_CLI_BENCHRUN_H
#define ORVO4_CLI_BENCHRUN_H

#include "ConsoleProgress.h"
#include "DeviceRun.h"
#include "RunPresenter.h"

#include "Cmd/UpdateRun.h"

#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

class BenchDevice;
class Interrupt;
class QEventLoop;

// What the look for devices and the devices' threads tell the bench: signals
// emitted there, queued to the main thread, so Qt copies what they carry in its
// own code and nothing written on those threads is read here unordered.
class BenchEvents : public QObject
{
    Q_OBJECT

signals:
    void portFound(QString port);
    void deviceHasResult();
};

class BenchRun
{
public:
    struct Settings
    {
        // What every device's run gets; the port is filled in per device.
        UpdateRun::Settings device;
        RunPresenter::Options presentation;
        // The devices' ports; empty: every device that appears within waitMs.
        QStringList ports;
        // Listed ports: how long each device is waited for. Otherwise: how long to look.
        int waitMs = 120000;
        // Without listed ports: stop looking once this many devices were found (0: look for waitMs).
        int count = 0;
        ConsoleProgress::Style style = ConsoleProgress::Style::Lines;
    };

    struct DeviceResult
    {
        QString port;
        DeviceRun::Outcome outcome;
        qint64 elapsedMs = 0;
    };

    BenchRun(const Settings& settings, const Interrupt& interrupt);
    // Waits for every device's run to end.
    ~BenchRun();
    BenchRun(const BenchRun&) = delete;
    BenchRun& operator=(const BenchRun&) = delete;

    // How the bench ended, for people and scripts.
    struct Summary
    {
        // A report row per device.
        QJsonArray devices;
        // A line per device, the failures with their words.
        QString text;
        // Success only when every device was updated; otherwise the failure of the first
        // device that failed, naming each device that failed.
        Ending overall;
    };

    // Says which devices it updates, then runs every device until its outcome is known;
    // the results in the order the devices were taken. The devices' runs end
    // afterwards, before the destructor returns.
    QList<DeviceResult> run();
    Summary summarize(const QList<DeviceResult>& results) const;

private:
    void startDevice(const QString& port);
    void discover();
    // Ends the wait once nothing is looked for any more and every device's outcome is known.
    void checkFinished();
    bool allFinished() const;
    void draw();

    Settings settings_;
    const Interrupt& interrupt_;
    QList<std::shared_ptr<BenchDevice>> devices_;
    // The main thread's: what the look for devices and the devices' threads hand over, queued.
    BenchEvents events_;
    bool discovering_ = false;
    QEventLoop* loop_ = nullptr;
    int drawnLines_ = 0;
};

#endif // ORVO4_CLI_BENCHRUN_H
