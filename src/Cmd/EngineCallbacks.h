// The engine's callbacks of one update attempt: the blocks handed to the
// engine carry this object as their user argument, so every stop query,
// progress report and secure-link call finds its own attempt, whatever thread
// the engine calls back on. One object per attempt, owned by the attempt; it
// outlives every engine call that was given one of its blocks, and so owns the
// secure-link library those calls reach.
#ifndef ORVO4_ENGINECALLBACKS_H
#define ORVO4_ENGINECALLBACKS_H

#include "Cmd/ICmdCallBack.h"
#include "Cmd/SecureLinkLibrary.h"

#include <atomic>
#include <mutex>

class CmdWrapper;

class EngineCallbacks : public ICmdCallBack
{
    Q_OBJECT

public:
    explicit EngineCallbacks(QObject* parent = nullptr);
    ~EngineCallbacks() override;

    void setupConnBromCallbackStruct(CmdCallbackStruct* callbacks) override;
    void setupConnDACallbackStruct(CmdCallbackStruct* callbacks) override;
    // Progress goes to the job that runs at the time (setRunningJob).
    void setupCmdCallbackStruct(CmdCallbackStruct* callbacks) override;
    void setupStopCallbackStruct(StopCallbackStruct* callbacks) override;
    void setupScatterChksumStruct(ChksumCallbackStruct* callbacks) override;
    std::function<void(const std::string&)> getComPortStatusCallback() override;
    std::function<void(const QString&)> getDAConnectedCallback() override;
    void setRunningJob(CmdWrapper* job) override;
    void engineCallReturned() override;
    SecureLinkLibrary& secureLinkLibrary() override { return secureLink_; }

    // This attempt's stop flag: read by every stop query of its blocks.
    void requestStop() { stop_ = true; }
    bool isStopRequested() const { return stop_.load(); }

    // The context a block's user argument names; null for anything else.
    static EngineCallbacks* fromUserArg(void* userArg);

    // The engine's own secure-link calls, one exchange at a time in the process.
    int secureLinkChallenge(const unsigned char* input, unsigned int inputLength, unsigned char** output,
                            unsigned int* outputLength);
    int secureLinkChallengeEnd(unsigned char* output);
    // Progress of the job that runs; dropped between jobs.
    void jobProgress(void* userArg, unsigned int progress, unsigned long long transferred, const char* info);

signals:
    void signal_conn_brom_operation_process(void* _this, uint progress, qulonglong data_xferd, QString info);
    void signal_conn_da_operation_process(void* _this, uint progress, qulonglong data_xferd, QString info);
    void signal_scatter_chksum_operation_process(void* _this, uint progress, qulonglong data_xferd, QString info);
    void signal_cb_com_port_status(std::string friendly_port_name);
    void signal_cb_da_connected(QString da_conn_xml);

private:
    void fillCommon(CmdCallbackStruct* callbacks, flashtool_progress_cb progress);
    void releaseExchange();

    std::atomic<bool> stop_{false};
    // The running job is set on the worker's thread and read on whatever thread
    // the engine reports from; the report is made under the lock, so the job
    // cannot be let go meanwhile.
    std::mutex jobMutex_;
    CmdWrapper* runningJob_ = nullptr;
    // Set while an engine challenge of this attempt holds the process's exchange.
    std::mutex exchangeMutex_;
    bool holdsExchange_ = false;
    // Ends with this object, after every engine call given one of its blocks.
    SecureLinkLibrary secureLink_;
};

#endif // ORVO4_ENGINECALLBACKS_H
