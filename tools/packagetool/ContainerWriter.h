// Writes a load folder as a firmware package: the KXT container (big-endian
// header length, ImageMetadata header, 32 reserved bytes, the files' data) inside
// a zip archive. Files are streamed in blocks, so packages of several GiB need
// no more memory than small ones.
#ifndef ORVO4_CONTAINERWRITER_H
#define ORVO4_CONTAINERWRITER_H

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QVector>

class ContainerWriter
{
public:
    struct Options
    {
        // Scramble the images (field 5 true, field 6 the MD5 of the plain data).
        bool legacy = false;
        // Goes into the container name "KXT07_v<version>.dat".
        QString version = QStringLiteral("1.0.3");
        bool stored = false;
        // Current packages: entries whose field 5 says their data is encrypted.
        QSet<QString> flaggedEncrypted;
    };

    struct Entry
    {
        QString name;
        // Position of the entry's data in the container.
        qint64 offset = 0;
        qint64 size = 0;
        // MD5 of the data as stored.
        QByteArray md5;
        bool scrambled = false;
    };

    struct Result
    {
        bool ok = false;
        QString error;
        QString containerName;
        qint64 containerSize = 0;
        QVector<Entry> entries;
        QByteArray archiveMd5;
        qint64 archiveSize = 0;
    };

    static constexpr int kBlockSize = 1 << 20;
    static constexpr int kReservedBytes = 32;

    // Every file below the folder, relative, "/"-separated, sorted.
    static QStringList loadFiles(const QString& loadFolder);
    // Legacy packages scramble the images only: download-agent files, XML
    // descriptions and text notes stay readable.
    static bool isImage(const QString& relativeName);
    static QString containerName(const QString& version);

    // Packs the load folder into a zip archive holding one container.
    static Result pack(const QString& loadFolder, const QString& archivePath, const Options& options);
    // Writes the container alone, as a file (for tests that skip the zip).
    static Result writeContainer(const QString& loadFolder, const QString& containerPath, const Options& options);
};

#endif // ORVO4_CONTAINERWRITER_H
