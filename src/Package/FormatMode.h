// Whether an update erases the person's data: the one type for it, from the
// firmware information page to the flash command. Its values are those the
// load assembly and the flash plan have always used.
#ifndef ORVO4_FORMATMODE_H
#define ORVO4_FORMATMODE_H

#include <QtGlobal>

enum class FormatMode : quint8
{
    FullReset = 1,    // the whole device is erased and every partition written
    KeepUserData = 2, // userdata is not written
};

#endif // ORVO4_FORMATMODE_H
