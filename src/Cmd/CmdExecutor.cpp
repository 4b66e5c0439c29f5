/*
 * Runs a command in a fixed order: before hook, XML document, blocking engine call, after hook. A
 * hook result other than HookHandled or HookNotHandled, or a negative engine status, is logged and
 * thrown with its code, which ends the sequence.
 */
#include "CmdExecutor.h"

#include "Cmd/AppException.h"
#include "Cmd/CmdWrapper.h"
#include "Conn/Connection.h"
#include "Utility/Logger.h"

namespace {
const char* const kFunction = "CmdExecutor::execute";
} // namespace

void CmdExecutor::execute(std::shared_ptr<Connection> conn, std::shared_ptr<CmdWrapper> wrapper,
                          CmdCallbackStruct* callbacks)
{
    const std::shared_ptr<ICmdXMLGenerator> generator = wrapper->getCmdXMLGenerator();
    const QByteArray name = generator->getCommandName().toUtf8();

    const int before = wrapper->cb_before_cmd(conn);
    // A hook that writes 0 fails the command too: just 1000 (handled) and 1008 (not handled) let
    // it go on.
    if (before == HookHandled) {
        LOG_AS(Logger::I, kFunction, "callback before %s command execute successed.", name.constData());
    } else if (before == HookNotHandled) {
        LOG_AS(Logger::D, kFunction, "callback before %s command ignored.", name.constData());
    } else {
        LOG_AS(Logger::E, kFunction, "callback before %s command execute failed.", name.constData());
        THROW_APP_EXCEPTION_AS(before, QString(), kFunction);
    }

    // Built after the before hook, so a change the hook makes to the generator can still reach the
    // document. It is kept in a local because the engine gets a bare pointer into it.
    const QByteArray document = generator->toXMLString().toUtf8();
    LOG_AS(Logger::D, kFunction, "current command name: %s,\tcommand XML:\n%s", name.constData(),
           document.constData());

    const int status = flashtool_execute_command(conn->getSessionHandle(), document.constData(), callbacks);
    if (status < 0) {
        const char* reason = flashtool_get_last_error_msg(conn->getSessionHandle());
        const QString engineText = QString::fromUtf8(reason ? reason : "");
        LOG_AS(Logger::E, kFunction, "%s command execute failed, return error code: %d, error msg: %s.",
               name.constData(), status, engineText.toUtf8().constData());
        THROW_APP_EXCEPTION_AS(status, engineText, kFunction);
    }
    LOG_AS(Logger::I, kFunction, "%s command execute successed.", name.constData());

    // Reached only after the engine reported success, so an exception thrown from here on does not
    // mean that the command did not run.
    const int after = wrapper->cb_after_cmd(conn);
    if (after == HookHandled) {
        LOG_AS(Logger::I, kFunction, "callback after %s command execute successed.", name.constData());
    } else if (after == HookNotHandled) {
        LOG_AS(Logger::D, kFunction, "callback after %s command ignored.", name.constData());
    } else {
        LOG_AS(Logger::E, kFunction, "callback after %s command execute failed.", name.constData());
        THROW_APP_EXCEPTION_AS(after, QString(), kFunction);
    }
}
