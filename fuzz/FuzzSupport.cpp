#include "FuzzSupport.h"

#include "Utility/FileUtils.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QStringList>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace FuzzSupport {

namespace {

// The scratch tree of this process, and the listings of the folders above it
// as they were when the run started.
struct Scratch
{
    QString root;
    QHash<QString, QStringList> ancestors;
};

const Scratch& scratch(const char* target)
{
    static const Scratch s = [target] {
        Scratch made;
        const QString base = QDir::tempPath() + QStringLiteral("/orvo4-fuzz-") + QLatin1String(target) +
                             QLatin1Char('-') + QString::number(::getpid());
        // Several levels deep, so a climb of a few ".." still lands in our own tree.
        made.root = base + QStringLiteral("/a/b/c/d");
        if (!QDir().mkpath(made.root)) {
            std::fprintf(stderr, "cannot create %s\n", qPrintable(made.root));
            std::abort();
        }
        for (QDir dir(base); !dir.isRoot();) {
            dir.cdUp();
            made.ancestors.insert(dir.absolutePath(),
                                  dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
        }
        return made;
    }();
    return s;
}

QString scratchBase(const QString& root)
{
    QString base = root;
    for (int i = 0; i < 4; ++i) {
        base = QFileInfo(base).path();
    }
    return base;
}

[[noreturn]] void escaped(const QString& path)
{
    std::fprintf(stderr, "==FUZZ== written outside the working folder: %s\n", qPrintable(path));
    std::abort();
}

} // namespace

void initialize()
{
    FileUtils::setAppDir(QDir::tempPath());
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }
}

Workspace::Workspace(const char* target)
    : dir_(std::make_unique<QTemporaryDir>(scratch(target).root + QStringLiteral("/run-XXXXXX"))),
      root_(scratch(target).root)
{
    if (!dir_->isValid()) {
        std::fprintf(stderr, "cannot create a working folder in %s\n", qPrintable(root_));
        std::abort();
    }
}

Workspace::~Workspace() = default;

QString Workspace::workingFolder() const
{
    return dir_->path();
}

void Workspace::check(const QByteArray& input) const
{
    const QString working = QDir(dir_->path()).canonicalPath() + QLatin1Char('/');
    const QString base = scratchBase(root_);
    QDirIterator it(base, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString canonical = it.fileInfo().absoluteFilePath();
        if (canonical + QLatin1Char('/') == working || canonical.startsWith(working)) {
            continue;
        }
        // The folders that lead to the working folder are ours.
        if (working.startsWith(canonical + QLatin1Char('/'))) {
            continue;
        }
        escaped(path);
    }
    // A longer climb reaches the folders above the scratch tree; anything new there
    // whose name the input holds came from it (other programs may write there too).
    static const Scratch* const s = &scratch("");
    for (auto folder = s->ancestors.constBegin(); folder != s->ancestors.constEnd(); ++folder) {
        const QStringList now =
            QDir(folder.key()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& name : now) {
            if (!folder.value().contains(name) && input.contains(name.toUtf8()) &&
                !base.startsWith(folder.key() + QLatin1Char('/') + name)) {
                escaped(folder.key() + QLatin1Char('/') + name);
            }
        }
    }
}

} // namespace FuzzSupport
