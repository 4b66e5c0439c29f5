// Generates a made-up but complete load folder for the kx-t07: flash.xml and its
// schema, a download agent, the MT6789 scatter and pseudo-random images.
#ifndef ORVO4_SAMPLELOAD_H
#define ORVO4_SAMPLELOAD_H

#include <QMap>
#include <QString>
#include <QStringList>

class SampleLoad
{
public:
    struct Options
    {
        int partitions = 17;
        // Size of every image unless sizes names it (by partition or file name).
        qint64 imageSize = 256 * 1024;
        QMap<QString, qint64> sizes;
        quint32 seed = 7;
    };

    struct Partition
    {
        QString name;
        // "NONE" for partitions the load does not write.
        QString fileName;
        bool download = false;
        QString operationType;
        qint64 startAddress = 0;
        qint64 partitionSize = 0;
        qint64 imageSize = 0;
    };

    // The partitions a load with this many entries describes, in address order;
    // the partitions that matter to the program (preloader, pgpt, boot_a,
    // vbmeta_a, super, mid_sys, userdata) come first when fewer are asked for.
    static QVector<Partition> partitions(const Options& options);

    // Writes the load into folder (created if missing). False with error set on a fault.
    static bool generate(const QString& folder, const Options& options, QString& error);

    // The texts of the generated description files.
    static QByteArray flashXml();
    static QByteArray flashXsd();
    static QByteArray scatterXml(const QVector<Partition>& partitions);

    // Reproducible bytes for a file: the same seed and name always give the same content.
    static bool writeNoise(const QString& path, qint64 size, quint64 seed, QString& error);
};

#endif // ORVO4_SAMPLELOAD_H
