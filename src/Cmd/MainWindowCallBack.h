// The engine's callbacks for the main window: progress of the connection
// stages becomes Qt signals, and the stop query reads the window's stop flag.
#ifndef ORVO4_MAINWINDOWCALLBACK_H
#define ORVO4_MAINWINDOWCALLBACK_H

#include "Cmd/ICmdCallBack.h"

#include <atomic>

class MainWindowCallBack : public ICmdCallBack
{
    Q_OBJECT

public:
    // stopFlag is the window's stop-requested flag; it must outlive this object.
    MainWindowCallBack(QObject* mainWindow, const std::atomic<bool>* stopFlag);
    ~MainWindowCallBack() override;

    void setupConnBromCallbackStruct(CmdCallbackStruct* callbacks) override;
    void setupConnDACallbackStruct(CmdCallbackStruct* callbacks) override;
    void setupCmdCallbackStruct(CmdCallbackStruct* callbacks) override;
    void setupStopCallbackStruct(StopCallbackStruct* callbacks) override;
    void setupScatterChksumStruct(ChksumCallbackStruct* callbacks) override;
    std::function<void(const std::string&)> getComPortStatusCallback() override;
    std::function<void(const QString&)> getDAConnectedCallback() override;

    // The object the plain C callbacks emit on: the one bound to the calling
    // thread, else the one made last.
    static MainWindowCallBack* current();

    // Binds a callback object to the current thread for the binding's life: with
    // several devices at once, each one's engine calls reach its own object (its
    // stop flag, its signals). A null or foreign callback binds nothing.
    class ThreadBinding
    {
    public:
        explicit ThreadBinding(ICmdCallBack* callBack);
        ~ThreadBinding();
        ThreadBinding(const ThreadBinding&) = delete;
        ThreadBinding& operator=(const ThreadBinding&) = delete;

    private:
        MainWindowCallBack* previous_;
    };
    bool isStopRequested() const;

signals:
    void signal_conn_brom_operation_process(void* _this, uint progress, qulonglong data_xferd, QString info);
    void signal_conn_da_operation_process(void* _this, uint progress, qulonglong data_xferd, QString info);
    void signal_scatter_chksum_operation_process(void* _this, uint progress, qulonglong data_xferd, QString info);
    void signal_cb_com_port_status(std::string friendly_port_name);
    void signal_cb_da_connected(QString da_conn_xml);

private:
    void fillCommon(CmdCallbackStruct* callbacks, flashtool_progress_cb progress);

    QObject* mainWindow_;
    const std::atomic<bool>* stopFlag_;
};

#endif // ORVO4_MAINWINDOWCALLBACK_H
