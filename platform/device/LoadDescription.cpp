/*
 * Turns a load's XML files into paths and a partition list. Each entry point feeds the next:
 * readLoadFolder() finds flash.xml, readFlashXmlFile() reads it and supplies its folder as the
 * base, readFlashXml() resolves the agent and scatter paths, and readScatter() fills the
 * partitions. The first failure stops the chain with false and a text in error. Fields are
 * assigned along the way and not rolled back, so the contents count only after a true result.
 */
#include "LoadDescription.h"

#include "XML/Parser/Scramble.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>

namespace {

QString resolve(const QString& path, const QString& baseFolder)
{
    // An empty path stays empty, so "none named" remains distinguishable; resolved, it would
    // become the base folder itself.
    if (path.isEmpty() || QFileInfo(path).isAbsolute()) {
        return path;
    }
    return QFileInfo(QDir(baseFolder).filePath(path)).absoluteFilePath();
}

QString childText(const QDomElement& parent, const char* tag)
{
    // A missing child is a null element whose text is empty, so callers cannot tell it from an
    // empty tag.
    return parent.firstChildElement(QLatin1String(tag)).text().trimmed();
}

bool parseDocument(const QByteArray& text, const QString& what, QDomDocument& document, QString& error)
{
    QString message;
    int line = 0;
    int column = 0;
    if (!document.setContent(text, false, &message, &line, &column)) {
        error =
            QStringLiteral("%1 is not XML: %2 (line %3, column %4)").arg(what, message).arg(line).arg(column);
        return false;
    }
    return true;
}

bool parseHex(const QString& text, quint64& value)
{
    // The prefix is optional and digits are hexadecimal either way: "0x1000" and "1000" both give
    // 4096. Empty text fails.
    QString digits = text.trimmed();
    if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        digits = digits.mid(2);
    }
    bool ok = false;
    value = digits.toULongLong(&ok, 16);
    return ok;
}

} // namespace

bool LoadDescription::readFlashXml(const QByteArray& text, const QString& baseFolder, QString& error)
{
    QDomDocument document;
    if (!parseDocument(text, QStringLiteral("flash.xml"), document, error)) {
        return false;
    }
    const QDomElement root = document.documentElement();
    const QDomElement scatter = root.firstChildElement(QStringLiteral("scatter"));
    // The scatter is required, whereas a missing download agent is accepted and leaves its path
    // empty.
    if (scatter.isNull() || scatter.text().trimmed().isEmpty()) {
        error = QStringLiteral("flash.xml names no scatter file");
        return false;
    }
    const QString agent = childText(root, "dagent");
    QString base = baseFolder;
    if (base.isEmpty()) {
        // A flash.xml without a file of its own lives where its download agent does.
        base = QFileInfo(agent).isAbsolute() ? QFileInfo(agent).absolutePath() : QDir::currentPath();
    }
    downloadAgentPath = resolve(agent, base);
    return readScatter(resolve(scatter.text().trimmed(), base), error);
}

bool LoadDescription::readFlashXmlFile(const QString& path, QString& error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot open flash.xml %1: %2").arg(path, file.errorString());
        return false;
    }
    return readFlashXml(file.readAll(), QFileInfo(path).absolutePath(), error);
}

bool LoadDescription::readScatter(const QString& path, QString& error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot open scatter file %1: %2").arg(path, file.errorString());
        return false;
    }
    QByteArray text = file.readAll();
    // The path alone decides this, not the content, and it must happen before the XML is parsed.
    if (Scramble::isScrambledPath(path)) {
        text = Scramble::transformed(text);
    }
    QDomDocument document;
    if (!parseDocument(text, QStringLiteral("scatter file %1").arg(path), document, error)) {
        return false;
    }
    scatterPath = path;
    // Drops the partitions of an earlier read, but only once the new file has parsed; a file that
    // cannot be opened or parsed leaves the old list in place.
    partitions.clear();
    const QString folder = QFileInfo(path).absolutePath();
    const QDomElement storage = document.documentElement().firstChildElement(QStringLiteral("storage_type"));
    // Without a storage_type element the loop never runs, and the read succeeds with no
    // partitions. Only the first storage_type is read.
    for (QDomElement entry = storage.firstChildElement(QStringLiteral("partition_index")); !entry.isNull();
         entry = entry.nextSiblingElement(QStringLiteral("partition_index"))) {
        ScatterPartition partition;
        partition.name = childText(entry, "partition_name");
        const QString fileName = childText(entry, "file_name");
        partition.download =
            childText(entry, "is_download").compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
        // Name and start address are mandatory; one bad entry fails the whole file, though entries
        // before it stay in the list.
        if (partition.name.isEmpty() ||
            !parseHex(childText(entry, "physical_start_addr"), partition.startAddress)) {
            error = QStringLiteral("scatter file %1: partition entry %2 lacks a name or a start address")
                        .arg(path, entry.attribute(QStringLiteral("name")));
            return false;
        }
        // The size is optional: missing or unreadable text becomes 0 rather than an error.
        if (!parseHex(childText(entry, "partition_size"), partition.partitionSize)) {
            partition.partitionSize = 0;
        }
        if (!fileName.isEmpty() && fileName.compare(QLatin1String("NONE"), Qt::CaseInsensitive) != 0) {
            // An absolute file_name is kept as it is; a relative one is joined to the scatter's
            // own folder, not to that of flash.xml.
            partition.imagePath = QDir(folder).filePath(fileName);
        }
        // Checked before the append, so the entry is compared only with earlier ones. Unique names
        // let find() identify a partition by name alone.
        if (find(partition.name)) {
            error = QStringLiteral("scatter file %1 names partition %2 twice").arg(path, partition.name);
            return false;
        }
        partitions.append(partition);
    }
    return true;
}

bool LoadDescription::readLoadFolder(const QString& folder, QString& error)
{
    return readFlashXmlFile(QDir(folder).filePath(QStringLiteral("download_agent/flash.xml")), error);
}

// The comparison is case-sensitive. The pointer refers into the partitions vector, so it must not
// be used after the list changes or is read again.
const ScatterPartition* LoadDescription::find(const QString& name) const
{
    for (const ScatterPartition& partition : partitions) {
        if (partition.name == name) {
            return &partition;
        }
    }
    return nullptr;
}

QString LoadDescription::layout() const
{
    QString text;
    for (const ScatterPartition& partition : partitions) {
        // The start is padded to 16 digits and the size is not: start 0x8000 and size 0x400000
        // print as 0x0000000000008000 and 0x400000. Lines keep the scatter's order.
        text += QStringLiteral("%1 0x%2 0x%3\n")
                    .arg(partition.name)
                    .arg(partition.startAddress, 16, 16, QLatin1Char('0'))
                    .arg(partition.partitionSize, 0, 16);
    }
    return text;
}
