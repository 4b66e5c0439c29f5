// Names of one file on the two sides of a Windows test run under Wine: the
// Windows test sees C:\users\...\Temp\x, the Linux services it uses (tests/wine)
// see the same file as /.../drive_c/users/.../Temp/x. Wine's own functions
// translate. On Linux both sides are one and the names pass unchanged.
#ifndef ORVO4_TEST_HOSTPATH_H
#define ORVO4_TEST_HOSTPATH_H

#include <QString>

namespace HostPath {

// The Linux name of this process's path; empty when Wine knows none (or this
// is Windows without Wine).
QString toHost(const QString& path);

// This process's name for a Linux path, with '/' separators; empty when there is none.
QString fromHost(const QString& hostPath);

} // namespace HostPath

#endif // ORVO4_TEST_HOSTPATH_H
