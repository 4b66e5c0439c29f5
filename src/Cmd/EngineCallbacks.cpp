#include "EngineCallbacks.h"

#include "Cmd/CmdWrapper.h"
#include "Cmd/SecureLinkLibrary.h"
#include "Utility/Logger.h"

#include <QMetaType>

namespace {

// Answered to the engine when the library lacks the export or the attempt stops
// while another device's exchange runs.
constexpr int kChallengeUnavailable = -1;

// The text is copied, so a queued signal does not depend on the engine's buffer; null gives an
// empty string.
QString infoText(const char* info)
{
    return info ? QString::fromLatin1(info) : QString();
}

// The condition groups as (no object || stop requested) ? 1 : 0, where 1 tells the engine to stop.
unsigned char FLASHTOOL_CALL stopQuery(void* userArg)
{
    EngineCallbacks* callbacks = EngineCallbacks::fromUserArg(userArg);
    // A block without its attempt has nobody to keep it going.
    return !callbacks || callbacks->isStopRequested() ? 1 : 0;
}

// The signal is emitted on whatever thread the engine calls from, so a receiver living on another
// thread gets it queued under the default connection type.
void FLASHTOOL_CALL bromProgress(void* user, unsigned int progress, unsigned long long xferd, const char* info)
{
    if (EngineCallbacks* callbacks = EngineCallbacks::fromUserArg(user)) {
        emit callbacks->signal_conn_brom_operation_process(user, progress, xferd, infoText(info));
    }
}

void FLASHTOOL_CALL daProgress(void* user, unsigned int progress, unsigned long long xferd, const char* info)
{
    if (EngineCallbacks* callbacks = EngineCallbacks::fromUserArg(user)) {
        emit callbacks->signal_conn_da_operation_process(user, progress, xferd, infoText(info));
    }
}

void FLASHTOOL_CALL checksumProgress(void* user, unsigned int progress, unsigned long long xferd, const char* info)
{
    if (EngineCallbacks* callbacks = EngineCallbacks::fromUserArg(user)) {
        emit callbacks->signal_scatter_chksum_operation_process(user, progress, xferd, infoText(info));
    }
}

void FLASHTOOL_CALL jobProgress(void* user, unsigned int progress, unsigned long long xferd, const char* info)
{
    if (EngineCallbacks* callbacks = EngineCallbacks::fromUserArg(user)) {
        callbacks->jobProgress(user, progress, xferd, info);
    }
}

int FLASHTOOL_CALL challenge(void* user, const unsigned char* input, unsigned int inputLength,
                             unsigned char** output, unsigned int* outputLength)
{
    EngineCallbacks* callbacks = EngineCallbacks::fromUserArg(user);
    return callbacks ? callbacks->secureLinkChallenge(input, inputLength, output, outputLength)
                     : kChallengeUnavailable;
}

int FLASHTOOL_CALL challengeEnd(void* user, unsigned char* output)
{
    EngineCallbacks* callbacks = EngineCallbacks::fromUserArg(user);
    return callbacks ? callbacks->secureLinkChallengeEnd(output) : kChallengeUnavailable;
}

} // namespace

EngineCallbacks::EngineCallbacks(QObject* parent) : ICmdCallBack(parent)
{
    // These travel in queued signals to the presenters.
    qRegisterMetaType<std::string>("std::string");
}

EngineCallbacks::~EngineCallbacks()
{
    // An engine that never ended its challenge must not keep every other device waiting.
    releaseExchange();
}

EngineCallbacks* EngineCallbacks::fromUserArg(void* userArg)
{
    // Undoes the conversion to void* made in the setup methods, which store an EngineCallbacks
    // pointer. Nothing is checked here, so a block must not carry a pointer of another type, not
    // even one to the base class.
    return static_cast<EngineCallbacks*>(userArg);
}

void EngineCallbacks::fillCommon(CmdCallbackStruct* callbacks, flashtool_progress_cb progress)
{
    callbacks->user_arg = this;
    callbacks->stop = stopQuery;
    callbacks->progress = progress;
    // The engine's own challenges go through this attempt, one exchange at a
    // time; without the library's exports the engine gets none.
    const SecureLinkLibrary::Functions library = secureLink_.functions();
    callbacks->sla_challenge = library.engineChallenge ? challenge : nullptr;
    callbacks->sla_challenge_end = library.engineChallengeEnd ? challengeEnd : nullptr;
    callbacks->reserved1 = nullptr;
    callbacks->reserved2 = nullptr;
}

void EngineCallbacks::setupConnBromCallbackStruct(CmdCallbackStruct* callbacks)
{
    fillCommon(callbacks, bromProgress);
}

void EngineCallbacks::setupConnDACallbackStruct(CmdCallbackStruct* callbacks)
{
    fillCommon(callbacks, daProgress);
}

void EngineCallbacks::setupCmdCallbackStruct(CmdCallbackStruct* callbacks)
{
    LOGD("*****************setupCmdCallbackStruct*****************");
    // The leading :: picks the free function above; the plain name would find the member
    // jobProgress, which does not fit the callback type.
    fillCommon(callbacks, ::jobProgress);
}

void EngineCallbacks::setupStopCallbackStruct(StopCallbackStruct* callbacks)
{
    LOGD("*****************setupStopCallbackStruct*****************");
    callbacks->user_arg = this;
    callbacks->stop = stopQuery;
}

void EngineCallbacks::setupScatterChksumStruct(ChksumCallbackStruct* callbacks)
{
    callbacks->user_arg = this;
    callbacks->stop = stopQuery;
    callbacks->progress = checksumProgress;
}

std::function<void(const std::string&)> EngineCallbacks::getComPortStatusCallback()
{
    // The returned function captures this object without owning it, so it must not be called once
    // the object is gone.
    return [this](const std::string& port) { emit signal_cb_com_port_status(port); };
}

std::function<void(const QString&)> EngineCallbacks::getDAConnectedCallback()
{
    return [this](const QString& hardwareInfo) { emit signal_cb_da_connected(hardwareInfo); };
}

void EngineCallbacks::setRunningJob(CmdWrapper* job)
{
    // Waits for a report in progress to leave the lock, so after this returns no report still uses
    // the former job through runningJob_. Passing null makes later reports drop out.
    const std::lock_guard<std::mutex> lock(jobMutex_);
    runningJob_ = job;
}

void EngineCallbacks::jobProgress(void* userArg, unsigned int progress, unsigned long long transferred,
                                  const char* info)
{
    // If the report arrives on the wrapper's own thread, its progress handler runs inside this
    // lock and must not call setRunningJob, which would wait on itself.
    const std::lock_guard<std::mutex> lock(jobMutex_);
    if (runningJob_) {
        // Queued to the wrapper's own thread when the engine reports from another.
        emit runningJob_->signal_operation_process(userArg, progress, transferred, infoText(info));
    }
}

int EngineCallbacks::secureLinkChallenge(const unsigned char* input, unsigned int inputLength,
                                         unsigned char** output, unsigned int* outputLength)
{
    const auto function = secureLink_.functions().engineChallenge;
    if (!function) {
        return kChallengeUnavailable;
    }
    bool held = false;
    {
        const std::lock_guard<std::mutex> lock(exchangeMutex_);
        held = holdsExchange_;
    }
    if (!held) {
        if (!SecureLinkLibrary::acquireExchange([this] { return isStopRequested(); })) {
            LOGW("stopped while another device's secure-link exchange ran");
            return kChallengeUnavailable;
        }
        const std::lock_guard<std::mutex> lock(exchangeMutex_);
        holdsExchange_ = true;
    }
    return function(this, input, inputLength, output, outputLength);
}

int EngineCallbacks::secureLinkChallengeEnd(unsigned char* output)
{
    const auto function = secureLink_.functions().engineChallengeEnd;
    const int result = function ? function(this, output) : kChallengeUnavailable;
    releaseExchange();
    return result;
}

void EngineCallbacks::engineCallReturned()
{
    // An engine that asked a challenge and never ended it is done with it now.
    releaseExchange();
}

void EngineCallbacks::releaseExchange()
{
    const std::lock_guard<std::mutex> lock(exchangeMutex_);
    // Several paths end up here, and the flag lets just the first of them release. After a
    // challenge and its end, engineCallReturned finds it false and does nothing; without it, that
    // call could release an exchange another attempt has since acquired.
    if (holdsExchange_) {
        holdsExchange_ = false;
        SecureLinkLibrary::releaseExchange();
    }
}
