/*
 * Routes the engine's plain C callbacks to a callback object, which emits them as Qt signals or
 * answers from its stop flag. The blocks carry no user argument, so each callback finds its object
 * through current(): first the calling thread's binding, then the process-wide pointer. Signals
 * are emitted on whichever thread the engine calls from. The object must outlive engine calls that
 * can reach it, since the lookup takes no ownership.
 */
#include "MainWindowCallBack.h"

#include "Cmd/SecureLinkLibrary.h"
#include "Utility/Logger.h"

#include <QMetaType>

namespace {

std::atomic<MainWindowCallBack*> currentCallBack{nullptr};
thread_local MainWindowCallBack* threadCallBack = nullptr;

QString infoText(const char* info)
{
    return info ? QString::fromLatin1(info) : QString();
}

// With no callback object, or none asking for a stop, the answer is 0 and the engine carries on.
unsigned char FLASHTOOL_CALL stopQuery(void* /*arg*/)
{
    MainWindowCallBack* callBack = MainWindowCallBack::current();
    return callBack && callBack->isStopRequested() ? 1 : 0;
}

void FLASHTOOL_CALL bromProgress(void* user, unsigned int progress, unsigned long long xferd, const char* info)
{
    if (MainWindowCallBack* callBack = MainWindowCallBack::current()) {
        emit callBack->signal_conn_brom_operation_process(user, progress, xferd, infoText(info));
    }
}

void FLASHTOOL_CALL daProgress(void* user, unsigned int progress, unsigned long long xferd, const char* info)
{
    if (MainWindowCallBack* callBack = MainWindowCallBack::current()) {
        emit callBack->signal_conn_da_operation_process(user, progress, xferd, infoText(info));
    }
}

void FLASHTOOL_CALL checksumProgress(void* user, unsigned int progress, unsigned long long xferd, const char* info)
{
    if (MainWindowCallBack* callBack = MainWindowCallBack::current()) {
        emit callBack->signal_scatter_chksum_operation_process(user, progress, xferd, infoText(info));
    }
}

} // namespace

MainWindowCallBack::MainWindowCallBack(QObject* mainWindow, const std::atomic<bool>* stopFlag)
    : mainWindow_(mainWindow), stopFlag_(stopFlag)
{
    // These travel in queued signals to the window.
    qRegisterMetaType<std::string>("std::string");
    // The newest object replaces an earlier one as the fallback for threads without a binding.
    currentCallBack = this;
}

MainWindowCallBack::~MainWindowCallBack()
{
    MainWindowCallBack* self = this;
    // Clears the fallback only if it is still this object: if A is made, then B, destroying A
    // leaves B in place. The exchange overwrites its first argument on failure, hence the local
    // copy of this.
    currentCallBack.compare_exchange_strong(self, nullptr);
}

MainWindowCallBack* MainWindowCallBack::current()
{
    return threadCallBack ? threadCallBack : currentCallBack.load();
}

// The earlier binding is saved first, so bindings can nest; a callback that fails the cast leaves
// that earlier one in force.
MainWindowCallBack::ThreadBinding::ThreadBinding(ICmdCallBack* callBack) : previous_(threadCallBack)
{
    if (auto* own = dynamic_cast<MainWindowCallBack*>(callBack)) {
        threadCallBack = own;
    }
}

MainWindowCallBack::ThreadBinding::~ThreadBinding()
{
    // The pointer is per thread, so a binding has to end on the thread that made it, and nested
    // ones in reverse order.
    threadCallBack = previous_;
}

bool MainWindowCallBack::isStopRequested() const
{
    // Without a flag, a stop is never requested.
    return stopFlag_ && stopFlag_->load();
}

// Every field is written, so the caller may pass a block that was not initialised.
void MainWindowCallBack::fillCommon(CmdCallbackStruct* callbacks, flashtool_progress_cb progress)
{
    callbacks->user_arg = nullptr;
    callbacks->stop = stopQuery;
    callbacks->progress = progress;
    // The secure-link library answers the engine's own challenges; its absence leaves them empty.
    callbacks->sla_challenge =
        reinterpret_cast<flashtool_sla_challenge_cb>(SecureLinkLibrary::resolve("SLA_Challenge"));
    callbacks->sla_challenge_end =
        reinterpret_cast<flashtool_sla_challenge_end_cb>(SecureLinkLibrary::resolve("SLA_Challenge_END"));
    callbacks->reserved1 = nullptr;
    callbacks->reserved2 = nullptr;
}

void MainWindowCallBack::setupConnBromCallbackStruct(CmdCallbackStruct* callbacks)
{
    fillCommon(callbacks, bromProgress);
}

void MainWindowCallBack::setupConnDACallbackStruct(CmdCallbackStruct* callbacks)
{
    fillCommon(callbacks, daProgress);
}

void MainWindowCallBack::setupCmdCallbackStruct(CmdCallbackStruct* callbacks)
{
    LOGD("*****************setupCmdCallbackStruct*****************");
    // The caller sets the progress function of a command block.
    fillCommon(callbacks, nullptr);
}

void MainWindowCallBack::setupStopCallbackStruct(StopCallbackStruct* callbacks)
{
    LOGD("*****************setupStopCallbackStruct*****************");
    callbacks->user_arg = nullptr;
    callbacks->stop = stopQuery;
}

void MainWindowCallBack::setupScatterChksumStruct(ChksumCallbackStruct* callbacks)
{
    callbacks->user_arg = nullptr;
    callbacks->stop = stopQuery;
    callbacks->progress = checksumProgress;
}

std::function<void(const std::string&)> MainWindowCallBack::getComPortStatusCallback()
{
    // Nothing is captured: the object is looked up at each call, on the calling thread, so the
    // function may outlive the object that returned it.
    return [](const std::string& port) {
        if (MainWindowCallBack* callBack = MainWindowCallBack::current()) {
            emit callBack->signal_cb_com_port_status(port);
        }
    };
}

std::function<void(const QString&)> MainWindowCallBack::getDAConnectedCallback()
{
    return [](const QString& hardwareInfo) {
        if (MainWindowCallBack* callBack = MainWindowCallBack::current()) {
            emit callBack->signal_cb_da_connected(hardwareInfo);
        }
    };
}
