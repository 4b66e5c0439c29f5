// The closed secure-link library beside the program, reached by name.
#ifndef ORVO4_SECURELINKLIBRARY_H
#define ORVO4_SECURELINKLIBRARY_H

#include <QFunctionPointer>
#include <QString>

#include <functional>

namespace SecureLinkLibrary {

// "SLA_Challenge" in the program's folder (a full path: the library is never
// looked up along the system's search path, where another file could answer).
QString path();

// Resolves the export anew; null when the library or the export is missing.
QFunctionPointer resolve(const char* symbol);

// The two functions of the engine's callback blocks. The vendor's Windows
// library exports them by ordinal, which is how they are looked up there; a
// Linux library has no ordinals and names them SLA_Challenge and SLA_Challenge_END.
enum class EngineFunction
{
    Challenge = 1,
    ChallengeEnd = 2
};
QFunctionPointer resolve(EngineFunction function);

// One secure-link exchange at a time in the process, from the challenge to its
// end: the library has no handle to tell answers apart and ends an exchange by
// releasing every answer it holds, so a second device's answer would go with
// the first one's end. Not tied to a thread: an engine may call the challenge
// and its end from different threads.
// Waits for the exchange; gives up (false) once stopRequested says so.
bool acquireExchange(const std::function<bool()>& stopRequested = {});
void releaseExchange();

// Holds the exchange for a scope.
class ExchangeHold
{
public:
    ExchangeHold() : held_(acquireExchange()) {}
    ~ExchangeHold()
    {
        if (held_) {
            releaseExchange();
        }
    }
    ExchangeHold(const ExchangeHold&) = delete;
    ExchangeHold& operator=(const ExchangeHold&) = delete;

private:
    bool held_;
};

// Tests: the folder the library is taken from (the program's folder when empty).
void setFolder(const QString& folder);

} // namespace SecureLinkLibrary

#endif // ORVO4_SECURELINKLIBRARY_H
