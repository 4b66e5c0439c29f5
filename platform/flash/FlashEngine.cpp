// Stand-in flash engine: the ten C functions over sessions that drive the
// virtual device (EngineSession). Keeps the engine's life cycle, its own log
// and each session's last failure text.
#include "Cmd/FlashToolApi.h"

#include "EngineError.h"
#include "EngineSession.h"

#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <exception>
#include <fstream>
#include <mutex>
#include <set>
#include <string>

namespace {

struct Failure
{
    std::string text;
    // Which failure is newer: a session's own or a scan's on the same thread.
    unsigned long long sequence = 0;
};

struct Session
{
    EngineSession device;
    Failure failure;
    // Scan failures from before the session was created are not its business.
    unsigned long long createdAt = 0;
    // Handed out by flashtool_get_last_error_msg; lives until the next call.
    std::string shownError;
    // Calls running on this session; destruction waits for them, since the
    // program may end a session from another thread while a command runs.
    int busy = 0;
    std::condition_variable idle;
};

struct Engine
{
    std::mutex mutex;
    bool started = false;
    int logLevel = 0;
    std::string logFolder;
    std::set<Session*> sessions;
    std::atomic<unsigned long long> failureSequence{0};
};

Engine& engine()
{
    static Engine instance;
    return instance;
}

// A scan has no session; its failure belongs to the thread that scanned,
// which then asks with its own session.
thread_local Failure scanFailure;

// The engine's own log, one line per call, only after flashtool_env_set_log.
void engineLog(const std::string& text)
{
    Engine& e = engine();
    if (e.logLevel <= 0 || e.logFolder.empty()) {
        return;
    }
    std::ofstream out(e.logFolder + "/flash_engine.log", std::ios::app);
    if (!out) {
        return;
    }
    const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    char stamp[32] = {};
    std::tm local{};
#if defined(_WIN32)
    localtime_s(&local, &t);
#else
    localtime_r(&t, &local);
#endif
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    out << stamp << " [flash] " << text << '\n';
}

void logLocked(const std::string& text)
{
    std::lock_guard<std::mutex> lock(engine().mutex);
    engineLog(text);
}

Session* findSession(FLASHTOOL_SESSION handle)
{
    Engine& e = engine();
    auto* s = static_cast<Session*>(handle);
    return e.sessions.count(s) ? s : nullptr;
}

// Holds a session for one call: found under the lock and counted busy, so a
// concurrent destruction waits until the call has returned.
class SessionUse
{
public:
    explicit SessionUse(FLASHTOOL_SESSION handle)
    {
        std::lock_guard<std::mutex> lock(engine().mutex);
        session_ = findSession(handle);
        if (session_) {
            ++session_->busy;
        }
    }
    ~SessionUse()
    {
        if (session_) {
            std::lock_guard<std::mutex> lock(engine().mutex);
            if (--session_->busy == 0) {
                session_->idle.notify_all();
            }
        }
    }
    SessionUse(const SessionUse&) = delete;
    SessionUse& operator=(const SessionUse&) = delete;
    Session* get() const { return session_; }

private:
    Session* session_ = nullptr;
};

int record(Session* session, const char* function, const EngineError& error)
{
    Engine& e = engine();
    const std::string text = error.message.toStdString();
    std::lock_guard<std::mutex> lock(e.mutex);
    Failure failure{text, ++e.failureSequence};
    if (session && findSession(session)) {
        session->failure = failure;
    } else if (!session) {
        scanFailure = failure;
    }
    engineLog(std::string(function) + " failed (" + std::to_string(error.status) + "): " + text);
    return error.status;
}

// Runs one device call and turns every failure into a status and a text.
template <typename Call> int guarded(Session* session, const char* function, Call call)
{
    try {
        call();
        logLocked(std::string(function) + " succeeded");
        return kStatusOk;
    } catch (const EngineError& error) {
        if (session) {
            session->device.device().logEvent(QStringLiteral("fail"),
                                              QStringLiteral("%1 %2").arg(error.status).arg(error.message));
        }
        return record(session, function, error);
    } catch (const std::exception& error) {
        return record(session, function, EngineError{kStatusFailed, QString::fromLocal8Bit(error.what())});
    }
}

// A refusal that the tests can see: the engine's log and the device's event log
// both say which call was refused and why.
int refuse(const char* function, int status, const std::string& reason)
{
    logLocked(std::string(function) + " refused (" + std::to_string(status) + "): " + reason);
    const VirtualDevice device(VirtualDevice::folderFromEnvironment());
    if (device.exists()) {
        device.logEvent(QStringLiteral("refused"),
                        QStringLiteral("%1 %2 %3").arg(QLatin1String(function)).arg(status).arg(QString::fromStdString(reason)));
    }
    {
        std::lock_guard<std::mutex> lock(engine().mutex);
        scanFailure = Failure{reason, ++engine().failureSequence};
    }
    return status;
}

bool started()
{
    std::lock_guard<std::mutex> lock(engine().mutex);
    return engine().started;
}

int notStarted(const char* function)
{
    return refuse(function, kStatusNotStarted,
                  "the engine is not started: flashtool_startup was not called, or flashtool_cleanup was");
}

int unknownSession(const char* function)
{
    return refuse(function, kStatusUnknownSession,
                  "unknown session: never created, destroyed already, or gone with the clean-up");
}

} // namespace

extern "C" {

int flashtool_startup(const char* /*options*/)
{
    Engine& e = engine();
    std::lock_guard<std::mutex> lock(e.mutex);
    if (e.started) {
        engineLog("startup: already started");
        return kStatusFailed;
    }
    e.started = true;
    return 0;
}

int flashtool_cleanup(void)
{
    Engine& e = engine();
    std::unique_lock<std::mutex> lock(e.mutex);
    if (!e.started) {
        lock.unlock();
        return notStarted("cleanup");
    }
    engineLog("cleanup");
    const std::size_t open = e.sessions.size();
    if (open > 0) {
        // Recorded: the program is to destroy its sessions before it cleans up.
        engineLog("cleanup with " + std::to_string(open) + " session(s) still open");
        const VirtualDevice device(VirtualDevice::folderFromEnvironment());
        if (device.exists()) {
            device.logEvent(QStringLiteral("cleanup-open-sessions"), QString::number(open));
        }
    }
    // Calls still running on a session end before it goes, as with a destruction.
    for (Session* s : e.sessions) {
        s->idle.wait(lock, [s] { return s->busy == 0; });
        delete s;
    }
    e.sessions.clear();
    e.started = false;
    return 0;
}

int flashtool_env_set_log(int level, const char* folder)
{
    if (!started()) {
        return notStarted("env_set_log");
    }
    Engine& e = engine();
    std::lock_guard<std::mutex> lock(e.mutex);
    e.logLevel = level;
    e.logFolder = folder ? folder : "";
    engineLog("engine log level " + std::to_string(level));
    return 0;
}

FLASHTOOL_SESSION flashtool_create_session(void)
{
    if (!started()) {
        notStarted("create_session");
        return nullptr;
    }
    auto* s = new Session;
    Engine& e = engine();
    std::lock_guard<std::mutex> lock(e.mutex);
    s->createdAt = e.failureSequence;
    e.sessions.insert(s);
    engineLog("session created");
    return s;
}

int flashtool_destroy_session(FLASHTOOL_SESSION session)
{
    if (!started()) {
        return notStarted("destroy_session");
    }
    Engine& e = engine();
    std::unique_lock<std::mutex> lock(e.mutex);
    Session* s = findSession(session);
    if (!s) {
        lock.unlock();
        return unknownSession("destroy_session");
    }
    // No new call finds it; the running ones end (the caller's stop query) before it goes.
    e.sessions.erase(s);
    s->idle.wait(lock, [s] { return s->busy == 0; });
    delete s;
    engineLog("session destroyed");
    return 0;
}

int flashtool_scan_device(const char* port_clue, char* port_name, unsigned int port_name_size,
                          unsigned int timeout_ms, StopCallbackStruct* stop)
{
    if (!started()) {
        return notStarted("scan_device");
    }
    return guarded(nullptr, "scan_device",
                   [&] { EngineSession::scan(port_clue, port_name, port_name_size, timeout_ms, stop); });
}

int flashtool_connect_device(FLASHTOOL_SESSION session, const char* port_name, const char* conn_options,
                             const char* auth_file, const char* cert_file, CmdCallbackStruct* callbacks)
{
    if (!started()) {
        return notStarted("connect_device");
    }
    const SessionUse use(session);
    Session* s = use.get();
    if (!s) {
        return unknownSession("connect_device");
    }
    return guarded(s, "connect_device",
                   [&] { s->device.connect(port_name, conn_options, auth_file, cert_file, callbacks); });
}

int flashtool_enter_mode(FLASHTOOL_SESSION session, const char* mode, const char* flash_xml,
                         const char* runtime_xml, CmdCallbackStruct* callbacks)
{
    if (!started()) {
        return notStarted("enter_mode");
    }
    const SessionUse use(session);
    Session* s = use.get();
    if (!s) {
        return unknownSession("enter_mode");
    }
    return guarded(s, "enter_mode", [&] { s->device.enterMode(mode, flash_xml, runtime_xml, callbacks); });
}

int flashtool_execute_command(FLASHTOOL_SESSION session, const char* cmd_xml, CmdCallbackStruct* callbacks)
{
    if (!started()) {
        return notStarted("execute_command");
    }
    const SessionUse use(session);
    Session* s = use.get();
    if (!s) {
        return unknownSession("execute_command");
    }
    return guarded(s, "execute_command", [&] { s->device.execute(cmd_xml, callbacks); });
}

const char* flashtool_get_last_error_msg(FLASHTOOL_SESSION session)
{
    Engine& e = engine();
    std::lock_guard<std::mutex> lock(e.mutex);
    Session* s = findSession(session);
    if (!s) {
        return nullptr;
    }
    // A scan failure on this thread after the session's own failure is the one to report.
    const bool scanIsNewer = scanFailure.sequence > std::max(s->failure.sequence, s->createdAt);
    s->shownError = scanIsNewer ? scanFailure.text : s->failure.text;
    return s->shownError.c_str();
}

} // extern "C"
