/*
 * Shows an update run's signals as console lines and bars, and sends the run its answers. The
 * constructor connects everything, run() starts the run and spins an event loop until the outcome
 * is known, and waitForEnd() spins another until the run has ended. Two flags keep these moments
 * apart: a failure makes the outcome known before the run is over. At most one bar is open at a
 * time, and calls back into the run made from its stage, question and failure signals are posted,
 * so that they start after the signal has returned.
 */
#include "RunPresenter.h"

#include "ConsoleProgress.h"
#include "Interrupt.h"

#include <QEventLoop>
#include <QTimer>

namespace {

using Code = FailureCatalogue::Code;

QString modeText(FormatMode mode)
{
    return mode == FormatMode::FullReset ? QStringLiteral("full reset") : QStringLiteral("keep data");
}

} // namespace

// Connected here, before run() starts anything, so signals sent during the start are caught too.
RunPresenter::RunPresenter(UpdateRun& run, ConsoleProgress& progress, const Options& options,
                           const Interrupt& interrupt)
    : run_(run), progress_(progress), options_(options), interrupt_(interrupt)
{
    connect(&run_, &UpdateRun::stageChanged, this, &RunPresenter::onStage);
    connect(&run_, &UpdateRun::downloadProgress, this, [this](qint64 received, qint64 total, const QString&) {
        // Skips an unknown total, which would divide by zero. Multiplying first keeps the
        // whole-number percentage: 50 of 200 gives 5000 / 200 = 25, where 50 / 200 first would
        // give 0.
        if (total > 0) {
            progress_.update(received, int(received * 100 / total));
        }
    });
    connect(&run_, &UpdateRun::preparationProgress, this,
            [this](int percent) { progress_.update(0, percent); });
    connect(&run_, &UpdateRun::writeProgress, this,
            [this](int percent, const QString&, qint64 done, qint64) { progress_.update(done, percent); });
    connect(&run_, &UpdateRun::portRetrying, this, [this](int attempt, int limit) {
        progress_.note(QStringLiteral("the device's port was not ready: trying again (%1 of %2)")
                           .arg(attempt)
                           .arg(limit));
    });
    connect(&run_, &UpdateRun::deviceWaitStarted, this, &RunPresenter::onWaitStarted);
    connect(&run_, &UpdateRun::deviceSightingChanged, this, &RunPresenter::onSighting);
    connect(&run_, &UpdateRun::usbEventSeen, this, [this](const UsbEvent& event) {
        usbEvents_.append({wait_, event, run_.deviceSighting().code()});
    });
    timeLeft_.setInterval(kTimeLeftEveryMs);
    connect(&timeLeft_, &QTimer::timeout, this, [this] {
        if (run_.stage() == UpdateRun::Stage::WaitingForDevice) {
            tellTimeLeft(run_.deviceWaitRemainingMs());
        } else {
            timeLeft_.stop();
        }
    });
    connect(&run_, &UpdateRun::questionAsked, this, &RunPresenter::onQuestion);
    connect(&run_, &UpdateRun::failed, this, &RunPresenter::onFailed);
    connect(&run_, &UpdateRun::ended, this, &RunPresenter::onEnded);
    // Across threads for a bench's device: the stop reaches the run on its own thread.
    connect(&interrupt_, &Interrupt::stopRequested, &run_, &UpdateRun::stop);
}

Ending RunPresenter::run()
{
    run_.start();
    // A stop requested before the constructor connected its signal has not reached the run that
    // way, so the flag is asked once more.
    if (interrupt_.requested()) {
        run_.stop();
    }
    // The start or the stop may already have settled the outcome. Its signal would then be past,
    // and a loop entered now would wait for a quit that has already gone by.
    if (!known_) {
        QEventLoop loop;
        connect(this, &RunPresenter::outcomeKnown, &loop, &QEventLoop::quit);
        loop.exec();
    }
    endBar();
    Ending ending;
    ending.failure = failure_;
    ending.hint = optionHint(failure_, options_);
    return ending;
}

// Has the same guard as run(): when the end has already come, it returns without a loop. Callers
// keep the run, the progress and the presenter alive until then.
void RunPresenter::waitForEnd()
{
    if (!ended_) {
        QEventLoop loop;
        connect(this, &RunPresenter::runEnded, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

QString RunPresenter::optionHint(const RunFailure& failure, const Options& options)
{
    switch (failure.code) {
    case Code::StorageWarningDeclined:
        return QStringLiteral("add --accept-storage-warning to update this device anyway");
    case Code::LayoutChange:
        return QStringLiteral(
            "add --reset-on-layout-change to erase the device and write the whole firmware");
    case Code::NoDevice:
        return QStringLiteral("connect the device, or wait longer with --wait SECONDS");
    case Code::WriteFailed:
        return QStringLiteral("--verbose names the file; move it away or choose another %1 folder")
            .arg(options.folderOption);
    default:
        return QString();
    }
}

// The order matters: a finished download is set to 100, the bar that does not belong to the new
// stage is closed, and then the new one opens. Going from Downloading to Preparing, the download
// bar shows 100 and ends before "prepare" starts.
void RunPresenter::onStage(UpdateRun::Stage stage)
{
    using Stage = UpdateRun::Stage;
    // DeviceReady counts as writing, so an open write bar is not closed by that stage.
    const bool writing = stage == Stage::DeviceReady || stage == Stage::Writing;
    if (bar_ == Bar::Download &&
        (stage == Stage::Preparing || (stage == Stage::Ending && run_.outcome().ok()))) {
        // The package is all there, also when it was kept and nothing had to arrive.
        progress_.update(options_.packageSize, 100);
    }
    if (stage != Stage::WaitingForDevice) {
        timeLeft_.stop();
    }
    if ((bar_ == Bar::Download && stage != Stage::Downloading) ||
        (bar_ == Bar::Preparation && stage != Stage::Preparing) || (bar_ == Bar::Write && !writing)) {
        endBar();
    }
    switch (stage) {
    case Stage::Downloading:
        // The same stage told twice keeps its bar instead of starting a second one.
        if (bar_ != Bar::Download) {
            progress_.start(QStringLiteral("download"), options_.packageSize);
            bar_ = Bar::Download;
        }
        break;
    case Stage::Preparing:
        if (bar_ != Bar::Preparation) {
            progress_.start(QStringLiteral("prepare"), 0);
            bar_ = Bar::Preparation;
        }
        break;
    case Stage::WaitingForDevice:
        progress_.note(QStringLiteral("waiting up to %1 s for the device (%2)")
                           .arg(options_.connectTimeoutMs / 1000)
                           .arg(modeText(run_.formatMode())));
        break;
    case Stage::DeviceReady:
        // A device that became ready as Ctrl-C came is not written: the stop is on its way.
        if (interrupt_.requested()) {
            break;
        }
        progress_.note(QStringLiteral("device connected"));
        // With the run as context, the posted call is dropped if the run is destroyed first.
        QTimer::singleShot(0, &run_, [run = &run_] { run->startWrite(); });
        break;
    case Stage::Writing:
        if (bar_ != Bar::Write) {
            progress_.start(QStringLiteral("write (%1)").arg(modeText(run_.formatMode())),
                            run_.bytesToWrite());
            bar_ = Bar::Write;
        }
        break;
    default:
        break;
    }
}

void RunPresenter::onWaitStarted(qint64 waitMs)
{
    ++wait_;
    waitClock_.start();
    // Forgets the last wait's case, so the same case is told again in a new wait.
    toldCode_.clear();
    if (run_.replugNeeded()) {
        // The device had answered before this failed: it waits in its update mode no more.
        progress_.note(FailureCatalogue::replugText().simplified());
    }
    tellTimeLeft(waitMs);
}

void RunPresenter::onSighting(const DeviceSighting& sighting)
{
    // Recorded before the filters below, so the report also holds cases that print no line. Before
    // the first wait the clock is not valid, and the time is 0.
    sightings_.append({wait_, waitClock_.isValid() ? waitClock_.elapsed() : 0, sighting});
    const SightingWords words = sightingWords(sighting);
    // A new case is told once, with the time left; the same case resting on another
    // event says nothing new. Waiting and no watch have no words: the time left says it.
    if (words.code == toldCode_) {
        return;
    }
    // Set even when no line follows: a case seen again after a different one without words is told
    // again.
    toldCode_ = words.code;
    if (words.seen.isEmpty() || run_.stage() != UpdateRun::Stage::WaitingForDevice) {
        return;
    }
    progress_.note(QStringLiteral("seen: ") + words.seen.simplified());
    if (!words.nextStep.isEmpty()) {
        progress_.note(QStringLiteral("try: ") + words.nextStep.simplified());
    }
    tellTimeLeft(run_.deviceWaitRemainingMs());
}

void RunPresenter::tellTimeLeft(qint64 remainingMs)
{
    // A negative time prints nothing and leaves the timer as it was.
    if (remainingMs < 0) {
        return;
    }
    progress_.note(FailureCatalogue::timeLeftText(remainingMs));
    // The pace counts from the last time told, so a new case does not bunch the lines.
    timeLeft_.start();
}

// Both answers come from options that are false by default, so without them the run is told no.
// Any question other than the storage warning takes the layout answer.
void RunPresenter::onQuestion(UpdateRun::Question question)
{
    bool yes = false;
    if (question == UpdateRun::Question::StorageWarning) {
        yes = options_.acceptStorageWarning;
        progress_.note(yes ? QStringLiteral("the device's storage has passed 90% of its life: continuing "
                                            "(--accept-storage-warning)")
                           : QStringLiteral("the device's storage has passed 90% of its life: not continuing "
                                            "without --accept-storage-warning"));
    } else {
        yes = options_.resetOnLayoutChange;
        progress_.note(
            yes ? QStringLiteral("the firmware changes the partition layout: erasing the device and "
                                 "writing everything (--reset-on-layout-change)")
                : QStringLiteral("the firmware changes the partition layout: not erasing the device "
                                 "without --reset-on-layout-change"));
    }
    // Answered once the run's signal has returned.
    QTimer::singleShot(0, &run_, [run = &run_, question, yes] { run->answer(question, yes); });
}

// The first failure is kept as the outcome. It is stored before the signal, since that signal lets
// run() return and read it. Giving up is posted, so it may run as late as the loop in
// waitForEnd().
void RunPresenter::onFailed(const RunFailure& failure)
{
    endBar();
    if (!known_) {
        failure_ = failure;
        known_ = true;
        emit outcomeKnown();
    }
    QTimer::singleShot(0, &run_, [run = &run_] { run->giveUp(); });
}

void RunPresenter::onEnded(const UpdateRun::Outcome& outcome)
{
    endBar();
    ended_ = true;
    // After a failure the outcome is already known, and the run's own ending does not replace it.
    if (!known_) {
        failure_ = outcome.failure;
        known_ = true;
        emit outcomeKnown();
    }
    emit runEnded();
}

void RunPresenter::endBar()
{
    // Safe to repeat: with no bar open it does nothing, so several callers can close without
    // asking.
    if (bar_ != Bar::None) {
        progress_.finish();
        bar_ = Bar::None;
    }
}
