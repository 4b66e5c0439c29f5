// Helpers shared by the fuzz targets: quiet logging, and scratch folders whose
// surroundings are checked after each input, so an escaping write is a crash.
#ifndef ORVO4_FUZZSUPPORT_H
#define ORVO4_FUZZSUPPORT_H

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>

class QTemporaryDir;

namespace FuzzSupport {

// Sends the logger's standard output to /dev/null (a line per input would only
// slow the run) and points the program folder, which the program asks for
// without a QCoreApplication, at the temporary folder.
void initialize();

// A fresh working folder per input, inside a private scratch tree. check()
// aborts when anything exists outside the working folder afterwards: in the
// scratch tree, or in a folder above it under a name taken from the input.
class Workspace
{
public:
    explicit Workspace(const char* target);
    ~Workspace();
    QString workingFolder() const;
    void check(const QByteArray& input) const;

private:
    std::unique_ptr<QTemporaryDir> dir_;
    QString root_;
};

inline QByteArray bytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size));
}

} // namespace FuzzSupport

#endif // ORVO4_FUZZSUPPORT_H
