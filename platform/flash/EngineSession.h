// One engine session driving the virtual device through the stages the
// program uses: scan, boot-ROM connection, download-agent mode and commands.
// Every failure is thrown as an EngineError; the C boundary turns it into a
// status and the session's last error text.
#ifndef ORVO4_ENGINESESSION_H
#define ORVO4_ENGINESESSION_H

#include "CallbackThread.h"
#include "Cmd/FlashToolApi.h"
#include "LoadDescription.h"
#include "VirtualDevice.h"

#include <QByteArray>

#include <QString>

#include <atomic>
#include <functional>

class CommandDocument;

// Names a buffer parameter and the parameter holding its size (counted from 1):
// a fortified copy into the buffer is then checked against that size at run time.
#if defined(__has_attribute)
#if __has_attribute(access)
#define ORVO4_WRITES_INTO(buffer, size) __attribute__((access(write_only, buffer, size)))
#endif
#endif
#ifndef ORVO4_WRITES_INTO
#define ORVO4_WRITES_INTO(buffer, size)
#endif

class EngineSession
{
public:
    // Waits for the device's port; writes its name into portName.
    ORVO4_WRITES_INTO(2, 3)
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

    // Said by the destruction and the clean-up before they wait for a running
    // call: the call stops at its next block and writes nothing more.
    void requestEnd() { ending_ = true; }

private:
    enum class State
    {
        Idle,
        BootRom,
        DownloadAgent,
        Ended,
    };

    DeviceSettings presentDevice();
    // The connection's port is held from the boot-ROM connection until the session
    // ends; a port another session holds is refused.
    void holdPort(const QString& port);
    void releasePort();
    void end();
    // The boot-ROM handshake once the port is held.
    void connectHeld(const QString& port, const char* options, const char* authFile, const char* certFile,
                     const DeviceSettings& settings, const CmdCallbackStruct* callbacks);
    void bootRomChallenge(const CmdCallbackStruct* callbacks);

    // Every call into the caller's block goes through here: on the engine's own
    // thread when the device says callback_thread=engine, else on the caller's.
    void callOut(const std::function<void()>& call);
    bool stopAsked(const CmdCallbackStruct* callbacks);
    void progress(const CmdCallbackStruct* callbacks, unsigned int percent, quint64 bytes, const QByteArray& info);
    // Where a command polls: fails when the session is ending or the caller says stop.
    void checkStop(const CmdCallbackStruct* callbacks, const QString& what);
    void checkEnding(const QString& what);
    // Sleeps for ms, polling as checkStop at least every 50 ms.
    void waitPolling(qint64 ms, const CmdCallbackStruct* callbacks, const QString& what);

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
    std::atomic<bool> ending_{false};
    // Set from the device's settings at the start of each call.
    bool callbacksOnEngineThread_ = false;
    CallbackThread callbackThread_;
    LoadDescription load_;
    // The secure-link challenge issued to the host, as hexadecimal text.
    QByteArray rnd_;
    bool linkVerified_ = false;
    // Faults that count bytes count them per connection.
    qint64 bytesWritten_ = 0;
    bool stalled_ = false;
};

#endif // ORVO4_ENGINESESSION_H
