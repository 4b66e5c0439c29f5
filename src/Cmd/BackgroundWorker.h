// One connection attempt and its job list: connects the device on a pool
// thread, then runs the commands on its own thread, ending each run in
// exactly one outcome signal. Owned by the update attempt, which stops it,
// waits for it and only then destroys its session; it is never terminated.
#ifndef ORVO4_BACKGROUNDWORKER_H
#define ORVO4_BACKGROUNDWORKER_H

#include <QString>
#include <QThread>
#include <atomic>
#include <list>
#include <memory>
#include <mutex>

class CmdWrapper;
class Connection;
class ConnectionArgs;
class ICmdCallBack;
class ICmdXMLGenerator;

class BackgroundWorker : public QThread
{
    Q_OBJECT

public:
    explicit BackgroundWorker(std::shared_ptr<ICmdCallBack> callBack);
    ~BackgroundWorker() override;

    void setConnectionArgs(std::shared_ptr<ConnectionArgs> args);
    void setRuntimeParameters(std::shared_ptr<ICmdXMLGenerator> runtimeParameters);
    void addCommonJob(std::shared_ptr<CmdWrapper> job);
    void addCommonJobs(const std::list<std::shared_ptr<CmdWrapper>>& jobs);

    // Runs on a pool thread (QtConcurrent::run).
    void start_connection();
    // Ends the connection's session; only once the job list has ended (the owner
    // waits for the thread first), since a session must not go under its command.
    void destroySession();

    std::shared_ptr<Connection> connection() const { return std::atomic_load(&connection_); }
    std::size_t jobCount() const;
    // What the next connection is made with; read on the owner's thread, before it starts.
    std::shared_ptr<ConnectionArgs> connectionArgs() const { return args_; }
    std::shared_ptr<ICmdXMLGenerator> runtimeParameters() const { return runtimeParameters_; }
    // The job list as it stands, in order.
    std::list<std::shared_ptr<CmdWrapper>> jobs() const;

signals:
    void signal_current_operation_finished();
    void signal_current_operation_ok();
    void signal_current_operation_failed(int error_code, QString error_msg);
    void signal_user_interaction_mode();
    void signal_connect_device_succeed();
    void signal_destroy_session_finished();

public slots:
    void slot_reset_common_jobs();
    void slot_destroy_connection();

protected:
    void run() override;

private slots:
    // On the owner's thread: lets go of the wrappers the last run used.
    void releaseSpentJobs();

private:
    std::shared_ptr<ConnectionArgs> args_;
    // The list is filled on the owner's thread and run and emptied on the
    // worker's own: every touch holds the mutex.
    mutable std::mutex jobsMutex_;
    std::list<std::shared_ptr<CmdWrapper>> jobs_;
    // Run and done with, waiting to be released on the owner's thread.
    std::list<std::shared_ptr<CmdWrapper>> spentJobs_;
    std::shared_ptr<ICmdCallBack> callBack_;
    std::shared_ptr<ICmdXMLGenerator> runtimeParameters_;
    std::shared_ptr<Connection> connection_;
};

#endif // ORVO4_BACKGROUNDWORKER_H
