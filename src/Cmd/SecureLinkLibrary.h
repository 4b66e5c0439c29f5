// The closed secure-link library beside the program, reached by name.
#ifndef ORVO4_SECURELINKLIBRARY_H
#define ORVO4_SECURELINKLIBRARY_H

#include <QFunctionPointer>
#include <QString>

namespace SecureLinkLibrary {

// "SLA_Challenge" in the program's folder (a full path: the library is never
// looked up along the system's search path, where another file could answer).
QString path();

// Resolves the export anew; null when the library or the export is missing.
QFunctionPointer resolve(const char* symbol);

// Tests: the folder the library is taken from (the program's folder when empty).
void setFolder(const QString& folder);

} // namespace SecureLinkLibrary

#endif // ORVO4_SECURELINKLIBRARY_H
