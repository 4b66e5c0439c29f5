// Ctrl-C for a child program of a test, as a person presses it in its terminal:
// SIGTERM on Linux (which the command-line tool takes as Ctrl-C), Ctrl-Break on
// Windows, delivered through the console the child shares with the test, in a
// process group of its own so that the test is not interrupted too.
#ifndef ORVO4_TEST_CONSOLEINTERRUPT_H
#define ORVO4_TEST_CONSOLEINTERRUPT_H

class QProcess;

namespace ConsoleInterrupt {

// Whether it can be delivered here: not under Wine, whose consoles pass no
// control event to another program.
bool available();

// Before the child starts: on Windows, its own process group on this console.
void prepare(QProcess& process);

// Sends it to the running child; false when it could not be sent.
bool send(QProcess& process);

} // namespace ConsoleInterrupt

#endif // ORVO4_TEST_CONSOLEINTERRUPT_H
