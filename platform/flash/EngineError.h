// A failed engine call: the negative status the caller gets and the text
// flashtool_get_last_error_msg hands out afterwards.
#ifndef ORVO4_ENGINEERROR_H
#define ORVO4_ENGINEERROR_H

#include <QString>

enum EngineStatus
{
    kStatusOk = 0,
    kStatusFailed = -1,
    // The caller's stop query asked to stop.
    kStatusStopped = -2,
    // A call before flashtool_startup or after flashtool_cleanup.
    kStatusNotStarted = -100,
    // A session handle the engine does not know: never made, destroyed already,
    // or gone with the clean-up.
    kStatusUnknownSession = -101,
    // An argument or document value this device never takes from the program.
    kStatusRefusedValue = -102,
    // A connection to a port another live session holds: the port is that
    // session's until it is destroyed or its connection ends.
    kStatusPortBusy = -103,
    // The session was destroyed (or the engine cleaned up) while this call ran:
    // the call stopped at its next block.
    kStatusSessionEnded = -104,
};

struct EngineError
{
    int status = kStatusFailed;
    QString message;
};

#endif // ORVO4_ENGINEERROR_H
