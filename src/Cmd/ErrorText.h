// The tool's own error codes and the fixed English texts that stand for them.
// Engine status codes are not listed here; their text is the engine's last error.
#ifndef ORVO4_ERRORTEXT_H
#define ORVO4_ERRORTEXT_H

#include <QString>

// The message of the code, followed by "\n[HINT]:\n" and the hint when the code has one.
// Codes without an entry give an empty text. The texts are not translated.
QString getErrorText(int code);

#endif // ORVO4_ERRORTEXT_H
