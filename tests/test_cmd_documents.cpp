// The command documents handed to the flash engine: the exact text of every
// command class, the rendering cache, the file references with their memory
// blocks, the runtime parameters with their texts and element form, and the
// generator pointer travelling in queued calls.
#include "Cmd/AppException.h"
#include "Package/LoadPaths.h"
#include "Utility/EnginePath.h"
#include "Utility/FileUtils.h"
#include "XML/CmdGenerator/DAGetHWInfoCmdXML.h"
#include "XML/CmdGenerator/FlashUpdateExCmdXML.h"
#include "XML/CmdGenerator/GetSysPropertyCmdXML.h"
#include "XML/CmdGenerator/LifeCycleStatusCmdXML.h"
#include "XML/CmdGenerator/RebootCmdXML.h"
#include "XML/CmdGenerator/SecGetDevFWInfoCmdXML.h"
#include "XML/CmdGenerator/SecSetFlashPolicyCmdXML.h"
#include "XML/CmdGenerator/SetRuntimeParaCmdXML.h"
#include "XML/CmdGenerator/WritePartitionsCmdXML.h"
#include "XML/CmdGenerator/XMLSourceFileAssistant.h"
#include "XML/CmdGenerator/XMLTargetFileAssistant.h"
#include "XML/Parser/ScatterXMLParser.h"

#include <QDomDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <functional>
#include <memory>

using GeneratorFactory = std::function<std::shared_ptr<ICmdXMLGenerator>()>;
using GeneratorChange = std::function<void(ICmdXMLGenerator&)>;
// QTest::addColumn and QFETCH carry each cell as a value with a registered type id, so every
// non-Qt type used as a column needs this declaration. The macro specialises a Qt template and has
// to stand at global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(GeneratorFactory)
Q_DECLARE_METATYPE(GeneratorChange)

namespace {

// Stands in for the hex digits alone, between "0x" and ":0x200000". Because '@' is not a hex
// digit, a reference that already carries it can no longer match the block pattern.
const QString kBlockAddress = QStringLiteral("@BLOCK@");

// The engine's view of a MEM reference: where to write and how much.
struct MemReference
{
    // Stays false, with a null address and zero length, when the text is not a MEM reference.
    // Tests check this before they touch the address.
    bool valid = false;
    // The hex digits exactly as written, without the "0x" prefix.
    QString addressDigits;
    // A real pointer into this process, usable only while the object that owns the block is alive.
    char* address = nullptr;
    quint64 length = 0;
};

MemReference parseMemReference(const QString& reference)
{
    static const QRegularExpression pattern(QStringLiteral("^MEM://0x([0-9a-f]+):0x([0-9a-f]+)$"));
    const QRegularExpressionMatch match = pattern.match(reference);
    MemReference result;
    if (!match.hasMatch()) {
        return result;
    }
    result.addressDigits = match.captured(1);
    // The digits go through a 64-bit number and then quintptr, the integer type that can be cast
    // back to a pointer. The tests write through this pointer just as the engine would.
    result.address =
        reinterpret_cast<char*>(static_cast<quintptr>(result.addressDigits.toULongLong(nullptr, 16)));
    result.length = match.captured(2).toULongLong(nullptr, 16);
    result.valid = true;
    return result;
}

// The text between <target_file> and </target_file>.
QString targetFileText(const QString& document)
{
    QDomDocument dom;
    // The marker returned on a parse failure can never match the MEM pattern, so a broken document
    // ends as an invalid reference in the caller. A missing arg or target_file gives an empty
    // string, which is invalid as well.
    if (!dom.setContent(document)) {
        return QStringLiteral("<unparsed>");
    }
    return dom.documentElement()
        .firstChildElement(QStringLiteral("arg"))
        .firstChildElement(QStringLiteral("target_file"))
        .text();
}

// Result blocks are at addresses only known at run time: the rendered text
// names them with a placeholder once the address itself has been checked.
QString withBlockPlaceholder(const QString& document, QString& failure)
{
    // Only references of length 0x200000 are rewritten. The flash policy reference has length
    // 0x30, so it passes through untouched and its address is compared literally.
    static const QRegularExpression reference(QStringLiteral("MEM://0x([0-9a-f]+):0x200000"));
    QString text = document;
    QRegularExpressionMatch match = reference.match(text);
    while (match.hasMatch()) {
        const QString digits = match.captured(1);
        // Addresses are expected without padding. The finding goes out through the parameter and
        // the replacement still happens, so the caller can compare the whole text first and check
        // the message afterwards.
        if (digits.startsWith(QLatin1Char('0'))) {
            failure = QStringLiteral("leading zero in block address ") + digits;
        }
        // Replaces the digits alone. The start of the group does not move when its content
        // changes, so the old match still tells where the placeholder begins, and the search
        // resumes just behind its seven characters. This way every pass moves forward and the loop
        // ends.
        text.replace(match.capturedStart(1), match.capturedLength(1), kBlockAddress);
        match = reference.match(text, match.capturedStart(1) + kBlockAddress.size());
    }
    return text;
}

// Builds the expected document around the given argument lines. Those lines must bring their own
// eight-space indentation and final newline, because the comparison is on exact text. The last
// parameter is placed after the arg element, which is where the runtime parameters have their adv
// section.
QString document(const QString& version, const QString& command, const QString& argLines,
                 const QString& afterArg = QString())
{
    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<da>\n"
                                  "    <version>%1</version>\n"
                                  "    <command>%2</command>\n")
                       .arg(version, command);
    // An element without children is written in the short form, so empty argument lines must give
    // <arg/> and not an opening and a closing tag.
    text += argLines.isEmpty() ? QStringLiteral("    <arg/>\n")
                               : QStringLiteral("    <arg>\n") + argLines + QStringLiteral("    </arg>\n");
    return text + afterArg + QStringLiteral("</da>\n");
}

// Sets just the fields the command documents show; the others keep the defaults of
// DownloadPartitionInfo.
DownloadPartitionInfo partition(const QString& name, const QString& imageFile, bool enabled)
{
    DownloadPartitionInfo info;
    info.enabled = enabled;
    info.partitionName = name;
    info.imageFile = imageFile;
    return info;
}

// Shared by the flash update and write partitions rows. kFlashListLines spells out the same
// entries in the same order, so the two have to be changed together.
const DownloadPartitionInfoList kTwoPartitions{
    partition(QStringLiteral("preloader"), QStringLiteral("/load/merged/preloader_kx_t07.bin"), true),
    // Not enabled, still written: the command names every entry it is given.
    partition(QStringLiteral("super"), QStringLiteral("/load/merged/super.img"), false),
};

// The expected rendering of kTwoPartitions: the partition name becomes the attribute and the image
// path becomes the text. The enabled flag does not appear.
const QString kFlashListLines =
    QStringLiteral("        <flash_list>\n"
                   "            <pt name=\"preloader\">/load/merged/preloader_kx_t07.bin</pt>\n"
                   "            <pt name=\"super\">/load/merged/super.img</pt>\n"
                   "        </flash_list>\n");

// Policy data lives in the test program; its address is part of the expected text.
const char kPolicyData[48] = "policy";

// Expected arg content for rows that leave the log channel and the system name alone. The channel
// is fixed to UART, and the system name is asked from the class itself so that the expected text
// follows the host. Rows that change either one write their lines out in full.
QString runtimeArgLines(const QString& checksum, const QString& battery, const QString& logLevel)
{
    return QStringLiteral("        <checksum_level>%1</checksum_level>\n"
                          "        <battery_exist>%2</battery_exist>\n"
                          "        <da_log_level>%3</da_log_level>\n"
                          "        <log_channel>UART</log_channel>\n"
                          "        <system_os>%4</system_os>\n")
        .arg(checksum, battery, logLevel, SetRuntimeParaCmdXML::hostSystemName());
}

// The DRAM setting sits in its own adv element beside arg, not inside it, so this text is passed
// as the last parameter of document().
QString advLines(const QString& initializeDram)
{
    return QStringLiteral("    <adv>\n        <initialize_dram>%1</initialize_dram>\n    </adv>\n")
        .arg(initializeDram);
}

// A generator whose arguments the test chooses, for the base class's helpers.
class ProbeCmdXML : public ICmdXMLGenerator
{
public:
    using Fill = std::function<void(ProbeCmdXML&, QDomElement&)>;
    // The fill function runs when the document is rendered, not here. The base class supplies the
    // version, the command name and everything around arg, so a test sees the effect of the
    // helpers alone.
    explicit ProbeCmdXML(Fill fill)
        : ICmdXMLGenerator(QStringLiteral("1.0"), QStringLiteral("CMD:PROBE")), fill_(fill)
    {
    }

    using ICmdXMLGenerator::addElement;
    using ICmdXMLGenerator::addElementWithAttributes;

protected:
    // Passes the probe itself along, so that a lambda can call the two helpers made public above
    // on it.
    void fillArguments(QDomElement& argElement) override { fill_(*this, argElement); }

private:
    Fill fill_;
};

// Chooses the engine paths' separator while it lives; the platform's again after.
class EngineSeparator
{
public:
    explicit EngineSeparator(QChar separator) { EnginePath::setSeparator(separator); }
    ~EngineSeparator() { EnginePath::setSeparator(QDir::separator()); }
    EngineSeparator(const EngineSeparator&) = delete;
    EngineSeparator& operator=(const EngineSeparator&) = delete;
};

} // namespace

// Placed after the namespace because the macro needs both global scope and the finished
// ProbeCmdXML class. FileType is declared as well since several data tables use it as a column.
Q_DECLARE_METATYPE(ProbeCmdXML::Fill)
Q_DECLARE_METATYPE(FileType)

// Receives generators through queued calls, as the worker's signals deliver them.
class GeneratorReceiver : public QObject
{
    Q_OBJECT
public:
    // Null until the slot has run, which is how the queued test tells "posted" from "delivered".
    std::shared_ptr<ICmdXMLGenerator> received;
public slots:
    // Found by name at run time, and its parameter type must match the type named in Q_ARG.
    // Assigning the pointer shares ownership of the sender's object.
    void take(std::shared_ptr<ICmdXMLGenerator> generator) { received = generator; }
};

// The text of the first element of that name in a rendered document.
QString elementText(const QString& document, const char* name)
{
    // The search covers the whole document at any depth, in document order, so with several pt
    // elements only the first one is read. If there is no such element, the result is an empty
    // string.
    QDomDocument dom;
    dom.setContent(document);
    return dom.elementsByTagName(QLatin1String(name)).item(0).toElement().text();
}

class TestCmdDocuments : public QObject
{
    Q_OBJECT

private slots:
    // --- every command class --------------------------------------------

    void renderedDocument_data()
    {
        // The table holds functions that make a generator rather than generators. Rendered text is
        // kept inside the object, so each run needs one on which nothing has been rendered yet.
        QTest::addColumn<GeneratorFactory>("factory");
        QTest::addColumn<GeneratorChange>("change");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("commandName");

        // The change switches the target to a local file after rendering. If the text were built
        // anew, the MEM reference would be replaced by a path and the second comparison would
        // fail.
        QTest::newRow("life cycle status, memory target")
            << GeneratorFactory([] {
                   auto cmd = std::make_shared<LifeCycleStatusCmdXML>();
                   cmd->setTargetFileType(FileType::MEMORY_FILE);
                   return cmd;
               })
            << GeneratorChange([](ICmdXMLGenerator& cmd) {
                   static_cast<LifeCycleStatusCmdXML&>(cmd).setTargetFileType(FileType::LOCAL_FILE);
               })
            << document(QStringLiteral("1.0"), QStringLiteral("CMD:EMMC-CONTROL"),
                        QStringLiteral("        <function>LIFE-CYCLE-STATUS</function>\n"
                                       "        <target_file>MEM://0x@BLOCK@:0x200000</target_file>\n"))
            << QStringLiteral("CMD:EMMC-CONTROL");

        // No file type is set here, so the path in the expected text also shows that this command
        // starts out with a local target.
        QTest::newRow("life cycle status, local target names the path")
            << GeneratorFactory([] {
                   auto cmd = std::make_shared<LifeCycleStatusCmdXML>();
                   cmd->setTargetFilePath(QStringLiteral("/tmp/reply/life_cycle.txt"));
                   return cmd;
               })
            << GeneratorChange([](ICmdXMLGenerator& cmd) {
                   static_cast<LifeCycleStatusCmdXML&>(cmd).setTargetFilePath(QStringLiteral("/elsewhere"));
               })
            << document(QStringLiteral("1.0"), QStringLiteral("CMD:EMMC-CONTROL"),
                        QStringLiteral("        <function>LIFE-CYCLE-STATUS</function>\n"
                                       "        <target_file>/tmp/reply/life_cycle.txt</target_file>\n"))
            << QStringLiteral("CMD:EMMC-CONTROL");

        // The expected separator and paths use '/', so this row relies on the separator held by
        // EnginePath being '/' while it renders. The change empties the partition list, which
        // would otherwise leave an empty flash_list.
        QTest::newRow("flash update, two partitions")
            << GeneratorFactory([] {
                   auto cmd = std::make_shared<FlashUpdateExCmdXML>();
                   cmd->setSourceFile(QStringLiteral("/load/merged/MT6789_Android_scatter.xml"));
                   cmd->setBackupFolder(QStringLiteral("/opt/orvo4/BackupData"));
                   cmd->setPartitionList(kTwoPartitions);
                   return cmd;
               })
            << GeneratorChange(
                   [](ICmdXMLGenerator& cmd) { static_cast<FlashUpdateExCmdXML&>(cmd).setPartitionList({}); })
            << document(QStringLiteral("2.0"), QStringLiteral("CMD:FLASH-UPDATE"),
                        QStringLiteral(
                            "        <path_separator>/</path_separator>\n"
                            "        <source_file>/load/merged/MT6789_Android_scatter.xml</source_file>\n"
                            "        <backup_folder>/opt/orvo4/BackupData</backup_folder>\n") +
                            kFlashListLines)
            << QStringLiteral("CMD:FLASH-UPDATE");

        // Values that were never set do not drop their elements: source_file, backup_folder and
        // flash_list are all still written in the short form, in the usual order.
        QTest::newRow("flash update, nothing set")
            << GeneratorFactory([] { return std::make_shared<FlashUpdateExCmdXML>(); })
            << GeneratorChange([](ICmdXMLGenerator& cmd) {
                   static_cast<FlashUpdateExCmdXML&>(cmd).setBackupFolder(QStringLiteral("/backup"));
               })
            << document(QStringLiteral("2.0"), QStringLiteral("CMD:FLASH-UPDATE"),
                        QStringLiteral("        <path_separator>/</path_separator>\n"
                                       "        <source_file/>\n"
                                       "        <backup_folder/>\n"
                                       "        <flash_list/>\n"))
            << QStringLiteral("CMD:FLASH-UPDATE");

        // Takes the same list as the flash update but has version 1.0 and neither a path separator
        // nor a backup folder.
        QTest::newRow("write partitions, two partitions")
            << GeneratorFactory([] {
                   auto cmd = std::make_shared<WritePartitionsCmdXML>();
                   cmd->setSourceFile(QStringLiteral("/load/merged/MT6789_Android_scatter.xml"));
                   cmd->setPartitionList(kTwoPartitions);
                   return cmd;
               })
            << GeneratorChange([](ICmdXMLGenerator& cmd) {
                   static_cast<WritePartitionsCmdXML&>(cmd).setSourceFile(QStringLiteral("/other.xml"));
               })
            << document(QStringLiteral("1.0"), QStringLiteral("CMD:WRITE-PARTITIONS"),
                        QStringLiteral(
                            "        <source_file>/load/merged/MT6789_Android_scatter.xml</source_file>\n") +
                            kFlashListLines)
            << QStringLiteral("CMD:WRITE-PARTITIONS");

        // This command answers into a memory block even when a local file is asked for, so the
        // expected text has the MEM reference although LOCAL_FILE was set before rendering. The
        // change repeats the same call, and the block address must stay as it was.
        QTest::newRow("hardware information, local type overridden")
            << GeneratorFactory([] {
                   auto cmd = std::make_shared<DAGetHWInfoCmdXML>();
                   cmd->setTargetFileType(FileType::LOCAL_FILE);
                   return cmd;
               })
            << GeneratorChange([](ICmdXMLGenerator& cmd) {
                   static_cast<DAGetHWInfoCmdXML&>(cmd).setTargetFileType(FileType::LOCAL_FILE);
               })
            << document(QStringLiteral("1.0"), QStringLiteral("CMD:GET-HW-INFO"),
                        QStringLiteral("        <target_file>MEM://0x@BLOCK@:0x200000</target_file>\n"
                                       "        <get_product_info>true</get_product_info>\n"))
            << QStringLiteral("CMD:GET-HW-INFO");

        // The name reported by getCommandName carries the key behind '@', while the command
        // element in the document holds the plain name. As with the hardware information, asking
        // for a local file still gives a memory block.
        QTest::newRow("system property DA.SLA")
            << GeneratorFactory([] {
                   auto cmd = std::make_shared<GetSysPropertyCmdXML>();
                   cmd->setTargetFileType(FileType::LOCAL_FILE);
                   cmd->setKey(QStringLiteral("DA.SLA"));
                   return cmd;
               })
            << GeneratorChange([](ICmdXMLGenerator& cmd) {
                   static_cast<GetSysPropertyCmdXML&>(cmd).setTargetFileType(FileType::LOCAL_FILE);
               })
            << document(QStringLiteral("1.0"), QStringLiteral("CMD:GET-SYS-PROPERTY"),
                        QStringLiteral("        <key>DA.SLA</key>\n"
                                       "        <target_file>MEM://0x@BLOCK@:0x200000</target_file>\n"))
            << QStringLiteral("CMD:GET-SYS-PROPERTY@DA.SLA");

        // An empty key keeps the '@' in the command name and the key element in the document. The
        // change does nothing here, so the second comparison only shows that rendering twice gives
        // the same text and the same block.
        QTest::newRow("system property without key")
            << GeneratorFactory([] { return std::make_shared<GetSysPropertyCmdXML>(); })
            << GeneratorChange([](ICmdXMLGenerator&) {})
            << document(QStringLiteral("1.0"), QStringLiteral("CMD:GET-SYS-PROPERTY"),
                        QStringLiteral("        <key/>\n"
                                       "        <target_file>MEM://0x@BLOCK@:0x200000</target_file>\n"))
            << QStringLiteral("CMD:GET-SYS-PROPERTY@");

        // The target type is set to memory before rendering and to local afterwards; the second
        // setting must not show in the text already rendered.
        QTest::newRow("device firmware information, memory target")
            << GeneratorFactory([] {
                   auto cmd = std::make_shared<SecGetDevFWInfoCmdXML>();
                   cmd->setTargetFileType(FileType::MEMORY_FILE);
                   return cmd;
               })
            << GeneratorChange([](ICmdXMLGenerator& cmd) {
                   static_cast<SecGetDevFWInfoCmdXML&>(cmd).setTargetFileType(FileType::LOCAL_FILE);
               })
            << document(QStringLiteral("1.0"), QStringLiteral("CMD:SECURITY-GET-DEV-FW-INFO"),
                        QStringLiteral("        <target_file>MEM://0x@BLOCK@:0x200000</target_file>\n"))
            << QStringLiteral("CMD:SECURITY-GET-DEV-FW-INFO");

        // The buffer has 48 bytes, so its length is written as 0x30. The expected address is that
        // of kPolicyData itself, which means the command refers to the caller's memory instead of
        // copying it, and that memory has to stay in place while the engine uses it. A fresh
        // rendering after the change would say 0x1.
        QTest::newRow("flash policy from memory")
            << GeneratorFactory([] {
                   auto cmd = std::make_shared<SecSetFlashPolicyCmdXML>();
                   cmd->setSourceFileType(FileType::MEMORY_FILE);
                   cmd->setSourceMemory(kPolicyData, sizeof kPolicyData);
                   return cmd;
               })
            << GeneratorChange([](ICmdXMLGenerator& cmd) {
                   static_cast<SecSetFlashPolicyCmdXML&>(cmd).setSourceMemory(kPolicyData, 1);
               })
            << document(QStringLiteral("1.0"), QStringLiteral("CMD:SECURITY-SET-FLASH-POLICY"),
                        QStringLiteral("        <source_file>MEM://0x%1:0x30</source_file>\n")
                            .arg(reinterpret_cast<quintptr>(kPolicyData), 0, 16))
            << QStringLiteral("CMD:SECURITY-SET-FLASH-POLICY");

        // Nothing is set, so the text shows that IMMEDIATE is the action a new command starts
        // with.
        QTest::newRow("reboot, default action")
            << GeneratorFactory([] { return std::make_shared<RebootCmdXML>(); })
            << GeneratorChange([](ICmdXMLGenerator& cmd) {
                   static_cast<RebootCmdXML&>(cmd).setAction(RebootAction::DISCONNECT);
               })
            << document(QStringLiteral("1.0"), QStringLiteral("CMD:REBOOT"),
                        QStringLiteral("        <action>IMMEDIATE</action>\n"))
            << QStringLiteral("CMD:REBOOT");

        QTest::newRow("reboot, disconnect")
            << GeneratorFactory([] {
                   auto cmd = std::make_shared<RebootCmdXML>();
                   cmd->setAction(RebootAction::DISCONNECT);
                   return cmd;
               })
            << GeneratorChange([](ICmdXMLGenerator& cmd) {
                   static_cast<RebootCmdXML&>(cmd).setAction(RebootAction::COLD_RESET);
               })
            << document(QStringLiteral("1.0"), QStringLiteral("CMD:REBOOT"),
                        QStringLiteral("        <action>DISCONNECT</action>\n"))
            << QStringLiteral("CMD:REBOOT");

        // The written text has a hyphen where the enumerator has an underscore, so it cannot be
        // derived from the enumerator's spelling.
        QTest::newRow("reboot, cold reset")
            << GeneratorFactory([] {
                   auto cmd = std::make_shared<RebootCmdXML>();
                   cmd->setAction(RebootAction::COLD_RESET);
                   return cmd;
               })
            << GeneratorChange([](ICmdXMLGenerator&) {})
            << document(QStringLiteral("1.0"), QStringLiteral("CMD:REBOOT"),
                        QStringLiteral("        <action>COLD-RESET</action>\n"))
            << QStringLiteral("CMD:REBOOT");

        // The value 9 matches no action. The element is written all the same, only without text.
        QTest::newRow("reboot, unlisted action gives an empty element")
            << GeneratorFactory([] {
                   auto cmd = std::make_shared<RebootCmdXML>();
                   cmd->setAction(static_cast<RebootAction>(9));
                   return cmd;
               })
            << GeneratorChange([](ICmdXMLGenerator&) {})
            << document(QStringLiteral("1.0"), QStringLiteral("CMD:REBOOT"),
                        QStringLiteral("        <action/>\n"))
            << QStringLiteral("CMD:REBOOT");

        // Pins the values of a newly made command, among them NONE for the checksum level and YES
        // for the DRAM setting. Reading the element form has other defaults, see
        // runtimeParameterElementRead_data.
        QTest::newRow("runtime parameters, defaults")
            << GeneratorFactory([] { return std::make_shared<SetRuntimeParaCmdXML>(); })
            << GeneratorChange([](ICmdXMLGenerator& cmd) {
                   static_cast<SetRuntimeParaCmdXML&>(cmd).setInitializeDram(false);
               })
            << document(QStringLiteral("1.1"), QStringLiteral("CMD:SET-RUNTIME-PARAMETER"),
                        runtimeArgLines(QStringLiteral("NONE"), QStringLiteral("AUTO-DETECT"),
                                        QStringLiteral("INFO")),
                        advLines(QStringLiteral("YES")))
            << QStringLiteral("CMD:SET-RUNTIME-PARAMETER");

        // UART and true repeat the defaults, so DEBUG is the one difference from the row above.
        QTest::newRow("runtime parameters of the update sequence")
            << GeneratorFactory([] {
                   auto cmd = std::make_shared<SetRuntimeParaCmdXML>();
                   cmd->setDALogLevel(QStringLiteral("DEBUG"));
                   cmd->setLogChannel(QStringLiteral("UART"));
                   cmd->setInitializeDram(true);
                   return cmd;
               })
            << GeneratorChange(
                   [](ICmdXMLGenerator& cmd) { static_cast<SetRuntimeParaCmdXML&>(cmd).setChecksumLevel(6); })
            << document(QStringLiteral("1.1"), QStringLiteral("CMD:SET-RUNTIME-PARAMETER"),
                        runtimeArgLines(QStringLiteral("NONE"), QStringLiteral("AUTO-DETECT"),
                                        QStringLiteral("DEBUG")),
                        advLines(QStringLiteral("YES")))
            << QStringLiteral("CMD:SET-RUNTIME-PARAMETER");

        // Level 6 has the bits 2 and 4 set and is written as USB-STORAGE; battery value 2 is
        // written as NO. The lines are spelled out because runtimeArgLines fixes the channel to
        // UART and the system to the host's.
        QTest::newRow("runtime parameters, all changed")
            << GeneratorFactory([] {
                   auto cmd = std::make_shared<SetRuntimeParaCmdXML>();
                   cmd->setChecksumLevel(6);
                   cmd->setBatteryExist(2);
                   cmd->setDALogLevel(QStringLiteral("DEBUG"));
                   cmd->setLogChannel(QStringLiteral("USB"));
                   cmd->setSystemOS(QStringLiteral("WINDOWS"));
                   cmd->setInitializeDram(false);
                   return cmd;
               })
            << GeneratorChange(
                   [](ICmdXMLGenerator& cmd) { static_cast<SetRuntimeParaCmdXML&>(cmd).setBatteryExist(1); })
            << document(QStringLiteral("1.1"), QStringLiteral("CMD:SET-RUNTIME-PARAMETER"),
                        QStringLiteral("        <checksum_level>USB-STORAGE</checksum_level>\n"
                                       "        <battery_exist>NO</battery_exist>\n"
                                       "        <da_log_level>DEBUG</da_log_level>\n"
                                       "        <log_channel>USB</log_channel>\n"
                                       "        <system_os>WINDOWS</system_os>\n"),
                        advLines(QStringLiteral("NO")))
            << QStringLiteral("CMD:SET-RUNTIME-PARAMETER");
    }

    // The exact text, then a setter, then the same text again: the engine gets
    // what was rendered first, with the same block address.
    void renderedDocument()
    {
        QFETCH(GeneratorFactory, factory);
        QFETCH(GeneratorChange, change);
        QFETCH(QString, expected);
        QFETCH(QString, commandName);
        // The texts are written in the Linux form; the Windows one has its own test below.
        const EngineSeparator slash(QLatin1Char('/'));

        const std::shared_ptr<ICmdXMLGenerator> cmd = factory();
        const QString first = cmd->toXMLString();
        QString failure;
        QCOMPARE(withBlockPlaceholder(first, failure), expected);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(cmd->getCommandName(), commandName);

        change(*cmd);
        QCOMPARE(cmd->toXMLString(), first);
    }

    // --- base class helpers ---------------------------------------------

    void argumentHelpers_data()
    {
        // A row states just the lines inside arg; the test wraps them with document().
        QTest::addColumn<ProbeCmdXML::Fill>("fill");
        QTest::addColumn<QString>("argLines");

        // The empty string selects the short <arg/> form in document().
        QTest::newRow("nothing added") << ProbeCmdXML::Fill([](ProbeCmdXML&, QDomElement&) {}) << QString();
        QTest::newRow("empty text gives an empty element")
            << ProbeCmdXML::Fill([](ProbeCmdXML& cmd, QDomElement& arg) {
                   cmd.addElement(arg, QStringLiteral("name"), QString());
               })
            << QStringLiteral("        <name/>\n");
        // addElement returns the element it made, which lets the next call nest inside it. Text is
        // given unescaped: "a < b & c" is stored as is and becomes "a &lt; b &amp; c" when
        // written.
        QTest::newRow("nested elements")
            << ProbeCmdXML::Fill([](ProbeCmdXML& cmd, QDomElement& arg) {
                   QDomElement outer = cmd.addElement(arg, QStringLiteral("outer"), QString());
                   cmd.addElement(outer, QStringLiteral("inner"), QStringLiteral("a < b & c"));
               })
            << QStringLiteral(
                   "        <outer>\n            <inner>a &lt; b &amp; c</inner>\n        </outer>\n");
        QTest::newRow("one attribute with text") << ProbeCmdXML::Fill([](ProbeCmdXML& cmd, QDomElement& arg) {
            cmd.addElementWithAttributes(arg, QStringLiteral("pt"),
                                         {{QStringLiteral("name"), QStringLiteral("boot_a")}},
                                         QStringLiteral("boot.img"));
        }) << QStringLiteral("        <pt name=\"boot_a\">boot.img</pt>\n");
        // An attribute with an empty value is still written as name="", and empty text closes the
        // element in the short form.
        QTest::newRow("one attribute, empty text")
            << ProbeCmdXML::Fill([](ProbeCmdXML& cmd, QDomElement& arg) {
                   cmd.addElementWithAttributes(arg, QStringLiteral("pt"),
                                                {{QStringLiteral("name"), QString()}}, QString());
               })
            << QStringLiteral("        <pt name=\"\"/>\n");
    }

    void argumentHelpers()
    {
        QFETCH(ProbeCmdXML::Fill, fill);
        QFETCH(QString, argLines);
        // The version and command name expected in the next line are the ones ProbeCmdXML passes
        // to its base class.
        ProbeCmdXML cmd(fill);
        QCOMPARE(cmd.toXMLString(), document(QStringLiteral("1.0"), QStringLiteral("CMD:PROBE"), argLines));
    }

    // Qt 5 writes attributes in its own order, so the values are read back.
    void severalAttributes()
    {
        ProbeCmdXML cmd([](ProbeCmdXML& probe, QDomElement& arg) {
            probe.addElementWithAttributes(arg, QStringLiteral("entry"),
                                           {{QStringLiteral("b"), QStringLiteral("2")},
                                            {QStringLiteral("a"), QStringLiteral("1")},
                                            {QStringLiteral("c"), QString()}},
                                           QStringLiteral("text"));
        });
        QDomDocument dom;
        QVERIFY(dom.setContent(cmd.toXMLString()));
        const QDomElement entry = dom.documentElement()
                                      .firstChildElement(QStringLiteral("arg"))
                                      .firstChildElement(QStringLiteral("entry"));
        // The count catches an attribute that was lost or added, which reading single values would
        // not show.
        QCOMPARE(entry.attributes().count(), 3);
        QCOMPARE(entry.attribute(QStringLiteral("a")), QStringLiteral("1"));
        QCOMPARE(entry.attribute(QStringLiteral("b")), QStringLiteral("2"));
        // Reading the value would not be enough: a missing attribute and an empty one both give an
        // empty string.
        QVERIFY(entry.hasAttribute(QStringLiteral("c")));
        QCOMPARE(entry.text(), QStringLiteral("text"));
    }

    // --- result blocks --------------------------------------------------

    // What the engine does: write its reply at the named address, then the
    // program reads it back through the command.
    void replyWrittenIntoBlockReadsBack_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("expected");
        // The reply is not parsed on its way back; its markup is returned as plain text.
        QTest::newRow("xml reply") << QByteArray("<sys_props><DA.SLA>ENABLED</DA.SLA></sys_props>")
                                   << QStringLiteral("<sys_props><DA.SLA>ENABLED</DA.SLA></sys_props>");
        // The six escaped bytes decode to two characters, so nine bytes are read back as five
        // characters. Reading the block as Latin-1 would give nine.
        QTest::newRow("utf-8") << QByteArray("\xea\xb8\xb0\xea\xb8\xb0 ok") << QStringLiteral("기기 ok");
        // The length 12 counts five letters, the zero and six more letters. Without it, the
        // QByteArray constructor would itself stop at the zero and the block would never receive
        // the second word.
        QTest::newRow("stops at the first zero")
            << QByteArray("first\0second", 12) << QStringLiteral("first");
        // Copies zero bytes, so the result rests entirely on the block having been zero-filled
        // when it was created.
        QTest::newRow("nothing written") << QByteArray() << QString();
    }

    void replyWrittenIntoBlockReadsBack()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, expected);
        GetSysPropertyCmdXML cmd;
        cmd.setKey(QStringLiteral("DA.SLA"));
        // Rendering is what brings the block into being and names its address. The command owns
        // the memory, so it has to outlive each use of the pointer.
        const MemReference block = parseMemReference(targetFileText(cmd.toXMLString()));
        QVERIFY(block.valid);
        // Checked before the write, so that the copy below goes into a block known to be large
        // enough for the replies in the table.
        QCOMPARE(block.length, quint64(0x200000));
        // No terminator is written after the reply. The text ends where it should because the rest
        // of the block is still zero.
        std::memcpy(block.address, reply.constData(), static_cast<size_t>(reply.size()));
        QCOMPARE(cmd.getResultText(), expected);
    }

    // A reply that fills the whole block has no terminating zero; reading stops at the block's end.
    void replyFillingTheWholeBlock()
    {
        DAGetHWInfoCmdXML cmd;
        const MemReference block = parseMemReference(targetFileText(cmd.toXMLString()));
        QVERIFY(block.valid);
        // Fills exactly the length named in the reference, 2097152 bytes. The comparison then ties
        // that length to kResultBlockSize: if one were larger, the number of characters read back
        // would differ.
        std::memset(block.address, 'x', block.length);
        QCOMPARE(cmd.getResultText(), QString(XMLTargetFileAssistant::kResultBlockSize, QLatin1Char('x')));
    }

    // Follows one block through its life: absent, created by the first request for its address,
    // shared with a copy, written from outside and read back through that copy.
    void blockOfTheTargetAssistant()
    {
        XMLTargetFileAssistant target;
        // Asking for the result is allowed before a block exists and gives an empty string.
        QCOMPARE(target.getResultText(), QString()); // never created
        target.setFileType(FileType::MEMORY_FILE);
        // A copy taken before the block exists still shares it.
        XMLTargetFileAssistant copy = target;
        // The first request creates the block. The comparisons that follow show that later
        // requests, and requests through the copy, give that same block.
        const QString address = target.getAddressText();
        QVERIFY(!address.startsWith(QLatin1Char('0')));
        QCOMPARE(target.getAddressText(), address);
        QCOMPARE(copy.getAddressText(), address);
        // The length is hex text without a prefix; getFileReference adds the "0x" to both numbers.
        QCOMPARE(target.getLengthText(), QStringLiteral("200000"));
        QCOMPARE(target.getFileReference(), QStringLiteral("MEM://0x%1:0x200000").arg(address));
        QCOMPARE(target.getResultText(), QString()); // created and zero-filled

        const MemReference block = parseMemReference(target.getFileReference());
        QVERIFY(block.valid);
        // Six bytes are the five letters and the terminating zero of the literal.
        std::memcpy(block.address, "reply", 6);
        QCOMPARE(copy.getResultText(), QStringLiteral("reply"));

        // Another assistant has a block of its own.
        XMLTargetFileAssistant other;
        // Both assistants are alive at this point. That matters for the comparison, since memory
        // that had been released could be handed out again at the same address.
        QVERIFY(other.getAddressText() != address);
    }

    // --- file references ------------------------------------------------

    void sourceFileReference_data()
    {
        QTest::addColumn<FileType>("type");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        // The expected path goes through toNativeSeparators, so the row holds on hosts with either
        // separator.
        QTest::newRow("local") << FileType::LOCAL_FILE << QStringLiteral("/load/merged/scatter.xml")
                               << QDir::toNativeSeparators(QStringLiteral("/load/merged/scatter.xml"));
        QTest::newRow("remote names the path")
            << FileType::REMOTE_FILE << QStringLiteral("/remote/file.bin")
            << QDir::toNativeSeparators(QStringLiteral("/remote/file.bin"));
        QTest::newRow("local, empty") << FileType::LOCAL_FILE << QString() << QString();
        // The address and length are the texts set in the test below. They are only joined into a
        // string and never used as a pointer.
        QTest::newRow("memory ignores the path")
            << FileType::MEMORY_FILE << QStringLiteral("/ignored") << QStringLiteral("MEM://0x7ffd1000:0x30");
    }

    void sourceFileReference()
    {
        QFETCH(FileType, type);
        QFETCH(QString, path);
        QFETCH(QString, expected);
        // Type, path, address and length are set for every row. The file rows thereby show that
        // the address is ignored, and the memory row shows that the path is.
        XMLSourceFileAssistant source;
        source.setFileType(type);
        source.setFilePath(path);
        source.setAddressText(QStringLiteral("7ffd1000"));
        source.setLengthText(QStringLiteral("30"));
        QCOMPARE(source.getFileReference(), expected);
    }

    void fileTypeNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<FileType>("type");
        QTest::addColumn<QString>("written");
        QTest::newRow("local") << QStringLiteral("LOCAL_FILE") << FileType::LOCAL_FILE
                               << QStringLiteral("LOCAL_FILE");
        QTest::newRow("remote") << QStringLiteral("REMOTE_FILE") << FileType::REMOTE_FILE
                                << QStringLiteral("REMOTE_FILE");
        QTest::newRow("memory") << QStringLiteral("MEMORY_FILE") << FileType::MEMORY_FILE
                                << QStringLiteral("MEMORY_FILE");
        // Names are matched with their case. An unknown name falls back to LOCAL_FILE, which is
        // why the name written back differs from the one read.
        QTest::newRow("other case reads as local")
            << QStringLiteral("memory_file") << FileType::LOCAL_FILE << QStringLiteral("LOCAL_FILE");
        // The value 7 has no name to read from. The null name tells the test to check the writing
        // direction only.
        QTest::newRow("unlisted value writes empty") << QString() << static_cast<FileType>(7) << QString();
    }

    void fileTypeNames()
    {
        QFETCH(QString, name);
        QFETCH(FileType, type);
        QFETCH(QString, written);
        // Tests for null and not for empty: the null string marks a row without a name to look up.
        if (!name.isNull()) {
            QCOMPARE(fileTypeFromName(name), type);
        }
        QCOMPARE(fileTypeName(type), written);
    }

    // Element form: what saveXML writes, loadXML reads back.
    void fileAssistantElementRoundTrip_data()
    {
        QTest::addColumn<bool>("isTarget");
        QTest::addColumn<FileType>("type");
        QTest::addColumn<QString>("path");
        // The path is kept in the element even for a memory file, although getFileReference leaves
        // it out for that type.
        QTest::newRow("source, memory") << false << FileType::MEMORY_FILE << QStringLiteral("/a/b.bin");
        QTest::newRow("target, remote") << true << FileType::REMOTE_FILE << QStringLiteral("/reply.txt");
        QTest::newRow("target, local, empty path") << true << FileType::LOCAL_FILE << QString();
    }

    void fileAssistantElementRoundTrip()
    {
        QFETCH(bool, isTarget);
        QFETCH(FileType, type);
        QFETCH(QString, path);
        // Held through the base class, as setting, saving and loading work the same for both
        // kinds. What the test expects to differ is the tag name.
        std::unique_ptr<XMLFileAssistant> written;
        std::unique_ptr<XMLFileAssistant> read;
        if (isTarget) {
            written = std::make_unique<XMLTargetFileAssistant>();
            read = std::make_unique<XMLTargetFileAssistant>();
        } else {
            written = std::make_unique<XMLSourceFileAssistant>();
            read = std::make_unique<XMLSourceFileAssistant>();
        }
        written->setFileType(type);
        written->setFilePath(path);
        QDomDocument dom;
        // Elements belong to the document that creates them, so saveXML is given the document as
        // well as the parent to append to.
        QDomElement parent = dom.createElement(QStringLiteral("parent"));
        dom.appendChild(parent);
        written->saveXML(dom, parent);

        const QDomElement element = parent.firstChildElement();
        QCOMPARE(element.tagName(), isTarget ? QStringLiteral("target-file") : QStringLiteral("source-file"));
        QCOMPARE(element.attribute(QStringLiteral("version")), QStringLiteral("1.0"));
        QCOMPARE(element.attribute(QStringLiteral("file_type")), fileTypeName(type));
        QCOMPARE(element.attribute(QStringLiteral("file_name")), path);

        // Starts from other values so that a field loadXML skipped would show. The path differs in
        // every row; the type differs in the two target rows, while the source row already starts
        // as MEMORY_FILE.
        read->setFileType(FileType::MEMORY_FILE);
        read->setFilePath(QStringLiteral("/before"));
        // loadXML takes the parent and looks up the child by its tag name itself, just as saveXML
        // was given the parent.
        read->loadXML(parent);
        QCOMPARE(read->getFileType(), type);
        QCOMPARE(read->getFilePath(), path);
    }

    void fileAssistantElementRead_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<FileType>("type");
        QTest::addColumn<QString>("path");
        // An empty error means that loading has to succeed; otherwise this is the exact message of
        // the exception.
        QTest::addColumn<QString>("error");
        QTest::newRow("no attributes")
            << QStringLiteral("<p><source-file/></p>") << FileType::LOCAL_FILE << QString() << QString();
        // An unknown type name falls back to a local file without an error, and the file name is
        // still taken.
        QTest::newRow("unlisted type")
            << QStringLiteral("<p><source-file file_type=\"FLASH\" file_name=\"x\"/></p>")
            << FileType::LOCAL_FILE << QStringLiteral("x") << QString();
        // Other children are skipped and the first source-file wins. It has no file_name, so the
        // path reads as empty.
        QTest::newRow("first of two") << QStringLiteral("<p><other/><source-file file_type=\"MEMORY_FILE\"/>"
                                                        "<source-file file_type=\"REMOTE_FILE\"/></p>")
                                      << FileType::MEMORY_FILE << QString() << QString();
        // Only direct children of the given element count, so one level deeper is the same as
        // missing.
        QTest::newRow("only a nested one")
            << QStringLiteral("<p><x><source-file/></x></p>") << FileType::LOCAL_FILE << QString()
            << QStringLiteral("source-file node is NULL");
        QTest::newRow("target element is not a source")
            << QStringLiteral("<p><target-file/></p>") << FileType::LOCAL_FILE << QString()
            << QStringLiteral("source-file node is NULL");
    }

    void fileAssistantElementRead()
    {
        QFETCH(QString, xml);
        QFETCH(FileType, type);
        QFETCH(QString, path);
        QFETCH(QString, error);
        QDomDocument dom;
        QVERIFY(dom.setContent(xml));
        XMLSourceFileAssistant source;
        try {
            source.loadXML(dom.documentElement());
            // Reached only when loading did not throw, so a row that expects an error fails here.
            // In the opposite case, an unexpected exception fails below because its message is
            // compared with the empty string.
            QVERIFY2(error.isEmpty(), "no exception");
            QCOMPARE(source.getFileType(), type);
            QCOMPARE(source.getFilePath(), path);
        } catch (const AppException& exception) {
            QCOMPARE(exception.getErrorMsg(), error);
            QCOMPARE(exception.getErrorCode(), -1);
        }
    }

    // --- runtime parameters ---------------------------------------------

    void checksumLevel_data()
    {
        // The level is a set of bits: 1 for none, 2 for USB, 4 for storage. Bit 1 overrides the
        // others, so 3 and 5 both give NONE, while 6 has just 2 and 4 and gives USB-STORAGE. With
        // no known bit, as in 0 and 8, the text is empty.
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("text");
        QTest::newRow("0: no bit") << 0 << QString();
        QTest::newRow("1: none") << 1 << QStringLiteral("NONE");
        QTest::newRow("2: usb") << 2 << QStringLiteral("USB");
        QTest::newRow("3: none wins") << 3 << QStringLiteral("NONE");
        QTest::newRow("4: storage") << 4 << QStringLiteral("STORAGE");
        QTest::newRow("5: none wins") << 5 << QStringLiteral("NONE");
        QTest::newRow("6: usb and storage") << 6 << QStringLiteral("USB-STORAGE");
        QTest::newRow("7: none wins") << 7 << QStringLiteral("NONE");
        QTest::newRow("8: unknown bit only") << 8 << QString();
    }

    void checksumLevel()
    {
        QFETCH(int, level);
        QFETCH(QString, text);
        SetRuntimeParaCmdXML cmd;
        cmd.setChecksumLevel(level);
        QDomDocument dom;
        QVERIFY(dom.setContent(cmd.toXMLString()));
        const QDomElement element = dom.documentElement()
                                        .firstChildElement(QStringLiteral("arg"))
                                        .firstChildElement(QStringLiteral("checksum_level"));
        // Needed because a missing element also has empty text, which would let the rows for 0 and
        // 8 pass without the element being there.
        QVERIFY(!element.isNull());
        QCOMPARE(element.text(), text);
    }

    void battery_data()
    {
        QTest::addColumn<int>("battery");
        QTest::addColumn<QString>("text");
        // Only 1 and 2 have a text of their own; each other value in this table falls back to
        // AUTO-DETECT.
        QTest::newRow("0") << 0 << QStringLiteral("AUTO-DETECT");
        QTest::newRow("1: present") << 1 << QStringLiteral("YES");
        QTest::newRow("2: absent") << 2 << QStringLiteral("NO");
        QTest::newRow("7") << 7 << QStringLiteral("AUTO-DETECT");
        QTest::newRow("255") << 255 << QStringLiteral("AUTO-DETECT");
    }

    void battery()
    {
        QFETCH(int, battery);
        QFETCH(QString, text);
        SetRuntimeParaCmdXML cmd;
        // The column is an int while the setter takes eight bits. 255 is the largest value that
        // survives the cast.
        cmd.setBatteryExist(static_cast<quint8>(battery));
        QDomDocument dom;
        QVERIFY(dom.setContent(cmd.toXMLString()));
        QCOMPARE(dom.documentElement()
                     .firstChildElement(QStringLiteral("arg"))
                     .firstChildElement(QStringLiteral("battery_exist"))
                     .text(),
                 text);
    }

    // The element form reads into the fields; the rendered document shows them.
    void runtimeParameterElementRead_data()
    {
        QTest::addColumn<QString>("attributes");
        QTest::addColumn<QString>("argLines");
        QTest::addColumn<QString>("initializeDram");

        // What an element without attributes reads as. This differs from a newly made command: the
        // checksum level and the system name are empty here, where a new command has NONE and the
        // name of the host system.
        const QString defaultsLines = QStringLiteral("        <checksum_level/>\n"
                                                     "        <battery_exist>AUTO-DETECT</battery_exist>\n"
                                                     "        <da_log_level>INFO</da_log_level>\n"
                                                     "        <log_channel>UART</log_channel>\n"
                                                     "        <system_os/>\n");
        QTest::newRow("no attributes: read defaults") << QString() << defaultsLines << QStringLiteral("YES");
        // The comparison minds the case: "NO" switches the setting off, while "no" leaves it on.
        QTest::newRow("initialize_dram lower-case no reads as true")
            << QStringLiteral("initialize_dram=\"no\"") << defaultsLines << QStringLiteral("YES");
        QTest::newRow("initialize_dram NO")
            << QStringLiteral("initialize_dram=\"NO\"") << defaultsLines << QStringLiteral("NO");
        // The attribute is called battery_status, while the rendered element is battery_exist.
        // Level 4 has only the storage bit.
        QTest::newRow("all set")
            << QStringLiteral(
                   "version=\"1.1\" checksum_level=\"4\" battery_status=\"1\" da_log_level=\"DEBUG\" "
                   "log_channel=\"USB\" system_os=\"WINDOWS\" initialize_dram=\"YES\"")
            << QStringLiteral("        <checksum_level>STORAGE</checksum_level>\n"
                              "        <battery_exist>YES</battery_exist>\n"
                              "        <da_log_level>DEBUG</da_log_level>\n"
                              "        <log_channel>USB</log_channel>\n"
                              "        <system_os>WINDOWS</system_os>\n")
            << QStringLiteral("YES");
        // "two" is no number, and 258 does not fit into eight bits. Both read as 0. Had 258 been
        // cut down to eight bits it would have become 2, and the document would say NO instead of
        // AUTO-DETECT.
        QTest::newRow("numbers that do not read are 0")
            << QStringLiteral("checksum_level=\"two\" battery_status=\"258\"") << defaultsLines
            << QStringLiteral("YES");
    }

    void runtimeParameterElementRead()
    {
        QFETCH(QString, attributes);
        QFETCH(QString, argLines);
        QFETCH(QString, initializeDram);
        QDomDocument dom;
        // loadXML gets the job element and looks for runtime-parameter among its children, so the
        // element needs this wrapper.
        QVERIFY(dom.setContent(QStringLiteral("<job><runtime-parameter %1/></job>").arg(attributes)));
        SetRuntimeParaCmdXML cmd;
        // Neither 6 nor 2 is a read default. If loading left a field alone when its attribute is
        // missing, USB-STORAGE or NO would turn up in the text.
        cmd.setChecksumLevel(6);
        cmd.setBatteryExist(2);
        // Start from the other value, so the read value is the one that shows.
        cmd.setInitializeDram(initializeDram != QLatin1String("YES"));
        cmd.loadXML(dom.documentElement());
        // This is the first rendering of the command. It has to come after loadXML, because a text
        // rendered earlier would be returned unchanged.
        QCOMPARE(cmd.toXMLString(),
                 document(QStringLiteral("1.1"), QStringLiteral("CMD:SET-RUNTIME-PARAMETER"), argLines,
                          advLines(initializeDram)));
    }

    void runtimeParameterElementMissing()
    {
        QDomDocument dom;
        // The plural name is deliberately close: the element name has to match in full.
        QVERIFY(dom.setContent(QStringLiteral("<job><runtime-parameters/></job>")));
        SetRuntimeParaCmdXML cmd;
        try {
            cmd.loadXML(dom.documentElement());
            // Ends the test as failed when loadXML returns normally.
            QFAIL("no exception");
        } catch (const AppException& exception) {
            QCOMPARE(exception.getErrorCode(), -1);
            QCOMPARE(exception.getErrorMsg(), QStringLiteral("runtime-parameter node not exists."));
        }
    }

    void runtimeParameterElementWrite()
    {
        SetRuntimeParaCmdXML written;
        written.setChecksumLevel(6);
        written.setBatteryExist(2);
        written.setDALogLevel(QStringLiteral("DEBUG"));
        written.setLogChannel(QStringLiteral("USB"));
        written.setSystemOS(QStringLiteral("WINDOWS"));
        written.setInitializeDram(false);
        QDomDocument dom;
        QDomElement parent = dom.createElement(QStringLiteral("job"));
        dom.appendChild(parent);
        written.saveXML(dom, parent);

        const QDomElement element = parent.firstChildElement(QStringLiteral("runtime-parameter"));
        // Seven attributes: the version and the six settings made above. An additional setting in
        // the element form has to be counted here as well.
        QCOMPARE(element.attributes().count(), 7);
        QCOMPARE(element.attribute(QStringLiteral("version")), QStringLiteral("1.1"));
        // The element form keeps the numbers, 6 and 2, and not the texts USB-STORAGE and NO that
        // the command document shows. The DRAM setting is the exception and is stored as text.
        QCOMPARE(element.attribute(QStringLiteral("checksum_level")), QStringLiteral("6"));
        QCOMPARE(element.attribute(QStringLiteral("battery_status")), QStringLiteral("2"));
        QCOMPARE(element.attribute(QStringLiteral("da_log_level")), QStringLiteral("DEBUG"));
        QCOMPARE(element.attribute(QStringLiteral("log_channel")), QStringLiteral("USB"));
        QCOMPARE(element.attribute(QStringLiteral("system_os")), QStringLiteral("WINDOWS"));
        QCOMPARE(element.attribute(QStringLiteral("initialize_dram")), QStringLiteral("NO"));

        SetRuntimeParaCmdXML read;
        read.loadXML(parent);
        // Comparing the two rendered documents covers all six settings at once. Neither command
        // has been rendered before, so both texts reflect the final values.
        QCOMPARE(read.toXMLString(), written.toXMLString());
    }

    // --- the Windows form of every engine path ----------------------------

    // The engine on Windows reads backslashes: with that separator chosen, every
    // path the program hands it comes out in that form, on any host.
    void enginePathsTakeTheWindowsForm_data()
    {
        QTest::addColumn<QString>("rendered");
        QTest::addColumn<QString>("expected");
        EnginePath::setSeparator(QLatin1Char('\\'));
        const QString scatter = QStringLiteral("/work/w1/merged/scatter_e.bin");
        const DownloadPartitionInfoList partitions{{true, QStringLiteral("boot_a"), QStringLiteral("0x0"),
                                                    QStringLiteral("/work/w1/merged/images/boot.img")}};
        FlashUpdateExCmdXML update;
        update.setSourceFile(scatter);
        update.setBackupFolder(FileUtils::backupFolderPath());
        update.setPartitionList(partitions);
        const QString updateText = update.toXMLString();
        QTest::newRow("path separator") << elementText(updateText, "path_separator") << QStringLiteral("\\");
        QTest::newRow("flash-update scatter")
            << elementText(updateText, "source_file") << QStringLiteral("\\work\\w1\\merged\\scatter_e.bin");
        QTest::newRow("backup folder")
            << elementText(updateText, "backup_folder")
            << QString(FileUtils::appDir()).replace(QLatin1Char('/'), QLatin1Char('\\')) +
                   QStringLiteral("\\BackupData");
        QTest::newRow("flash-update image")
            << elementText(updateText, "pt") << QStringLiteral("\\work\\w1\\merged\\images\\boot.img");
        WritePartitionsCmdXML write;
        write.setSourceFile(scatter);
        write.setPartitionList(partitions);
        QTest::newRow("write-partitions image") << elementText(write.toXMLString(), "pt")
                                                << QStringLiteral("\\work\\w1\\merged\\images\\boot.img");
        LifeCycleStatusCmdXML lifeCycle;
        lifeCycle.setTargetFileType(FileType::LOCAL_FILE);
        lifeCycle.setTargetFilePath(QStringLiteral("/work/w1/life.txt"));
        QTest::newRow("file reference")
            << elementText(lifeCycle.toXMLString(), "target_file") << QStringLiteral("\\work\\w1\\life.txt");
        // The parse of a load gives the image paths the documents above carry.
        QTemporaryDir load;
        QFile scatterFile(QDir(load.path()).filePath(QStringLiteral("scatter.xml")));
        if (scatterFile.open(QIODevice::WriteOnly)) {
            scatterFile.write(
                "<root><general><platform>P</platform></general><storage_type name=\"UFS\">"
                "<partition_index name=\"SYS0\"><is_download>true</is_download>"
                "<partition_name>boot_a</partition_name><physical_start_addr>0x0</physical_start_addr>"
                "<file_name>images/boot.img</file_name><operation_type>UPDATE</operation_type>"
                "</partition_index></storage_type></root>");
            scatterFile.close();
        }
        ScatterXMLParser parser;
        parser.parseXMLFile(scatterFile.fileName());
        QTest::newRow("image path of a parsed scatter")
            << parser.getPartitionList().value(0).imageFile
            << QString(load.path() + QStringLiteral("/images/boot.img"))
                   .replace(QLatin1Char('/'), QLatin1Char('\\'));
        QTest::newRow("flash.xml of a load")
            << LoadPaths::engineFlashXml(QStringLiteral("/work/w1"))
            << QStringLiteral("\\work\\w1\\merged\\download_agent\\flash.xml");
        EnginePath::setSeparator(QDir::separator());
    }
    void enginePathsTakeTheWindowsForm()
    {
        QFETCH(QString, rendered);
        QFETCH(QString, expected);
        QCOMPARE(rendered, expected);
    }

    // --- queued delivery --------------------------------------------------

    void generatorTravelsInQueuedCalls()
    {
        // A queued call copies its arguments by type id, which Qt finds from the type name as
        // text. The name as spelled in the slot must therefore lead to the same id as the C++
        // type, or the call cannot be queued.
        QCOMPARE(QMetaType::type("std::shared_ptr<ICmdXMLGenerator>"),
                 qMetaTypeId<std::shared_ptr<ICmdXMLGenerator>>());
        GeneratorReceiver receiver;
        const std::shared_ptr<ICmdXMLGenerator> sent = std::make_shared<RebootCmdXML>();
        // The call only posts an event holding its own copy of the pointer; the slot is looked up
        // by name at run time.
        QVERIFY(QMetaObject::invokeMethod(&receiver, "take", Qt::QueuedConnection,
                                          Q_ARG(std::shared_ptr<ICmdXMLGenerator>, sent)));
        // Still null, which proves that the call was queued and not carried out directly.
        QVERIFY(!receiver.received);
        QCoreApplication::processEvents();
        // Compares pointers: the receiver holds the very object that was sent and not a copy of
        // it.
        QCOMPARE(receiver.received, sent);
    }
};

// Runs the tests with a QCoreApplication and no window system. The application object is needed
// for delivering the queued call. The moc include after it supplies the code for the Q_OBJECT
// classes defined in this source file.
QTEST_GUILESS_MAIN(TestCmdDocuments)
#include "test_cmd_documents.moc"
