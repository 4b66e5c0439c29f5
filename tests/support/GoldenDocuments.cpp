/*
 * Builds the text that an update attempt should send to the flash engine and brings the recorded
 * text into the same form, so the two can be compared as plain strings. samplePartitions() gives
 * the partition list for an Attempt, expectedUpdate() turns the Attempt into entries in sending
 * order, and normalise() is run on what was received. Both sides must agree on the placeholders
 * $WORK, $APP and ADDRESS, on the line breaks between entries and on the path separator, so a
 * change in one needs the same change in the other.
 */
#include "GoldenDocuments.h"

#include "SampleLoad.h"
#include "Utility/EnginePath.h"

#include <QRegularExpression>

namespace GoldenDocuments {

QString normalise(const QString& received, const QString& workingFolder, const QString& programFolder)
{
    QString text = received;
    // Takes the line break after the declaration too, so the root element follows directly on its
    // "== command" line.
    text.remove(QRegularExpression(QStringLiteral("<\\?xml[^>]*\\?>\\s*")));
    // Joins only tag to tag: "<a>1</a>\n  <b>" becomes "<a>1</a><b>". Text inside an element and
    // the "== " header lines keep their breaks.
    text.replace(QRegularExpression(QStringLiteral(">\\s+<")), QStringLiteral("><"));
    text.replace(QRegularExpression(QStringLiteral("MEM://0x[0-9a-f]+:")), QStringLiteral("MEM://ADDRESS:"));
    // The engine's form of the folders first (backslashes on Windows), then as given.
    text.replace(EnginePath::native(workingFolder), QStringLiteral("$WORK"));
    // The working folder was replaced just before, so a program folder inside it would already
    // read $WORK/... and no longer be found here.
    text.replace(EnginePath::native(programFolder), QStringLiteral("$APP"));
    text.replace(workingFolder, QStringLiteral("$WORK"));
    text.replace(programFolder, QStringLiteral("$APP"));
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        // Trimming and then dropping empty lines makes blanks at line ends and spacing between
        // entries irrelevant.
        line = line.trimmed();
    }
    lines.removeAll(QString());
    return lines.join(QLatin1Char('\n'));
}

namespace {

QString command(const char* version, const char* name, const QString& arguments, const QString& after = {})
{
    // All four texts go in with one arg() call, so a "%1" inside the arguments is not taken for a
    // placeholder.
    return QStringLiteral("== command\n<da><version>%1</version><command>%2</command><arg>%3</arg>%4</da>")
        .arg(QLatin1String(version), QLatin1String(name), arguments, after);
}

// The value is inserted without escaping, because callers also pass ready markup, such as the <pt>
// elements of flash_list.
QString element(const char* name, const QString& value)
{
    return QStringLiteral("<%1>%2</%1>").arg(QLatin1String(name), value);
}

// A path as the engine gets it: written with "/" here, with the platform's separator there.
QString enginePath(const QString& path)
{
    // normalise() swaps only the folder part for $WORK or $APP; the rest of a received path keeps
    // the engine's separators, so expected paths need them too.
    return EnginePath::native(path);
}

#ifdef Q_OS_WIN
// Follows the platform the tests are built for, so a Windows build expects WINDOWS under Wine as
// well.
const char* const kSystem = "WINDOWS";
#else
const char* const kSystem = "LINUX";
#endif

} // namespace

QString expectedUpdate(const Attempt& attempt)
{
    const QString target = QStringLiteral("MEM://ADDRESS:0x200000");
    QStringList entries;
    entries << QStringLiteral("== scan\nclue: COM://");
    // Over USB: no baud rate, no authentication or certificate file.
    entries << QStringLiteral(
        "== connect\nport: orvo4-virtual\noptions:\nauthentication file:\ncertificate file:");
    entries
        << QStringLiteral(
               "== enter-mode\nmode: FLASH-MODE-DA\nflash.xml: %1\n"
               "runtime parameters:\n<da><version>1.1</version><command>CMD:SET-RUNTIME-PARAMETER</command>"
               "<arg><checksum_level>NONE</checksum_level><battery_exist>AUTO-DETECT</battery_exist>"
               "<da_log_level>DEBUG</da_log_level><log_channel>UART</log_channel>"
               "<system_os>%2</system_os></arg><adv><initialize_dram>YES</initialize_dram></adv></da>")
               .arg(enginePath(QStringLiteral("$WORK/merged/download_agent/flash.xml")),
                    QLatin1String(kSystem));
    entries << command("1.0", "CMD:GET-SYS-PROPERTY",
                       element("key", QStringLiteral("DA.SLA")) + element("target_file", target));
    // Only a device that asks for the secure link gets these two commands, and they come before
    // the hardware query.
    if (attempt.secureLink) {
        entries << command("1.0", "CMD:SECURITY-GET-DEV-FW-INFO", element("target_file", target));
        // The answer: 32 bytes.
        entries << command("1.0", "CMD:SECURITY-SET-FLASH-POLICY",
                           element("source_file", QStringLiteral("MEM://ADDRESS:0x20")));
    }
    entries << command("1.0", "CMD:GET-HW-INFO",
                       element("target_file", target) + element("get_product_info", QStringLiteral("true")));
    entries << command("1.0", "CMD:EMMC-CONTROL",
                       element("function", QStringLiteral("LIFE-CYCLE-STATUS")) +
                           element("target_file", target));
    QString list;
    for (const auto& partition : attempt.partitions) {
        // Keeps the order of attempt.partitions, so a list in another order fails the comparison.
        // An entry reads like <pt name="boot">$WORK/merged/boot.img</pt> on Linux.
        list += QStringLiteral("<pt name=\"%1\">%2</pt>")
                    .arg(partition.first, enginePath(QStringLiteral("$WORK/merged/") + partition.second));
    }
    const QString scatter = enginePath(QStringLiteral("$WORK/merged/scatter_e.bin"));
    // A full reset uses version 2.0 of the command format and names a separator and a backup
    // folder; keeping user data uses version 1.0 with just the scatter file and the list.
    if (attempt.fullReset) {
        entries << command("2.0", "CMD:FLASH-UPDATE",
                           element("path_separator", EnginePath::separator()) +
                               element("source_file", scatter) +
                               element("backup_folder", enginePath(QStringLiteral("$APP/BackupData"))) +
                               element("flash_list", list));
    } else {
        entries << command("1.0", "CMD:WRITE-PARTITIONS",
                           element("source_file", scatter) + element("flash_list", list));
    }
    entries << command("1.0", "CMD:REBOOT", element("action", QStringLiteral("DISCONNECT")));
    return entries.join(QLatin1Char('\n'));
}

// Takes the names from SampleLoad, as the generated load does, so both follow the same table. The
// result can be shorter than count.
QList<QPair<QString, QString>> samplePartitions(int count, bool fullReset)
{
    SampleLoad::Options options;
    options.partitions = count;
    QList<QPair<QString, QString>> list;
    for (const SampleLoad::Partition& partition : SampleLoad::partitions(options)) {
        // Entries not marked for download are in the load's table but are not sent.
        if (!partition.download) {
            continue;
        }
        // When user data is kept, both names are left out; the match is exact and case-sensitive.
        if (!fullReset &&
            (partition.name == QLatin1String("userdata") || partition.name == QLatin1String("mid_sys"))) {
            continue;
        }
        list << qMakePair(partition.name, partition.fileName);
    }
    return list;
}

} // namespace GoldenDocuments
