#include "DeviceUpdate.h"

#include "ConsoleProgress.h"
#include "ExitCode.h"
#include "LoadGate.h"

#include "BackgroundWorker.h"
#include "Cmd/CmdWrapper.h"
#include "Cmd/ErrorText.h"
#include "Cmd/MainWindowCallBack.h"
#include "Conn/Connection.h"
#include "Package/ScatterPolicy.h"
#include "Utility/EnginePath.h"
#include "Utility/FileUtils.h"
#include "Utility/Logger.h"
#include "XML/CmdGenerator/FlashUpdateExCmdXML.h"
#include "XML/CmdGenerator/LifeCycleStatusCmdXML.h"
#include "XML/CmdGenerator/RebootCmdXML.h"
#include "XML/CmdGenerator/WritePartitionsCmdXML.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>
#include <QtConcurrent>

#include <functional>

namespace {

// The window's failure codes: stopped, declined at the storage warning, quiet, time-out.
constexpr int kCodeStopped = -2;
constexpr int kCodeDeclined = 1005;
constexpr int kCodeQuiet = 1009;
constexpr int kCodeTimeout = -1;
// Hook results of the storage life-cycle check.
constexpr int kStorageWarning = 1006;
constexpr int kStorageExhausted = 1004;
constexpr int kSilentRetryDelayMs = 300;
// The window retries a port that is not ready yet without end; a bench script wants an end.
constexpr int kQuietRetryLimit = 10;
// After a stop the engine ends its command at the next progress step or scan poll.
constexpr int kStopGraceMs = 30000;
constexpr int kPollMs = 50;
const QString kPrimaryModelName = QStringLiteral("Orvo4");

// Runs the event loop until done() holds or limitMs has passed; tick runs at every poll.
bool pump(const std::function<bool()>& done, int limitMs, const std::function<void()>& tick = {})
{
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (tick) {
            tick();
        }
        if (done() || (limitMs > 0 && clock.elapsed() >= limitMs)) {
            loop.quit();
        }
    });
    if (done()) {
        return true;
    }
    poll.start(kPollMs);
    loop.exec();
    return done();
}

} // namespace

DeviceUpdate::DeviceUpdate(const Settings& settings, std::atomic<bool>& stop, ConsoleProgress& progress)
    : settings_(settings), stop_(stop), progress_(progress)
{
    qRegisterMetaType<int*>("int*");
    qRegisterMetaType<std::string>("std::string");
    // The engine's stop query reads this device's flag, which Ctrl-C raises too.
    callBack_ = std::make_shared<MainWindowCallBack>(nullptr, &deviceStop_);
    connect(callBack_.get(), &MainWindowCallBack::signal_cb_da_connected, this,
            [this](QString info) { hardwareInfo_ = info; });
}

DeviceUpdate::~DeviceUpdate()
{
    abandonWorker();
}

DeviceUpdate::Outcome DeviceUpdate::run()
{
    Outcome outcome;
    while (attempt(outcome) == Next::Retry) {
    }
    outcome.fullReset = settings_.fullReset;
    outcome.lifeCycle = lifeCycle_;
    outcome.hardwareInfo = hardwareInfo_;
    outcome.bytesWritten = finishedBytes_ + currentBytes_;
    return outcome;
}

DeviceUpdate::Next DeviceUpdate::attempt(Outcome& outcome)
{
    // Held to the end of the attempt: the engine reads the load until the last command.
    LoadGate::Hold loadHold;
    if (settings_.loadGate) {
        loadHold = exclusiveFullReset_
                       ? settings_.loadGate->exclusive(stop_,
                                                       [this] {
                                                           progress_.note(QStringLiteral(
                                                               "waiting for the other devices to finish with the "
                                                               "load before this one is erased"));
                                                       })
                       : settings_.loadGate->shared(stop_);
        if (!loadHold.valid()) {
            outcome.result = stop_ ? StepResult{ExitStopped, QStringLiteral("stopped"), {}}
                                   : StepResult{ExitPackage,
                                                QStringLiteral("the shared load cannot be switched between a full "
                                                               "reset and keep-data"),
                                                {}};
            return Next::Done;
        }
    }
    const QString flashXml = CliSteps::findFlashXml(settings_.workingFolder);
    QString scatterPath;
    QString storageType;
    DownloadPartitionInfoList partitions;
    outcome.result = CliSteps::readLoad(flashXml.isEmpty() ? settings_.workingFolder : flashXml, scatterPath,
                                        partitions, storageType);
    if (!outcome.result.ok()) {
        return Next::Done;
    }
    totalBytes_ = 0;
    finishedBytes_ = 0;
    currentBytes_ = 0;
    for (const DownloadPartitionInfo& partition : partitions) {
        if (partition.enabled) {
            totalBytes_ += QFileInfo(partition.imageFile).size();
        }
    }

    abandonWorker();
    worker_ = std::make_shared<BackgroundWorker>(callBack_);
    failedSignal_ = false;
    okSignal_ = false;
    storageWarningDeclined_ = false;
    deviceAnswered_ = false;
    connect(worker_.get(), &BackgroundWorker::signal_current_operation_ok, this, [this] { okSignal_ = true; });
    connect(worker_.get(), &BackgroundWorker::signal_connect_device_succeed, this, [this] { deviceAnswered_ = true; });
    connect(worker_.get(), &BackgroundWorker::signal_current_operation_failed, this, [this](int code, QString text) {
        failedSignal_ = true;
        failedCode_ = code;
        failedText_ = text;
    });

    // The same arguments, runtime parameters and jobs as the window's connection attempt.
    const std::shared_ptr<CmdWrapper> lifeCycleJob =
        worker_->prepareUpdateAttempt(EnginePath::native(flashXml), settings_.connectTimeoutMs, settings_.port);
    // The worker waits for the answer, as it waits for the window's question.
    connect(lifeCycleJob.get(), &CmdWrapper::signal_after_cmd, this, &DeviceUpdate::onLifeCycleChecked,
            Qt::BlockingQueuedConnection);

    std::shared_ptr<ICmdXMLGenerator> flash;
    if (settings_.fullReset) {
        auto update = std::make_shared<FlashUpdateExCmdXML>();
        update->setBackupFolder(FileUtils::backupFolderPath());
        update->setSourceFile(scatterPath);
        update->setPartitionList(partitions);
        flash = update;
    } else {
        auto write = std::make_shared<WritePartitionsCmdXML>();
        write->setSourceFile(scatterPath);
        write->setPartitionList(partitions);
        flash = write;
    }
    auto flashJob = std::make_shared<CmdWrapper>(flash);
    flashJob->setOperationProgressCallback(
        [this](void*, unsigned int percent, unsigned long long bytes, const QString& info) {
            onFlashProgress(percent, bytes, info);
        });
    auto reboot = std::make_shared<RebootCmdXML>();
    reboot->setAction(RebootAction::DISCONNECT);
    worker_->addCommonJobs({flashJob, std::make_shared<CmdWrapper>(reboot)});

    progress_.note(QStringLiteral("waiting up to %1 s for the device (%2)")
                       .arg(settings_.connectTimeoutMs / 1000)
                       .arg(settings_.fullReset ? QStringLiteral("full reset") : QStringLiteral("keep data")));
    const std::shared_ptr<BackgroundWorker> worker = worker_;
    QFuture<void> connection = QtConcurrent::run([worker] { worker->start_connection(); });
    QFuture<void> destroy;
    bool destroying = false;
    // The engine's own scan time-out ends the wait; the margin only guards against an engine that never returns.
    pump([&] { return connection.isFinished(); }, settings_.connectTimeoutMs + kStopGraceMs, [&] {
        forwardStop();
        if (stop_ && !destroying) {
            // As the window closes during a scan: the session goes on the pool.
            destroying = true;
            destroy = QtConcurrent::run([worker] { worker->destroySession(); });
        }
    });
    if (destroying) {
        pump([&] { return destroy.isFinished(); }, kStopGraceMs);
    }
    if (!connection.isFinished()) {
        outcome.result = {ExitDevice, QStringLiteral("the flash engine did not end its connection attempt"), {}};
        return Next::Done;
    }
    QCoreApplication::processEvents();
    if (failedSignal_) {
        return handleFailure(failedCode_, failedText_, true, outcome);
    }
    if (stop_) {
        outcome.result = {ExitStopped, QStringLiteral("stopped"), {}};
        return Next::Done;
    }

    progress_.note(QStringLiteral("device connected"));
    progress_.start(settings_.fullReset ? QStringLiteral("write (full reset)") : QStringLiteral("write (keep data)"),
                    totalBytes_);
    lastProgress_.start();
    worker_->start();
    bool stalled = false;
    pump([&] { return okSignal_ || failedSignal_ || stalled; }, 0, [&] {
        forwardStop();
        // The window's progress watchdog: a write without progress means a lost device.
        if (!stop_ && lastProgress_.elapsed() > settings_.stallTimeoutMs) {
            stalled = true;
        }
    });
    progress_.finish();
    if (stalled) {
        LOGE("no progress for %d ms: giving up on the device", settings_.stallTimeoutMs);
        deviceStop_ = true;
        outcome.errorCode = kCodeTimeout;
        outcome.result = {ExitDevice,
                          CliSteps::windowText("기기 연결 오류") + QStringLiteral(": ") +
                              CliSteps::windowText("기기 연결에 문제가 발생했습니다.\n업데이트할 기기를 다시 연결해 주세요."),
                          {}};
        return Next::Done;
    }
    if (failedSignal_) {
        return handleFailure(failedCode_, failedText_, false, outcome);
    }
    outcome.errorCode = 0;
    outcome.result = {};
    return Next::Done;
}

DeviceUpdate::Next DeviceUpdate::handleFailure(int code, const QString& text, bool connecting, Outcome& outcome)
{
    LOGD("current operation failed: error code[%d], error msg[%s].", code, text.toUtf8().constData());
    outcome.errorCode = code;
    if (code == kCodeStopped) {
        outcome.result = {ExitStopped, QStringLiteral("stopped"), {}};
        return Next::Done;
    }
    if (code == kCodeDeclined) {
        outcome.result = {ExitAnswerNeeded, text,
                          storageWarningDeclined_ ? QStringLiteral("add --accept-storage-warning to update this "
                                                                   "device anyway")
                                                  : QString()};
        return Next::Done;
    }
    if (code == kCodeQuiet) {
        outcome.result = {ExitDevice, text, {}};
        return Next::Done;
    }
    if (text.contains(QLatin1String("Create COM File failed"), Qt::CaseInsensitive) &&
        quietRetries_ < kQuietRetryLimit) {
        // The port file was not ready yet: try again quietly with a fresh worker.
        ++quietRetries_;
        pump([] { return false; }, kSilentRetryDelayMs);
        return stop_ ? Next::Done : Next::Retry;
    }
    // A failure after the boot ROM answered (a refused secure link, say) is the device's, not a missing one.
    if (code == kCodeTimeout && connecting && !deviceAnswered_) {
        outcome.result = {ExitNoDevice,
                          CliSteps::windowText("기기 연결 대기시간 초과") + QStringLiteral(": ") +
                              CliSteps::windowText("기기 연결 대기시간이 초과되었습니다.\n업데이트할 기기를 연결해 "
                                                   "주세요.\n\n※ Orvo4만 인식 가능합니다.") +
                              QStringLiteral("\n(%1)").arg(text),
                          QStringLiteral("connect the device, or wait longer with --wait SECONDS")};
        return Next::Done;
    }
    if (text.contains(QLatin1String("GPT layout change"), Qt::CaseInsensitive) && !settings_.fullReset) {
        if (settings_.resetOnLayoutChange) {
            progress_.note(CliSteps::windowText("초기화 필요 펌웨어") + QStringLiteral(": ") +
                           CliSteps::windowText("초기화 업데이트"));
            progress_.note(CliSteps::windowText("PC에 기기를 다시 연결해 주세요."));
            if (settings_.loadGate) {
                // The shared load becomes a full reset for this device's next attempt only.
                exclusiveFullReset_ = true;
            } else if (!ScatterPolicy::prepareScatter(settings_.workingFolder, true, settings_.legacyPackage,
                                                      settings_.midSysPolicy)) {
                outcome.result = {ExitPackage, QStringLiteral("the load cannot be switched to a full reset"), {}};
                return Next::Done;
            }
            settings_.fullReset = true;
            outcome.resetAfterLayoutChange = true;
            return Next::Retry;
        }
        outcome.result = {ExitAnswerNeeded,
                          CliSteps::windowText("초기화 필요 펌웨어") + QStringLiteral(" (ERROR CODE : 2001): ") +
                              CliSteps::windowText("해당 버전은 %1의 기기 전체 초기화가\n필요한 펌웨어입니다.\n업데이트 "
                                                   "시 %1 내 모든 데이터가 삭제됩니다.\n펌웨어 업데이트 전, %1의 "
                                                   "데이터 백업을 권장합니다.")
                                  .arg(kPrimaryModelName),
                          QStringLiteral("add --reset-on-layout-change to erase the device and write the whole "
                                         "firmware")};
        return Next::Done;
    }
    LOGE("error_msg:\n%s", text.toUtf8().constData());
    outcome.result = {ExitDevice, CliSteps::windowText("기기 연결 오류") + QStringLiteral(": ") + text, {}};
    return Next::Done;
}

void DeviceUpdate::onLifeCycleChecked(int* result, std::shared_ptr<Connection> /*connection*/,
                                      std::shared_ptr<ICmdXMLGenerator> generator)
{
    const auto lifeCycle = std::dynamic_pointer_cast<LifeCycleStatusCmdXML>(generator);
    const QString reply = lifeCycle ? lifeCycle->getResultText().trimmed() : QString();
    lifeCycle_ = reply;
    lastProgress_.restart();
    int answer = HookHandled;
    if (reply == QLatin1String("WARNING")) {
        answer = kStorageWarning;
    } else if (reply == QLatin1String("EXHAUSTED")) {
        answer = kStorageExhausted;
    }
    if (answer == kStorageWarning) {
        progress_.note(CliSteps::windowText("Notice that  90% of life time for storage in your device has passed, "
                                            "please change to use new device as soon as possible.\nDo you want to "
                                            "continue anyway?"));
        storageWarningDeclined_ = !settings_.acceptStorageWarning;
        answer = settings_.acceptStorageWarning ? HookHandled : kCodeDeclined;
        progress_.note(settings_.acceptStorageWarning ? QStringLiteral("continuing: --accept-storage-warning")
                                                      : QStringLiteral("not continuing without --accept-storage-warning"));
    }
    *result = answer;
}

void DeviceUpdate::onFlashProgress(unsigned int percent, unsigned long long bytes, const QString& info)
{
    if (info == QLatin1String("scatter-file")) {
        return;
    }
    lastProgress_.restart();
    if (!info.isEmpty() && percent == 100) {
        finishedBytes_ += static_cast<qint64>(bytes);
        currentBytes_ = 0;
    } else {
        currentBytes_ = static_cast<qint64>(bytes);
    }
    const qint64 done = finishedBytes_ + currentBytes_;
    progress_.update(done, totalBytes_ > 0 ? int(qMin<qint64>(100, done * 100 / totalBytes_)) : 0);
}

void DeviceUpdate::forwardStop()
{
    if (stop_) {
        deviceStop_ = true;
    }
}

void DeviceUpdate::abandonWorker()
{
    if (!worker_) {
        return;
    }
    // Whatever a spent worker reports later belongs to an abandoned attempt.
    disconnect(worker_.get(), nullptr, this, nullptr);
    if (worker_->isRunning()) {
        worker_->wait(kStopGraceMs);
    }
    worker_.reset();
}
