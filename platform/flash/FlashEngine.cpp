// Stand-in flash engine. Keeps the engine's life cycle, its own log file and
// its sessions; the device operations report that no device is attached.
#include "Cmd/FlashToolApi.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace {

struct Session
{
    std::string lastError;
};

struct Engine
{
    std::mutex mutex;
    bool started = false;
    int logLevel = 0;
    std::string logFolder;
    std::set<Session*> sessions;
};

Engine& engine()
{
    static Engine instance;
    return instance;
}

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
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    char stamp[32] = {};
    std::tm local {};
#if defined(_WIN32)
    localtime_s(&local, &t);
#else
    localtime_r(&t, &local);
#endif
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    out << stamp << " [flash] " << text << '\n';
}

Session* findSession(FLASHTOOL_SESSION handle)
{
    Engine& e = engine();
    auto* s = static_cast<Session*>(handle);
    return e.sessions.count(s) ? s : nullptr;
}

int failSession(FLASHTOOL_SESSION handle, const char* function, const std::string& reason)
{
    Engine& e = engine();
    std::lock_guard<std::mutex> lock(e.mutex);
    if (Session* s = findSession(handle)) {
        s->lastError = reason;
    }
    engineLog(std::string(function) + ": " + reason);
    return -1;
}

const char* const kNoDevice = "no device is attached to the engine";

} // namespace

extern "C" {

int flashtool_startup(const char* /*options*/)
{
    Engine& e = engine();
    std::lock_guard<std::mutex> lock(e.mutex);
    e.started = true;
    return 0;
}

int flashtool_cleanup(void)
{
    Engine& e = engine();
    std::lock_guard<std::mutex> lock(e.mutex);
    engineLog("cleanup");
    for (Session* s : e.sessions) {
        delete s;
    }
    e.sessions.clear();
    e.started = false;
    return 0;
}

int flashtool_env_set_log(int level, const char* folder)
{
    Engine& e = engine();
    std::lock_guard<std::mutex> lock(e.mutex);
    e.logLevel = level;
    e.logFolder = folder ? folder : "";
    engineLog("engine log level " + std::to_string(level));
    return 0;
}

FLASHTOOL_SESSION flashtool_create_session(void)
{
    Engine& e = engine();
    std::lock_guard<std::mutex> lock(e.mutex);
    auto* s = new Session;
    e.sessions.insert(s);
    engineLog("session created");
    return s;
}

int flashtool_destroy_session(FLASHTOOL_SESSION session)
{
    Engine& e = engine();
    std::lock_guard<std::mutex> lock(e.mutex);
    Session* s = findSession(session);
    if (!s) {
        engineLog("destroy_session: unknown session");
        return -1;
    }
    e.sessions.erase(s);
    delete s;
    engineLog("session destroyed");
    return 0;
}

int flashtool_scan_device(const char* /*port_clue*/, char* port_name, unsigned int port_name_size,
                          unsigned int /*timeout_ms*/, StopCallbackStruct* /*stop*/)
{
    if (port_name && port_name_size > 0) {
        port_name[0] = '\0';
    }
    return failSession(nullptr, "scan_device", kNoDevice);
}

int flashtool_connect_device(FLASHTOOL_SESSION session, const char*, const char*, const char*, const char*,
                             CmdCallbackStruct*)
{
    return failSession(session, "connect_device", kNoDevice);
}

int flashtool_enter_mode(FLASHTOOL_SESSION session, const char*, const char*, const char*, CmdCallbackStruct*)
{
    return failSession(session, "enter_mode", kNoDevice);
}

int flashtool_execute_command(FLASHTOOL_SESSION session, const char*, CmdCallbackStruct*)
{
    return failSession(session, "execute_command", kNoDevice);
}

const char* flashtool_get_last_error_msg(FLASHTOOL_SESSION session)
{
    Engine& e = engine();
    std::lock_guard<std::mutex> lock(e.mutex);
    Session* s = findSession(session);
    // The text must outlive the call; it lives in the session until the next failure.
    return s ? s->lastError.c_str() : nullptr;
}

} // extern "C"
