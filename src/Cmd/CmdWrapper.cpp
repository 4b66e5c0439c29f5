/*
 * Pairs a command's XML generator with hooks emitted as signals and with a progress handler. The
 * hooks return what a receiver wrote through a pointer, while progress passes from signal to slot
 * to handler.
 */
#include "CmdWrapper.h"

#include "Utility/Logger.h"

#include <QMetaMethod>

CmdWrapper::CmdWrapper(std::shared_ptr<ICmdXMLGenerator> generator) : generator_(std::move(generator))
{
    // A report emitted on another thread is queued to this object's thread, which needs a running
    // event loop to deliver it; one from its own thread is handled at once.
    connect(this, &CmdWrapper::signal_operation_process, this, &CmdWrapper::slot_operation_progress);
}

CmdWrapper::~CmdWrapper() = default;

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
    // The receiver writes into this local, so it must run before the emit returns; one that writes
    // nothing leaves HookNotHandled.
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

void CmdWrapper::slot_operation_progress(void* _this, uint progress, qulonglong data_xferd, QString info)
{
    if (progressHandler_) {
        progressHandler_(_this, progress, data_xferd, info);
    }
}
