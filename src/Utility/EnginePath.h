// Paths the flash engine receives (image files, flash.xml, the scatter, the
// backup folder, file references) are written with the platform's separator,
// a backslash on Windows. One place does it, and tests can ask for the Windows
// form on any host, so a path that misses the conversion fails there too.
#ifndef ORVO4_ENGINEPATH_H
#define ORVO4_ENGINEPATH_H

#include <QChar>
#include <QString>

namespace EnginePath {

// The platform's separator unless a test chose another.
QChar separator();
// Test seam: '\\' renders every engine path as on Windows.
void setSeparator(QChar separator);
// path with every "/" as separator(); as QDir::toNativeSeparators on the platform itself.
QString native(const QString& path);

} // namespace EnginePath

#endif // ORVO4_ENGINEPATH_H
