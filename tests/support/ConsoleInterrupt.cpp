#include "ConsoleInterrupt.h"

#include "Fixtures.h"

#include <QProcess>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace ConsoleInterrupt {

bool available()
{
    return !Fixtures::underWine();
}

void prepare(QProcess& process)
{
#ifdef Q_OS_WIN
    process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments* arguments) {
        // Qt gives a console child a console of its own when this process shows none.
        arguments->flags &= ~static_cast<DWORD>(CREATE_NO_WINDOW);
        arguments->flags |= CREATE_NEW_PROCESS_GROUP;
    });
#else
    Q_UNUSED(process)
#endif
}

bool send(QProcess& process)
{
    if (process.state() != QProcess::Running) {
        return false;
    }
#ifdef Q_OS_WIN
    // A new process group's id is its first process's.
    return GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, static_cast<DWORD>(process.processId())) != 0;
#else
    process.terminate();
    return true;
#endif
}

} // namespace ConsoleInterrupt
