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
#include <vector>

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
    // Calls running on this session; destruction asks them to end and waits for
    // them, since the program may end a session from another thread while a
    // command runs.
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

// A refusal that the tests can see: the engine's log, the root folder's event
// log and the event log of the session's device (when known) all say which call
// was refused and why.
void recordRefusal(const char* function, int status, const QString& reason, const QString& deviceFolder)
{
    logLocked(std::string(function) + " refused (" + std::to_string(status) + "): " + reason.toStdString());
    VirtualDevice::logViolation(VirtualDevice::folderFromEnvironment(), QStringList{deviceFolder},
                                QStringLiteral("refused"),
                                QStringLiteral("%1 %2 %3").arg(QLatin1String(function)).arg(status).arg(reason));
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
            const VirtualDevice& device = session->device.device();
            device.logEvent(QStringLiteral("fail"), QStringLiteral("%1 %2").arg(error.status).arg(error.message));
            // A port another session holds: the program connected where it must not.
            if (error.status == kStatusPortBusy) {
                recordRefusal(function, error.status, error.message, device.folder());
            }
        }
        return record(session, function, error);
    } catch (const std::exception& error) {
        return record(session, function, EngineError{kStatusFailed, QString::fromLocal8Bit(error.what())});
    }
}

// A call the engine takes no part in: recorded as a refusal, its reason the
// thread's last failure.
int refuse(const char* function, int status, const std::string& reason)
{
    recordRefusal(function, status, QString::fromStdString(reason), QString());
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
    // From here on every call is refused, and the sessions still open are this
    // call's alone: taken out of the set under the lock, so a destruction running
    // at the same time finds none of them and none is deleted twice.
    e.started = false;
    const std::vector<Session*> open(e.sessions.begin(), e.sessions.end());
    e.sessions.clear();
    if (!open.empty()) {
        engineLog("cleanup with " + std::to_string(open.size()) + " session(s) still open");
    }
    // Calls still running on a session stop at their next block and end before it goes.
    for (Session* s : open) {
        s->device.requestEnd();
    }
    for (Session* s : open) {
        s->idle.wait(lock, [s] { return s->busy == 0; });
    }
    lock.unlock();
    if (!open.empty()) {
        // Recorded: the program is to destroy its sessions before it cleans up.
        QStringList devices;
        for (const Session* s : open) {
            devices.append(s->device.device().folder());
        }
        VirtualDevice::logViolation(VirtualDevice::folderFromEnvironment(), devices,
                                    QStringLiteral("cleanup-open-sessions"), QString::number(open.size()));
    }
    for (Session* s : open) {
        delete s;
    }
    return 0;
}

int flashtool_env_set_log(int level, const char* folder)
{
    Engine& e = engine();
    std::unique_lock<std::mutex> lock(e.mutex);
    if (!e.started) {
        lock.unlock();
        return notStarted("env_set_log");
    }
    e.logLevel = level;
    e.logFolder = folder ? folder : "";
    engineLog("engine log level " + std::to_string(level));
    return 0;
}

FLASHTOOL_SESSION flashtool_create_session(void)
{
    auto* s = new Session;
    Engine& e = engine();
    std::unique_lock<std::mutex> lock(e.mutex);
    // Checked and inserted under one lock: a clean-up at the same time either takes it or refuses it.
    if (!e.started) {
        lock.unlock();
        delete s;
        notStarted("create_session");
        return nullptr;
    }
    s->createdAt = e.failureSequence;
    e.sessions.insert(s);
    engineLog("session created");
    return s;
}

int flashtool_destroy_session(FLASHTOOL_SESSION session)
{
    Engine& e = engine();
    std::unique_lock<std::mutex> lock(e.mutex);
    if (!e.started) {
        lock.unlock();
        return notStarted("destroy_session");
    }
    Session* s = findSession(session);
    if (!s) {
        lock.unlock();
        return unknownSession("destroy_session");
    }
    // Out of the set, no new call, other destruction or clean-up finds it: this call
    // alone deletes it. A running call stops at its next block; it returns before
    // the session goes.
    e.sessions.erase(s);
    s->device.requestEnd();
    s->idle.wait(lock, [s] { return s->busy == 0; });
    engineLog("session destroyed");
    lock.unlock();
    delete s;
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
