/*
 * Lets a test running as root have a permission check done by a process that root's rights do not
 * help. ask() copies the test program and its own libraries to a folder open to all accounts,
 * starts the copy through setpriv with a marking first argument, and cuts the answer out of its
 * standard output. In that child, main recognises the argument with isChild() and returns what
 * answer() gives. Both sides must agree on the argument, the marker and exit code 0 for success.
 * On Windows needed() is false and ask() only reports a failure.
 */
#include "UnprivilegedRun.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <cstdio>
#include <cstring>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace UnprivilegedRun {

namespace {

const char kArgument[] = "--unprivileged-check";
// The answer follows the last marker: anything the code under test prints comes before it.
const char kMarker[] = "\n--unprivileged-answer--\n";
// nobody and nogroup on Debian.
const char kAccount[] = "65534";
const int kRefusedAsRoot = 3;

} // namespace

#ifdef Q_OS_WIN

// No Windows account passes every permission by as root does here; a check
// runs in the test process itself.
bool needed()
{
    return false;
}

Result ask(const QStringList&)
{
    Result result;
    result.failure = QStringLiteral("no run as another account on Windows");
    return result;
}

bool isChild(int argc, char* argv[])
{
    return argc > 1 && std::strcmp(argv[1], kArgument) == 0;
}

// The check is not called here; the exit code is the same as for a refusal as root.
int answer(int, char*[], const std::function<QString(const QStringList&)>&)
{
    std::fputs("no run as another account on Windows\n", stderr);
    return kRefusedAsRoot;
}

bool handOver(const QString&)
{
    return false;
}

// valid_ keeps its default, so isValid() is false on Windows.
SharedFolder::SharedFolder() = default;

#else

namespace {

const int kWaitMs = 60000;

// Mode 0755: everyone may read and enter or run, only the owner may write. It serves both the
// folder and the files copied into it.
constexpr QFileDevice::Permissions kReachable =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
    QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;

// The shared libraries this process loaded from outside the system's folders:
// those of the build tree, which the copy must find beside it.
QStringList ownLibraries()
{
    // Each line of this file describes one mapped range and ends with the path of the file behind
    // it, if there is one. Ranges without a slash, such as the heap, are skipped. A library is
    // usually mapped in several ranges, hence the check for duplicates. If the file cannot be
    // opened the list is empty and only the program is copied.
    QFile maps(QStringLiteral("/proc/self/maps"));
    QStringList libraries;
    if (!maps.open(QIODevice::ReadOnly)) {
        return libraries;
    }
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const int slash = line.indexOf('/');
        if (slash < 0) {
            continue;
        }
        const QString path = QString::fromLocal8Bit(line.mid(slash));
        const bool library = QFileInfo(path).fileName().contains(QLatin1String(".so"));
        const bool system = path.startsWith(QLatin1String("/usr/")) || path.startsWith(QLatin1String("/lib"));
        if (library && !system && !libraries.contains(path)) {
            libraries << path;
        }
    }
    return libraries;
}

// Puts everything side by side under its bare file name. QFile::copy() does not overwrite, so two
// sources with the same file name make the copy fail. The failure text names the source and target
// that went wrong.
bool copyRunnable(const SharedFolder& folder, QString& program, QString& failure)
{
    program = folder.filePath(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    QStringList sources{QCoreApplication::applicationFilePath()};
    sources += ownLibraries();
    for (const QString& source : sources) {
        const QString target = folder.filePath(QFileInfo(source).fileName());
        if (!QFile::copy(source, target) || !QFile::setPermissions(target, kReachable)) {
            failure = QStringLiteral("copying %1 to %2").arg(source, target);
            return false;
        }
    }
    return true;
}

} // namespace

bool needed()
{
    // The effective user counts, as it does when the system checks file access. In the child
    // started by ask() it is no longer 0, so the same function lets answer() go on.
    return ::geteuid() == 0;
}

Result ask(const QStringList& arguments)
{
    Result result;
    // util-linux, present on every Debian system.
    QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty()) {
        // The first search follows PATH, which may lack the folder.
        setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"), {QStringLiteral("/usr/bin")});
    }
    if (setpriv.isEmpty()) {
        result.failure = QStringLiteral("setpriv (util-linux) is not installed");
        return result;
    }
    // The build tree may lie in a folder only its owner can enter (a clone in a
    // home folder of mode 0700): the child runs from a copy, with the libraries
    // of the build tree beside it, in a folder every account can reach.
    SharedFolder runnable;
    QString program;
    QString failure;
    if (!runnable.isValid() || !copyRunnable(runnable, program, failure)) {
        result.failure = QStringLiteral("cannot make the test program reachable: ") + failure;
        return result;
    }
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Replaces any value inherited from the parent, so the loader looks in the copy's folder, not
    // in a build folder the account may be unable to enter.
    environment.insert(QStringLiteral("LD_LIBRARY_PATH"), runnable.path());
    child.setProcessEnvironment(environment);
    // Clearing the groups matters as much as changing user and group: root's supplementary groups
    // would otherwise still grant access. The "--" ends setpriv's own options, so what follows
    // reaches the program untouched. The marking argument becomes the child's argv[1] and the
    // caller's arguments start at argv[2], where answer() begins to read.
    child.start(setpriv, QStringList{QStringLiteral("--reuid=") + QLatin1String(kAccount),
                                     QStringLiteral("--regid=") + QLatin1String(kAccount),
                                     QStringLiteral("--clear-groups"), QStringLiteral("--"), program,
                                     QLatin1String(kArgument)} +
                             arguments);
    // Starting and finishing each have their own limit of 60 seconds. A child still running is
    // killed and waited for, so that it is gone before its folder is removed.
    if (!child.waitForStarted(kWaitMs) || !child.waitForFinished(kWaitMs)) {
        child.kill();
        child.waitForFinished();
        result.failure = QStringLiteral("the child did not run: ") + child.errorString();
        return result;
    }
    const QByteArray output = child.readAllStandardOutput();
    // The answer is everything after the marker, which is 25 bytes long. For "log", the marker and
    // "yes", the marker is found at 3 and the answer starts at 28. An empty answer still counts as
    // answered, because the marker is there.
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
    // Refuses before the check runs, since its result as root would say nothing about permissions.
    // The exit code is not 0, so ask() reports a failure with this message in it.
    if (needed()) {
        std::fputs("refusing to answer as root\n", stderr);
        return kRefusedAsRoot;
    }
    QStringList arguments;
    for (int i = 2; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    // The check runs to its end before the marker is printed; the other way round, its own output
    // would become part of the answer.
    const QByteArray text = check(arguments).toUtf8();
    std::fputs(kMarker, stdout);
    std::fwrite(text.constData(), 1, std::size_t(text.size()), stdout);
    std::fflush(stdout);
    return 0;
}

// Sets user and group to the account the child runs as. Giving a file away normally takes root's
// rights, so for other accounts this returns false.
bool handOver(const QString& path)
{
    const int id = QByteArray(kAccount).toInt();
    return ::chown(QFile::encodeName(path).constData(), uid_t(id), gid_t(id)) == 0;
}

// A new temporary folder is open to its owner only, so it counts as valid only once its
// permissions have been widened too.
SharedFolder::SharedFolder() : dir_(QStringLiteral("/tmp/unprivileged-check-XXXXXX"))
{
    valid_ = dir_.isValid() && QFile::setPermissions(dir_.path(), kReachable);
}

#endif

} // namespace UnprivilegedRun
