// The command-line tool's exit codes; scripts and service benches branch on
// them, so their values never change. A failure's exit code is the failure
// catalogue's (FailureCatalogue::exitCode); the tool's own are these.
#ifndef ORVO4_CLI_EXITCODE_H
#define ORVO4_CLI_EXITCODE_H

enum ExitCode : int
{
    ExitOk = 0,
    ExitUsage = 2,    // bad or missing arguments
    ExitStopped = 130 // a second Ctrl-C, which ends the process at once (the catalogue's "stopped")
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
