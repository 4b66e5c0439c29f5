#include "UpdateAttempt.h"

#include "Cmd/BackgroundWorker.h"
#include "Cmd/CmdWrapper.h"
#include "Cmd/EngineCallbacks.h"
#include "Conn/ConnectionArgs.h"
#include "Utility/Logger.h"
#include "Utility/PoolTask.h"
#include "XML/CmdGenerator/LifeCycleStatusCmdXML.h"
#include "XML/CmdGenerator/SetRuntimeParaCmdXML.h"

#include <chrono>

namespace {

constexpr int kCodeTimeout = -1;
constexpr int kCodeStopped = -2;
constexpr int kCodeDeclined = 1005;
constexpr int kCodeQuiet = 1009;
// Hook results of the storage life-cycle check.
constexpr int kStorageWarning = 1006;
constexpr int kStorageExhausted = 1004;
// How often the worker, waiting for the storage answer, looks at the stop flag.
constexpr auto kAnswerPoll = std::chrono::milliseconds(100);

const int kOutcomeMetaType = qRegisterMetaType<UpdateAttempt::Outcome>("UpdateAttempt::Outcome");

} // namespace

UpdateAttempt::Outcome UpdateAttempt::classify(int code, const QString& text, bool connecting,
                                               Connection::Stage stage)
{
    Outcome outcome{Failure::DeviceLost, code, text};
    if (code == kCodeStopped) {
        outcome.failure = Failure::Stopped;
    } else if (code == kCodeDeclined) {
        outcome.failure = Failure::StorageWarningDeclined;
    } else if (code == kCodeQuiet) {
        outcome.failure = Failure::Quiet;
    } else if (text.contains(QLatin1String("Create COM File failed"), Qt::CaseInsensitive)) {
        outcome.failure = Failure::PortNotReady;
    } else if (code == kStorageExhausted) {
        outcome.failure = Failure::StorageWornOut;
    } else if (text.contains(QLatin1String("GPT layout change"), Qt::CaseInsensitive)) {
        outcome.failure = Failure::LayoutChangeNeedsReset;
    } else if (connecting && stage == Connection::Stage::SecureLink) {
        outcome.failure = Failure::SecureLinkRefused;
    } else if (connecting && code == kCodeTimeout && stage <= Connection::Stage::BootRom) {
        // Nothing answered: the scan ran out of time or the boot ROM never replied.
        outcome.failure = Failure::NoDevice;
    }
    return outcome;
}

std::shared_ptr<ConnectionArgs> UpdateAttempt::connectionArgs(const Settings& settings)
{
    auto args = std::make_shared<ConnectionArgs>();
    args->setFlashXml(settings.flashXml);
    // Over USB the boot ROM takes no baud rate, and the device needs no
    // authentication or certificate file: all of them go empty.
    args->setAuthFile(QString());
    args->setCertFile(QString());
    args->setComPortName(settings.pinnedPort);
    args->setBaudRate(QString());
    args->setComPortType(ComPortType::UsbPcie);
    args->setTimeout(settings.connectTimeoutMs);
    args->setConnStage(ConnStage::SecondDA);
    return args;
}

std::shared_ptr<ICmdXMLGenerator> UpdateAttempt::runtimeParameters()
{
    auto runtime = std::make_shared<SetRuntimeParaCmdXML>();
    runtime->setDALogLevel(QStringLiteral("DEBUG"));
    runtime->setLogChannel(QStringLiteral("UART"));
    runtime->setInitializeDram(true);
    return runtime;
}

UpdateAttempt::UpdateAttempt(const Settings& settings, std::shared_ptr<FlashPlan> plan, QObject* parent)
    : QObject(parent), settings_(settings), plan_(std::move(plan)),
      callbacks_(std::make_shared<EngineCallbacks>())
{
    Q_UNUSED(kOutcomeMetaType)
    qRegisterMetaType<std::shared_ptr<Connection>>("std::shared_ptr<Connection>");
    qRegisterMetaType<std::shared_ptr<ICmdXMLGenerator>>("std::shared_ptr<ICmdXMLGenerator>");
    stallWatchdog_.setSingleShot(true);
    stallWatchdog_.setInterval(settings_.stallTimeoutMs);
    connect(&stallWatchdog_, &QTimer::timeout, this, &UpdateAttempt::onStalled);
    connect(&connectingWatch_, &QFutureWatcher<void>::finished, this, &UpdateAttempt::onConnectingEnded);
    connect(&destroyingWatch_, &QFutureWatcher<void>::finished, this, &UpdateAttempt::advanceEnding);
    connect(callbacks_.get(), &EngineCallbacks::signal_cb_da_connected, this, &UpdateAttempt::onDeviceReady);
}

UpdateAttempt::~UpdateAttempt()
{
    // The owner normally waits for ended(); whatever still runs is stopped and
    // waited for here, in the same order, without the event loop.
    callbacks_->requestStop();
    {
        const std::lock_guard<std::mutex> lock(questionMutex_);
        questionOpen_ = false;
    }
    questionAnswered_.notify_all();
    connecting_.waitForFinished();
    if (worker_) {
        if (worker_->isRunning()) {
            LOGW("an update attempt goes while its job list runs; waiting for the job list");
        }
        worker_->wait();
        disconnect(worker_.get(), nullptr, this, nullptr);
        if (!destroyStarted_) {
            worker_->destroySession();
        }
    }
    destroying_.waitForFinished();
}

void UpdateAttempt::start()
{
    if (phase_ != Phase::Prepared) {
        LOGE("an update attempt is started once");
        return;
    }
    phase_ = Phase::Connecting;
    worker_ = std::make_shared<BackgroundWorker>(callbacks_);

    worker_->setConnectionArgs(connectionArgs(settings_));
    worker_->setRuntimeParameters(runtimeParameters());

    // The second-stage download agent is always the target, so the check always runs.
    auto lifeCycle = std::make_shared<LifeCycleStatusCmdXML>();
    lifeCycle->setTargetFileType(FileType::MEMORY_FILE);
    auto lifeCycleJob = std::make_shared<CmdWrapper>(lifeCycle);
    // Called on the worker's thread, which waits there for the answer.
    connect(
        lifeCycleJob.get(), &CmdWrapper::signal_after_cmd, this,
        [this](int* result, std::shared_ptr<Connection>, std::shared_ptr<ICmdXMLGenerator> generator) {
            onLifeCycleChecked(result, std::move(generator));
        },
        Qt::DirectConnection);
    worker_->addCommonJob(lifeCycleJob);
    worker_->addCommonJobs(
        plan_->jobs([this](const FlashPlan::Progress& progress) { onFlashProgress(progress); }));

    connect(worker_.get(), &BackgroundWorker::signal_connect_device_succeed, this,
            &UpdateAttempt::onDeviceAnswered);
    connect(worker_.get(), &BackgroundWorker::signal_current_operation_failed, this,
            &UpdateAttempt::onWorkerFailed);
    connect(worker_.get(), &BackgroundWorker::signal_current_operation_ok, this, &UpdateAttempt::onWorkerOk);
    connect(worker_.get(), &QThread::finished, this, [this] {
        jobListEnded_ = true;
        advanceEnding();
    });

    const std::shared_ptr<BackgroundWorker> worker = worker_;
    connecting_ = PoolTask::run([worker] { worker->start_connection(); });
    connectingWatch_.setFuture(connecting_);
}

void UpdateAttempt::startUpdate()
{
    if (hasOutcome_ || !(phase_ == Phase::Ready || (phase_ == Phase::Connecting && deviceReady_))) {
        LOGE("the update starts only once the device is ready");
        return;
    }
    if (phase_ == Phase::Connecting) {
        // The device said it is ready while its connection task is still
        // returning: the job list starts once that task has ended, never beside it.
        updateRequested_ = true;
        return;
    }
    beginUpdate();
}

void UpdateAttempt::beginUpdate()
{
    phase_ = Phase::Updating;
    stallWatchdog_.start();
    jobListStarted_ = true;
    worker_->start(QThread::InheritPriority);
}

void UpdateAttempt::stop()
{
    callbacks_->requestStop();
    {
        const std::lock_guard<std::mutex> lock(questionMutex_);
        questionOpen_ = false;
    }
    questionAnswered_.notify_all();
    // Nothing runs that could report it: the device waits for the person.
    if (!hasOutcome_ && (phase_ == Phase::Prepared || phase_ == Phase::Ready)) {
        setOutcome({Failure::Stopped, kCodeStopped, QStringLiteral("stopped before the update started")});
    }
}

QString UpdateAttempt::lifeCycle() const
{
    const std::lock_guard<std::mutex> lock(questionMutex_);
    return lifeCycle_;
}

void UpdateAttempt::onDeviceAnswered()
{
    if (!hasOutcome_) {
        emit deviceAnswered();
    }
}

void UpdateAttempt::onDeviceReady(const QString& hardwareInfo)
{
    hardwareInfo_ = hardwareInfo;
    deviceReady_ = true;
    if (!hasOutcome_) {
        emit deviceReady(hardwareInfo);
    }
}

void UpdateAttempt::onConnectingEnded()
{
    if (phase_ == Phase::Connecting && !hasOutcome_) {
        phase_ = Phase::Ready;
        // The stop came while the connection finished: nothing else will report it.
        if (callbacks_->isStopRequested()) {
            setOutcome({Failure::Stopped, kCodeStopped, QStringLiteral("stopped while connecting")});
        } else if (updateRequested_) {
            beginUpdate();
        }
    }
    advanceEnding();
}

void UpdateAttempt::onWorkerFailed(int code, const QString& text)
{
    if (hasOutcome_) {
        LOGI("after the attempt's outcome, its job list reported: [%d] %s", code, qUtf8Printable(text));
        return;
    }
    const std::shared_ptr<Connection> connection = worker_->connection();
    const Connection::Stage stage = connection ? connection->stage() : Connection::Stage::Scan;
    setOutcome(classify(code, text, phase_ == Phase::Connecting, stage));
}

void UpdateAttempt::onWorkerOk()
{
    if (!hasOutcome_) {
        setOutcome({});
    }
}

void UpdateAttempt::onStalled()
{
    if (hasOutcome_) {
        return;
    }
    LOGE("no progress for %d ms: giving up on the device", settings_.stallTimeoutMs);
    setOutcome({Failure::Stalled, kCodeTimeout,
                QStringLiteral("no progress for %1 ms").arg(settings_.stallTimeoutMs)});
}

void UpdateAttempt::onFlashProgress(const FlashPlan::Progress& progress)
{
    if (hasOutcome_) {
        return;
    }
    stallWatchdog_.start();
    emit this->progress(progress.percent, progress.display, progress.bytesDone, plan_->totalSize());
}

void UpdateAttempt::onLifeCycleChecked(int* result, std::shared_ptr<ICmdXMLGenerator> generator)
{
    const auto lifeCycle = std::dynamic_pointer_cast<LifeCycleStatusCmdXML>(generator);
    const QString reply = lifeCycle ? lifeCycle->getResultText().trimmed() : QString();
    std::unique_lock<std::mutex> lock(questionMutex_);
    lifeCycle_ = reply;
    if (reply == QLatin1String("EXHAUSTED")) {
        *result = kStorageExhausted;
        return;
    }
    if (reply != QLatin1String("WARNING")) {
        *result = HookHandled;
        return;
    }
    // The question is asked on the owner's thread; this thread waits, and gives up
    // when the attempt is stopped meanwhile.
    questionOpen_ = true;
    asked_ = false;
    answered_ = false;
    QMetaObject::invokeMethod(this, &UpdateAttempt::askStorageQuestion, Qt::QueuedConnection);
    while (questionOpen_ && !answered_ && !callbacks_->isStopRequested()) {
        questionAnswered_.wait_for(lock, kAnswerPoll);
    }
    questionOpen_ = false;
    // A stop while the question was open wins over its answer.
    *result = !answered_ || callbacks_->isStopRequested() ? kCodeStopped
              : goOn_                                     ? HookHandled
                                                          : kCodeDeclined;
    Q_UNUSED(kStorageWarning)
}

void UpdateAttempt::askStorageQuestion()
{
    {
        const std::lock_guard<std::mutex> lock(questionMutex_);
        if (!questionOpen_ || answered_) {
            return;
        }
        asked_ = true;
    }
    // The person's time to think is no stall.
    stallWatchdog_.stop();
    LOGI("the storage has passed 90%% of its life: asking whether to go on");
    emit storageWarningAsked();
}

void UpdateAttempt::answerStorageWarning(bool goOn)
{
    {
        const std::lock_guard<std::mutex> lock(questionMutex_);
        if (!questionOpen_ || !asked_ || answered_) {
            LOGW("a storage answer without an open question is ignored");
            return;
        }
        answered_ = true;
        goOn_ = goOn;
    }
    LOGI("the storage question was answered: %s", goOn ? "go on" : "do not go on");
    questionAnswered_.notify_all();
    if (!hasOutcome_ && phase_ == Phase::Updating) {
        stallWatchdog_.start();
    }
}

bool UpdateAttempt::storageWarningOpen() const
{
    const std::lock_guard<std::mutex> lock(questionMutex_);
    return questionOpen_ && asked_ && !answered_;
}

void UpdateAttempt::setOutcome(const Outcome& outcome)
{
    hasOutcome_ = true;
    outcome_ = outcome;
    stallWatchdog_.stop();
    // Whatever of the attempt still runs (a stalled job list) stops at its next step.
    callbacks_->requestStop();
    LOGI("update attempt ended: failure %d, code %d, %s", static_cast<int>(outcome.failure), outcome.code,
         qUtf8Printable(outcome.text));
    emit finished(outcome);
    advanceEnding();
}

void UpdateAttempt::advanceEnding()
{
    if (!hasOutcome_ || ended_) {
        return;
    }
    // Stop (raised with the outcome), join, destroy, release.
    if (!connecting_.isFinished() || (jobListStarted_ && !jobListEnded_)) {
        return;
    }
    if (jobListStarted_) {
        // It has said it finished; what is left of its thread is a moment.
        worker_->wait();
    }
    if (worker_ && !destroyStarted_) {
        destroyStarted_ = true;
        const std::shared_ptr<BackgroundWorker> worker = worker_;
        // Destroying a session may block a while: not on the owner's thread.
        destroying_ = PoolTask::run([worker] { worker->destroySession(); });
        destroyingWatch_.setFuture(destroying_);
        return;
    }
    if (destroyStarted_ && !destroying_.isFinished()) {
        return;
    }
    phase_ = Phase::Done;
    ended_ = true;
    emit ended();
}
