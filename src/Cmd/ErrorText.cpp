#include "Cmd/ErrorText.h"

namespace {

struct ErrorEntry
{
    int code;
    const char* message;
    const char* hint; // empty when the code has no hint
};

// The texts are kept exactly as they have always been shown, spelling included,
// because support staff search the logs for them.
constexpr ErrorEntry kErrorTable[] = {
    {1001, "DRAM repair address is NOT written.", ""},
    {1002, "DRAM repair operation failed.", ""},
    {1003, "RPMB partition has been written before download", "Please check it."},
    {1004,
     "The storage in your device has reached end of life, please change to use new device to do the "
     "operation.",
     ""},
    {1005, "90% of life time for storage in your device has passed, and the user canclled this opeartions",
     ""},
    {1010, "DL checksum verification failed.", ""},
    {1011, "Parse device download checksum info failed.", ""},
    {1012, "Parse load checksum info failed.", ""},
    {1013, "Parse scatter file info failed.", ""},
    {2000, "un-specified error occured!", "Please contact the tool owner for help."},
};

} // namespace

QString getErrorText(int code)
{
    for (const ErrorEntry& entry : kErrorTable) {
        if (entry.code != code) {
            continue;
        }
        QString text = QString::fromLatin1(entry.message);
        if (entry.hint[0] != '\0') {
            text += QLatin1String("\n[HINT]:\n");
            text += QLatin1String(entry.hint);
        }
        return text;
    }
    return QString();
}
