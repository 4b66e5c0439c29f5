#include "DeviceControl.h"

#include <QProcess>
#include <QtGlobal>

namespace DeviceControl {

int run(const QStringList& args, QString* output, int waitMs)
{
    QProcess process;
    // As text: a Windows program's lines end in CRLF.
    process.start(QStringLiteral(ORVO4_DEVICECTL), args, QIODevice::ReadWrite | QIODevice::Text);
    if (!process.waitForStarted(waitMs) && process.error() == QProcess::FailedToStart) {
        // A loaded Wine now and then fails to spawn; a program that never ran changed nothing.
        qWarning("devicectl %s did not start (%s); starting it again", qPrintable(args.join(QLatin1Char(' '))),
                 qPrintable(process.errorString()));
        process.start(QStringLiteral(ORVO4_DEVICECTL), args, QIODevice::ReadWrite | QIODevice::Text);
    }
    const bool finished = process.waitForFinished(waitMs);
    if (!finished) {
        process.kill();
        process.waitForFinished(waitMs);
    }
    const QString printed = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
    if (output) {
        *output = printed;
    }
    if (!finished || process.exitStatus() != QProcess::NormalExit) {
        // Said here, since a bare -1 in a comparison tells nothing of why.
        qWarning("devicectl %s: %s (%s, exit status %d, exit code %d); it printed: %s",
                 qPrintable(args.join(QLatin1Char(' '))), finished ? "crashed" : "did not end or did not start",
                 qPrintable(process.errorString()), int(process.exitStatus()), process.exitCode(),
                 qPrintable(printed));
        return -1;
    }
    return process.exitCode();
}

int runIn(const QString& folder, const QStringList& args, QString* output, int waitMs)
{
    return run(QStringList{QStringLiteral("--device"), folder} + args, output, waitMs);
}

} // namespace DeviceControl
