// The commands of orvo4_cli, one file each. A command parses its own options
// from arguments (the program's name, then what follows the command's name),
// runs, and returns its exit code, --help and usage problems included.
#ifndef ORVO4_CLI_COMMANDS_H
#define ORVO4_CLI_COMMANDS_H

#include <QStringList>

#include <atomic>

class QTranslator;

// stop is raised by Ctrl-C; translator takes the language a command's --language asks for.
using CommandFunction = int (*)(const QStringList& arguments, QTranslator& translator,
                                std::atomic<bool>& stop);

int catalogCommand(const QStringList& arguments, QTranslator& translator, std::atomic<bool>& stop);
int downloadCommand(const QStringList& arguments, QTranslator& translator, std::atomic<bool>& stop);
int prepareCommand(const QStringList& arguments, QTranslator& translator, std::atomic<bool>& stop);
int partitionsCommand(const QStringList& arguments, QTranslator& translator, std::atomic<bool>& stop);
int updateCommand(const QStringList& arguments, QTranslator& translator, std::atomic<bool>& stop);
int benchCommand(const QStringList& arguments, QTranslator& translator, std::atomic<bool>& stop);

#endif // ORVO4_CLI_COMMANDS_H
