// The virtual device's control command (orvo4_devicectl), run to its end: the
// one way tests and benchmarks drive it.
#ifndef ORVO4_TEST_DEVICECONTROL_H
#define ORVO4_TEST_DEVICECONTROL_H

#include <QString>
#include <QStringList>

namespace DeviceControl {

// A control command that takes longer than this has hung; it is killed. A
// benchmark's storage check of a large load is given longer.
constexpr int kWaitMs = 60000;

// Runs the control command with args. Its exit code, or -1 when it hung or
// crashed; output gets what it printed, standard output then standard error.
int run(const QStringList& args, QString* output = nullptr, int waitMs = kWaitMs);

// The same for the devices of folder (--device FOLDER).
int runIn(const QString& folder, const QStringList& args, QString* output = nullptr, int waitMs = kWaitMs);

} // namespace DeviceControl

#endif // ORVO4_TEST_DEVICECONTROL_H
