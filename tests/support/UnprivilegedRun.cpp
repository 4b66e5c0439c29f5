#include "UnprivilegedRun.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace UnprivilegedRun {

namespace {

const char kArgument[] = "--unprivileged-check";
// The answer follows the last marker: anything the code under test prints comes before it.
const char kMarker[] = "\n--unprivileged-answer--\n";
// nobody and nogroup on Debian.
const char kAccount[] = "65534";
const int kRefusedAsRoot = 3;
const int kWaitMs = 60000;

} // namespace

bool needed()
{
    return ::geteuid() == 0;
}

Result ask(const QStringList& arguments)
{
    Result result;
    // util-linux, present on every Debian system.
    QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty()) {
        setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"), {QStringLiteral("/usr/bin")});
    }
    if (setpriv.isEmpty()) {
        result.failure = QStringLiteral("setpriv (util-linux) is not installed");
        return result;
    }
    QProcess child;
    child.start(setpriv, QStringList{QStringLiteral("--reuid=") + QLatin1String(kAccount),
                                     QStringLiteral("--regid=") + QLatin1String(kAccount),
                                     QStringLiteral("--clear-groups"), QStringLiteral("--"),
                                     QCoreApplication::applicationFilePath(), QLatin1String(kArgument)} +
                             arguments);
    if (!child.waitForStarted(kWaitMs) || !child.waitForFinished(kWaitMs)) {
        child.kill();
        child.waitForFinished();
        result.failure = QStringLiteral("the child did not run: ") + child.errorString();
        return result;
    }
    const QByteArray output = child.readAllStandardOutput();
    const int marker = output.lastIndexOf(kMarker);
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0 || marker < 0) {
        result.failure = QStringLiteral("the child ended with %1 without an answer (is the test program "
                                        "reachable for account %2?): %3 %4")
                             .arg(child.exitCode())
                             .arg(QLatin1String(kAccount), QString::fromLocal8Bit(output),
                                  QString::fromLocal8Bit(child.readAllStandardError()));
        return result;
    }
    result.answered = true;
    result.answer = QString::fromUtf8(output.mid(marker + int(std::strlen(kMarker))));
    return result;
}

bool isChild(int argc, char* argv[])
{
    return argc > 1 && std::strcmp(argv[1], kArgument) == 0;
}

int answer(int argc, char* argv[], const std::function<QString(const QStringList&)>& check)
{
    if (needed()) {
        std::fputs("refusing to answer as root\n", stderr);
        return kRefusedAsRoot;
    }
    QStringList arguments;
    for (int i = 2; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    const QByteArray text = check(arguments).toUtf8();
    std::fputs(kMarker, stdout);
    std::fwrite(text.constData(), 1, std::size_t(text.size()), stdout);
    std::fflush(stdout);
    return 0;
}

bool handOver(const QString& path)
{
    const int id = QByteArray(kAccount).toInt();
    return ::chown(QFile::encodeName(path).constData(), uid_t(id), gid_t(id)) == 0;
}

SharedFolder::SharedFolder() : dir_(QStringLiteral("/tmp/unprivileged-check-XXXXXX"))
{
    valid_ = dir_.isValid() &&
             QFile::setPermissions(dir_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                                    QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                    QFileDevice::ExeOther);
}

} // namespace UnprivilegedRun
