// One engine session driving the virtual device through the stages the
// program uses: scan, boot-ROM connection, download-agent mode and commands.
// Every failure is thrown as an EngineError; the C boundary turns it into a
// status and the session's last error text.
#ifndef ORVO4_ENGINESESSION_H
#define ORVO4_ENGINESESSION_H

#include "Cmd/FlashToolApi.h"
#include "LoadDescription.h"
#include "VirtualDevice.h"

#include <QByteArray>

#include <atomic>
#include <QString>

class CommandDocument;

class EngineSession
{
public:
    // Waits for the device's port; writes its name into portName.
    static void scan(const char* portClue, char* portName, unsigned int portNameSize, unsigned int timeoutMs,
                     const StopCallbackStruct* stop);

    EngineSession();
    ~EngineSession();
    EngineSession(const EngineSession&) = delete;
    EngineSession& operator=(const EngineSession&) = delete;

    void connect(const char* portName, const char* options, const char* authFile, const char* certFile,
                 const CmdCallbackStruct* callbacks);
    void enterMode(const char* mode, const char* flashXml, const char* runtimeXml,
                   const CmdCallbackStruct* callbacks);
    void execute(const char* commandXml, const CmdCallbackStruct* callbacks);

    // The device of the session's connection; logs go to it.
    const VirtualDevice& device() const { return device_; }

private:
    enum class State
    {
        Idle,
        BootRom,
        DownloadAgent,
        Ended,
    };

    DeviceSettings presentDevice();
    // The connection's port is held from the boot-ROM connection until the session ends.
    void holdPort(const QString& port);
    void releasePort();
    void end();
    void bootRomChallenge(const CmdCallbackStruct* callbacks);

    void lifeCycleStatus(const CommandDocument& document, const DeviceSettings& settings);
    void getSysProperty(const CommandDocument& document, const DeviceSettings& settings);
    void getDevFwInfo(const CommandDocument& document, const DeviceSettings& settings);
    void setFlashPolicy(const CommandDocument& document, const DeviceSettings& settings);
    void getHwInfo(const CommandDocument& document, const DeviceSettings& settings);
    void writePartitions(const CommandDocument& document, bool fullUpdate,
                         const CmdCallbackStruct* callbacks);
    void reboot(const CommandDocument& document);

    VirtualDevice device_;
    State state_ = State::Idle;
    QString port_;
    QString heldPort_;
    // Another session connected to this one's port since.
    std::atomic<bool> superseded_{false};
    LoadDescription load_;
    // The secure-link challenge issued to the host, as hexadecimal text.
    QByteArray rnd_;
    bool linkVerified_ = false;
    // Faults that count bytes count them per connection.
    qint64 bytesWritten_ = 0;
    bool stalled_ = false;
};

#endif // ORVO4_ENGINESESSION_H
