// Permission checks mean nothing to root, who reads and writes everything.
// Run as root, a test hands such a check to a child process: the same test
// program started again as the account "nobody", which performs the check and
// sends its answer back. Run as anyone else, the test performs it itself.
#ifndef ORVO4_TEST_UNPRIVILEGEDRUN_H
#define ORVO4_TEST_UNPRIVILEGEDRUN_H

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>

namespace UnprivilegedRun {

// Whether this process passes file permissions by, so its checks go to a child.
bool needed();

struct Result
{
    // The child ran as the unprivileged account and answered.
    bool answered = false;
    // Why it did not, with what it wrote.
    QString failure;
    QString answer;
};

// Starts this test program as "nobody" with the arguments and waits for its answer.
Result ask(const QStringList& arguments);

// In main: whether this process is such a child.
bool isChild(int argc, char* argv[]);
// In the child: refuses to answer as root, else sends check's answer to the
// arguments after the marker; the exit code for main.
int answer(int argc, char* argv[], const std::function<QString(const QStringList&)>& check);

// Makes the unprivileged account the owner of the file or folder.
bool handOver(const QString& path);

// A fresh folder under /tmp that every account may enter and read (a test's
// own temporary folder may be closed to others); removed with this object.
class SharedFolder
{
public:
    SharedFolder();
    bool isValid() const { return valid_; }
    QString path() const { return dir_.path(); }
    QString filePath(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
    bool valid_ = false;
};

} // namespace UnprivilegedRun

#endif // ORVO4_TEST_UNPRIVILEGEDRUN_H
