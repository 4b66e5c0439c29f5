// The process-wide logger: one call per event with a level, the calling
// function and the source position. Lines go to standard output and, once
// runtime trace is on, to a log file in the per-run dump folder.
#ifndef ORVO4_LOGGER_H
#define ORVO4_LOGGER_H

#include <QtGlobal>
#include <iosfwd>
#include <string>

class QMessageLogContext;
class QString;

namespace Logger {

enum Level : int { V = 0, D = 1, I = 2, W = 3, E = 4, OFF = 5 };

// Largest formatted message including its terminating zero; longer ones are cut.
constexpr int kMessageBufferSize = 5120;

struct CallRecord
{
    int level;
    const char* function; // "Class::method", or a compiler signature that is reduced to it
    const char* file;
    int line;
};

void log(const CallRecord& record, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// "Class::method" out of a compiler signature such as "void Class::method(int)";
// a text without a parameter list is returned unchanged.
std::string functionName(const char* signature);

// The dump folder of this run, created on first use and fixed afterwards.
std::string getDumpFolder();

// Switches file logging on (threshold 0, log file in the dump folder, banner).
void traceOn();
// traceOn plus the engine's own log into the dump folder.
void setRuntimeTrace(bool on);
// Appends every Qt message to the debug output file of the dump folder.
void qtMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);

// Test seam: an extra console-kind sink writing to a caller-owned stream at the
// given threshold (0 shows whole lines of every level). Remove it before the
// stream goes away.
void addStreamSink(std::ostream* stream, int threshold);
void removeStreamSink(std::ostream* stream);

} // namespace Logger

#define ORVO4_LOG(level, function, ...) ::Logger::log({(level), (function), __FILE__, __LINE__}, __VA_ARGS__)

// Log under the enclosing function's name.
#define LOGV(...) ORVO4_LOG(::Logger::V, __PRETTY_FUNCTION__, __VA_ARGS__)
#define LOGD(...) ORVO4_LOG(::Logger::D, __PRETTY_FUNCTION__, __VA_ARGS__)
#define LOGI(...) ORVO4_LOG(::Logger::I, __PRETTY_FUNCTION__, __VA_ARGS__)
#define LOGW(...) ORVO4_LOG(::Logger::W, __PRETTY_FUNCTION__, __VA_ARGS__)
#define LOGE(...) ORVO4_LOG(::Logger::E, __PRETTY_FUNCTION__, __VA_ARGS__)
// Log under a function name the caller states ("PrintDriverVersion::find_usbdev").
#define LOG_AS(level, function, ...) ORVO4_LOG(level, function, __VA_ARGS__)

#endif // ORVO4_LOGGER_H
