#include "Logger.h"

#include "CriticalSection.h"
#include "DefaultLogFolder.h"
#include "FileUtils.h"
#include "OptionIniFileMgr.h"

#include "Cmd/FlashToolApi.h"

#include <QDir>
#include <QFile>
#include <QTextStream>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <list>
#include <memory>
#include <string_view>

#ifdef _WIN32
#include <windows.h>
#else
#include <chrono>
#include <ctime>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace Logger {
namespace {

const char kLoggerName[] = "NorbexV6";
const char kDumpFolderPrefix[] = "Kelvra_Updater_Dump_";
const char kLogFileName[] = "QT_Kelvra_Updater.log";
const char kDebugOutputFileName[] = "qDebug_output.txt";
const int kBannerWidth = 130;

struct LocalTime
{
    int year, month, day, hour, minute, second, millisecond;
};

LocalTime localTimeNow()
{
#ifdef _WIN32
    SYSTEMTIME now;
    GetLocalTime(&now);
    return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
#else
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    const auto millisecond =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    // tm counts years from 1900 and months from 0, so both are shifted to match what SYSTEMTIME
    // gives.
    return {local.tm_year + 1900,
            local.tm_mon + 1,
            local.tm_mday,
            local.tm_hour,
            local.tm_min,
            local.tm_sec,
            static_cast<int>(millisecond)};
#endif
}

unsigned long processId()
{
#ifdef _WIN32
    return GetCurrentProcessId();
#else
    return static_cast<unsigned long>(getpid());
#endif
}

unsigned long threadId()
{
#ifdef _WIN32
    return GetCurrentThreadId();
#else
    // One system call per thread, not per line.
    thread_local const unsigned long id = static_cast<unsigned long>(syscall(SYS_gettid));
    return id;
#endif
}

const char* levelLetter(int level)
{
    switch (level) {
    case V:
        return "V";
    case D:
        return "D";
    case I:
        return "I";
    case W:
        return "W";
    case E:
        return "E";
    case OFF:
        return "OFF";
    default:
        return "UNKNOWN";
    }
}

// The "Class::method" part of a compiler signature, without copying it.
std::string_view reducedFunctionName(const char* signature)
{
    if (signature == nullptr) {
        return {};
    }
    // The first parenthesis opens the parameter list, and the last space before it ends the return
    // type: "int FileUtils::CheckDirectory(const std::string&, bool)" gives
    // "FileUtils::CheckDirectory". The result points into signature and is valid no longer than
    // it.
    const char* parenthesis = std::strchr(signature, '(');
    if (parenthesis == nullptr) {
        return signature;
    }
    const char* start = signature;
    for (const char* p = signature; p < parenthesis; ++p) {
        if (*p == ' ') {
            start = p + 1;
        }
    }
    return std::string_view(start, static_cast<std::size_t>(parenthesis - start));
}

// __FILE__ carries '/' here and '\\' on Windows; either ends the folder part.
const char* baseFileName(const char* path)
{
    if (path == nullptr) {
        return "";
    }
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\') {
            name = p + 1;
        }
    }
    return name;
}

// One output. An empty name marks a console sink, whose stream belongs to someone else; a named
// sink owns its stream, which the manager deletes at exit.
struct Sink
{
    std::string name; // empty for a console sink, the file path for a file sink
    int threshold;
    std::ostream* stream;
};

class LoggerCore
{
public:
    LoggerCore() { sinks.push_back({std::string(), I, &std::cout}); }

    // Writes one piece, made of the given parts, at the current level to every sink that takes it.
    void write(std::initializer_list<std::string_view> parts)
    {
        // A piece has to reach both the threshold for the kind of sink and the sink's own. Files
        // are written first, then consoles.
        for (const Sink& sink : sinks) {
            if (!sink.name.empty() && sink.stream && currentLevel >= fileThreshold &&
                currentLevel >= sink.threshold) {
                put(*sink.stream, parts);
            }
        }
        for (const Sink& sink : sinks) {
            if (sink.name.empty() && sink.stream && currentLevel >= consoleThreshold &&
                currentLevel >= sink.threshold) {
                put(*sink.stream, parts);
            }
        }
    }

    void writeLineEnd() { write({"\n"}); }

    std::string name = kLoggerName;
    // Only W and above may reach files until traceOn() lowers this to V.
    int fileThreshold = W;
    int consoleThreshold = V;
    int currentLevel = V;
    std::list<Sink> sinks;

private:
    static void put(std::ostream& stream, std::initializer_list<std::string_view> parts)
    {
        for (std::string_view part : parts) {
            stream.write(part.data(), static_cast<std::streamsize>(part.size()));
        }
        // Hands the text to the system at once, so a later crash of the program does not lose it.
        stream.flush();
    }
};

// Set when the manager is destroyed at exit: late log calls from other static
// destructors or pool threads are dropped instead of touching a dead object.
std::atomic<bool> managerGone{false};

class LogManager
{
public:
    ~LogManager()
    {
        CriticalSectionSentry sentry(lock);
        managerGone = true;
        // The closing line has to be written before the file streams are deleted. The level is
        // still the V or D that the last call left, so the standard output sink, at I, does not
        // show it.
        logger.write({"\nLogger deinited."});
        for (Sink& sink : logger.sinks) {
            if (!sink.name.empty()) {
                delete sink.stream;
                sink.stream = nullptr;
            }
        }
        logger.sinks.clear();
    }

    // Looked up again each time it is needed, since reuseBaseFolder is always 0.
    const std::string& baseLogFolder()
    {
        if (reuseBaseFolder == 0 || baseFolder.empty()) {
            QString path = OptionIniFileMgr::getInstance()->getLogPath();
            if (path.isEmpty()) {
                // An empty LogPath would put the dump folder at the file-system root.
                path = QString::fromLocal8Bit(getDefaultLogFolder().c_str());
            }
            FileUtils::CheckDirectory(path.toLocal8Bit().toStdString(), true);
            baseFolder = QDir::toNativeSeparators(path).toLocal8Bit().toStdString();
        }
        return baseFolder;
    }

    const std::string& dumpFolder()
    {
        // The name is kept after the first call, so later calls return the same folder although
        // the clock has moved on. It is stored whether or not CheckDirectory() could make the
        // folder.
        if (dumpFolder_.empty()) {
            const LocalTime now = localTimeNow();
            char stamp[64];
            std::snprintf(stamp, sizeof stamp, "%02d-%02d-%02d-%02d-%02d-%02d", now.month, now.day, now.year,
                          now.hour, now.minute, now.second);
            std::string folder = baseLogFolder();
            folder += QDir::separator().toLatin1();
            folder += kDumpFolderPrefix;
            folder += stamp;
            FileUtils::CheckDirectory(folder, true);
            dumpFolder_ = folder;
        }
        return dumpFolder_;
    }

    CriticalSection lock;
    LoggerCore logger;
    std::string baseFolder;
    int reuseBaseFolder = 0;
    std::string dumpFolder_;

    // Shared by every call; used only under the lock.
    char messageBuffer[kMessageBufferSize];
    std::unique_ptr<QFile> debugOutput;
};

// Built by the first caller and destroyed at exit. log() and qtMessageHandler() test managerGone
// before coming here, since the reference would by then name a dead object.
LogManager& manager()
{
    static LogManager instance;
    return instance;
}

} // namespace

void log(const CallRecord& record, const char* format, ...)
{
    if (managerGone) {
        return;
    }
    LogManager& m = manager();
    CriticalSectionSentry sentry(m.lock);

    va_list arguments;
    va_start(arguments, format);
    if (std::vsnprintf(m.messageBuffer, sizeof m.messageBuffer, format, arguments) < 0) {
        m.messageBuffer[0] = '\0';
    }
    va_end(arguments);

    const char* fileName = baseFileName(record.file);
    const int cappedLevel = record.level == V ? V : D;
    LoggerCore& logger = m.logger;

    logger.currentLevel = cappedLevel;
    const LocalTime now = localTimeNow();
    char header[256];
    std::snprintf(header, sizeof header, "%02d/%02d/%02d %02d:%02d:%02d.%03d %s[%lu][%lu][%s]: ", now.month,
                  now.day, now.year, now.hour, now.minute, now.second, now.millisecond, logger.name.c_str(),
                  processId(), threadId(), levelLetter(cappedLevel));
    logger.write({header});
    logger.write({reducedFunctionName(record.function), "(): "});

    logger.currentLevel = record.level;
    logger.write({m.messageBuffer});

    logger.currentLevel = cappedLevel;
    char lineNumber[16];
    std::snprintf(lineNumber, sizeof lineNumber, "%d", record.line);
    logger.write({"(", fileName, ",", lineNumber, ")"});
    // The line ends at the message's level, so a sink that showed only the message
    // text (the console) ends its line too; every sink that took the location takes it.
    logger.currentLevel = record.level;
    logger.writeLineEnd();
    // Later writes outside a line (the closing words at exit) stay off the console.
    logger.currentLevel = cappedLevel;
}

std::string functionName(const char* signature)
{
    return std::string(reducedFunctionName(signature));
}

std::string getDumpFolder()
{
    LogManager& m = manager();
    CriticalSectionSentry sentry(m.lock);
    return m.dumpFolder();
}

void traceOn()
{
    LogManager& m = manager();
    // Held throughout: other threads walk the sink list while logging.
    CriticalSectionSentry sentry(m.lock);
    LoggerCore& logger = m.logger;

    logger.fileThreshold = V;

    std::string path = m.dumpFolder();
    path += QDir::separator().toLatin1();
    path += kLogFileName;
    // Text mode: lines end as the platform's text files do (CRLF on Windows), for the
    // person who opens the log there.
    auto file = std::make_unique<std::ofstream>(path, std::ios::out | std::ios::app);
    // When the file cannot be opened, no sink is added and the unique_ptr frees the stream.
    // Otherwise release() hands the stream over to the sink.
    if (file->is_open()) {
        logger.sinks.push_back({path, V, file.release()});
    }

    // At D the banner reaches the new file but not the standard output sink, which starts at I.
    logger.currentLevel = D;
    const std::string rule(kBannerWidth, '=');
    const std::string loadPath = QDir::toNativeSeparators(FileUtils::appDir()).toLocal8Bit().toStdString();
    logger.write({rule, "\n"});
    logger.write({"Kelvra Updater runtime trace is ON.\n"});
    logger.write({"Load Path: ", loadPath, "\n"});
    logger.write({rule, "\n"});
    logger.writeLineEnd();
}

void setRuntimeTrace(bool on)
{
    // A false value leaves everything as it is, including a trace that was already started.
    if (!on) {
        return;
    }
    traceOn();
    // traceOn() has let go of the lock by now, and getDumpFolder() returns the folder already
    // named there, so both logs land together.
    flashtool_env_set_log(1, getDumpFolder().c_str());
}

void qtMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    Q_UNUSED(type)
    Q_UNUSED(context)
    if (managerGone) {
        return;
    }
    LogManager& m = manager();
    // Qt delivers messages from any thread; the file is shared.
    CriticalSectionSentry sentry(m.lock);
    if (!m.debugOutput) {
        m.debugOutput = std::make_unique<QFile>(QString::fromLocal8Bit(m.dumpFolder().c_str()) +
                                                QDir::separator() + QLatin1String(kDebugOutputFileName));
    }
    // Text mode, like the log file's stream: a person reads both, on Windows with CRLF.
    if (!m.debugOutput->isOpen() &&
        !m.debugOutput->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        // Writing to a closed file would raise a Qt warning, which comes straight back here.
        return;
    }
    QTextStream stream(m.debugOutput.get());
    stream << message << "\n";
    stream.flush();
}

void addStreamSink(std::ostream* stream, int threshold)
{
    LogManager& m = manager();
    CriticalSectionSentry sentry(m.lock);
    m.logger.sinks.push_back({std::string(), threshold, stream});
}

void removeStreamSink(std::ostream* stream)
{
    LogManager& m = manager();
    CriticalSectionSentry sentry(m.lock);
    // Looks at console sinks only, so a file sink stays. Every entry for the stream goes, the
    // built-in one included if std::cout is given.
    m.logger.sinks.remove_if(
        [stream](const Sink& sink) { return sink.name.empty() && sink.stream == stream; });
}

} // namespace Logger
