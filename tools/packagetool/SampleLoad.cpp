/*
 * Builds a load folder whose files agree with one another. partitions() turns the options into a
 * table of names, sizes and addresses; generate() takes that table once and writes both the
 * scatter and the image files from it, next to fixed description texts. Image contents come from
 * writeNoise(), started from a value that nameSeed() derives for each file. Nothing depends on the
 * clock or on earlier runs, so the same options give the same folder contents again.
 */
#include "SampleLoad.h"

#include "Package/LoadPaths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <vector>

namespace {

// One row of the built-in layout. The strings are borrowed pointers, to literals in kLayout and to
// short-lived buffers for the extra partitions, so a row has to be copied into a Partition before
// those go away.
struct Template
{
    const char* name;
    const char* fileName;
    bool download;
    const char* operationType;
    // A minimum in bytes; partitions() enlarges it when the image needs more room.
    qint64 partitionSize;
    // Lower numbers are kept first when a load asks for fewer partitions.
    int rank;
};

// The 64-bit type matters: 4096 * kMiB is 4294967296, which no longer fits in 32 bits.
constexpr qint64 kMiB = 1024 * 1024;

// The kx-t07's layout on its UFS storage, in address order.
const Template kLayout[] = {
    {"preloader", "preloader_kx_t07.bin", true, "BOOTLOADERS", 4 * kMiB, 0},
    {"pgpt", "pgpt.bin", true, "PARTITION_TABLE", 1 * kMiB, 1},
    {"proinfo", "NONE", false, "PROTECTED", 3 * kMiB, 12},
    {"nvram", "NONE", false, "PROTECTED", 64 * kMiB, 13},
    {"seccfg", "NONE", false, "INVISIBLE", 8 * kMiB, 14},
    {"lk_a", "lk.img", true, "UPDATE", 2 * kMiB, 7},
    {"boot_a", "boot.img", true, "UPDATE", 32 * kMiB, 2},
    {"vendor_boot_a", "vendor_boot.img", true, "UPDATE", 64 * kMiB, 9},
    {"dtbo_a", "dtbo.img", true, "UPDATE", 8 * kMiB, 8},
    {"vbmeta_a", "vbmeta.img", true, "UPDATE", 8 * kMiB, 3},
    {"vbmeta_system_a", "vbmeta_system.img", true, "UPDATE", 8 * kMiB, 11},
    {"tee_a", "tee.img", true, "UPDATE", 8 * kMiB, 10},
    {"super", "super.img", true, "UPDATE", 4096 * kMiB, 4},
    {"mid_sys", "mid_sys.img", true, "PROTECTED", 1024 * kMiB, 5},
    {"metadata", "NONE", false, "PROTECTED", 32 * kMiB, 15},
    {"userdata", "userdata.img", true, "UPDATE", 8192 * kMiB, 6},
    {"sgpt", "sgpt.bin", true, "PARTITION_TABLE", 1 * kMiB, 16},
};
// Counted from the table, 17 rows at present. The ranks must remain the numbers 0 to 16 without
// gaps or repeats, so that asking for n partitions keeps exactly n rows.
constexpr int kLayoutSize = static_cast<int>(sizeof kLayout / sizeof kLayout[0]);
// Extra partitions of larger loads go after super.
constexpr int kExtrasAfter = 12;

// Integer division drops the remainder, so adding kMiB - 1 first rounds up: 1 byte becomes
// 1048576, while 0 and exact multiples stay as they are. Sizes must not be negative.
qint64 roundUpToMiB(qint64 bytes)
{
    return (bytes + kMiB - 1) / kMiB * kMiB;
}

// Replaces the whole file. The write is tried only if the open succeeded, and a short write is a
// failure as well.
bool writeBytes(const QString& path, const QByteArray& data, QString& error)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size()) {
        error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

quint64 nameSeed(quint32 seed, const QString& name)
{
    // Hashing the name gives different files different starting values, so images of equal size do
    // not repeat each other's bytes. MD5 serves purely as a mixer here.
    const QByteArray digest = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Md5);
    quint64 value = seed;
    for (int i = 0; i < 8; ++i) {
        value = (value << 8) ^ static_cast<unsigned char>(digest[i]);
    }
    // An all-zero state would make the xorshift steps in writeNoise() produce zeros forever;
    // setting the lowest bit rules that out.
    return value | 1;
}

} // namespace

QVector<SampleLoad::Partition> SampleLoad::partitions(const Options& options)
{
    // Zero and negative requests still give one partition, the preloader with rank 0.
    const int wanted = std::max(1, options.partitions);
    QVector<Partition> result;
    auto add = [&](const Template& entry) {
        Partition partition;
        partition.name = QString::fromLatin1(entry.name);
        partition.fileName = QString::fromLatin1(entry.fileName);
        partition.download = entry.download;
        partition.operationType = QString::fromLatin1(entry.operationType);
        partition.partitionSize = entry.partitionSize;
        result.append(partition);
    };
    for (int i = 0; i < kLayoutSize; ++i) {
        // The rank selects rows, but the loop keeps the table's order. Asking for 3 gives
        // preloader, pgpt and boot_a, although boot_a stands seventh in the table.
        if (kLayout[i].rank < wanted) {
            add(kLayout[i]);
        }
        // The index is that of super, so it has to move along when rows are inserted before it.
        // The test stands outside the rank check and does not depend on super being selected.
        if (i == kExtrasAfter) {
            // Asking for 20 gives 20 - 17 = 3 extras, oem_01 to oem_03, between super and mid_sys.
            // For 17 or fewer the loop does not run.
            for (int extra = 1; extra <= wanted - kLayoutSize; ++extra) {
                // Both byte arrays have to live until add() returns, because the temporary row
                // holds only their raw pointers.
                const QByteArray name = QStringLiteral("oem_%1").arg(extra, 2, 10, QLatin1Char('0')).toLatin1();
                const QByteArray file = name + ".img";
                add({name.constData(), file.constData(), true, "UPDATE", 16 * kMiB, 0});
            }
        }
    }
    qint64 address = 0;
    // Addresses need a second loop, since they depend on which rows were kept and on their final
    // sizes.
    for (Partition& partition : result) {
        if (partition.fileName != QLatin1String("NONE")) {
            // The partition name wins over the file name, and the general size comes last. With
            // super=1048576 and super.img=5 the image gets 1048576 bytes. An explicit 0 is
            // honoured and gives an empty file.
            partition.imageSize = options.sizes.value(
                partition.name, options.sizes.value(partition.fileName, options.imageSize));
        }
        // Growth must come before the address step, because it moves all later partitions. A
        // preloader image of 4 MiB plus 1 byte widens its 4 MiB slot to 5 MiB, so pgpt then starts
        // at 0x500000 instead of 0x400000.
        partition.partitionSize = std::max(partition.partitionSize, roundUpToMiB(partition.imageSize));
        partition.startAddress = address;
        address += partition.partitionSize;
    }
    return result;
}

QByteArray SampleLoad::flashXml()
{
    // The agent name must match the file that generate() writes beside this one. The scatter path
    // is relative to download_agent, hence the step up.
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<flashInfo version=\"1.1\">\n"
                             "    <platform>MT6789</platform>\n"
                             "    <project>kx_t07</project>\n"
                             "    <storage>UFS</storage>\n"
                             "    <dagent>DA_BR.bin</dagent>\n"
                             "    <scatter>../MT6789_Android_scatter.xml</scatter>\n"
                             "    <contact>firmware-support@kelvra.com</contact>\n"
                             "</flashInfo>\n");
}

QByteArray SampleLoad::flashXsd()
{
    // xs:sequence fixes the order of the elements, so a change to flashXml() that adds, drops or
    // reorders one needs the same change here.
    return QByteArrayLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" elementFormDefault=\"qualified\">\n"
        "    <xs:simpleType name=\"storageName\">\n"
        "        <xs:restriction base=\"xs:string\">\n"
        "            <xs:enumeration value=\"EMMC\"/>\n"
        "            <xs:enumeration value=\"UFS\"/>\n"
        "        </xs:restriction>\n"
        "    </xs:simpleType>\n"
        "    <xs:complexType name=\"flashInfo\">\n"
        "        <xs:sequence>\n"
        "            <xs:element name=\"platform\" type=\"xs:string\"/>\n"
        "            <xs:element name=\"project\" type=\"xs:string\"/>\n"
        "            <xs:element name=\"storage\" type=\"storageName\"/>\n"
        "            <xs:element name=\"dagent\" type=\"xs:string\"/>\n"
        "            <xs:element name=\"scatter\" type=\"xs:string\"/>\n"
        "            <xs:element name=\"contact\" type=\"xs:string\"/>\n"
        "        </xs:sequence>\n"
        "        <xs:attribute name=\"version\" type=\"xs:string\" use=\"required\"/>\n"
        "    </xs:complexType>\n"
        "    <xs:element name=\"flashInfo\" type=\"flashInfo\"/>\n"
        "</xs:schema>\n");
}

QByteArray SampleLoad::scatterXml(const QVector<Partition>& partitions)
{
    QByteArray text = QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                        "<scatter_file version=\"2\">\n"
                                        "    <general>\n"
                                        "        <config_version>2.1</config_version>\n"
                                        "        <platform>MT6789</platform>\n"
                                        "        <project>kx_t07</project>\n"
                                        "        <skip_pt_operate>false</skip_pt_operate>\n"
                                        "    </general>\n"
                                        "    <storage_type name=\"UFS\">\n");
    int index = 0;
    for (const Partition& partition : partitions) {
        // Each arg() call fills the lowest places still open, so the calls must follow the order
        // %1 to %7. The call with three strings fills %2 to %4 together. Addresses and sizes are
        // hexadecimal: 4 MiB appears as 0x400000.
        text += QStringLiteral("        <partition_index name=\"SYS%1\">\n"
                               "            <partition_name>%2</partition_name>\n"
                               "            <file_name>%3</file_name>\n"
                               "            <is_download>%4</is_download>\n"
                               "            <physical_start_addr>0x%5</physical_start_addr>\n"
                               "            <partition_size>0x%6</partition_size>\n"
                               "            <operation_type>%7</operation_type>\n"
                               "        </partition_index>\n")
                    .arg(index++)
                    .arg(partition.name, partition.fileName,
                         partition.download ? QStringLiteral("true") : QStringLiteral("false"))
                    .arg(partition.startAddress, 0, 16)
                    .arg(partition.partitionSize, 0, 16)
                    .arg(partition.operationType)
                    .toUtf8();
    }
    text += "    </storage_type>\n</scatter_file>\n";
    return text;
}

// Fills the file block by block from one running generator. The seed must not be 0, which would
// give nothing but zero bytes; nameSeed() takes care of that for generate(). A size of 0 leaves an
// empty file.
bool SampleLoad::writeNoise(const QString& path, qint64 size, quint64 seed, QString& error)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    // 131072 words of 8 bytes, so one block is exactly 1 MiB and matches the count limit below.
    std::vector<quint64> block(kMiB / sizeof(quint64));
    quint64 state = seed;
    qint64 written = 0;
    while (written < size) {
        for (quint64& word : block) {
            // xorshift64*: fast, and plenty for bytes that must not compress.
            state ^= state >> 12;
            state ^= state << 25;
            state ^= state >> 27;
            // The product goes only into the output; the state carries on without it, as the next
            // step needs the raw value.
            word = state * 0x2545F4914F6CDD1DULL;
        }
        // The last block is generated in full but cut on writing: 2.5 MiB goes out as 1, 1 and 0.5
        // MiB. A shorter file is therefore the beginning of a longer one with the same seed.
        const qint64 count = std::min<qint64>(kMiB, size - written);
        if (file.write(reinterpret_cast<const char*>(block.data()), count) != count) {
            error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
            return false;
        }
        written += count;
    }
    return true;
}

bool SampleLoad::generate(const QString& folder, const Options& options, QString& error)
{
    const QString agentFolder = folder + QLatin1String("/download_agent");
    // mkpath() creates the load folder on the way and also succeeds when everything exists. Other
    // files already in the folder are left there.
    if (!QDir().mkpath(agentFolder)) {
        error = QStringLiteral("cannot create %1").arg(agentFolder);
        return false;
    }
    const QVector<Partition> layout = partitions(options);
    // The chain stops at the first failure, so error describes that one. The agent has a fixed
    // 196608 bytes, whatever image size the options give.
    if (!writeBytes(agentFolder + QLatin1String("/flash.xml"), flashXml(), error) ||
        !writeBytes(agentFolder + QLatin1String("/flash.xsd"), flashXsd(), error) ||
        !writeNoise(agentFolder + QLatin1String("/DA_BR.bin"), 192 * 1024, nameSeed(options.seed, "DA_BR.bin"),
                    error) ||
        !writeBytes(folder + QLatin1Char('/') + LoadPaths::plainScatterName(), scatterXml(layout), error)) {
        return false;
    }
    for (const Partition& partition : layout) {
        // Such partitions appear in the scatter but have no file in the folder.
        if (partition.fileName == QLatin1String("NONE")) {
            continue;
        }
        if (!writeNoise(folder + QLatin1Char('/') + partition.fileName, partition.imageSize,
                        nameSeed(options.seed, partition.fileName), error)) {
            return false;
        }
    }
    return true;
}
