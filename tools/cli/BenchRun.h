// A service bench: several devices updated at once from one prepared load.
// Each device runs the whole device part of an update (DeviceUpdate) on its
// own thread, with its own worker and engine session, pinned to its port, so a
// device that fails fails alone. The devices are the listed ports, or every
// device that appears while the bench looks for them. Progress is one line per
// device: redrawn on a terminal, plain lines otherwise.
#ifndef ORVO4_CLI_BENCHRUN_H
#define ORVO4_CLI_BENCHRUN_H

#include "ConsoleProgress.h"
#include "DeviceUpdate.h"

#include <QJsonArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>

class BenchDevice;

class BenchRun
{
public:
    struct Settings
    {
        // What every device's update gets; the port is filled in per device.
        DeviceUpdate::Settings device;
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
        DeviceUpdate::Outcome outcome;
        qint64 elapsedMs = 0;
    };

    BenchRun(const Settings& settings, std::atomic<bool>& stop);
    ~BenchRun();
    BenchRun(const BenchRun&) = delete;
    BenchRun& operator=(const BenchRun&) = delete;

    // How the bench ended, for people and scripts.
    struct Summary
    {
        // A report row per device.
        QJsonArray devices;
        // A line per device, the failures with their text.
        QString text;
        // Success only when every device was updated; otherwise the code of the first
        // device that failed, naming each failure.
        StepResult overall;
    };

    // Says which devices it updates, then runs every device until its outcome is known;
    // the results in the order the devices were taken. The devices' attempts end
    // afterwards, before the destructor returns.
    QList<DeviceResult> run();
    Summary summarize(const QList<DeviceResult>& results) const;

private:
    void startDevice(const QString& port);
    void discover();
    bool allFinished() const;
    void draw();

    Settings settings_;
    std::atomic<bool>& stop_;
    QList<std::shared_ptr<BenchDevice>> devices_;
    std::atomic<bool> discovering_{false};
    // Ports found by the look for devices, handed to the main thread.
    std::mutex foundMutex_;
    QStringList foundPorts_;
    int drawnLines_ = 0;
};

#endif // ORVO4_CLI_BENCHRUN_H
