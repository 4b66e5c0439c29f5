// orvo4_cli: the recovery tool without a window, for service benches and
// scripts. The same core and device code as the window; every question the
// window asks is an explicit option here. This file only dispatches: each
// command lives in a file of its own.
#include "CommandLine.h"
#include "Commands.h"
#include "ExitCode.h"
#include "Interrupt.h"

#include "AppInfo.h"
#include "Cmd/FailureCatalogue.h"
#include "Cmd/FlashToolApi.h"
#include "Utility/Md5Digest.h"

#include <QCoreApplication>
#include <QString>
#include <QThreadPool>
#include <QTranslator>

#include <cstdio>

namespace {

// The commands, in the order the help lists them.
struct Command
{
    const char* name;
    const char* summary;
    CommandFunction run;
};

const Command kCommands[] = {
    {"catalog", "check a firmware catalog (file or address) and show what it offers", catalogCommand},
    {"download", "download the catalog's package (mirrors, resume, MD5 check)", downloadCommand},
    {"prepare", "unpack a package and assemble its load in a working folder", prepareCommand},
    {"partitions", "show the partition table of a prepared load", partitionsCommand},
    {"update", "the whole update: package, connect, life-cycle check, flash, reboot", updateCommand},
    {"bench", "the update of several devices at once from one load (a service bench)", benchCommand},
};

QString usageText()
{
    QString text = QStringLiteral("Usage: orvo4_cli COMMAND [options]\n\n"
                                  "Updates the %1 without a window, for service benches and scripts.\n\n"
                                  "Commands:\n")
                       .arg(FailureCatalogue::modelName());
    for (const Command& command : kCommands) {
        text += QStringLiteral("  %1%2\n")
                    .arg(QLatin1String(command.name), -12)
                    .arg(QLatin1String(command.summary));
    }
    return text +
           QStringLiteral("\n"
                          "download, prepare, update and bench keep the computer awake until they end;\n"
                          "--allow-sleep lets it sleep.\n"
                          "\n"
                          "Run \"orvo4_cli COMMAND --help\" for the options of a command.\n\n") +
           exitCodesHelp();
}

} // namespace

int main(int argc, char* argv[])
{
    Md5Digest::initialiseLibrary();
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvo4_cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVO4_APP_VERSION));
    const Interrupt interrupt;

    const QStringList all = QCoreApplication::arguments();
    const QString command = all.value(1);
    // The command's own parser sees the program name and what follows the command.
    const QStringList rest = QStringList{all.value(0)} + all.mid(2);
    QTranslator translator;
    for (const Command& entry : kCommands) {
        if (command == QLatin1String(entry.name)) {
            // The engine's life as in the window: started before any work, cleaned up
            // once the command's workers and sessions are gone, whatever way it ended.
            flashtool_startup(nullptr);
            const int exitCode = entry.run(rest, translator, interrupt);
            // The pool's threads end here, before the engine and the process's exit
            // handlers go (an armed deadline bounds the wait).
            QThreadPool::globalInstance()->waitForDone();
            flashtool_cleanup();
            return exitCode;
        }
    }
    if (command == QLatin1String("--version")) {
        std::printf("orvo4_cli %s\n", ORVO4_APP_VERSION);
        return ExitOk;
    }
    const QString usage = usageText();
    if (command == QLatin1String("--help") || command == QLatin1String("-h") ||
        command == QLatin1String("help")) {
        std::fputs(qUtf8Printable(usage), stdout);
        return ExitOk;
    }
    std::fprintf(stderr, "%s%s",
                 command.isEmpty() ? ""
                                   : qUtf8Printable(QStringLiteral("unknown command %1\n\n").arg(command)),
                 qUtf8Printable(usage));
    return ExitUsage;
}
