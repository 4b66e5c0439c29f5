// The closed secure-link library beside the program, reached by name.
//
// One object per owner of the engine's use (an update attempt's engine
// callbacks): the library is loaded on the object's first use and unloaded
// when the object ends, after every engine call that could reach it has
// returned. The process keeps no library of its own.
#ifndef ORVO4_SECURELINKLIBRARY_H
#define ORVO4_SECURELINKLIBRARY_H

#include <QString>

#include <functional>
#include <memory>

class QLibrary;

class SecureLinkLibrary
{
public:
    using FeatureConfigFn = int (*)();
    using ChallengeFn = int (*)(void*, const unsigned char*, unsigned int, unsigned char**, unsigned int*);
    using ChallengeEndFn = int (*)(void*, unsigned char*);

    // The library's exports, each null when the library or the export is missing.
    struct Functions
    {
        // The download agent's secure-link step, reached by name.
        FeatureConfigFn featureConfig = nullptr;
        ChallengeFn daChallenge = nullptr;
        ChallengeEndFn daChallengeEnd = nullptr;
        // The two functions of the engine's callback blocks. The vendor's Windows
        // library exports them by ordinal (1 and 2), which is how they are looked
        // up there; a Linux library has no ordinals and names them SLA_Challenge
        // and SLA_Challenge_END.
        ChallengeFn engineChallenge = nullptr;
        ChallengeEndFn engineChallengeEnd = nullptr;
    };

    SecureLinkLibrary();
    // Unloads the library; the owner ends it only once no engine call runs.
    ~SecureLinkLibrary();
    SecureLinkLibrary(const SecureLinkLibrary&) = delete;
    SecureLinkLibrary& operator=(const SecureLinkLibrary&) = delete;

    // Loads the library from path() on the first call (from any thread) and
    // returns its exports; later calls return the same.
    Functions functions();

    // "SLA_Challenge" in the program's folder (a full path: the library is never
    // looked up along the system's search path, where another file could answer).
    static QString path();
    // Tests: the folder the library is taken from (the program's folder when empty).
    static void setFolder(const QString& folder);

    // One secure-link exchange at a time in the process, from the challenge to its
    // end: the library has no handle to tell answers apart and ends an exchange by
    // releasing every answer it holds, so a second device's answer would go with
    // the first one's end. Not tied to a thread: an engine may call the challenge
    // and its end from different threads.
    // Waits for the exchange; gives up (false) once stopRequested says so.
    static bool acquireExchange(const std::function<bool()>& stopRequested = {});
    static void releaseExchange();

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

private:
    std::unique_ptr<QLibrary> library_;
    bool tried_ = false;
    Functions functions_;
};

#endif // ORVO4_SECURELINKLIBRARY_H
