/*
 * Supplies test material: links, zip archives, repeatable bytes, MD5 texts, sample packages, a
 * catalog and a table of file names to refuse. The functions share no state in memory and report
 * failure through what they return, so a caller has to check the result before using what was
 * made. makeSamplePackage hands out the archive's MD5 as a byte array, the form in which catalog
 * takes it, so a catalog can describe a package built just before. LogCapture is tied to a
 * lifetime instead: it hooks its own stream into the shared Logger when built and unhooks it when
 * destroyed.
 */
#include "Fixtures.h"

#include "ContainerWriter.h"
#include "Package/PackageStore.h"
#include "SampleLoad.h"
#include "Utility/Logger.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QRandomGenerator>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>
#include <zlib.h>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace Fixtures {

// On POSIX the target is not checked, so a link to something missing can be made too. On Windows a
// target that is not an existing folder gives false before any command runs.
bool makeLink(const QString& target, const QString& path)
{
#ifdef Q_OS_WIN
    // A junction leads only to a folder, so a plain file is turned down here; callers get the
    // folder to link to from linkTarget().
    if (!QFileInfo(target).isDir()) {
        return false;
    }
    // mklink's success alone says nothing: Wine's reports it and makes nothing.
    return QProcess::execute(QStringLiteral("cmd.exe"),
                             {QStringLiteral("/c"), QStringLiteral("mklink"), QStringLiteral("/J"),
                              QDir::toNativeSeparators(path), QDir::toNativeSeparators(target)}) == 0 &&
           QFileInfo(path).isJunction();
#else
    // QFile::link takes the target first and the new name second, while mklink above wants the new
    // name first.
    return QFile::link(target, path);
#endif
}

QString linkTarget(const QString& file)
{
#ifdef Q_OS_WIN
    return QFileInfo(file).path();
#else
    return file;
#endif
}

// Decided while running, since the same Windows program can run on either system. ntdll is loaded
// in every Windows process, so its handle needs no loading first.
bool underWine()
{
#ifdef Q_OS_WIN
    // Only Wine's ntdll exports it.
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
#else
    return false;
#endif
}

bool clearPackageStore()
{
    // A store that does not exist counts as cleared. Otherwise the result is false when something
    // in it could not be deleted, and part of the old content may then remain.
    QDir store(PackageStore::defaultFolder());
    return !store.exists() || store.removeRecursively();
}

// Writes the entries in the order given and stops at the first failure, so after false a partial
// archive can be left at path. An empty list still goes through open and close.
bool writeZip(const QString& path, const ZipEntries& entries, ZipMethod method, bool zip64)
{
    QuaZip zip(path);
    zip.setZip64Enabled(zip64);
    if (!zip.open(QuaZip::mdCreate)) {
        return false;
    }
    for (const ZipEntry& entry : entries) {
        QuaZipFile file(&zip);
        // Method 0 is "stored" in the zip format, so level 0 goes with it and the data lies in the
        // archive byte for byte.
        const int level = method == ZipMethod::Stored ? 0 : Z_DEFAULT_COMPRESSION;
        const int zipMethod = method == ZipMethod::Stored ? 0 : Z_DEFLATED;
        if (!file.open(QIODevice::WriteOnly, QuaZipNewInfo(entry.name), nullptr, 0, zipMethod, level)) {
            return false;
        }
        // A short write counts as a failure. An entry without data passes, as 0 bytes written
        // equals its size of 0.
        if (file.write(entry.data) != entry.data.size()) {
            return false;
        }
        // Closing the entry finishes its compressed data and records, so an error can first show
        // here; that is why the check follows close() and not just the write.
        file.close();
        if (file.getZipError() != UNZ_OK) {
            return false;
        }
    }
    // The central directory is written on closing. Without this second check an archive lacking it
    // would be reported as good.
    zip.close();
    return zip.getZipError() == UNZ_OK;
}

QByteArray noise(int size, quint32 seed)
{
    // The bytes start uninitialised, which is fine only because the loop sets each of them.
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (int i = 0; i < size; ++i) {
        // Blocks of 4096 bytes alternate, starting with runs: bytes 0 to 511 are 0, 512 to 1023
        // are 1, up to 7 at byte 4095. Bytes 4096 to 8191 are random, and byte 8192 starts the
        // next runs with 16. The generator advances only in random blocks, so the same seed and
        // size give the same bytes.
        data[i] = (i / 4096) % 2 ? static_cast<char>(generator.generate()) : static_cast<char>(i / 512);
    }
    return data;
}

// Empty data still gives 32 digits, the MD5 of nothing.
QByteArray md5Hex(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex();
}

// A file that exists but is empty gives 32 digits, so an empty result means a failure to open or
// read.
QByteArray fileMd5Hex(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QByteArray();
    }
    QCryptographicHash hash(QCryptographicHash::Md5);
    // Hashes from the open file piece by piece, so a large image need not fit in memory; false
    // means that reading failed.
    if (!hash.addData(&file)) {
        return QByteArray();
    }
    return hash.result().toHex();
}

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// Generates the load first, because pack() reads what lies in loadFolder. If generating fails,
// archiveMd5 keeps its old value; once packing has run, both error and archiveMd5 are overwritten,
// whatever the outcome.
bool makeSamplePackage(const QString& loadFolder, const QString& packagePath, int partitions,
                       qint64 imageSize, QByteArray& archiveMd5, QString& error)
{
    SampleLoad::Options options;
    options.partitions = partitions;
    options.imageSize = imageSize;
    if (!SampleLoad::generate(loadFolder, options, error)) {
        return false;
    }
    const ContainerWriter::Result packed = ContainerWriter::pack(loadFolder, packagePath, {});
    error = packed.error;
    archiveMd5 = packed.archiveMd5;
    return packed.ok;
}

QJsonObject catalog(const QStringList& urls, const QByteArray& md5, qint64 size, int requiredMiB,
                    int programVersion)
{
    // Sizes go in as double, the number type of JSON in Qt, which holds whole numbers exactly up
    // to 2^53.
    const QJsonObject recovery{{"actual_content_size", double(size)},
                               {"md5", QString::fromLatin1(md5)},
                               {"required_disk_size", requiredMiB},
                               {"urls", QJsonArray::fromStringList(urls)}};
    // The version 1.0.3 stands both in the key that holds the recovery entry and in the versions
    // list, so changing it means changing both.
    const QJsonObject model{
        {"KXT07_1.0.3", QJsonObject{{"recovery", recovery}}},
        {"info", QJsonObject{{"name", "Orvo4"},
                             {"release_notes", QJsonObject{{"default", "https://example.com/notes-en"},
                                                           {"ko-KR", "https://example.com/notes-ko"}}}}},
        {"versions", QJsonArray{QJsonObject{{"release_date", "2026-12-01"}, {"version", "1.0.3"}}}}};
    return QJsonObject{
        {"app", QJsonObject{{"url", QJsonObject{{"default", "https://example.com/tool-en"},
                                                {"ko-KR", "https://example.com/tool-ko"}}},
                            {"version", programVersion}}},
        {"config", QJsonObject{{"debug", QJsonObject{{"level", 1}, {"trace", false}}},
                               {"downloader", QJsonObject{{"minimum_allowed_speed", 1},
                                                          {"speed_monitoring_timeout_ms", 10000}}}}},
        {"device", QJsonObject{{"kx-t07", model}}},
        {"models", QJsonArray{"kx-t07"}}};
}

// Rows with a bare device name ignore file; the others build on it. Give a name longer than one
// letter: with "x" the data stream row would become "x:hidden", which reads as a path on drive X.
QVector<WindowsEscape> windowsEscapes(const QString& file)
{
    const QString drive = QStringLiteral("names a drive");
    const QString network = QStringLiteral("is a network path");
    const QString device = QStringLiteral("is a Windows device or long path");
    const QString deviceName = QStringLiteral("a device name on Windows");
    const QString stream = QStringLiteral("a data stream");
    const QString stripped = QStringLiteral("ends in a dot or a space");
    const QString refused = QStringLiteral("which Windows refuses in names");
    return {
        {QStringLiteral("drive-relative"), QStringLiteral("C:") + file, drive},
        {QStringLiteral("drive-absolute, backslash"), QStringLiteral("C:\\") + file, drive},
        {QStringLiteral("drive-absolute, slash"), QStringLiteral("c:/") + file, drive},
        {QStringLiteral("network path, backslashes"), QStringLiteral("\\\\server\\share\\") + file, network},
        {QStringLiteral("network path, slashes"), QStringLiteral("//server/share/") + file, network},
        {QStringLiteral("long path"), QStringLiteral("\\\\?\\C:\\") + file, device},
        {QStringLiteral("device namespace"), QStringLiteral("\\\\.\\COM1"), device},
        {QStringLiteral("device name CON"), QStringLiteral("CON"), deviceName},
        {QStringLiteral("device name, lower case, extension"), QStringLiteral("prn.img"), deviceName},
        {QStringLiteral("device name, space before the extension"), QStringLiteral("Aux .img"), deviceName},
        {QStringLiteral("device name, two extensions"), QStringLiteral("nul.tar.gz"), deviceName},
        {QStringLiteral("device name COM9"), QStringLiteral("COM9.img"), deviceName},
        {QStringLiteral("device name LPT1"), QStringLiteral("lpt1"), deviceName},
        {QStringLiteral("device name COM, superscript one"), QStringLiteral("COM\u00b9.img"), deviceName},
        {QStringLiteral("device name LPT, superscript three"), QStringLiteral("LPT\u00b3"), deviceName},
        {QStringLiteral("device name CONIN$"), QStringLiteral("CONIN$"), deviceName},
        {QStringLiteral("device name conout$, extension"), QStringLiteral("conout$.img"), deviceName},
        {QStringLiteral("device name as a folder"), QStringLiteral("images/NUL/") + file, deviceName},
        {QStringLiteral("data stream"), file + QStringLiteral(":hidden"), stream},
        {QStringLiteral("data stream of a folder"), QStringLiteral("images:x/") + file, stream},
        {QStringLiteral("trailing dot"), file + QLatin1Char('.'), stripped},
        {QStringLiteral("folder with a trailing dot"), QStringLiteral("images./") + file, stripped},
        {QStringLiteral("folder with a trailing space"), QStringLiteral("images /") + file, stripped},
        {QStringLiteral("less-than"), QStringLiteral("a<") + file, refused},
        {QStringLiteral("greater-than"), QStringLiteral("a>") + file, refused},
        {QStringLiteral("double quote"), QStringLiteral("a\"") + file, refused},
        {QStringLiteral("bar"), QStringLiteral("a|") + file, refused},
        {QStringLiteral("question mark"), QStringLiteral("a?") + file, refused},
        {QStringLiteral("asterisk"), QStringLiteral("*") + file, refused},
        {QStringLiteral("tab"), QStringLiteral("a\t") + file, QStringLiteral("control character U+0009")},
    };
}

// The Logger gets a pointer to the member stream, so the object must stay where it is; copying is
// deleted in the class.
LogCapture::LogCapture()
{
    Logger::addStreamSink(&stream_, Logger::V);
}

LogCapture::~LogCapture()
{
    // Runs before stream_ is destroyed, so the Logger is not left with a pointer to a dead stream.
    Logger::removeStreamSink(&stream_);
}

// As the log writes text: in the local 8-bit encoding (the ANSI code page on Windows).
QString LogCapture::text() const
{
    // Reads a copy of all that was captured so far and clears nothing, so later calls return the
    // earlier lines again.
    return QString::fromLocal8Bit(stream_.str().c_str());
}

} // namespace Fixtures
