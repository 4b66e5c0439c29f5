// The commands of orvo4_cli, one file each. A command parses its own options
// from arguments (the program's name, then what follows the command's name),
// runs, and returns its exit code, --help and usage problems included.
#ifndef ORVO4_CLI_COMMANDS_H
#define ORVO4_CLI_COMMANDS_H

#include <QStringList>

class Interrupt;
class QTranslator;

// translator takes the language a command's --language asks for; interrupt tells of Ctrl-C.
using CommandFunction = int (*)(const QStringList& arguments, QTranslator& translator,
                                const Interrupt& interrupt);

int catalogCommand(const QStringList& arguments, QTranslator& translator, const Interrupt& interrupt);
int downloadCommand(const QStringList& arguments, QTranslator& translator, const Interrupt& interrupt);
int prepareCommand(const QStringList& arguments, QTranslator& translator, const Interrupt& interrupt);
int partitionsCommand(const QStringList& arguments, QTranslator& translator, const Interrupt& interrupt);
int updateCommand(const QStringList& arguments, QTranslator& translator, const Interrupt& interrupt);
int benchCommand(const QStringList& arguments, QTranslator& translator, const Interrupt& interrupt);

#endif // ORVO4_CLI_COMMANDS_H
