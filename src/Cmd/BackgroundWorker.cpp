#include "BackgroundWorker.h"

#include "Cmd/AppException.h"
#include "Cmd/CmdExecutor.h"
#include "Cmd/CmdWrapper.h"
#include "Cmd/ICmdCallBack.h"
#include "Conn/Connection.h"
#include "Conn/ConnectionArgs.h"
#include "Utility/Logger.h"

#include <QCoreApplication>
#include <exception>
#if defined(__GLIBCXX__)
#include <cxxabi.h>
#endif

namespace {

constexpr int kUnknownCode = 2147483647;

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
#if defined(__GLIBCXX__)
    } catch (abi::__forced_unwind&) {
        // A thread being cancelled unwinds through here; swallowing that aborts the process.
        throw;
#endif
    } catch (const std::exception& exception) {
        failure = {kUnknownCode, QString::fromLocal8Bit(exception.what())};
        LOG_AS(Logger::E, function, "caught std::exception: %s.", exception.what());
    } catch (...) {
        failure = {kUnknownCode, QCoreApplication::translate("BackgroundWorker", "Unknown error occurred.")};
        LOG_AS(Logger::E, function, "%s", failure.text.toUtf8().constData());
    }
    return false;
}

// The job the engine's command progress belongs to, for as long as it runs.
class RunningJob
{
public:
    RunningJob(ICmdCallBack& callBack, CmdWrapper* job) : callBack_(callBack) { callBack_.setRunningJob(job); }
    ~RunningJob()
    {
        callBack_.setRunningJob(nullptr);
        callBack_.engineCallReturned();
    }
    RunningJob(const RunningJob&) = delete;
    RunningJob& operator=(const RunningJob&) = delete;

private:
    ICmdCallBack& callBack_;
};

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
    // The owner asked the job list to stop and waited for it; a thread is never
    // ended by force (a job list stuck in the engine is left to the process's deadline).
    if (isRunning()) {
        LOGE("the job list is still running; waiting for it to end");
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

void BackgroundWorker::releaseSpentJobs()
{
    std::list<std::shared_ptr<CmdWrapper>> spent;
    {
        const std::lock_guard<std::mutex> lock(jobsMutex_);
        spent.swap(spentJobs_);
    }
    // The wrappers go here, outside the lock.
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
    const bool ok = runMapped(function,
                              [this, &jobs] {
                                  CmdCallbackStruct callbacks{};
                                  callBack_->setupCmdCallbackStruct(&callbacks);
                                  const std::shared_ptr<Connection> connection = this->connection();
                                  for (const std::shared_ptr<CmdWrapper>& job : jobs) {
                                      // The block's progress reaches this job while it runs.
                                      const RunningJob running(*callBack_, job.get());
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
    // The wrappers belong to the owner's thread, where their last progress
    // reports still wait: they go there, after those. They cross under the
    // jobs' lock (not inside a queued functor, whose hand-over Qt orders with
    // locks ThreadSanitizer cannot see).
    {
        const std::lock_guard<std::mutex> lock(jobsMutex_);
        spentJobs_.splice(spentJobs_.end(), jobs);
    }
    QMetaObject::invokeMethod(this, "releaseSpentJobs", Qt::QueuedConnection);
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
    if (isRunning()) {
        LOGE("the session is to end while its job list runs; waiting for the job list first");
        wait();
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
