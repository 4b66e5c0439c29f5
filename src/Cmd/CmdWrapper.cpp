#include "CmdWrapper.h"

#include "Utility/Logger.h"

#include <QHash>
#include <QMap>
#include <QMetaMethod>
#include <QRecursiveMutex>
#include <QMutexLocker>

namespace {

// Command name → the wrapper built last for it; read from engine callbacks on
// the executing thread, written where wrappers are made and destroyed.
// Recursive: a handler running on the calling thread may build another wrapper.
QRecursiveMutex registryMutex;
QMap<QString, CmdWrapper*>& registry()
{
    static QMap<QString, CmdWrapper*> map;
    return map;
}

// User argument of a running job → that job's wrapper.
QHash<const void*, CmdWrapper*>& running()
{
    static QHash<const void*, CmdWrapper*> map;
    return map;
}

} // namespace

CmdWrapper::CmdWrapper(std::shared_ptr<ICmdXMLGenerator> generator) : generator_(std::move(generator))
{
    {
        QMutexLocker lock(&registryMutex);
        registry().insert(generator_->getCommandName(), this);
    }
    connect(this, &CmdWrapper::signal_operation_process, this, &CmdWrapper::slot_operation_progress);
}

CmdWrapper::~CmdWrapper()
{
    QMutexLocker lock(&registryMutex);
    const QString name = generator_->getCommandName();
    auto entry = registry().find(name);
    if (entry != registry().end() && entry.value() == this) {
        registry().erase(entry);
    }
    for (auto it = running().begin(); it != running().end();) {
        if (it.value() == this) {
            it = running().erase(it);
        } else {
            ++it;
        }
    }
}

CmdWrapper::Running::Running(const QString* userArg, CmdWrapper* wrapper) : userArg_(userArg)
{
    QMutexLocker lock(&registryMutex);
    running().insert(userArg_, wrapper);
}

CmdWrapper::Running::~Running()
{
    QMutexLocker lock(&registryMutex);
    running().remove(userArg_);
}

void CmdWrapper::loadXML(const QDomElement& parentElement)
{
    generator_->loadXML(parentElement);
}

void CmdWrapper::saveXML(QDomDocument& document, QDomElement& parentElement)
{
    generator_->saveXML(document, parentElement);
}

void CmdWrapper::setOperationProgressCallback(ProgressHandler handler)
{
    progressHandler_ = std::move(handler);
}

int CmdWrapper::cb_before_cmd(std::shared_ptr<Connection> conn)
{
    int result = HookNotHandled;
    if (isSignalConnected(QMetaMethod::fromSignal(&CmdWrapper::signal_before_cmd))) {
        emit signal_before_cmd(&result, std::move(conn));
    }
    return result;
}

int CmdWrapper::cb_after_cmd(std::shared_ptr<Connection> conn)
{
    int result = HookNotHandled;
    if (isSignalConnected(QMetaMethod::fromSignal(&CmdWrapper::signal_after_cmd))) {
        LOGD("%s emit signal after cmd\n", "cb_after_cmd");
        emit signal_after_cmd(&result, std::move(conn), generator_);
    }
    return result;
}

void FLASHTOOL_CALL CmdWrapper::cb_operation_progress(void* user_arg, unsigned int progress,
                                                      unsigned long long data_xferd, const char* info)
{
    if (!user_arg) {
        return;
    }
    const QString& name = *static_cast<const QString*>(user_arg);
    QMutexLocker lock(&registryMutex);
    // Emitted under the lock so the wrapper cannot be destroyed meanwhile; the
    // connection to the slot is queued when the caller is another thread.
    CmdWrapper* wrapper = running().value(user_arg);
    if (!wrapper) {
        wrapper = registry().value(name);
    }
    if (wrapper) {
        emit wrapper->signal_operation_process(user_arg, progress, data_xferd,
                                               info ? QString::fromLatin1(info) : QString());
    }
}

void CmdWrapper::slot_operation_progress(void* _this, uint progress, qulonglong data_xferd, QString info)
{
    if (progressHandler_) {
        progressHandler_(_this, progress, data_xferd, info);
    }
}
