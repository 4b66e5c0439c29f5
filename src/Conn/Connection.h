// One flash engine session: brings a device from plugged in to download agent
// running and identified, then carries the job list's commands.
#ifndef ORVO4_CONNECTION_H
#define ORVO4_CONNECTION_H

#include "Cmd/FlashToolApi.h"

#include <QMetaType>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

class CmdWrapper;
class ConnectionArgs;
class ICmdCallBack;
class ICmdXMLGenerator;

class Connection : public std::enable_shared_from_this<Connection>
{
public:
    // How far connect got; a failure is read against the stage it happened in.
    enum class Stage : int
    {
        Scan,
        BootRom,
        DownloadAgent,
        SecureLink,
        HardwareInfo,
        Connected,
    };

    Connection(std::shared_ptr<ConnectionArgs> args, std::shared_ptr<ICmdCallBack> callBack,
               std::shared_ptr<ICmdXMLGenerator> runtimeParameters);
    virtual ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void set_on_brom_connected(std::function<void()> handler);

    // Scan, boot ROM, then (stage above 1) download agent, secure link and
    // hardware information. Throws AppException on any engine failure.
    void connect();
    void scan_com_port();
    void conn_brom();
    void conn_da();

    // Ends the session early; the destructor then leaves it alone.
    void destroy_session();

    FLASHTOOL_SESSION getSessionHandle() const { return session_; }
    QString getHardwareInfo() const { return hardwareInfo_; }
    // The scanned port's name.
    QByteArray getPortName() const;
    Stage stage() const { return stage_.load(); }

private:
    std::shared_ptr<ConnectionArgs> args_;
    std::shared_ptr<ICmdCallBack> callBack_;
    std::shared_ptr<CmdWrapper> hardwareInfoCommand_;
    std::shared_ptr<ICmdXMLGenerator> runtimeParameters_;
    FLASHTOOL_SESSION session_ = nullptr;
    char portName_[FLASHTOOL_PORT_NAME_SIZE];
    QString hardwareInfo_;
    std::function<void()> onBromConnected_;
    // destroy_session runs on another thread than the one that ends the connection.
    std::atomic<bool> sessionDestroyed_{false};
    std::atomic<Stage> stage_{Stage::Scan};
};

Q_DECLARE_METATYPE(std::shared_ptr<Connection>)

#endif // ORVO4_CONNECTION_H
