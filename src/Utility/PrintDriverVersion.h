// Logs the version of the driver bound to the device's serial port after a
// connection. Runs once on a pool thread; its results go only to the log.
#ifndef ORVO4_PRINTDRIVERVERSION_H
#define ORVO4_PRINTDRIVERVERSION_H

#include <QRunnable>
#include <QString>

class PrintDriverVersion : public QRunnable
{
public:
    PrintDriverVersion();
    void run() override;

    // Test seam: the root of the kernel's device tree ("/sys" by default).
    static void setSysfsRoot(const QString& root);
    static QString sysfsRoot();
};

#endif // ORVO4_PRINTDRIVERVERSION_H
