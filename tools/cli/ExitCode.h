// The command-line tool's exit codes, one per way a run can end; scripts and
// service benches branch on them, so their values never change.
#ifndef ORVO4_CLI_EXITCODE_H
#define ORVO4_CLI_EXITCODE_H

enum ExitCode : int {
    ExitOk = 0,
    ExitFailure = 1,        // anything not listed below
    ExitUsage = 2,          // bad or missing arguments
    ExitCatalog = 3,        // catalog unreadable, invalid, or announcing a newer program
    ExitDownload = 4,       // network, disk space or package checksum
    ExitPackage = 5,        // package or load cannot be prepared or read
    ExitNoDevice = 6,       // no device appeared within the wait
    ExitDevice = 7,         // the device or the flash engine failed (unplugged, stalled, worn out ...)
    ExitAnswerNeeded = 8,   // the update needs an answer given only by an option
    ExitStopped = 130       // stopped with Ctrl-C
};

// The table printed by --help and kept in the README.
inline const char* exitCodeHelp()
{
    return "Exit codes:\n"
           "  0    success\n"
           "  1    unexpected failure\n"
           "  2    bad or missing arguments\n"
           "  3    catalog unreadable or invalid, or a newer program is announced\n"
           "  4    download failed (network, disk space, package checksum)\n"
           "  5    package or load cannot be prepared or read\n"
           "  6    no device appeared within --wait\n"
           "  7    device or flash engine failure (unplugged, stalled, storage worn out)\n"
           "  8    an answer is needed: run again with the option the message names\n"
           "  130  stopped with Ctrl-C\n";
}

#endif // ORVO4_CLI_EXITCODE_H
