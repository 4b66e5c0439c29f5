// What the virtual device needs from a load: flash.xml (the scatter and the
// download agent it names) and the scatter's partitions with their addresses.
// Shared by the engine stand-in and the control command's verification.
#ifndef ORVO4_LOADDESCRIPTION_H
#define ORVO4_LOADDESCRIPTION_H

#include <QByteArray>
#include <QString>
#include <QVector>

struct ScatterPartition
{
    QString name;
    quint64 startAddress = 0;
    quint64 partitionSize = 0; // 0 when the scatter gives none
    QString imagePath;         // absolute; empty for "NONE"
    bool download = false;
};

struct LoadDescription
{
    QString scatterPath;
    QString downloadAgentPath; // empty when flash.xml names none
    QVector<ScatterPartition> partitions;

    // flash.xml text; relative paths in it resolve against baseFolder, or, when
    // that is empty, against the folder of an absolute download-agent path.
    bool readFlashXml(const QByteArray& text, const QString& baseFolder, QString& error);
    bool readFlashXmlFile(const QString& path, QString& error);
    // A scatter file; paths containing "scatter_e" are scrambled.
    bool readScatter(const QString& path, QString& error);
    // A load folder: download_agent/flash.xml and the scatter it names.
    bool readLoadFolder(const QString& folder, QString& error);

    const ScatterPartition* find(const QString& name) const;
    // One line per partition: name, start and size in hexadecimal.
    QString layout() const;
};

#endif // ORVO4_LOADDESCRIPTION_H
