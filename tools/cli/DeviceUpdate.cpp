/*
 * Carries one device through its update as a loop of attempts. Each attempt ends the one before,
 * takes a hold on the load when it is shared, builds a flash plan and drives a new UpdateAttempt
 * through connecting and then writing. The attempt's signals only set flags or show progress; pump
 * runs a local event loop and polls those flags, and passes a stop request on. A failed attempt
 * goes to handleFailure, which either turns it into an exit code with a message or changes the
 * state and asks for another attempt.
 */
#include "DeviceUpdate.h"

#include "ConsoleProgress.h"
#include "ExitCode.h"

#include "Cmd/UpdateAttempt.h"
#include "Package/ScatterPolicy.h"
#include "Utility/EnginePath.h"
#include "Utility/FailureMessages.h"
#include "Utility/Logger.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <functional>

namespace {

// An engine that does not end its connection attempt this long after its own
// scan time-out is given up on.
constexpr int kStopGraceMs = 30000;
// Also the delay with which a stop request reaches the attempt, since pump looks at its conditions
// only at a poll.
constexpr int kPollMs = 50;

// Runs the event loop until done() holds or limitMs has passed; tick runs at every poll.
bool pump(const std::function<bool()>& done, int limitMs, const std::function<void()>& tick = {})
{
    // A limit of 0 means none: the clock is then ignored and only done() ends the wait.
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer poll;
    // tick goes before done(), so an outcome it brings about ends the wait at the same poll.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (tick) {
            tick();
        }
        if (done() || (limitMs > 0 && clock.elapsed() >= limitMs)) {
            loop.quit();
        }
    });
    // A condition that already holds returns here, without a poll and without tick having run.
    if (done()) {
        return true;
    }
    poll.start(kPollMs);
    loop.exec();
    // The loop quits for either reason, so done() is asked once more: false means the time ran
    // out.
    return done();
}

QString titled(const FailureMessages::Message& message)
{
    return message.title + QStringLiteral(": ") + message.text;
}

} // namespace

// The settings are copied because a layout change may turn fullReset on during the run. The stop
// flag and the progress stay the caller's and must outlive this object, whose destructor may still
// run the event loop.
DeviceUpdate::DeviceUpdate(const Settings& settings, std::atomic<bool>& stop, ConsoleProgress& progress)
    : settings_(settings), stop_(stop), progress_(progress)
{
}

// Left to the members' own destruction, loadHold_ would go before attempt_, being declared after
// it, and free the load while the attempt may still read it.
DeviceUpdate::~DeviceUpdate()
{
    endAttempt();
}

// The loop ends because both reasons to retry are limited: portTries_ counts over the whole run,
// and a layout change can ask for a reset only while fullReset is still false. The same Outcome
// passes through every attempt, so resetAfterLayoutChange survives a retry.
DeviceUpdate::Outcome DeviceUpdate::run()
{
    Outcome outcome;
    while (attempt(outcome) == Next::Retry) {
    }
    // Read after the loop: a run begun with keep data may have become a full reset.
    outcome.fullReset = settings_.fullReset;
    // There is no attempt when the last try ended early, at the gate or on an unreadable load.
    if (attempt_) {
        outcome.lifeCycle = attempt_->lifeCycle();
        outcome.hardwareInfo = attempt_->hardwareInfo();
    }
    return outcome;
}

// The order matters: stop, wait for the end, destroy the attempt, and only then give up the hold.
// An attempt can have its outcome before it has ended, so hasOutcome() is not enough here.
void DeviceUpdate::endAttempt()
{
    if (attempt_) {
        attempt_->stop();
        if (!attempt_->hasEnded()) {
            LOGI("waiting for the update attempt to end");
            pump([this] { return attempt_->hasEnded(); }, 0);
        }
        attempt_.reset();
    }
    loadHold_ = LoadGate::Hold();
}

DeviceUpdate::Next DeviceUpdate::attempt(Outcome& outcome)
{
    // A new attempt begins only once the last one has released its session.
    endAttempt();
    // endAttempt has given back any earlier hold, so this device never asks for the exclusive one
    // while keeping a shared one.
    if (settings_.loadGate) {
        loadHold_ =
            exclusiveFullReset_
                ? settings_.loadGate->exclusive(
                      stop_,
                      [this] {
                          progress_.note(QStringLiteral("waiting for the other devices to finish with the "
                                                        "load before this one is erased"));
                      })
                : settings_.loadGate->shared(stop_);
        // An invalid hold has two causes, told apart by the stop flag: the person stopped the
        // wait, or the load could not be switched.
        if (!loadHold_.valid()) {
            outcome.result =
                stop_ ? StepResult{ExitStopped, QStringLiteral("stopped"), {}}
                      : StepResult{ExitPackage,
                                   QStringLiteral("the shared load cannot be switched between a full "
                                                  "reset and keep-data"),
                                   {}};
            return Next::Done;
        }
    }
    // Read afresh for each attempt, because a switch to a full reset between attempts works on
    // this same folder.
    const QString flashXml = CliSteps::findFlashXml(settings_.workingFolder);
    QString scatterPath;
    QString storageType;
    DownloadPartitionInfoList partitions;
    outcome.result = CliSteps::readLoad(flashXml.isEmpty() ? settings_.workingFolder : flashXml, scatterPath,
                                        partitions, storageType);
    if (!outcome.result.ok()) {
        return Next::Done;
    }

    // The mode this attempt runs with; handleFailure may change settings_.fullReset for the next
    // one.
    const bool fullReset = settings_.fullReset;
    auto plan = std::make_shared<FlashPlan>(
        partitions, fullReset ? FormatMode::FullReset : FormatMode::KeepUserData, scatterPath);
    UpdateAttempt::Settings attemptSettings;
    attemptSettings.flashXml = EnginePath::native(flashXml);
    attemptSettings.connectTimeoutMs = settings_.connectTimeoutMs;
    attemptSettings.stallTimeoutMs = settings_.stallTimeoutMs;
    attemptSettings.pinnedPort = settings_.port;
    attempt_ = std::make_unique<UpdateAttempt>(attemptSettings, plan);
    // Cleared for each attempt: a flag left from the last one would end the connection wait at
    // once and start writing with no device ready.
    deviceReady_ = false;
    storageWarningDeclined_ = false;
    connect(attempt_.get(), &UpdateAttempt::deviceReady, this, [this] { deviceReady_ = true; });
    // The last byte count is kept, so a write that fails halfway still reports how far it came.
    connect(attempt_.get(), &UpdateAttempt::progress, this, [this](int percent, const QString&, qint64 done) {
        outcomeBytes_ = done;
        progress_.update(done, percent);
    });
    // The refusal is recorded before the answer goes out, so handleFailure can tell that the
    // missing option was the reason.
    connect(attempt_.get(), &UpdateAttempt::storageWarningAsked, this, [this] {
        progress_.note(FailureMessages::storageWarning().text);
        storageWarningDeclined_ = !settings_.acceptStorageWarning;
        progress_.note(settings_.acceptStorageWarning
                           ? QStringLiteral("continuing: --accept-storage-warning")
                           : QStringLiteral("not continuing without --accept-storage-warning"));
        attempt_->answerStorageWarning(settings_.acceptStorageWarning);
    });
    // Runs at every poll, so stop() may be called repeatedly until the attempt has an outcome.
    // Once it has one, a late Ctrl-C no longer touches it.
    const auto forwardStop = [this] {
        if (stop_ && !attempt_->hasOutcome()) {
            attempt_->stop();
        }
    };

    const QString mode = fullReset ? QStringLiteral("full reset") : QStringLiteral("keep data");
    progress_.note(QStringLiteral("waiting up to %1 s for the device (%2)")
                       .arg(settings_.connectTimeoutMs / 1000)
                       .arg(mode));
    // An attempt that fails before writing then reports 0 bytes, not the count of the attempt
    // before.
    outcomeBytes_ = 0;
    attempt_->start();
    // The engine's own scan time-out ends the wait; the margin only guards against an engine that never
    // returns.
    pump([this] { return deviceReady_ || attempt_->hasOutcome(); }, settings_.connectTimeoutMs + kStopGraceMs,
         forwardStop);
    // Reached after the time-out plus the grace, 120000 + 30000 = 150000 ms by default. The
    // attempt is asked to stop but not waited for here, so the caller can report first; the
    // destructor does the waiting.
    if (!deviceReady_ && !attempt_->hasOutcome()) {
        attempt_->stop();
        outcome.result = {
            ExitDevice, QStringLiteral("the flash engine did not end its connection attempt"), {}};
        return Next::Done;
    }
    // A device that became ready as Ctrl-C came is not written.
    forwardStop();
    if (!attempt_->hasOutcome()) {
        progress_.note(QStringLiteral("device connected"));
        progress_.start(QStringLiteral("write (%1)").arg(mode), plan->totalSize());
        attempt_->startUpdate();
        // No limit here: a write takes as long as the load needs, and a stall is judged by the
        // attempt's own stallTimeoutMs.
        pump([this] { return attempt_->hasOutcome(); }, 0, forwardStop);
        progress_.finish();
    }
    outcome.bytesWritten = outcomeBytes_;
    // After a retry the outcome still holds the earlier failure's code, so success has to clear
    // it.
    if (attempt_->outcome().ok()) {
        outcome.errorCode = 0;
        outcome.result = {};
        return Next::Done;
    }
    return handleFailure(fullReset, outcome);
}

// Expects an attempt that ended in failure, and the mode it ran with. Cases that return have a
// message of their own; those that break share the general connection-lost message at the end,
// which carries the attempt's text.
DeviceUpdate::Next DeviceUpdate::handleFailure(bool fullReset, Outcome& outcome)
{
    using Failure = UpdateAttempt::Failure;
    const UpdateAttempt::Outcome ended = attempt_->outcome();
    const QString& text = ended.text;
    LOGD("current operation failed: error code[%d], error msg[%s].", ended.code, text.toUtf8().constData());
    outcome.errorCode = ended.code;
    switch (ended.failure) {
    case Failure::None:
        break;
    case Failure::Stopped:
        outcome.result = {ExitStopped, QStringLiteral("stopped"), {}};
        return Next::Done;
    case Failure::StorageWarningDeclined:
        outcome.result = {ExitAnswerNeeded, text,
                          storageWarningDeclined_
                              ? QStringLiteral("add --accept-storage-warning to update this "
                                               "device anyway")
                              : QString()};
        return Next::Done;
    case Failure::Quiet:
        outcome.result = {ExitDevice, text, {}};
        return Next::Done;
    case Failure::PortNotReady:
        ++portTries_;
        if (UpdateAttempt::retryPortFile(portTries_)) {
            // The port file was not ready yet: after the pause, try again. The window
            // counts the same tries (UpdateAttempt::retryPortFile) and says so on its page;
            // here the next attempt's own line says it.
            pump([] { return false; }, UpdateAttempt::kPortRetryDelayMs);
            // The pause runs its full length because its condition never holds; a stop made
            // meanwhile is honoured here, before a new attempt begins.
            if (!stop_) {
                return Next::Retry;
            }
            outcome.result = {ExitStopped, QStringLiteral("stopped"), {}};
            return Next::Done;
        }
        outcome.result = {ExitDevice,
                          titled(FailureMessages::portRetriesExhausted()) +
                              QStringLiteral("\n(%1)").arg(text),
                          {}};
        return Next::Done;
    case Failure::NoDevice:
        outcome.result = {ExitNoDevice,
                          titled(FailureMessages::connectionTimeout()) + QStringLiteral("\n(%1)").arg(text),
                          QStringLiteral("connect the device, or wait longer with --wait SECONDS")};
        return Next::Done;
    case Failure::LayoutChangeNeedsReset:
        // A full reset was already under way, so erasing again would only repeat the failure; it
        // is reported as a device error instead.
        if (fullReset) {
            break;
        }
        if (settings_.resetOnLayoutChange) {
            const FailureMessages::Message layout = FailureMessages::layoutChange();
            progress_.note(layout.title + QStringLiteral(": ") + layout.yes);
            progress_.note(CliSteps::windowText("PC에 기기를 다시 연결해 주세요."));
            // With a gate nothing is switched yet: the next attempt asks for the exclusive hold.
            // Without one the folder is switched right here.
            if (settings_.loadGate) {
                // The shared load becomes a full reset for this device's next attempt only.
                exclusiveFullReset_ = true;
            } else if (!ScatterPolicy::prepareScatter(settings_.workingFolder, FormatMode::FullReset, settings_.legacyPackage,
                                                      settings_.midSysPolicy)) {
                outcome.result = {
                    ExitPackage, QStringLiteral("the load cannot be switched to a full reset"), {}};
                return Next::Done;
            }
            // Set only after the switch above has not failed, so a failed one is still reported as
            // keep data.
            settings_.fullReset = true;
            outcome.resetAfterLayoutChange = true;
            return Next::Retry;
        } else {
            const FailureMessages::Message layout = FailureMessages::layoutChange();
            outcome.result = {
                ExitAnswerNeeded,
                layout.title + QStringLiteral(" (") + layout.codeLine + QStringLiteral("): ") + layout.text,
                QStringLiteral("add --reset-on-layout-change to erase the device and write the whole "
                               "firmware")};
            return Next::Done;
        }
    case Failure::Stalled:
        outcome.result = {ExitDevice, titled(FailureMessages::connectionLost()), {}};
        return Next::Done;
    case Failure::SecureLinkRefused:
    case Failure::StorageWornOut:
    case Failure::DeviceLost:
        break;
    }
    LOGE("error_msg:\n%s", text.toUtf8().constData());
    outcome.result = {ExitDevice, FailureMessages::connectionLost().title + QStringLiteral(": ") + text, {}};
    return Next::Done;
}
