// Small fixtures shared by the tests: zip packages, deterministic data, MD5
// texts and a capture of the log.
#ifndef ORVO4_TEST_FIXTURES_H
#define ORVO4_TEST_FIXTURES_H

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVector>
#include <sstream>

namespace Fixtures {

struct ZipEntry
{
    QString name;
    QByteArray data;
};
using ZipEntries = QVector<ZipEntry>;

enum class ZipMethod
{
    Stored,
    Deflated
};

// Writes a zip archive with QuaZip; zip64 forces the 64-bit records even for small entries.
bool writeZip(const QString& path, const ZipEntries& entries, ZipMethod method = ZipMethod::Deflated,
              bool zip64 = false);

// Reproducible bytes: half random, half runs, so deflate has work it can and cannot do.
QByteArray noise(int size, quint32 seed);

// 32 lower-case hexadecimal digits.
QByteArray md5Hex(const QByteArray& data);
// Empty when the file cannot be read.
QByteArray fileMd5Hex(const QString& path);

bool writeFile(const QString& path, const QByteArray& data);

// A sample load of that many partitions generated into loadFolder and packed by
// the package tool into packagePath; archiveMd5 gets the package's MD5. False
// with error set on a fault.
bool makeSamplePackage(const QString& loadFolder, const QString& packagePath, int partitions,
                       qint64 imageSize, QByteArray& archiveMd5, QString& error);

// A valid catalog for the one model: the package at these addresses with this
// MD5 and size, the required disk space in MiB and the announced program version.
QJsonObject catalog(const QStringList& urls, const QByteArray& md5, qint64 size, int requiredMiB = 1,
                    int programVersion = 10206);

// A name that Windows cannot create as it stands, or reads as another place, so that every
// platform refuses it wherever a package or a load file names a file: its row label, the
// name (meant as the file "file" inside its folder, "/" between folders) and words of the
// reason logged for it.
struct WindowsEscape
{
    QString label;
    QString name;
    QString reason;
};
// One of each kind. None changes when trimmed, so load files (whose texts are trimmed) name
// them too.
QVector<WindowsEscape> windowsEscapes(const QString& file);

// A link at path to target, as a person could make one, that the program must not follow.
// POSIX: a symbolic link. Windows: a junction, which only leads to a folder (a symbolic
// link needs a privilege there, and QFile::link makes a ".lnk" shortcut, a plain file).
// False when none was made.
bool makeLink(const QString& target, const QString& path);
// What a link made by makeLink to file leads to: the file on POSIX, its folder on Windows.
QString linkTarget(const QString& file);

// Whether this Windows program runs under Wine (false on Linux). Wine keeps no access list
// of its own on a file (it makes one up from the Unix mode) and makes no links: its mklink
// and CreateSymbolicLinkW report success and make nothing.
bool underWine();

// Empties the package store of this test process (its cache location is the test's own),
// so that each run of a table starts like a first run on the machine.
bool clearPackageStore();

// Whole log lines of every level while it lives, to check that a failure names its reason.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    QString text() const;

private:
    std::ostringstream stream_;
};

} // namespace Fixtures

#endif // ORVO4_TEST_FIXTURES_H
