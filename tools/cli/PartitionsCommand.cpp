// orvo4_cli partitions: the partition table of a prepared load.
#include "CliSteps.h"
#include "CommandLine.h"
#include "Commands.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QVariant>

namespace {

// One row for each partition in the load's order, including those that are not written. The report
// and the printed table both come from these rows, so they cannot disagree.
QJsonArray partitionTable(const DownloadPartitionInfoList& partitions)
{
    QJsonArray table;
    for (const DownloadPartitionInfo& partition : partitions) {
        QJsonObject row;
        row.insert(QStringLiteral("name"), partition.partitionName);
        row.insert(QStringLiteral("download"), partition.enabled);
        row.insert(QStringLiteral("startAddress"), partition.startAddress);
        row.insert(QStringLiteral("image"), partition.imageFile);
        const QFileInfo image(partition.imageFile);
        // -1 marks a missing image and keeps it apart from an empty file, whose size is 0.
        row.insert(QStringLiteral("imageSize"), image.exists() ? image.size() : -1);
        table.append(row);
    }
    return table;
}

} // namespace

// Only reads the load, with no device and no event loop of its own, so the interrupt is not used.
int partitionsCommand(const QStringList& arguments, QTranslator& translator, const Interrupt&)
{
    CommandLine line(
        QStringLiteral("partitions"), QStringLiteral("[options] PATH"),
        QStringLiteral("Shows the partition table of a load: a working folder, a load folder or its "
                       "flash.xml."));
    line.parser().addPositionalArgument(QStringLiteral("path"),
                                        QStringLiteral("Working folder, load folder or flash.xml."),
                                        QStringLiteral("PATH"));
    if (const std::optional<int> ended = line.parse(arguments, translator)) {
        return *ended;
    }
    const QStringList positional = line.parser().positionalArguments();
    if (positional.size() != 1) {
        return line.usageError(QStringLiteral("name one load"));
    }
    // The argument may be any of the three forms the help names; an empty answer means no
    // flash.xml was found there.
    const QString flashXml = CliSteps::findFlashXml(positional.first());
    if (flashXml.isEmpty()) {
        return line.finish(Ending::failedWith(FailureCatalogue::Code::LoadUnreadable,
                                              QStringLiteral("no flash.xml in %1").arg(positional.first())));
    }
    QString scatter;
    QString storage;
    DownloadPartitionInfoList partitions;
    const Ending result = CliSteps::readLoad(flashXml, scatter, partitions, storage);
    QString text;
    if (result.ok()) {
        const QJsonArray table = partitionTable(partitions);
        QJsonObject& report = line.report();
        report.insert(QStringLiteral("flashXml"), flashXml);
        report.insert(QStringLiteral("scatter"), scatter);
        report.insert(QStringLiteral("storage"), storage);
        report.insert(QStringLiteral("partitions"), table);
        // A negative width aligns left and a positive one right: "boot" in a width of -14 gets 10
        // spaces after it. The widths must match those of the rows below; a longer value is not
        // cut but pushes its row to the right.
        text = QStringLiteral("%1 (%2)\n%3  %4  %5  %6  %7\n")
                   .arg(flashXml, storage)
                   .arg(QStringLiteral("name"), -14)
                   .arg(QStringLiteral("write"), -5)
                   .arg(QStringLiteral("start address"), -18)
                   .arg(QStringLiteral("image size"), 12)
                   .arg(QStringLiteral("image"));
        for (const QJsonValue& value : table) {
            const QJsonObject row = value.toObject();
            // Read through a variant as 64 bits: toInt() would give 0 for an image of 3221225472
            // bytes, which does not fit an int.
            const qint64 size = row.value(QStringLiteral("imageSize")).toVariant().toLongLong();
            text += QStringLiteral("%1  %2  %3  %4  %5\n")
                        .arg(row.value(QStringLiteral("name")).toString(), -14)
                        .arg(row.value(QStringLiteral("download")).toBool() ? QStringLiteral("yes")
                                                                            : QStringLiteral("no"),
                             -5)
                        .arg(row.value(QStringLiteral("startAddress")).toString(), -18)
                        .arg(size < 0 ? QStringLiteral("-") : QString::number(size), 12)
                        .arg(QFileInfo(row.value(QStringLiteral("image")).toString()).fileName());
        }
        // Drops the last line break, which is the heading's own when the load has no partitions.
        text.chop(1);
    }
    // A failed readLoad comes here too, with an empty text and nothing added to the report.
    return line.finish(result, text);
}
