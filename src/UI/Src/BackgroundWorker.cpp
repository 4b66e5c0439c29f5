#include "BackgroundWorker.h"

#include "Cmd/AppException.h"
#include "Cmd/CmdExecutor.h"
#include "Cmd/CmdWrapper.h"
#include "Cmd/ICmdCallBack.h"
#include "Cmd/MainWindowCallBack.h"
#include "Conn/Connection.h"
#include "Conn/ConnectionArgs.h"
#include "Utility/Logger.h"
#include "XML/CmdGenerator/LifeCycleStatusCmdXML.h"
#include "XML/CmdGenerator/SetRuntimeParaCmdXML.h"

#include <QCoreApplication>
#include <exception>

namespace {

constexpr int kUnknownCode = 2147483647;
// How long the destructor lets a running job list end on its own.
constexpr unsigned long kStopWaitMs = 5000;

struct Failure
{
    int code = 0;
    QString text;
};

// The three ways a run can fail, as one code and one text.
template <class Body> bool runMapped(const char* function, Body body, Failure& failure)
{
    try {
        body();
        return true;
    } catch (const BaseException& exception) {
        failure = {exception.getErrorCode(), exception.getErrorMsg()};
        LOG_AS(Logger::E, function, "caught BaseException: %s.\n%s", failure.text.toUtf8().constData(),
               exception.getLocation().c_str());
    } catch (const std::exception& exception) {
        failure = {kUnknownCode, QString::fromLocal8Bit(exception.what())};
        LOG_AS(Logger::E, function, "caught std::exception: %s.", exception.what());
    } catch (...) {
        failure = {kUnknownCode, QCoreApplication::translate("BackgroundWorker", "Unknown error occurred.")};
        LOG_AS(Logger::E, function, "%s", failure.text.toUtf8().constData());
    }
    return false;
}

void fillEmptyText(const char* function, Failure& failure)
{
    if (failure.text.isEmpty()) {
        failure.text = QStringLiteral("Unknown error occurred, please contact tool owner.");
        LOG_AS(Logger::E, function, "%s", failure.text.toUtf8().constData());
    }
}

} // namespace

BackgroundWorker::BackgroundWorker(std::shared_ptr<ICmdCallBack> callBack) : callBack_(std::move(callBack)) {}

BackgroundWorker::~BackgroundWorker()
{
    // A job list still running is given time to see the stop query; ending a
    // thread by force is the last resort, never the first.
    if (isRunning() && !wait(kStopWaitMs)) {
        LOGE("the job list did not end; stopping its thread");
        terminate();
        wait();
    }
    // Qt's end-of-thread handshake is invisible to ThreadSanitizer; taking the
    // lock the job list was last emptied under orders that with this teardown.
    const std::lock_guard<std::mutex> lock(jobsMutex_);
    jobs_.clear();
}

void BackgroundWorker::setConnectionArgs(std::shared_ptr<ConnectionArgs> args)
{
    args_ = std::move(args);
}

void BackgroundWorker::setRuntimeParameters(std::shared_ptr<ICmdXMLGenerator> runtimeParameters)
{
    runtimeParameters_ = std::move(runtimeParameters);
}

std::shared_ptr<CmdWrapper> BackgroundWorker::prepareUpdateAttempt(const QString& flashXmlPath, int timeoutMs,
                                                                   const QString& pinnedPort)
{
    auto args = std::make_shared<ConnectionArgs>();
    args->setFlashXml(flashXmlPath);
    // Over USB the boot ROM takes no baud rate, and the device needs no
    // authentication or certificate file: all of them go empty.
    args->setAuthFile(QString());
    args->setCertFile(QString());
    // Empty: whichever device appears; a bench pins each attempt to its device's port.
    args->setComPortName(pinnedPort);
    args->setBaudRate(QString());
    args->setComPortType(ComPortType::UsbPcie);
    args->setTimeout(timeoutMs);
    args->setConnStage(ConnStage::SecondDA);
    setConnectionArgs(args);

    auto runtime = std::make_shared<SetRuntimeParaCmdXML>();
    runtime->setDALogLevel(QStringLiteral("DEBUG"));
    runtime->setLogChannel(QStringLiteral("UART"));
    runtime->setInitializeDram(true);
    setRuntimeParameters(runtime);

    // The second-stage download agent is always the target, so the check always runs.
    auto lifeCycle = std::make_shared<LifeCycleStatusCmdXML>();
    lifeCycle->setTargetFileType(FileType::MEMORY_FILE);
    auto job = std::make_shared<CmdWrapper>(lifeCycle);
    addCommonJob(job);
    return job;
}

void BackgroundWorker::addCommonJob(std::shared_ptr<CmdWrapper> job)
{
    const std::lock_guard<std::mutex> lock(jobsMutex_);
    jobs_.push_back(std::move(job));
}

void BackgroundWorker::addCommonJobs(const std::list<std::shared_ptr<CmdWrapper>>& jobs)
{
    const std::lock_guard<std::mutex> lock(jobsMutex_);
    jobs_.insert(jobs_.end(), jobs.begin(), jobs.end());
}

std::list<std::shared_ptr<CmdWrapper>> BackgroundWorker::jobs() const
{
    const std::lock_guard<std::mutex> lock(jobsMutex_);
    return jobs_;
}

std::size_t BackgroundWorker::jobCount() const
{
    const std::lock_guard<std::mutex> lock(jobsMutex_);
    return jobs_.size();
}

void BackgroundWorker::start_connection()
{
    const char* const function = "BackgroundWorker::start_connection";
    Failure failure;
    const MainWindowCallBack::ThreadBinding binding(callBack_.get());
    const bool connected = runMapped(function,
                                     [this] {
                                         auto connection = std::make_shared<Connection>(args_, callBack_,
                                                                                        runtimeParameters_);
                                         connection->set_on_brom_connected(
                                             [this] { emit signal_connect_device_succeed(); });
                                         // destroySession may look at it from another pool thread.
                                         std::atomic_store(&connection_, connection);
                                         connection->connect();
                                     },
                                     failure);
    if (!connected) {
        fillEmptyText(function, failure);
        emit signal_current_operation_failed(failure.code, failure.text);
    }
}

void BackgroundWorker::run()
{
    const char* const function = "BackgroundWorker::run";
    // The jobs run from a copy, so the lock is not held while a hook waits
    // on the owner's thread (which may ask for the count).
    std::list<std::shared_ptr<CmdWrapper>> jobs;
    {
        const std::lock_guard<std::mutex> lock(jobsMutex_);
        jobs = jobs_;
    }
    Failure failure;
    const MainWindowCallBack::ThreadBinding binding(callBack_.get());
    const bool ok = runMapped(function,
                              [this, &jobs] {
                                  CmdCallbackStruct callbacks{};
                                  callBack_->setupCmdCallbackStruct(&callbacks);
                                  const std::shared_ptr<Connection> connection = this->connection();
                                  for (const std::shared_ptr<CmdWrapper>& job : jobs) {
                                      // Lives for the job: the engine's progress names it.
                                      QString name = job->getCmdXMLGenerator()->getCommandName();
                                      callbacks.user_arg = &name;
                                      callbacks.progress = &CmdWrapper::cb_operation_progress;
                                      const CmdWrapper::Running running(&name, job.get());
                                      CmdExecutor::execute(connection, job, &callbacks);
                                  }
                              },
                              failure);
    // Emptied before the outcome is sent: the owner may add the next jobs as
    // soon as it hears it, while this thread is still finishing.
    {
        const std::lock_guard<std::mutex> lock(jobsMutex_);
        jobs_.clear();
    }
    jobs.clear();
    emit signal_current_operation_finished();
    if (ok) {
        emit signal_current_operation_ok();
    } else {
        fillEmptyText(function, failure);
        emit signal_current_operation_failed(failure.code, failure.text);
    }
}

void BackgroundWorker::destroySession()
{
    // The caller has raised the stop flag: a job list still running sees it at
    // its next progress step. The session goes only after that, so the engine
    // is never left running a command in a session that no longer exists.
    if (isRunning() && !wait(kStopWaitMs)) {
        LOGE("the job list did not stop; ending its session anyway");
    }
    if (const auto connection = std::atomic_load(&connection_)) {
        connection->destroy_session();
    }
    emit signal_destroy_session_finished();
}

void BackgroundWorker::slot_reset_common_jobs()
{
    args_.reset();
    runtimeParameters_.reset();
}

void BackgroundWorker::slot_destroy_connection()
{
    const std::lock_guard<std::mutex> lock(jobsMutex_);
    jobs_.clear();
}
