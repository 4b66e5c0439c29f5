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
};

struct EngineError
{
    int status = kStatusFailed;
    QString message;
};

#endif // ORVO4_ENGINEERROR_H
