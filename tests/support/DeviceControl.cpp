#include "DeviceControl.h"

#include <QProcess>

namespace DeviceControl {

int run(const QStringList& args, QString* output, int waitMs)
{
    QProcess process;
    // As text: a Windows program's lines end in CRLF.
    process.start(QStringLiteral(ORVO4_DEVICECTL), args, QIODevice::ReadWrite | QIODevice::Text);
    if (!process.waitForFinished(waitMs)) {
        process.kill();
        process.waitForFinished(waitMs);
        return -1;
    }
    if (output) {
        *output = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

int runIn(const QString& folder, const QStringList& args, QString* output, int waitMs)
{
    return run(QStringList{QStringLiteral("--device"), folder} + args, output, waitMs);
}

} // namespace DeviceControl
