// The flash engine stand-in and the secure-link stand-in, driven through their
// C functions against a virtual device in a temporary folder of each test:
// scan, connection, download-agent mode, every command with its reply, both
// write commands with their progress, faults, the event log and the control
// command's storage check.
#include "Cmd/FlashToolApi.h"
#include "Conn/ConnectionArgs.h"
#include "DeviceControl.h"
#include "SampleLoad.h"
#include "XML/CmdGenerator/DAGetHWInfoCmdXML.h"
#include "XML/CmdGenerator/FlashUpdateExCmdXML.h"
#include "XML/CmdGenerator/GetSysPropertyCmdXML.h"
#include "XML/CmdGenerator/LifeCycleStatusCmdXML.h"
#include "XML/CmdGenerator/RebootCmdXML.h"
#include "XML/CmdGenerator/SecGetDevFWInfoCmdXML.h"
#include "XML/CmdGenerator/SecSetFlashPolicyCmdXML.h"
#include "XML/CmdGenerator/SetRuntimeParaCmdXML.h"
#include "XML/CmdGenerator/WritePartitionsCmdXML.h"
#include "XML/Parser/ScatterXMLParser.h"
#include "XML/Parser/Scramble.h"

#include <QDateTime>
#include <QDir>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLibrary>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace {

// The stand-in's statuses of its own: the engine not started, a session it does
// not know, a value the device never takes from the program, a port another
// session holds, a session destroyed while its command ran.
constexpr int kNotStarted = -100;
// A handle gets this status when it is destroyed a second time. Ordinary failures come back as -1
// and a stop as -2, and the tests compare those two as bare numbers.
constexpr int kUnknownSession = -101;
// Kept apart from -1 so that a test can tell a readable document carrying a value outside the
// update's range from a missing file, a wrong order of calls or a broken document.
constexpr int kRefusedValue = -102;
constexpr int kPortBusy = -103;
// Returned by the command that was running, not by the call that ended its session: that call
// itself returns 0.
constexpr int kSessionEnded = -104;

// Longest wait for something another thread does, kept generous for sanitizers.
constexpr int kWaitMs = 30000;

const char* const kDeviceVariable = "ORVO4_VIRTUAL_DEVICE";
const char* const kPort = "orvo4-virtual";

// One virtual device in its own folder, chosen for this process through the
// stand-ins' environment variable.
class Device
{
public:
    // The settings replace the default text rather than add to it, so a test that passes
    // "life_cycle=WARNING\n" leaves the present line out. Such a device still counts as plugged
    // in, as the tests that go on to open a session with it show.
    explicit Device(const QString& settings = QStringLiteral("present=yes\n"))
    {
        qputenv(kDeviceVariable, folder().toUtf8());
        write(QStringLiteral("device.conf"), settings.toUtf8());
    }
    QString folder() const { return dir_.path(); }
    QString path(const QString& name) const { return QDir(dir_.path()).filePath(name); }
    // A missing file and an empty one both give an empty array. events() relies on this, since it
    // may be asked before a first event has created the log.
    QByteArray read(const QString& name) const
    {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void write(const QString& name, const QByteArray& data) const
    {
        QFile file(path(name));
        // A failing check here marks the running test as failed but returns from this helper
        // alone, so the test goes on with its next statement.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(data), data.size());
    }
    // Adds or replaces settings lines, as a person editing device.conf would.
    void set(const QString& key, const QString& value) const
    {
        // Splitting and joining on line breaks keeps the other settings untouched. For example
        // "present=yes\n" splits into "present=yes" and an empty line; setting present to "no"
        // drops the first, keeps the empty one and gives "\npresent=no". The result has no line
        // break at its end, and the next call does not need one because it splits again.
        QStringList lines = QString::fromUtf8(read(QStringLiteral("device.conf"))).split(QLatin1Char('\n'));
        lines.erase(
            std::remove_if(lines.begin(), lines.end(),
                           [&](const QString& line) { return line.startsWith(key + QLatin1Char('=')); }),
            lines.end());
        lines.append(key + QLatin1Char('=') + value);
        write(QStringLiteral("device.conf"), lines.join(QLatin1Char('\n')).toUtf8());
    }
    // Event log lines without their time stamp.
    QStringList events() const
    {
        // A line such as "<stamp> connect bay1" becomes "connect bay1", which is why patterns used
        // on this list can be anchored with ^ at the event's name. Code that reads events.log
        // directly has to allow for the stamp and puts a space before the name instead.
        QStringList result;
        for (const QString& line :
             QString::fromUtf8(read(QStringLiteral("events.log"))).split(QLatin1Char('\n'))) {
            if (!line.isEmpty()) {
                result.append(line.section(QLatin1Char(' '), 1));
            }
        }
        return result;
    }

private:
    // Removed together with its content when the Device is destroyed. The tests declare their
    // Device before their sessions, so the sessions end while the folder and its log still exist.
    QTemporaryDir dir_;
};

// One progress call, copied at once: the text becomes a QString of its own, so it stays readable
// after the callback has returned. A null text is kept as a null string.
struct Report
{
    unsigned int percent;
    // Counts within the image being sent, not over the whole command: the report with 100 percent
    // must equal the size of that one image.
    unsigned long long bytes;
    QString info;
};

// What the engine reported through one callback block, and when to say stop.
struct Recorder
{
    QVector<Report> reports;
    // Runs through the whole life of a session, because the scan's stop block and the command's
    // block both point at this recorder. A test that wants to stop a later command must therefore
    // add its offset to the current count.
    int stopQueries = 0;
    int stopAtQuery = -1;  // stop from this stop query on
    int stopAtReport = -1; // stop once this many reports arrived
    // Once set it stays set, so later queries of the same session are answered with stop as well.
    // It is atomic because the callbacks may run on a thread of the engine's.
    std::atomic<bool> stop{false};
    // The secure-link functions the block's own forward to.
    flashtool_sla_challenge_cb challenge = nullptr;
    flashtool_sla_challenge_end_cb challengeEnd = nullptr;
};

// Which thread made each kind of callback, and with which user argument.
struct CallbackProbe
{
    // The lock covers the map and the set together, as callbacks of one call may come from a
    // different thread than the one that later reads them. The first note of a callback name
    // creates its set of threads.
    void note(const QString& callback, void* user)
    {
        std::lock_guard<std::mutex> lock(mutex);
        threads[callback].insert(std::this_thread::get_id());
        userArgs.insert(user);
    }
    std::mutex mutex;
    std::map<QString, std::set<std::thread::id>> threads;
    std::set<void*> userArgs;
};
// Set by the test that looks; every callback notes itself there.
std::atomic<CallbackProbe*> activeProbe{nullptr};

void noteCallback(const char* callback, void* user)
{
    // The pointer is read once into a local, so the check and the call use the same value even if
    // the test clears activeProbe in between. Without a probe the callbacks do no extra work.
    if (CallbackProbe* probe = activeProbe) {
        probe->note(QLatin1String(callback), user);
    }
}

void FLASHTOOL_CALL recordProgress(void* user, unsigned int percent, unsigned long long bytes,
                                   const char* info)
{
    noteCallback("progress", user);
    auto* recorder = static_cast<Recorder*>(user);
    // The report is stored before the limit is compared, so the limit counts the current one: with
    // stopAtReport = 5 the fifth report sets the flag. Setting it does not end the command by
    // itself; the engine learns of it at its next stop query.
    recorder->reports.append({percent, bytes, info ? QString::fromLatin1(info) : QString()});
    if (recorder->stopAtReport >= 0 && recorder->reports.size() >= recorder->stopAtReport) {
        recorder->stop = true;
    }
}

unsigned char FLASHTOOL_CALL countStop(void* user)
{
    auto* recorder = static_cast<Recorder*>(user);
    // Counted before the comparison. With stopAtQuery = 4 the first three queries answer 0 and the
    // fourth answers 1. The flag may also have been set by recordProgress, in which case the next
    // query answers 1 whatever the count says.
    ++recorder->stopQueries;
    if (recorder->stopAtQuery >= 0 && recorder->stopQueries >= recorder->stopAtQuery) {
        recorder->stop = true;
    }
    return recorder->stop ? 1 : 0;
}

unsigned char FLASHTOOL_CALL recordStop(void* user)
{
    // Differs from recordScanStop in the noted name alone, so that a probe can tell the queries of
    // a command from those of a scan while the counting stays common.
    noteCallback("stop", user);
    return countStop(user);
}

unsigned char FLASHTOOL_CALL recordScanStop(void* user)
{
    noteCallback("scan stop", user);
    return countStop(user);
}

int FLASHTOOL_CALL recordChallenge(void* user, const unsigned char* input, unsigned int inputLength,
                                   unsigned char** output, unsigned int* outputLength)
{
    // The pointers go to the library's function unchanged, so the answer stays memory of the
    // library and has to be given back through recordChallengeEnd. The recorder's function pointer
    // is not tested for null here; the test that installs this callback checks it first.
    noteCallback("challenge", user);
    return static_cast<Recorder*>(user)->challenge(user, input, inputLength, output, outputLength);
}

int FLASHTOOL_CALL recordChallengeEnd(void* user, unsigned char* output)
{
    noteCallback("challenge end", user);
    return static_cast<Recorder*>(user)->challengeEnd(user, output);
}

// The secure-link stand-in, loaded from where the build put it or from a variant folder.
struct SecureLinkLibrary
{
    // Nothing is loaded yet: QLibrary opens the file at load() or at the first resolve(). It also
    // stays in memory when this object is destroyed, so answers it still holds can outlast one
    // test, and tests that ask for an answer end the exchange.
    explicit SecureLinkLibrary(const QString& path = QStringLiteral(ORVO4_SLA_LIBRARY)) : library(path) {}
    // Null when the export is missing. The cast is unchecked, so F has to match the exported
    // function's real signature.
    template <typename F> F resolve(const char* name) { return reinterpret_cast<F>(library.resolve(name)); }
    QLibrary library;
};

using FeatureConfig = int (*)();
using Challenge = int (*)(void*, const unsigned char*, unsigned int, unsigned char**, unsigned int*);
using ChallengeEnd = int (*)(void*, unsigned char*);

// A block of memory named by a "MEM://" reference, as the program's target and source blocks.
struct MemoryBlock
{
    // Two mebibytes of zeros for replies. The zeros matter because text() takes what the engine
    // wrote up to the first zero byte, so a reply has to be shorter than the block for its end to
    // be recognised.
    explicit MemoryBlock(int size = 0x200000) : data(size, '\0') {}
    explicit MemoryBlock(const QByteArray& content) : data(content) {}
    QString reference() const
    {
        // Address and size are both written in hexadecimal, for example ":0x40" for a block of 64
        // bytes. The text is a bare address: the block must stay alive, and its data must not be
        // changed in a way that moves it, until the command has returned.
        return QStringLiteral("MEM://0x%1:0x%2")
            .arg(reinterpret_cast<quintptr>(data.constData()), 0, 16)
            .arg(data.size(), 0, 16);
    }
    QByteArray text() const { return QByteArray(data.constData()); }
    QByteArray data;
};

using Arguments = QVector<QPair<QString, QString>>;

// A command document in the program's form: declaration, root "da" with
// version, command and arg, indented by 4.
QByteArray commandDocument(const QString& version, const QString& command, const Arguments& args,
                           const std::function<void(QDomDocument&, QDomElement&)>& extra = {})
{
    // The tree is built through QDom handles, which share their nodes. An element returned by add
    // can therefore still be filled after it was appended, and the callback in extra changes this
    // very document.
    QDomDocument document;
    document.appendChild(document.createProcessingInstruction(
        QStringLiteral("xml"), QStringLiteral("version=\"1.0\" encoding=\"utf-8\"")));
    QDomElement root = document.createElement(QStringLiteral("da"));
    document.appendChild(root);
    auto add = [&](QDomElement& parent, const QString& tag, const QString& text) {
        QDomElement element = document.createElement(tag);
        // An empty text adds no text node, so the element is written out empty. The arg element is
        // made the same way, with its children following afterwards.
        if (!text.isEmpty()) {
            element.appendChild(document.createTextNode(text));
        }
        parent.appendChild(element);
        return element;
    };
    add(root, QStringLiteral("version"), version);
    add(root, QStringLiteral("command"), command);
    QDomElement arg = add(root, QStringLiteral("arg"), QString());
    // Arguments is a list of pairs and not a map because the engine checks the order of the
    // elements, and a sorted container would put key before target_file whatever the command
    // expects.
    for (const auto& pair : args) {
        add(arg, pair.first, pair.second);
    }
    // Called after the plain arguments, so a flash list lands behind source_file and its
    // companions, the place where both write commands carry it.
    if (extra) {
        extra(document, arg);
    }
    return document.toString(4).toUtf8();
}

QByteArray runtimeParameters(const QString& logLevel = QStringLiteral("DEBUG"))
{
    // The log level is the one value the tests vary. DEBUG is accepted, while INFO and LOUD are
    // refused with a message that names da_log_level.
    return commandDocument(QStringLiteral("1.1"), QStringLiteral("CMD:SET-RUNTIME-PARAMETER"),
                           {{"checksum_level", "NONE"},
                            {"battery_exist", "AUTO-DETECT"},
                            {"da_log_level", logLevel},
                            {"log_channel", "UART"},
                            {"system_os", "LINUX"}},
                           [](QDomDocument& document, QDomElement& arg) {
                               QDomElement adv = document.createElement(QStringLiteral("adv"));
                               QDomElement dram = document.createElement(QStringLiteral("initialize_dram"));
                               dram.appendChild(document.createTextNode(QStringLiteral("YES")));
                               adv.appendChild(dram);
                               // The parent of arg is the root element, so adv becomes a sibling
                               // after arg and not one of its children.
                               arg.parentNode().appendChild(adv);
                           });
}

struct FlashEntry
{
    QString name;
    QString image;
};

// Both write commands share the flash list and differ in version and arguments. A full update is
// version 2.0 with path_separator, source_file and an empty backup_folder; writing single
// partitions is version 1.0 with source_file alone. The engine compares the version per command,
// so the two cannot be swapped.
QByteArray writeDocument(bool fullUpdate, const QString& scatter, const QVector<FlashEntry>& entries)
{
    const auto list = [entries](QDomDocument& document, QDomElement& arg) {
        QDomElement flashList = document.createElement(QStringLiteral("flash_list"));
        // List order is significant: the position in this list, counted from 1, is what the
        // progress texts carry in brackets.
        for (const FlashEntry& entry : entries) {
            QDomElement pt = document.createElement(QStringLiteral("pt"));
            pt.setAttribute(QStringLiteral("name"), entry.name);
            pt.appendChild(document.createTextNode(QDir::toNativeSeparators(entry.image)));
            flashList.appendChild(pt);
        }
        arg.appendChild(flashList);
    };
    if (fullUpdate) {
        return commandDocument(QStringLiteral("2.0"), QStringLiteral("CMD:FLASH-UPDATE"),
                               {{"path_separator", QDir::separator()},
                                {"source_file", QDir::toNativeSeparators(scatter)},
                                {"backup_folder", QString()}},
                               list);
    }
    return commandDocument(QStringLiteral("1.0"), QStringLiteral("CMD:WRITE-PARTITIONS"),
                           {{"source_file", QDir::toNativeSeparators(scatter)}}, list);
}

// A sample load of the package tool in its own folder, with the entries the program would flash.
struct Load
{
    // The constructor cannot return a failure, so it is left in ok. A scrambled load differs in
    // two files: the scatter is stored under another name in transformed form, and flash.xml is
    // rewritten to name it.
    explicit Load(int partitions = 5, qint64 imageSize = 96 * 1024, bool scrambled = false)
    {
        options.partitions = partitions;
        options.imageSize = imageSize;
        QString error;
        ok = SampleLoad::generate(dir.path(), options, error);
        scatter = QDir(dir.path()).filePath(QStringLiteral("MT6789_Android_scatter.xml"));
        if (ok && scrambled) {
            // The program's load keeps the scatter scrambled; flash.xml names that file.
            QFile plain(scatter);
            ok = plain.open(QIODevice::ReadOnly);
            const QByteArray text = plain.readAll();
            scatter = QDir(dir.path()).filePath(QStringLiteral("scatter_e.bin"));
            QFile scrambledFile(scatter);
            QFile flashXmlFile(flashXml());
            // The steps are chained, so flash.xml is opened, and thereby emptied, only after the
            // scrambled scatter has been written in full. The comparison with text.size() relies
            // on the transformation keeping the length.
            ok = ok && scrambledFile.open(QIODevice::WriteOnly) &&
                 scrambledFile.write(Scramble::transformed(text)) == text.size() &&
                 flashXmlFile.open(QIODevice::WriteOnly) &&
                 flashXmlFile.write(
                     SampleLoad::flashXml().replace("MT6789_Android_scatter.xml", "scatter_e.bin")) > 0;
            plain.close();
            // With the plain file gone, an engine that ignored flash.xml and looked for the usual
            // scatter name would fail instead of passing unnoticed.
            plain.remove();
        }
        // Entries and sizes are filled side by side from the partitions marked for download, so
        // index i in one belongs to index i in the other. Partitions without an image are left out
        // of both, and so out of the numbering in the progress texts.
        for (const SampleLoad::Partition& partition : SampleLoad::partitions(options)) {
            if (partition.download) {
                entries.append({partition.name, QDir(dir.path()).filePath(partition.fileName)});
                sizes.append(partition.imageSize);
            }
        }
    }
    // The file lies one folder below the scatter, which is why it refers to the scatter with a
    // leading "../".
    QString flashXml() const { return QDir(dir.path()).filePath(QStringLiteral("download_agent/flash.xml")); }
    QTemporaryDir dir;
    SampleLoad::Options options;
    QString scatter;
    QVector<FlashEntry> entries;
    QVector<qint64> sizes;
    // To be checked before the load is used when its files matter; a failed generation otherwise
    // shows up later as a missing flash.xml.
    bool ok = false;
};

// One engine session with its callback block.
struct Session
{
    Session()
    {
        handle = flashtool_create_session();
        // The engine hands this address back in its callbacks, so the recorder must stay where it
        // is for the life of the session. The secure-link functions of the block stay null unless
        // a test fills them in.
        callbacks.user_arg = &recorder;
        callbacks.stop = recordStop;
        callbacks.progress = recordProgress;
        stop.user_arg = &recorder;
        stop.stop = recordScanStop;
    }
    ~Session() { release(); }
    // Ends the session, and with it its hold on the port.
    void release()
    {
        // The guard makes a second call harmless and lets a test end the session through the
        // engine itself: it then sets handle to null, and the destructor does not destroy an
        // unknown session, which would be recorded as a violation.
        if (handle) {
            flashtool_destroy_session(handle);
            handle = nullptr;
        }
    }
    // A copy would destroy the same handle twice, and its callback blocks would still point at the
    // recorder of the first object.
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The engine gives null for a handle it does not know, and fromUtf8 turns that into an empty
    // string, so this can be called after a release too.
    QString error() const { return QString::fromUtf8(flashtool_get_last_error_msg(handle)); }
    int scan(unsigned int timeoutMs = 5000, const char* clue = "COM://")
    {
        // Filled with a non-zero letter so that a test can see what the scan wrote. After a failed
        // scan the first byte must be zero, which cannot be left over from the buffer.
        port.fill('x', FLASHTOOL_PORT_NAME_SIZE);
        return flashtool_scan_device(clue, port.data(), FLASHTOOL_PORT_NAME_SIZE, timeoutMs, &stop);
    }
    QString portName() const { return QString::fromUtf8(port.constData()); }
    // Takes the port from the last scan of this session, so a scan has to come first. The three
    // null arguments are the options and the two files which an update does not send; tests that
    // pass one of them call the engine directly.
    int connect()
    {
        return flashtool_connect_device(handle, port.constData(), nullptr, nullptr, nullptr, &callbacks);
    }
    int enterMode(const QString& flashXml, const QByteArray& runtime = runtimeParameters(),
                  const char* mode = "FLASH-MODE-DA")
    {
        return flashtool_enter_mode(handle, mode, flashXml.toUtf8().constData(), runtime.constData(),
                                    &callbacks);
    }
    // Scan, boot ROM and download agent in one go; 0 or the first failure.
    int open(const QString& flashXml)
    {
        // A negative status is carried through the remaining steps, which are then skipped. The
        // error text asked for afterwards therefore still belongs to the step that failed.
        int status = scan();
        status = status < 0 ? status : connect();
        return status < 0 ? status : enterMode(flashXml);
    }
    int execute(const QByteArray& document, bool withCallbacks = true)
    {
        // Without the block the command has neither progress nor a stop query, so it runs until it
        // ends by itself, fails or its session is ended.
        return flashtool_execute_command(handle, document.constData(), withCallbacks ? &callbacks : nullptr);
    }
    // A command that answers into a memory block: the reply text, or a null array on failure.
    QByteArray ask(const QString& version, const QString& command, Arguments args, const QString& targetTag)
    {
        MemoryBlock target;
        // The arguments are taken by value because the real reference is filled in here: callers
        // leave the target empty and just mark its place in the order. If no argument carries
        // targetTag, nothing is written to the block and the answer is empty.
        for (auto& pair : args) {
            if (pair.first == targetTag) {
                pair.second = target.reference();
            }
        }
        // The command has returned before text() copies the reply, so the block may go away at the
        // end of this function.
        return execute(commandDocument(version, command, args), false) < 0 ? QByteArray() : target.text();
    }

    FLASHTOOL_SESSION handle = nullptr;
    Recorder recorder;
    CmdCallbackStruct callbacks{};
    StopCallbackStruct stop{};
    QByteArray port;
};

// A command on a thread of its own, as the program's worker runs it.
struct Running
{
    // The thread starts inside the initialiser, which is why status is declared before it: members
    // are set up in the order of declaration, and the thread writes status. The document is copied
    // into the thread, while the session is held by reference and must outlive this object.
    Running(Session& session, const QByteArray& document)
        : thread([this, &session, document] { status = session.execute(document); })
    {
    }
    ~Running()
    {
        // A failed check leaves the test early without finish(), and destroying a std::thread that
        // was not joined would end the whole process.
        if (thread.joinable()) {
            thread.join();
        }
    }
    // The command's status once it has returned.
    int finish()
    {
        // Joining comes before the read, so the value is the command's own. It can be called once:
        // a second join on the same thread throws.
        thread.join();
        return status;
    }
    // Starts at 1, a value that differs from the success and failure statuses compared in the
    // tests, so a command that never stored its result cannot be taken for one that did.
    std::atomic<int> status{1};
    std::thread thread;
};

// Every refused call, clean-up with sessions open and secure-link violation of
// the test's folder and its devices: the control command's lines and verdict.
int violations(QString* output = nullptr, const QStringList& before = {})
{
    // The words in before go ahead of the command, which is where options such as --name belong.
    // The result is a verdict and not a count: 0 without a violation, 1 with one or several. The
    // lines themselves arrive in output when it is given.
    return DeviceControl::run(before + QStringList{QStringLiteral("violations")}, output);
}

QByteArray storageBytes(const Device& device, quint64 address, qint64 size)
{
    QFile file(device.path(QStringLiteral("storage.bin")));
    // Partition addresses are used directly as offsets into storage.bin. A missing file or failed
    // seek gives an empty array, and a read past the end gives fewer bytes than asked for, so a
    // comparison with a complete image fails in both cases.
    if (!file.open(QIODevice::ReadOnly) || !file.seek(static_cast<qint64>(address))) {
        return QByteArray();
    }
    return file.read(size);
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray replyElement(const QByteArray& reply, const QString& tag)
{
    QDomDocument document;
    if (!document.setContent(reply)) {
        return QByteArray();
    }
    // Looks at the direct children of the root. A missing element yields an empty text, which
    // challengeInput then pads to a field of zeros.
    return document.documentElement().firstChildElement(tag).text().trimmed().toLatin1();
}

// The challenge input the program builds (by form) from the device's values.
QByteArray challengeInput(int form, const QByteArray& rnd, const QByteArray& hrid, const QByteArray& socid)
{
    // Decodes the hexadecimal text, cuts it to the field's size and pads on the right with zeros.
    // For example "0011" with size 16 becomes the two bytes 00 and 11 followed by 14 zero bytes,
    // so the total length depends on the form alone.
    const auto field = [](const QByteArray& hex, int size) {
        QByteArray value = QByteArray::fromHex(hex).left(size);
        return value + QByteArray(size - value.size(), '\0');
    };
    // Form 1 puts 16 bytes of hrid before 16 bytes of rnd, 32 in all; form 2 puts 32 bytes of
    // socid before the same rnd, 48 in all. Another number, such as 7 in the tests, falls through
    // to rnd alone with 16 bytes.
    if (form == 1) {
        return field(hrid, 16) + field(rnd, 16);
    }
    if (form == 2) {
        return field(socid, 32) + field(rnd, 16);
    }
    return field(rnd, 16);
}

QByteArray policyDocument(const MemoryBlock& answer)
{
    // The document carries the address of the answer and not its bytes, so the block has to live
    // until the command that uses it has returned.
    return commandDocument(QStringLiteral("1.0"), QStringLiteral("CMD:SECURITY-SET-FLASH-POLICY"),
                           {{"source_file", answer.reference()}});
}

// The download agent's secure-link step as the program runs it; returns the
// flash-policy status. corrupt flips one byte of the answer before sending it.
int secureLinkExchange(Session& session, SecureLinkLibrary& library, bool corrupt)
{
    // The device's values come first because the challenge input is built from them. The reply
    // goes through a block that is gone when ask() returns, so what is used from here on is the
    // copied text.
    const QByteArray info = session.ask(QStringLiteral("1.0"), QStringLiteral("CMD:SECURITY-GET-DEV-FW-INFO"),
                                        {{"target_file", QString()}}, QStringLiteral("target_file"));
    // Just the low byte of the library's result selects the form; higher bits are cut off before
    // it is compared.
    const int form = library.resolve<FeatureConfig>("SLA_Feature_Config")() & 0xff;
    QByteArray input = challengeInput(form, replyElement(info, QStringLiteral("rnd")),
                                      replyElement(info, QStringLiteral("hrid")),
                                      replyElement(info, QStringLiteral("socid")));
    unsigned char* out = nullptr;
    unsigned int outLength = 0;
    if (library.resolve<Challenge>("DA_SLA_Challenge")(
            nullptr, reinterpret_cast<const unsigned char*>(input.constData()),
            static_cast<unsigned int>(input.size()), &out, &outLength) != 0) {
        // A positive value, so a failure of the library cannot be confused with 0 or with a
        // negative status of the engine.
        return 1;
    }
    // A copy of the library's answer. Flipping a byte below changes this copy alone, and the
    // library's own memory stays as it handed it out until the end call.
    MemoryBlock answer(QByteArray(reinterpret_cast<const char*>(out), static_cast<int>(outLength)));
    if (corrupt) {
        // Flipping the lowest bit is certain to change the byte whatever it was. It happens before
        // policyDocument takes the address, as writing through the array may move its data.
        answer.data[0] = static_cast<char>(answer.data[0] ^ 0x01);
    }
    const int status = session.execute(policyDocument(answer), false);
    // Runs after accepted and refused answers alike. With two null arguments it releases what the
    // library holds, so the next challenge does not find an answer still out.
    library.resolve<ChallengeEnd>("DA_SLA_Challenge_END")(nullptr, nullptr);
    return status;
}

} // namespace

class VirtualDeviceTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QCOMPARE(flashtool_startup(nullptr), 0); }
    void cleanupTestCase() { QCOMPARE(flashtool_cleanup(), 0); }

    void scanFindsThePortOnlyWhenTheDeviceIsThere_data()
    {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QByteArray>("clue");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::newRow("present") << "present=yes" << QByteArray("COM://") << 0 << QString();
        // The settings name a port and say nothing about presence, so this row also shows that a
        // device is plugged in by default.
        QTest::newRow("present, named port") << "port=usb-7\n" << QByteArray("COM://usb-7") << 0 << QString();
        // The empty array stands for no clue and is turned into a null pointer before the scan.
        QTest::newRow("no clue at all") << "present=yes" << QByteArray() << 0 << QString();
        QTest::newRow("other port") << "present=yes" << QByteArray("COM://usb-9") << -1 << "timed out";
        // An unplugged device, an absent one, a later plug time and a clue for a foreign port end
        // alike, in a timeout with -1. A caller cannot tell from the status which of them it was.
        QTest::newRow("unplugged") << "present=no" << QByteArray("COM://") << -1 << "timed out";
        QTest::newRow("no device at all") << "absent=yes" << QByteArray("COM://") << -1 << "timed out";
        // The time is in milliseconds since the epoch and lies one hour ahead, 3600000 ms, far
        // beyond the 300 ms the scan waits.
        QTest::newRow("plugged in later")
            << QString("plug_at=%1").arg(QDateTime::currentMSecsSinceEpoch() + 3600000)
            << QByteArray("COM://") << -1 << "timed out";
        // The value holds the status, a space and the message; both must come back unchanged, here
        // -7 and the text behind it.
        QTest::newRow("scan fault") << "fail.scan=-7 Create COM File failed" << QByteArray("COM://") << -7
                                    << "Create COM File failed";
    }
    void scanFindsThePortOnlyWhenTheDeviceIsThere()
    {
        QFETCH(QString, settings);
        QFETCH(QByteArray, clue);
        QFETCH(int, status);
        QFETCH(QString, text);
        Device device(settings);
        Session session;
        QCOMPARE(session.scan(300, clue.isEmpty() ? nullptr : clue.constData()), status);
        if (status == 0) {
            const QByteArray port(session.port.constData());
            QCOMPARE(port, clue.size() > 6 ? clue.mid(6) : QByteArray(kPort));
        } else {
            QCOMPARE(session.port.at(0), '\0');
            QVERIFY2(session.error().contains(text), qPrintable(session.error()));
        }
    }

    // What the device shows on USB decides what a scan finds: only a port that stays
    // and may be opened is caught, and a connection straight to any other fails too.
    void scanCatchesOnlyAPortThatStaysAndOpens_data()
    {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QByteArray>("clue");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::newRow("usb defaults said") << "usb_mode=update\nusb_driver=yes\nport_access=allowed"
                                           << QByteArray("COM://") << 0 << QString();
        QTest::newRow("normal mode") << "usb_mode=normal" << QByteArray("COM://") << -1 << "timed out";
        QTest::newRow("normal mode, named port")
            << "port=usb-7\nusb_mode=normal" << QByteArray("COM://usb-7") << -1 << "timed out";
        QTest::newRow("no driver") << "usb_driver=no" << QByteArray("COM://") << -1 << "timed out";
        QTest::newRow("port denied") << "port_access=denied" << QByteArray("COM://") << -1 << "timed out";
        QTest::newRow("port lasts") << "port_lasts_ms=60000" << QByteArray("COM://") << -1 << "timed out";
        QTest::newRow("port lasts, plugged long ago")
            << QString("port_lasts_ms=1\nplug_at=%1").arg(QDateTime::currentMSecsSinceEpoch() - 3600000)
            << QByteArray("COM://") << -1 << "timed out";
        QTest::newRow("answers any port, normal mode")
            << "answers_any_port=yes\nusb_mode=normal" << QByteArray("COM://usb-9") << -1 << "timed out";
        // A setting the device does not know is a broken set-up, said at once.
        QTest::newRow("unknown usb mode") << "usb_mode=recovery" << QByteArray("COM://") << -1
                                          << "usb_mode takes update or normal, not \"recovery\"";
        QTest::newRow("unknown driver value")
            << "usb_driver=maybe" << QByteArray("COM://") << -1 << "usb_driver takes yes or no";
        QTest::newRow("unknown access")
            << "port_access=0660" << QByteArray("COM://") << -1 << "port_access takes allowed or denied";
        QTest::newRow("port lasts no time")
            << "port_lasts_ms=0" << QByteArray("COM://") << -1 << "port_lasts_ms takes milliseconds";
        QTest::newRow("port lasts, not a number")
            << "port_lasts_ms=2s" << QByteArray("COM://") << -1 << "port_lasts_ms takes milliseconds";
    }
    void scanCatchesOnlyAPortThatStaysAndOpens()
    {
        QFETCH(QString, settings);
        QFETCH(QByteArray, clue);
        QFETCH(int, status);
        QFETCH(QString, text);
        Device device(settings);
        Session session;
        QCOMPARE(session.scan(300, clue.constData()), status);
        QVERIFY2(session.error().contains(text), qPrintable(session.error()));
        const QByteArray port = clue.size() > 6 ? clue.mid(6) : QByteArray(kPort);
        QCOMPARE(session.port.at(0), status == 0 ? port.at(0) : '\0');
        QCOMPARE(flashtool_connect_device(session.handle, port.constData(), nullptr, nullptr, nullptr,
                                          &session.callbacks),
                 status == 0 ? 0 : -1);
    }

    void scanWithoutAnyDeviceFolderTimesOut()
    {
        QTemporaryDir empty;
        // Points at a folder that was not created, so the scan meets no settings at all and not
        // just a device that is absent. It has to end as a timeout and not as a failure of another
        // kind.
        qputenv(kDeviceVariable, QDir(empty.path()).filePath("none").toUtf8());
        Session session;
        QCOMPARE(session.scan(100), -1);
        QVERIFY(session.error().contains("timed out"));
    }

    void scanWaitsForADelayedOrControlledPlug()
    {
        Device device(QStringLiteral("present=no\n"));
        Session session;
        QElapsedTimer timer;
        // Started before the plug command sets the plug time, so at least 300 ms of it have passed
        // once the port shows, however slow the machine is.
        timer.start();
        QCOMPARE(DeviceControl::run({"plug", "--after", "300"}), 0);
        QCOMPARE(session.scan(30000), 0);
        // The port cannot show before its plug time.
        QVERIFY(timer.elapsed() >= 300);

        QCOMPARE(DeviceControl::run({"unplug"}), 0);
        // A zero timeout does not wait for a plug, so this confirms that the device is really gone
        // before the second thread brings it back.
        QCOMPARE(session.scan(0), -1);
        std::thread plugger([] {
            QThread::msleep(200);
            DeviceControl::run({"plug"});
        });
        // The status is kept and compared after the join. A failing comparison would leave the
        // function at once, and the destructor of a thread that is still joinable ends the
        // process.
        const int status = session.scan(30000);
        plugger.join();
        QCOMPARE(status, 0);
        // The recorder counts over the three scans of this session, so the bound is a low one: it
        // shows that the stop query was asked repeatedly, not how often in one scan.
        QVERIFY(session.recorder.stopQueries >= 2);
    }

    void scanStopsWhenTheStopQuerySaysSo()
    {
        Device device(QStringLiteral("present=no\n"));
        Session session;
        session.recorder.stopAtQuery = 4;
        QElapsedTimer timer;
        timer.start();
        // The ten-minute timeout leaves the stop query as the one way for this scan to end in
        // time. The exact count that follows shows that it was not asked again after it had
        // answered yes.
        QCOMPARE(session.scan(600000), -2);
        QCOMPARE(session.recorder.stopQueries, 4);
        // Four queries at most 100 ms apart; a generous bound keeps a loaded machine from failing this.
        QVERIFY(timer.elapsed() < 30000);
        QVERIFY(session.error().contains("stopped"));
    }

    void connectAndEnterModeCheckTheirInputs_data()
    {
        // The stage names which input the test spoils, and the text is the part of the message
        // that must name the reason. The expected status is worked out in the test and is not part
        // of the row.
        QTest::addColumn<QString>("stage");
        QTest::addColumn<QString>("text");
        QTest::newRow("unknown port") << "port"
                                      << "no device on port";
        QTest::newRow("bad options") << "options"
                                     << "takes none";
        QTest::newRow("enter mode without boot ROM") << "mode first"
                                                     << "boot-ROM";
        QTest::newRow("unknown mode") << "mode"
                                      << "only in FLASH-MODE-DA";
        // Values a device could take, but never from an update: refused all the same.
        QTest::newRow("first-stage agent") << "sram mode"
                                           << "only in FLASH-MODE-DA";
        QTest::newRow("agent log level INFO") << "runtime info"
                                              << "da_log_level is \"INFO\"";
        QTest::newRow("authentication file") << "auth file"
                                             << "no authentication or certificate file";
        QTest::newRow("missing flash.xml") << "flash.xml"
                                           << "cannot open flash.xml";
        QTest::newRow("no runtime parameters") << "runtime empty"
                                               << "runtime parameter document is empty";
        QTest::newRow("bad runtime value") << "runtime value"
                                           << "da_log_level";
        QTest::newRow("missing download agent") << "agent"
                                                << "download agent";
        QTest::newRow("missing scatter") << "scatter"
                                         << "cannot open scatter file";
    }
    void connectAndEnterModeCheckTheirInputs()
    {
        QFETCH(QString, stage);
        QFETCH(QString, text);
        Device device;
        Load load;
        QVERIFY(load.ok);
        Session session;
        // The device is found in every row, so a failure afterwards comes from the spoiled input
        // and not from a missing port.
        QCOMPARE(session.scan(), 0);
        int status = 0;
        if (stage == "port") {
            status = flashtool_connect_device(session.handle, "usb-9", nullptr, nullptr, nullptr,
                                              &session.callbacks);
        } else if (stage == "auth file") {
            status = flashtool_connect_device(session.handle, kPort, nullptr, "device.auth", nullptr,
                                              &session.callbacks);
        } else if (stage == "options") {
            status =
                flashtool_connect_device(session.handle, kPort, "fast", nullptr, nullptr, &session.callbacks);
        } else if (stage == "mode first") {
            // No connection was made, so the otherwise correct call has to fail for its place in
            // the order alone.
            status = session.enterMode(load.flashXml());
        } else {
            // The remaining rows need a working connection first, since they spoil what is handed
            // over when the mode is entered.
            QCOMPARE(session.connect(), 0);
            if (stage == "mode") {
                status = session.enterMode(load.flashXml(), runtimeParameters(), "FLASH-MODE-BROM");
            } else if (stage == "sram mode") {
                status = session.enterMode(load.flashXml(), runtimeParameters(), "FLASH-MODE-DA-SRAM");
            } else if (stage == "runtime info") {
                status = session.enterMode(load.flashXml(), runtimeParameters(QStringLiteral("INFO")));
            } else if (stage == "flash.xml") {
                status = session.enterMode(load.flashXml() + ".missing");
            } else if (stage == "runtime empty") {
                status = session.enterMode(load.flashXml(), QByteArray());
            } else if (stage == "runtime value") {
                status = session.enterMode(load.flashXml(), runtimeParameters(QStringLiteral("LOUD")));
            } else if (stage == "agent") {
                // The file is removed after the load was generated, so flash.xml still names it
                // and the failure comes from opening the agent itself.
                QVERIFY(QFile::remove(QDir(load.dir.path()).filePath("download_agent/DA_BR.bin")));
                status = session.enterMode(load.flashXml());
            } else if (stage == "scatter") {
                QVERIFY(QFile::remove(load.scatter));
                status = session.enterMode(load.flashXml());
            }
        }
        // Values the device never takes from the program are refused with their own status.
        const bool refusedValue = stage == "options" || stage == "mode" || stage == "runtime value" ||
                                  stage == "sram mode" || stage == "runtime info" || stage == "auth file";
        // Two kinds of failure are kept apart. Missing files, an empty document, an unknown port
        // and a wrong order give -1; readable input with a value outside the update's range,
        // including the made-up log level LOUD, gives -102.
        QCOMPARE(status, refusedValue ? kRefusedValue : -1);
        QVERIFY2(session.error().contains(text), qPrintable(session.error()));
    }

    void enterModeTakesFlashXmlByPathOrInMemoryAndReportsTheAgent()
    {
        Device device;
        Load load(5, 96 * 1024, true);
        QVERIFY(load.ok);
        // Each pass has a session of its own that ends with the loop body. That gives the port
        // back, without which the second pass could not connect.
        for (bool inMemory : {false, true}) {
            Session session;
            QCOMPARE(session.scan(), 0);
            QCOMPARE(session.connect(), 0);
            // In memory, flash.xml carries resolved paths, as the program renders it.
            QByteArray text = fileBytes(load.flashXml());
            // A document in memory has no folder of its own from which relative names could be
            // followed, so both the agent and the scatter are given with their full paths. In the
            // pass that uses the file this text is prepared but not sent.
            text.replace("DA_BR.bin", QDir(load.dir.path()).filePath("download_agent/DA_BR.bin").toUtf8());
            text.replace("../scatter_e.bin", load.scatter.toUtf8());
            // The text is copied to the front of 65536 zero bytes, so the first zero after it
            // marks its end. The copy does not check the length: the document has to be shorter
            // than the block.
            MemoryBlock buffer(0x10000);
            std::copy(text.begin(), text.end(), buffer.data.begin());
            QCOMPARE(session.enterMode(inMemory ? buffer.reference() : load.flashXml()), 0);
            QVERIFY(!session.recorder.reports.isEmpty());
            QCOMPARE(session.recorder.reports.last().percent, 100u);
            // The final report carries the full amount, 192 * 1024 = 196608 bytes.
            QCOMPARE(session.recorder.reports.last().bytes, 192ull * 1024);
        }
    }

    void commandsAnswerWithTheDeviceReplies_data()
    {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("extraKey");
        QTest::addColumn<QString>("extraValue");
        QTest::addColumn<QString>("expected");
        QTest::newRow("life cycle normal") << ""
                                           << "CMD:EMMC-CONTROL"
                                           << "function"
                                           << "LIFE-CYCLE-STATUS"
                                           << "NORMAL";
        QTest::newRow("life cycle warning") << "life_cycle=WARNING"
                                            << "CMD:EMMC-CONTROL"
                                            << "function"
                                            << "LIFE-CYCLE-STATUS"
                                            << "WARNING";
        QTest::newRow("life cycle exhausted") << "life_cycle=EXHAUSTED"
                                              << "CMD:EMMC-CONTROL"
                                              << "function"
                                              << "LIFE-CYCLE-STATUS"
                                              << "EXHAUSTED";
        // device.conf as a Windows editor saves it: no "\r" left in a value.
        QTest::newRow("life cycle, CRLF line ends") << "present=yes\r\nlife_cycle=EXHAUSTED\r\n"
                                                    << "CMD:EMMC-CONTROL"
                                                    << "function"
                                                    << "LIFE-CYCLE-STATUS"
                                                    << "EXHAUSTED";
        QTest::newRow("secure link off") << ""
                                         << "CMD:GET-SYS-PROPERTY"
                                         << "key"
                                         << "DA.SLA"
                                         << "<item key=\"DA.SLA\">DISABLED</item>";
        QTest::newRow("secure link on") << "da_sla=enabled"
                                        << "CMD:GET-SYS-PROPERTY"
                                        << "key"
                                        << "DA.SLA"
                                        << "<item key=\"DA.SLA\">ENABLED</item>";
        QTest::newRow("hardware default") << ""
                                          << "CMD:GET-HW-INFO"
                                          << "get_product_info"
                                          << "true"
                                          << "<storage>UFS";
        QTest::newRow("hardware set") << "hw_info=<hw>custom</hw>"
                                      << "CMD:GET-HW-INFO"
                                      << "get_product_info"
                                      << "true"
                                      << "<hw>custom</hw>";
        QTest::newRow("device values") << "hrid=00112233445566778899aabbccddeeff"
                                       << "CMD:SECURITY-GET-DEV-FW-INFO"
                                       << ""
                                       << ""
                                       << "<hrid>00112233445566778899aabbccddeeff</hrid>";
    }
    void commandsAnswerWithTheDeviceReplies()
    {
        QFETCH(QString, settings);
        QFETCH(QString, command);
        QFETCH(QString, extraKey);
        QFETCH(QString, extraValue);
        QFETCH(QString, expected);
        Device device(settings);
        Load load;
        Session session;
        QCOMPARE(session.open(load.flashXml()), 0);
        Arguments args;
        if (command == "CMD:GET-HW-INFO") {
            args = {{"target_file", ""}, {extraKey, extraValue}};
        } else if (!extraKey.isEmpty()) {
            args = {{extraKey, extraValue}, {"target_file", ""}};
        } else {
            args = {{"target_file", ""}};
        }
        const QByteArray reply = session.ask("1.0", command, args, "target_file");
        QVERIFY2(reply.contains(expected.toUtf8()), reply.constData());
        if (command == "CMD:EMMC-CONTROL") {
            QCOMPARE(QString::fromUtf8(reply), expected);
        }
    }

    void replyGoesIntoALocalTargetFileToo()
    {
        Device device(QStringLiteral("life_cycle=WARNING\n"));
        Load load;
        Session session;
        QCOMPARE(session.open(load.flashXml()), 0);
        const QString target = device.path("life.txt");
        QCOMPARE(
            session.execute(commandDocument("1.0", "CMD:EMMC-CONTROL",
                                            {{"function", "LIFE-CYCLE-STATUS"}, {"target_file", target}})),
            0);
        QCOMPARE(fileBytes(target), QByteArray("WARNING"));
    }

    void documentsOutsideTheCatalogueAreRefused_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("status");
        // The root element is opened and not closed, so the parser already fails and no command
        // name is looked at.
        QTest::newRow("not XML") << QByteArray("<da>") << "not XML" << -1;
        QTest::newRow("wrong root")
            << QByteArray("<cmd><version>1.0</version><command>CMD:REBOOT</command><arg/></cmd>")
            << "must be <da>" << -1;
        QTest::newRow("unknown command")
            << commandDocument("1.0", "CMD:FORMAT", {}) << "unsupported command" << -1;
        // Version 2.0 is right for a full update and wrong for a reboot, which shows that the
        // version is checked for each command by itself.
        QTest::newRow("wrong version") << commandDocument("2.0", "CMD:REBOOT", {{"action", "DISCONNECT"}})
                                       << "unsupported version" << -1;
        // Both elements are known and just their order is wrong. The address 0x10 is no block of
        // the test, so the refusal has to come before anything is written there.
        QTest::newRow("elements out of order")
            << commandDocument("1.0", "CMD:GET-SYS-PROPERTY",
                               {{"target_file", "MEM://0x10:0x10"}, {"key", "DA.SLA"}})
            << "expected (key, target_file)" << -1;
        QTest::newRow("reboot action") << commandDocument("1.0", "CMD:REBOOT", {{"action", "LATER"}})
                                       << "only with DISCONNECT" << kRefusedValue;
        // A reboot action the catalogue knows, but that an update never asks for.
        QTest::newRow("reboot with a cold reset")
            << commandDocument("1.0", "CMD:REBOOT", {{"action", "COLD-RESET"}}) << "only with DISCONNECT"
            << kRefusedValue;
        // The size is a normal one and the address is zero, so the reference is refused for its
        // address before a reply is written.
        QTest::newRow("bad memory reference")
            << commandDocument("1.0", "CMD:SECURITY-GET-DEV-FW-INFO", {{"target_file", "MEM://0x0:0x200000"}})
            << "invalid memory reference" << -1;
    }
    void documentsOutsideTheCatalogueAreRefused()
    {
        QFETCH(QByteArray, document);
        QFETCH(QString, text);
        QFETCH(int, status);
        Device device;
        Load load;
        Session session;
        // The session is fully opened first, so the status that follows can come from the document
        // alone and not from a missing connection or mode.
        QCOMPARE(session.open(load.flashXml()), 0);
        QCOMPARE(session.execute(document), status);
        QVERIFY2(session.error().contains(text), qPrintable(session.error()));
    }

    void secureLinkAcceptsTheRightAnswerAndRejectsAWrongOne_data()
    {
        QTest::addColumn<int>("form");
        QTest::addColumn<bool>("corrupt");
        QTest::newRow("form 1") << 1 << false;
        QTest::newRow("form 2") << 2 << false;
        // Form 7 has no layout of its own and is answered with the 16 random bytes alone, so
        // library and device must agree on the fallback too.
        QTest::newRow("other form") << 7 << false;
        QTest::newRow("form 1, wrong answer") << 1 << true;
        QTest::newRow("form 2, wrong answer") << 2 << true;
    }
    void secureLinkAcceptsTheRightAnswerAndRejectsAWrongOne()
    {
        QFETCH(int, form);
        QFETCH(bool, corrupt);
        // The form is set on the device, and the library reads it from the same folder. That is
        // how both sides come to use the same layout without the test telling the library.
        Device device(QStringLiteral("da_sla=ENABLED\nsla_form=%1\n").arg(form));
        Load load(2);
        SecureLinkLibrary library;
        QVERIFY2(library.library.load(), qPrintable(library.library.errorString()));
        Session session;
        QCOMPARE(session.open(load.flashXml()), 0);
        const QByteArray property = session.ask("1.0", "CMD:GET-SYS-PROPERTY",
                                                {{"key", "DA.SLA"}, {"target_file", ""}}, "target_file");
        QVERIFY(property.contains("ENABLED"));
        const int status = secureLinkExchange(session, library, corrupt);
        const QByteArray flash = writeDocument(true, load.scatter, load.entries);
        if (corrupt) {
            QCOMPARE(status, -1);
            // The refused answer must leave the write locked: an otherwise valid full update
            // fails, and its message names the secure link and not the document.
            QVERIFY2(session.error().contains("wrong answer"), qPrintable(session.error()));
            // Without the secure link, nothing is written.
            QCOMPARE(session.execute(flash), -1);
            QVERIFY(session.error().contains("secure link has not been verified"));
        } else {
            QCOMPARE(status, 0);
            QCOMPARE(session.execute(flash), 0);
        }
    }

    void secureLinkPlaceholderAnswerIsRejectedAndAnyAnswerPassesWhenOff()
    {
        for (const bool enabled : {true, false}) {
            Device device(enabled ? QStringLiteral("da_sla=ENABLED\n") : QStringLiteral("da_sla=DISABLED\n"));
            Load load(2);
            Session session;
            QCOMPARE(session.open(load.flashXml()), 0);
            // The reply is not used. The step keeps the usual order of the exchange, in which the
            // device is asked for its values before an answer is sent.
            session.ask("1.0", "CMD:SECURITY-GET-DEV-FW-INFO", {{"target_file", ""}}, "target_file");
            // The program's placeholder when the library fails: "SLA" and its zero.
            const MemoryBlock placeholder(QByteArray("SLA", 4));
            // The same four bytes are refused when the device asks for the secure link and
            // accepted when it does not, so the status follows the setting and not the content.
            QCOMPARE(session.execute(policyDocument(placeholder), false), enabled ? -1 : 0);
        }
    }

    void secureLinkLibraryTakesItsFormAndResultFromTheDevice()
    {
        Device device(QStringLiteral("sla_form=2\nsla_challenge_status=5\n"));
        SecureLinkLibrary library;
        QVERIFY(library.library.load());
        QCOMPARE(library.resolve<FeatureConfig>("SLA_Feature_Config")(), 2);
        const unsigned char input[16] = {1, 2, 3};
        unsigned char* out = nullptr;
        unsigned int length = 0;
        // The configured number is returned as it is, and no answer is handed out with it: out
        // must still be null, so there is nothing to release after a failure.
        QCOMPARE(library.resolve<Challenge>("DA_SLA_Challenge")(nullptr, input, 16, &out, &length), 5);
        QCOMPARE(out, nullptr);
        // The library is already loaded at this point. The changed setting takes effect at the
        // next call, so it is read for each challenge and not just when the library is loaded.
        device.set("sla_challenge_status", "0");
        QCOMPARE(library.resolve<Challenge>("DA_SLA_Challenge")(nullptr, input, 16, &out, &length), 0);
        QCOMPARE(length, 32u);
        // Copied at once, because the end call that follows releases the memory out points to.
        const QByteArray first(reinterpret_cast<char*>(out), 32);
        QCOMPARE(library.resolve<ChallengeEnd>("DA_SLA_Challenge_END")(nullptr, nullptr), 0);
        unsigned char* again = nullptr;
        QCOMPARE(library.resolve<Challenge>("SLA_Challenge")(nullptr, input, 16, &again, &length), 0);
        // The same input gives the same answer through either export.
        QCOMPARE(QByteArray(reinterpret_cast<char*>(again), 32), first);
        // This exchange is ended by handing back its own answer, the other way of ending one
        // beside the two null arguments used above.
        QCOMPARE(library.resolve<ChallengeEnd>("SLA_Challenge_END")(nullptr, again), 0);
        // Each exchange ended before the next began: nothing to record.
        QCOMPARE(violations(), 0);
    }

    void secureLinkVariantsLackExactlyOneExport_data()
    {
        QTest::addColumn<QString>("missing");
        QTest::newRow("feature config") << "SLA_Feature_Config";
        QTest::newRow("challenge") << "DA_SLA_Challenge";
        QTest::newRow("challenge end") << "DA_SLA_Challenge_END";
    }
    void secureLinkVariantsLackExactlyOneExport()
    {
        QFETCH(QString, missing);
        // Each variant has the real library's file name, whatever the platform makes of it.
        SecureLinkLibrary variant(QStringLiteral(ORVO4_SLA_VARIANTS_DIR "/without_%1/%2")
                                      .arg(missing, QFileInfo(QStringLiteral(ORVO4_SLA_LIBRARY)).fileName()));
        QVERIFY2(variant.library.load(), qPrintable(variant.library.errorString()));
        for (const char* name : {"SLA_Feature_Config", "DA_SLA_Challenge", "DA_SLA_Challenge_END",
                                 "SLA_Challenge", "SLA_Challenge_END"}) {
            QCOMPARE(variant.library.resolve(name) == nullptr, missing == QLatin1String(name));
        }
    }

    void bootRomChallengeUsesTheCallbackBlock_data()
    {
        QTest::addColumn<QString>("functions");
        QTest::addColumn<int>("status");
        QTest::newRow("library functions") << "library" << 0;
        QTest::newRow("no functions") << "none" << -1;
        QTest::newRow("foreign answer") << "foreign" << -1;
    }
    void bootRomChallengeUsesTheCallbackBlock()
    {
        QFETCH(QString, functions);
        QFETCH(int, status);
        Device device(QStringLiteral("brom_sla=yes\n"));
        SecureLinkLibrary library;
        QVERIFY(library.library.load());
        Session session;
        if (functions == "library") {
            session.callbacks.sla_challenge = library.resolve<flashtool_sla_challenge_cb>("SLA_Challenge");
            session.callbacks.sla_challenge_end =
                library.resolve<flashtool_sla_challenge_end_cb>("SLA_Challenge_END");
        } else if (functions == "foreign") {
            // A lambda without captures converts to the plain function pointer the block needs. It
            // reports success and the usual length of 32 bytes, so the device has to refuse it for
            // its content.
            session.callbacks.sla_challenge = [](void*, const unsigned char*, unsigned int,
                                                 unsigned char** out, unsigned int* length) {
                // Static, because the engine reads the answer after this function has returned.
                static unsigned char answer[32] = {};
                *out = answer;
                *length = sizeof answer;
                return 0;
            };
        }
        QCOMPARE(session.scan(), 0);
        // With brom_sla set the challenge takes place inside the connection, so a missing or wrong
        // answer already fails here and no mode is entered.
        QCOMPARE(session.connect(), status);
    }

    void bothWriteCommandsPutEveryImageAtItsAddressWithProgress_data()
    {
        QTest::addColumn<bool>("scrambled");
        QTest::newRow("plain scatter") << false;
        QTest::newRow("scrambled scatter") << true;
    }
    void bothWriteCommandsPutEveryImageAtItsAddressWithProgress()
    {
        QFETCH(bool, scrambled);
        Device device;
        Load load(6, 1536 * 1024, scrambled);
        QVERIFY(load.ok);
        const QVector<SampleLoad::Partition> layout = SampleLoad::partitions(load.options);
        // The full update has to come first: writing single partitions needs a storage layout that
        // matches the load, and a fresh device has none.
        for (const bool fullUpdate : {true, false}) {
            Session session;
            QCOMPARE(session.open(load.flashXml()), 0);
            // Drops the reports from entering the mode, whose texts carry no partition position
            // and would fail the checks below.
            session.recorder.reports.clear();
            QCOMPARE(session.execute(writeDocument(fullUpdate, load.scatter, load.entries)), 0);

            // The partition widget's two expressions read name and 1-based position from each text.
            const QRegularExpression indexPattern(QStringLiteral("\\[(\\d+)"));
            const QRegularExpression namePattern(QStringLiteral("^([^\\s]+)"));
            QVector<int> finished;
            for (const Report& report : session.recorder.reports) {
                QVERIFY(report.percent <= 100);
                // Reports about the scatter file belong to the command as a whole and name no
                // partition.
                if (report.info == QLatin1String("scatter-file")) {
                    continue;
                }
                // A text without a bracketed number gives 0, which the next check refuses. For a
                // text that starts with a name and goes on with "[2/", the index is 2 and the name
                // must be that of entry 1 in the list counted from 0.
                const int index = indexPattern.match(report.info).captured(1).toInt();
                QVERIFY2(index >= 1 && index <= load.entries.size(), qPrintable(report.info));
                QCOMPARE(namePattern.match(report.info).captured(1), load.entries.at(index - 1).name);
                if (report.percent == 100) {
                    finished.append(index);
                    QCOMPARE(report.bytes, static_cast<unsigned long long>(load.sizes.at(index - 1)));
                }
            }
            // Exactly one completion per partition, in list order; images over one block report in between.
            QVector<int> expected;
            for (int i = 1; i <= load.entries.size(); ++i) {
                expected.append(i);
            }
            QCOMPARE(finished, expected);
            // With 5 entries, for example, more than 15 reports are needed. One report at the
            // start and one at the end of each image would give 10 and so would not be enough.
            QVERIFY(session.recorder.reports.size() > 3 * load.entries.size());

            for (const SampleLoad::Partition& partition : layout) {
                if (partition.download) {
                    const QByteArray image = fileBytes(QDir(load.dir.path()).filePath(partition.fileName));
                    // The image must lie at the address the layout gives it, which is compared
                    // byte for byte after each of the two commands.
                    QVERIFY2(storageBytes(device, static_cast<quint64>(partition.startAddress),
                                          image.size()) == image,
                             qPrintable(partition.name));
                }
            }
        }
        QCOMPARE(device.events().filter("command CMD:FLASH-UPDATE").size(), 1);
        QCOMPARE(device.events().filter("command CMD:WRITE-PARTITIONS").size(), 1);
    }

    void writePartitionsRefusesALayoutChange()
    {
        Device device;
        Load load(5);
        Load bigger(5, 3 * 1024 * 1024); // larger images move every later partition
        QVERIFY(load.ok && bigger.ok);
        {
            // A device that never had a full update has no layout of this load.
            Session session;
            QCOMPARE(session.open(load.flashXml()), 0);
            // The very document that will be accepted after a full update is refused here, so the
            // refusal depends on what the device holds and not on the document.
            QCOMPARE(session.execute(writeDocument(false, load.scatter, load.entries)), -1);
            QVERIFY2(session.error().contains("GPT layout change"), qPrintable(session.error()));
            // A full update is not held to the old layout: it sets the new one, which later writes
            // of single partitions are compared with.
            QCOMPARE(session.execute(writeDocument(true, load.scatter, load.entries)), 0);
        }
        // The first session ended with its block, so the port is free. The larger images give
        // another layout, and the device must still remember the one from before.
        Session session;
        QCOMPARE(session.open(bigger.flashXml()), 0);
        QCOMPARE(session.execute(writeDocument(false, bigger.scatter, bigger.entries)), -1);
        QVERIFY(session.error().contains("GPT layout change"));
        QCOMPARE(session.execute(writeDocument(true, bigger.scatter, bigger.entries)), 0);
        QCOMPARE(session.execute(writeDocument(false, bigger.scatter, bigger.entries)), 0);
    }

    void anUnplugInTheMiddleOfAPartitionStopsTheWrite()
    {
        Device device;
        Load load(4, 256 * 1024);
        QVERIFY(load.ok);
        // The unplug point is counted over the whole write: all of the first image and half of the
        // second. With two images of 262144 bytes, for example, that is 262144 + 131072 = 393216.
        const qint64 cut = load.sizes.at(0) + load.sizes.at(1) / 2;
        QCOMPARE(DeviceControl::run({"fault", "unplug-after", QString::number(cut)}), 0);
        Session session;
        QCOMPARE(session.open(load.flashXml()), 0);
        QCOMPARE(session.execute(writeDocument(true, load.scatter, load.entries)), -1);
        QVERIFY2(session.error().contains("disconnected while writing partition " + load.entries.at(1).name),
                 qPrintable(session.error()));

        // The second image is in storage up to the cut and not beyond it.
        const QVector<SampleLoad::Partition> layout = SampleLoad::partitions(load.options);
        const auto second = std::find_if(layout.begin(), layout.end(),
                                         [&](const auto& p) { return p.name == load.entries.at(1).name; });
        const QByteArray image = fileBytes(load.entries.at(1).image);
        const QByteArray stored =
            storageBytes(device, static_cast<quint64>(second->startAddress), image.size());
        const int half = static_cast<int>(load.sizes.at(1) / 2);
        QCOMPARE(stored.left(half), image.left(half));
        // The rest must differ from the image, which shows that writing stopped at the cut and did
        // not go on to the end of the block.
        QVERIFY(stored.mid(half) != image.mid(half));
        QVERIFY(session.recorder.reports.last().percent < 100);

        // The device is gone until it is plugged in again; the unplug happens once.
        QCOMPARE(session.execute(commandDocument("1.0", "CMD:REBOOT", {{"action", "DISCONNECT"}})), -1);
        Session next;
        QCOMPARE(next.scan(0), -1);
        QCOMPARE(DeviceControl::run({"plug"}), 0);
        // The first session was not released, yet the port can be taken again, so the unplug ended
        // its hold. The full write then passes, which shows that the fault does not strike a
        // second time.
        QCOMPARE(next.open(load.flashXml()), 0);
        QCOMPARE(next.execute(writeDocument(true, load.scatter, load.entries)), 0);
    }

    void stopQueryEndsAWriteBetweenBlocks()
    {
        Device device;
        Load load(4, 3 * 1024 * 1024);
        QVERIFY(load.ok);
        Session session;
        QCOMPARE(session.open(load.flashXml()), 0);
        // The recorder's limit compares the total number of reports, so those from opening the
        // session must go first or the limit would be reached too early.
        session.recorder.reports.clear();
        session.recorder.stopAtReport = 5; // two scatter reports, then the first partition is under way
        QCOMPARE(session.execute(writeDocument(true, load.scatter, load.entries)), -2);
        QVERIFY(session.error().contains("stopped"));
        // The text "[2/" marks the second partition. Its absence shows that the write ended within
        // the first one and did not finish a list already begun.
        for (const Report& report : session.recorder.reports) {
            QVERIFY(!report.info.contains("[2/"));
        }
    }

    void speedLimitAndStallShapeTheProgress()
    {
        Device device(QStringLiteral("speed=1048576\nstall_ms=150\nstall_after_bytes=65536\n"));
        Load load(2, 256 * 1024);
        QVERIFY(load.ok);
        Session session;
        QCOMPARE(session.open(load.flashXml()), 0);
        session.recorder.reports.clear();
        QCOMPARE(session.execute(writeDocument(true, load.scatter, load.entries)), 0);
        // A limited speed writes small blocks: each 256 KiB image reports several steps.
        QVERIFY(session.recorder.reports.size() >= 2 + 2 * 4);
        // The threshold of 65536 bytes is passed once in the command, although two images are
        // written, so a single stall is expected and not one per partition.
        QCOMPARE(device.events().filter(QRegularExpression("^stall 150 ms$")).size(), 1);
        // Gives the port back before the function ends, as the next session has to connect to the
        // same device.
        session.release();

        // A stall still listens to the stop query.
        device.set("stall_ms", "600000");
        Session stalled;
        QCOMPARE(stalled.open(load.flashXml()), 0);
        // Opening the session has already asked the stop query, so the limit is set 20 queries
        // from now. A full ten-minute stall would hold up the test; -2 shows that the query was
        // still asked during it.
        stalled.recorder.stopAtQuery = stalled.recorder.stopQueries + 20;
        QCOMPARE(stalled.execute(writeDocument(true, load.scatter, load.entries)), -2);
    }

    void configuredFailuresHitTheirStage_data()
    {
        QTest::addColumn<QString>("stage");
        // Position of the failing call in the chain, counted from 1. Rows further down the chain
        // also show that the calls before it are left alone.
        QTest::addColumn<int>("failingStep");
        QTest::newRow("connect") << "connect" << 1;
        QTest::newRow("enter mode") << "enter_mode" << 2;
        QTest::newRow("life cycle") << "LIFE-CYCLE-STATUS" << 3;
        QTest::newRow("flash update") << "FLASH-UPDATE" << 4;
    }
    void configuredFailuresHitTheirStage()
    {
        QFETCH(QString, stage);
        QFETCH(int, failingStep);
        Device device;
        Load load(2);
        // The message is given word by word, as on a command line, and must come back joined by
        // single spaces.
        QCOMPARE(DeviceControl::run({"fault", stage, "-5", "Create", "COM", "File", "failed"}), 0);
        Session session;
        MemoryBlock target(64);
        QCOMPARE(session.scan(), 0);
        const std::function<int()> steps[] = {
            [&] { return session.connect(); },
            [&] { return session.enterMode(load.flashXml()); },
            [&] {
                return session.execute(commandDocument(
                    "1.0", "CMD:EMMC-CONTROL",
                    {{"function", "LIFE-CYCLE-STATUS"}, {"target_file", target.reference()}}));
            },
            [&] { return session.execute(writeDocument(true, load.scatter, load.entries)); },
        };
        // With failingStep = 3, for example, connection and mode must return 0 and the third call
        // -5. The loop ends there, so the error text compared afterwards belongs to that call.
        for (int step = 1; step <= failingStep; ++step) {
            const int status = steps[step - 1]();
            QCOMPARE(status, step == failingStep ? -5 : 0);
        }
        QCOMPARE(session.error(), QStringLiteral("Create COM File failed"));
        QCOMPARE(DeviceControl::run({"clear-faults"}), 0);
    }

    void lastErrorsBelongToTheirSession()
    {
        Device device;
        // The second session talks to a second device of the bench.
        QVERIFY(QDir(device.folder()).mkpath("bay2"));
        // A subfolder with settings of its own is a further device beside the one in the root
        // folder; no other registration is needed.
        device.write("bay2/device.conf", "present=yes\nport=bay2\n");
        Load load(2);
        Session first;
        Session second;
        QCOMPARE(first.open(load.flashXml()), 0);
        QCOMPARE(second.scan(5000, "COM://bay2"), 0);
        QCOMPARE(second.connect(), 0);
        // Both sessions fail before either is asked for its message. If the text were kept in one
        // common place, the first session would report the second one's failure.
        QCOMPARE(first.execute(commandDocument("1.0", "CMD:FORMAT", {})), -1);
        QCOMPARE(second.enterMode(load.flashXml(), runtimeParameters(), "FLASH-MODE-NONE"), kRefusedValue);
        QVERIFY(first.error().contains("unsupported command"));
        QVERIFY(second.error().contains("only in FLASH-MODE-DA"));
        // A later scan failure on this thread is what the next question reports.
        device.set("present", "no");
        QCOMPARE(first.scan(0, "COM://orvo4-virtual"), -1);
        QVERIFY(first.error().contains("timed out"));
        // A null handle gives a null pointer and not an empty text, which is also how a test can
        // see that the engine does not know a handle.
        QCOMPARE(flashtool_get_last_error_msg(nullptr), nullptr);
    }

    // A bench: one device per subfolder, each on its own port, each port held by
    // the one session connected to it.
    void aBenchHandsOutEachPortToOneSession()
    {
        // The root device is unplugged, so a scan for any port can offer just the two devices
        // created below it.
        Device device(QStringLiteral("present=no\n"));
        for (const char* name : {"bay1", "bay2"}) {
            QCOMPARE(DeviceControl::run({"--name", name, "create"}), 0);
        }
        QString listed;
        QCOMPARE(DeviceControl::run({"list"}, &listed), 0);
        QVERIFY2(listed.contains(QRegularExpression(R"(^\.\s+port orvo4-virtual\s+unplugged$)",
                                                    QRegularExpression::MultilineOption)),
                 qPrintable(listed));
        QVERIFY2(listed.contains(QRegularExpression(R"(^bay2\s+port bay2\s+plugged$)",
                                                    QRegularExpression::MultilineOption)),
                 qPrintable(listed));
        // A name that would leave the bench folder is refused as wrong usage with 2, before a
        // device is created.
        QCOMPARE(DeviceControl::run({"--name", "../x", "create"}), 2);

        Session a;
        Session b;
        Session c;
        // An open scan offers a port no session holds first, then a held one.
        const Load load(2);
        // The three scans show the choice step by step: the first gets bay1, the second gets bay2
        // because bay1 is now held, and the third finds both held and is still offered bay1. Being
        // offered a port therefore does not mean that it can be connected.
        QCOMPARE(a.scan(), 0);
        QCOMPARE(a.portName(), QStringLiteral("bay1"));
        QCOMPARE(a.connect(), 0);
        QCOMPARE(b.scan(), 0);
        QCOMPARE(b.portName(), QStringLiteral("bay2"));
        QCOMPARE(b.connect(), 0);
        QCOMPARE(c.scan(200), 0);
        QCOMPARE(c.portName(), QStringLiteral("bay1"));
        QCOMPARE(c.scan(1000, "COM://bay2"), 0);
        QCOMPARE(c.portName(), QStringLiteral("bay2"));
        // A second connection to a held port is refused with a status of its own; the
        // holder keeps its device. Once the holder is gone the port is free again.
        QCOMPARE(c.connect(), kPortBusy);
        QVERIFY2(c.error().contains("port bay2 is held by another session"), qPrintable(c.error()));
        QCOMPARE(b.enterMode(load.flashXml()), 0);
        b.release();
        // The session was refused its connection and holds no port, so releasing it frees nothing;
        // bay2 became free with the release before.
        c.release();
        QCOMPARE(c.handle, nullptr);
        Session e;
        QCOMPARE(e.scan(), 0);
        // The first session still holds bay1, so the port that was given back is the one offered
        // first.
        QCOMPARE(e.portName(), QStringLiteral("bay2"));
        QCOMPARE(e.connect(), 0);

        // Each device keeps its own log and faults: unplugging bay1 leaves bay2 connected.
        const auto events = [&](const char* name) {
            // These are raw lines with their time stamp, so the patterns below put a space before
            // the event's name instead of anchoring it at the start.
            return QString::fromUtf8(device.read(QStringLiteral("%1/events.log").arg(QLatin1String(name))))
                .split(QLatin1Char('\n'));
        };
        QCOMPARE(DeviceControl::run({"--name", "bay1", "unplug"}), 0);
        QCOMPARE(a.enterMode(load.flashXml()), -1);
        QVERIFY2(a.error().contains("disconnected from port bay1"), qPrintable(a.error()));
        QCOMPARE(e.enterMode(load.flashXml()), 0);
        QCOMPARE(events("bay1").filter(QRegularExpression(" connect bay1$")).size(), 1);
        // Three connections were tried on bay2: the first holder's, the refused one and the one
        // after the release. The refused attempt is logged as a connection too, with its refusal
        // on a line of its own.
        QCOMPARE(events("bay2").filter(QRegularExpression(" connect bay2$")).size(), 3);
        // The refusal is a violation, in the bench device's log and the root folder's.
        const QRegularExpression refused(
            " refused connect_device -103 port bay2 is held by another session$");
        QCOMPARE(events("bay2").filter(refused).size(), 1);
        QCOMPARE(events(".").filter(refused).size(), 1);
        QVERIFY(events("bay2").filter(QRegularExpression("unplug|bay1")).isEmpty());
        // The update ends with the reboot: the device leaves download mode and its port goes.
        QCOMPARE(e.execute(commandDocument("1.0", "CMD:REBOOT", {{"action", "DISCONNECT"}})), 0);
        QString listed2;
        QCOMPARE(DeviceControl::run({"list"}, &listed2), 0);
        QVERIFY2(listed2.contains(QRegularExpression(R"(^bay2\s+port bay2\s+unplugged$)",
                                                     QRegularExpression::MultilineOption)),
                 qPrintable(listed2));
        // The root device took part in nothing, so its log must hold no connection, although the
        // refusal above was written there for the whole bench.
        QVERIFY(device.events().filter(QRegularExpression("^connect ")).isEmpty());

        // A loose device answers a scan for any port; the caller has to check the name.
        QCOMPARE(DeviceControl::run({"--name", "bay2", "plug"}), 0);
        QCOMPARE(DeviceControl::run({"--name", "bay2", "set", "answers_any_port", "yes"}), 0);
        Session d;
        // The scan asks for bay9, which does not exist, and still succeeds with bay2. A caller
        // that trusted the status alone would connect to the wrong device.
        QCOMPARE(d.scan(1000, "COM://bay9"), 0);
        QCOMPARE(d.portName(), QStringLiteral("bay2"));
    }

    // Every violation of a bench, gathered by one call: in the root folder's log
    // (a device or not) and in the affected device's own.
    void violationsGatherEveryRefusalOfABench()
    {
        Device device;
        // The folder still serves as the bench's common log without being a device itself.
        QVERIFY(QFile::remove(device.path("device.conf"))); // the root holds no device of its own
        for (const char* name : {"bay1", "bay2"}) {
            QCOMPARE(DeviceControl::run({"--name", name, "create"}), 0);
        }
        QString output;
        QCOMPARE(violations(&output), 0);
        QCOMPARE(output, QString());

        Session holder;
        Session second;
        QCOMPARE(holder.scan(5000, "COM://bay1"), 0);
        QCOMPARE(holder.connect(), 0);
        QCOMPARE(second.scan(5000, "COM://bay1"), 0);
        QCOMPARE(second.connect(), kPortBusy);
        // A session the engine does not know belongs to no device: the root's log alone.
        FLASHTOOL_SESSION gone = flashtool_create_session();
        QCOMPARE(flashtool_destroy_session(gone), 0);
        // The second destruction of the same handle is refused with its own status instead of
        // touching the session again.
        QCOMPARE(flashtool_destroy_session(gone), kUnknownSession);

        QCOMPARE(violations(&output), 1);
        const QStringList lines = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        const QRegularExpression busy(
            R"(^(\.|bay1): \S+ refused connect_device -103 port bay1 is held by another session$)");
        const QRegularExpression unknown(R"(^\.: \S+ refused destroy_session -101 unknown session)");
        // The refused connection appears twice, once under "." and once under bay1. The unknown
        // session appears once, under "." alone, because no device can be named for it. Together
        // that makes the 3 lines expected below.
        QCOMPARE(lines.filter(busy).size(), 2);
        QCOMPARE(lines.filter(QRegularExpression("^bay1: ")).size(), 1);
        QCOMPARE(lines.filter(unknown).size(), 1);
        QCOMPARE(lines.size(), 3);
        // Naming a device limits the answer to its own log: bay2 had no refusal and gives 0, while
        // bay1 gives 1 with a line that starts with its name.
        QCOMPARE(violations(&output, {"--name", "bay2"}), 0);
        QCOMPARE(violations(&output, {"--name", "bay1"}), 1);
        QVERIFY2(output.startsWith("bay1: "), qPrintable(output));
    }

    // A session destroyed, or the engine cleaned up, while a write runs: the write
    // stops at its next block and writes nothing more, and the ending call returns
    // only once the command has.
    void anEndedSessionStopsItsCommandAtTheNextBlock_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<QString>("stall");
        // Ten minutes, so the test can pass in time only if the stall notices that its session was
        // ended.
        const QString polls = QStringLiteral("stall_ms=600000\n");
        // This stall runs its full 1500 ms whatever happens. The command can notice the end no
        // sooner than afterwards, and the ending call has to wait for it.
        const QString ignoresStop = QStringLiteral("stall_ms=1500\nstall_ignores_stop=yes\n");
        QTest::newRow("destroyed in a stall that polls") << "destroy" << polls;
        QTest::newRow("destroyed in a stall that ignores stop") << "destroy" << ignoresStop;
        QTest::newRow("cleaned up in a stall that polls") << "cleanup" << polls;
        QTest::newRow("cleaned up in a stall that ignores stop") << "cleanup" << ignoresStop;
    }
    void anEndedSessionStopsItsCommandAtTheNextBlock()
    {
        QFETCH(QString, ending);
        QFETCH(QString, stall);
        // The stall comes before the first block of the first partition.
        Device device(QStringLiteral("present=yes\nstall_after_bytes=0\n") + stall);
        Load load(2, 256 * 1024);
        QVERIFY(load.ok);
        Session session;
        QCOMPARE(session.open(load.flashXml()), 0);
        Running write(session, writeDocument(true, load.scatter, load.entries));
        // The stall in the log proves that the command is inside its write. Ending the session
        // earlier could meet it before the storage was erased.
        QTRY_VERIFY_WITH_TIMEOUT(!device.events().filter(QRegularExpression("^stall ")).isEmpty(), kWaitMs);
        if (ending == "destroy") {
            QCOMPARE(flashtool_destroy_session(session.handle), 0);
        } else {
            QCOMPARE(flashtool_cleanup(), 0);
        }
        // The engine has already ended the session. Without this the destructor would destroy the
        // handle again and add a refusal to the violations checked below.
        session.handle = nullptr;
        // The command's end is logged before the ending call returned.
        QCOMPARE(device.events().filter(QRegularExpression("^session-ended-command ")),
                 QStringList{"session-ended-command CMD:FLASH-UPDATE " + load.entries.first().name});
        QCOMPARE(write.finish(), kSessionEnded);
        // The full update erased the storage; not one block followed.
        QCOMPARE(QFileInfo(device.path("storage.bin")).size(), 0);
        // One partition was begun and logged, the second was not reached.
        QCOMPARE(device.events().filter(QRegularExpression("^write ")).size(), 1);
        if (ending == "cleanup") {
            // The clean-up stopped the whole engine, and both the session below and the tests that
            // follow need it running.
            QCOMPARE(flashtool_startup(nullptr), 0);
        }
        // The port went with the session.
        device.set("stall_ms", "0");
        Session next;
        QCOMPARE(next.open(load.flashXml()), 0);
        // Destroying a session mid-command is allowed; cleaning up over an open one is not.
        QString output;
        QCOMPARE(violations(&output), ending == "cleanup" ? 1 : 0);
        QCOMPARE(output.count(" cleanup-open-sessions 1"), ending == "cleanup" ? 1 : 0);
    }

    // Destruction and clean-up of the same session from two threads: whichever
    // takes it out of the engine deletes it, once; the other refuses or finds none.
    void destructionAndCleanupAtOnceEndASessionOnce_data()
    {
        QTest::addColumn<QString>("order");
        QTest::newRow("destroy first") << "destroy first";
        QTest::newRow("clean-up first") << "cleanup first";
        QTest::newRow("together") << "together";
    }
    void destructionAndCleanupAtOnceEndASessionOnce()
    {
        QFETCH(QString, order);
        // A transfer that keeps the command for a while, so the second call meets the first waiting.
        Device device(QStringLiteral("stall_after_bytes=0\nstall_ms=1500\nstall_ignores_stop=yes\n"));
        Load load(2);
        QVERIFY(load.ok);
        Session session;
        QCOMPARE(session.open(load.flashXml()), 0);
        Running write(session, writeDocument(true, load.scatter, load.entries));
        QTRY_VERIFY_WITH_TIMEOUT(!device.events().filter(QRegularExpression("^stall ")).isEmpty(), kWaitMs);
        // The handle is copied out for both threads and cleared in the session, so the destructor
        // stays out of the contest between the two calls.
        const FLASHTOOL_SESSION handle = session.handle;
        session.handle = nullptr;
        // The engine no longer knows the handle once a call has taken it out.
        const auto taken = [handle] { return flashtool_get_last_error_msg(handle) == nullptr; };
        std::atomic<int> destroyed{1};
        std::atomic<int> cleaned{1};
        std::atomic<bool> go{false};
        // The thread is created first and waits at the gate. When both calls run on threads of
        // their own, opening the gate once lets them start as close together as possible.
        const auto destroy = [&] {
            while (!go) {
                std::this_thread::yield();
            }
            destroyed = flashtool_destroy_session(handle);
        };
        const auto cleanup = [&] {
            while (!go) {
                std::this_thread::yield();
            }
            cleaned = flashtool_cleanup();
        };
        if (order == "destroy first") {
            std::thread first(destroy);
            go = true;
            // Waits until the first call has taken the session out. The stall lasts 1500 ms, so
            // that call is still waiting for the command when the second one is made from this
            // thread, where the gate is already open.
            QTRY_VERIFY_WITH_TIMEOUT(taken(), kWaitMs);
            cleanup();
            first.join();
        } else if (order == "cleanup first") {
            std::thread first(cleanup);
            go = true;
            QTRY_VERIFY_WITH_TIMEOUT(taken(), kWaitMs);
            destroy();
            first.join();
        } else {
            std::thread one(destroy);
            std::thread other(cleanup);
            go = true;
            one.join();
            other.join();
        }
        QCOMPARE(write.finish(), kSessionEnded);
        QCOMPARE(cleaned.load(), 0);
        QCOMPARE(flashtool_startup(nullptr), 0);
        // A destruction that came second is refused: the clean-up had ended the engine.
        if (order == "destroy first") {
            QCOMPARE(destroyed.load(), 0);
        } else if (order == "cleanup first") {
            QCOMPARE(destroyed.load(), kNotStarted);
        } else {
            QVERIFY2(destroyed == 0 || destroyed == kNotStarted, qPrintable(QString::number(destroyed)));
        }
        // Follows from the statuses: 0 means that the destruction ended the session, -100 that the
        // clean-up had already stopped the engine. This matters for the row that starts both
        // together, where either outcome is allowed.
        const bool cleanupTookIt = destroyed != 0;
        QCOMPARE(device.events().filter(QRegularExpression("^session-ended-command ")).size(), 1);
        QCOMPARE(device.events().filter(QRegularExpression("^cleanup-open-sessions 1$")).size(),
                 cleanupTookIt ? 1 : 0);
        QCOMPARE(device.events().filter(QRegularExpression("^refused destroy_session -100 ")).size(),
                 cleanupTookIt ? 1 : 0);
        // If the clean-up won, the log holds two violations, the session still open and the
        // refused destruction. The verdict is still 1, since it does not count.
        QCOMPARE(violations(), cleanupTookIt ? 1 : 0);
    }

    // A device set to callback_thread=engine gets every callback of a call - the
    // scan's stop query, progress, the stop query and the secure-link functions
    // of the block - from a thread of the engine's, never the caller's, each with
    // the block's own user argument; otherwise they come on the caller's thread.
    void callbacksComeFromTheThreadTheDeviceSays_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<bool>("onEngineThread");
        QTest::newRow("default") << "" << false;
        QTest::newRow("caller") << "callback_thread=caller\n" << false;
        QTest::newRow("engine") << "callback_thread=engine\n" << true;
    }
    void callbacksComeFromTheThreadTheDeviceSays()
    {
        QFETCH(QString, setting);
        QFETCH(bool, onEngineThread);
        // The setting brom_sla brings the secure-link callbacks into the connection, and the
        // limited speed splits the writes into smaller blocks, so that stop queries and progress
        // occur during them.
        Device device(QStringLiteral("brom_sla=yes\nspeed=4194304\n") + setting);
        Load load(2, 256 * 1024);
        QVERIFY(load.ok);
        SecureLinkLibrary library;
        QVERIFY(library.library.load());
        Session session;
        // The block gets the recording functions, and the recorder keeps the library's own. Calls
        // thus pass through the probe without changing the answer the device checks.
        session.callbacks.sla_challenge = recordChallenge;
        session.callbacks.sla_challenge_end = recordChallengeEnd;
        session.recorder.challenge = library.resolve<flashtool_sla_challenge_cb>("SLA_Challenge");
        session.recorder.challengeEnd = library.resolve<flashtool_sla_challenge_end_cb>("SLA_Challenge_END");
        QVERIFY(session.recorder.challenge && session.recorder.challengeEnd);
        CallbackProbe probe;
        activeProbe = &probe;
        // Declared after the probe and therefore run before it is destroyed, also when a check
        // fails and leaves the function early. A callback can then not reach a probe that is gone.
        const auto unprobe = qScopeGuard([] { activeProbe = nullptr; });

        QCOMPARE(session.open(load.flashXml()), 0);
        QCOMPARE(session.execute(writeDocument(true, load.scatter, load.entries)), 0);
        // The stop query stops a write from whichever thread it is asked.
        session.recorder.stopAtQuery = session.recorder.stopQueries + 3;
        QCOMPARE(session.execute(writeDocument(true, load.scatter, load.entries)), -2);
        activeProbe = nullptr;

        const std::thread::id caller = std::this_thread::get_id();
        for (const char* callback : {"scan stop", "progress", "stop", "challenge", "challenge end"}) {
            // A callback that was not noted gets an empty set here, which the next check reports
            // under its name.
            const std::set<std::thread::id>& threads = probe.threads[QLatin1String(callback)];
            QVERIFY2(!threads.empty(), callback);
            if (onEngineThread) {
                // Just the caller's thread is excluded, as the engine may use more than one of its
                // own. On the caller's side the set must hold exactly that one thread.
                QVERIFY2(!threads.count(caller), callback);
            } else {
                QVERIFY2(threads == std::set<std::thread::id>{caller}, callback);
            }
        }
        // One address for the whole run: the scan's block and the command's block both carry this
        // recorder, and the secure-link functions receive it too.
        QCOMPARE(probe.userArgs, std::set<void*>{&session.recorder});
        QCOMPARE(violations(), 0);
    }

    // The library frees every answer it holds on the end call with two zero words,
    // since it cannot tell one exchange's answers from another's: a challenge while
    // an answer is still out is recorded, and still answered.
    void aChallengeWhileAnAnswerIsOutIsRecorded_data()
    {
        QTest::addColumn<QString>("first");
        // How the first exchange is closed before the second begins: "none" leaves its answer out,
        // "all" uses the two null arguments, "own" hands back the answer itself.
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("recorded");
        QTest::newRow("agent twice") << "DA_SLA_Challenge"
                                     << "none"
                                     << "DA_SLA_Challenge" << true;
        QTest::newRow("agent, then block") << "DA_SLA_Challenge"
                                           << "none"
                                           << "SLA_Challenge" << true;
        QTest::newRow("block, then agent") << "SLA_Challenge"
                                           << "none"
                                           << "DA_SLA_Challenge" << true;
        QTest::newRow("ended with two zero words") << "DA_SLA_Challenge"
                                                   << "all"
                                                   << "DA_SLA_Challenge" << false;
        QTest::newRow("ended by its answer") << "SLA_Challenge"
                                             << "own"
                                             << "SLA_Challenge" << false;
    }
    void aChallengeWhileAnAnswerIsOutIsRecorded()
    {
        QFETCH(QString, first);
        QFETCH(QString, end);
        QFETCH(QString, second);
        QFETCH(bool, recorded);
        Device device;
        SecureLinkLibrary library;
        QVERIFY(library.library.load());
        const auto ask = [&](const QString& function, unsigned char** out) {
            const unsigned char input[16] = {7, 1, 7};
            unsigned int length = 0;
            const int status =
                library.resolve<Challenge>(function.toLatin1().constData())(nullptr, input, 16, out, &length);
            // Returns a copy, so the text stays comparable after the library has released the
            // answer. A wrong status, a length other than 32 or a null answer gives an empty
            // array.
            return status == 0 && length == 32 && *out ? QByteArray(reinterpret_cast<char*>(*out), 32)
                                                       : QByteArray();
        };
        unsigned char* out = nullptr;
        const QByteArray answer = ask(first, &out);
        QVERIFY(!answer.isEmpty());
        if (end == "all") {
            QCOMPARE(library.resolve<ChallengeEnd>("DA_SLA_Challenge_END")(nullptr, nullptr), 0);
        } else if (end == "own") {
            QCOMPARE(library.resolve<ChallengeEnd>("SLA_Challenge_END")(nullptr, out), 0);
        }
        unsigned char* again = nullptr;
        // The input is fixed, so the answers must be equal. That holds for the recorded rows too:
        // the library notes the overlap and does not refuse the challenge.
        QCOMPARE(ask(second, &again), answer);
        // Releases whatever is still out, including a first answer that was left open on purpose.
        // The library stays loaded for the whole process, so an answer left here would be held
        // against the next test.
        QCOMPARE(library.resolve<ChallengeEnd>("DA_SLA_Challenge_END")(nullptr, nullptr), 0);
        QString output;
        QCOMPARE(violations(&output), recorded ? 1 : 0);
        if (recorded) {
            // The record names the second function, the one called while an answer was out, and
            // gives the number of open answers. It stands under ".", as the library knows no
            // session.
            QVERIFY2(
                QRegularExpression(
                    QStringLiteral(
                        R"(^\.: \S+ sla-challenge-while-answer-out %1 with 1 answer\(s\) not yet ended\n$)")
                        .arg(second))
                    .match(output)
                    .hasMatch(),
                qPrintable(output));
        }
    }

    void eventLogListsEveryCommandInOrderAndRebootEndsTheSession()
    {
        Device device;
        Load load(2);
        Session session;
        QCOMPARE(session.open(load.flashXml()), 0);
        session.ask("1.0", "CMD:GET-SYS-PROPERTY", {{"key", "DA.SLA"}, {"target_file", ""}}, "target_file");
        session.ask("1.0", "CMD:GET-HW-INFO", {{"target_file", ""}, {"get_product_info", "true"}},
                    "target_file");
        session.ask("1.0", "CMD:EMMC-CONTROL", {{"function", "LIFE-CYCLE-STATUS"}, {"target_file", ""}},
                    "target_file");
        QCOMPARE(session.execute(writeDocument(true, load.scatter, load.entries)), 0);
        QCOMPARE(session.execute(commandDocument("1.0", "CMD:REBOOT", {{"action", "DISCONNECT"}})), 0);
        // The first reboot ended the session's connection, so the repeated one fails. It is still
        // logged as a command, which is why the expected list ends with it.
        QCOMPARE(session.execute(commandDocument("1.0", "CMD:REBOOT", {{"action", "DISCONNECT"}})), -1);

        QString output;
        QCOMPARE(DeviceControl::run({"log"}, &output), 0);
        QStringList commands;
        for (const QString& line : output.split('\n')) {
            // Field 0 is the time stamp and field 1 the kind of event. Only the five kinds listed
            // below are kept, so writes and failures do not disturb the comparison of the order.
            const QString event = line.section(' ', 1, 1);
            if (event == "scan" || event == "connect" || event == "enter-mode" || event == "command" ||
                event == "reboot") {
                commands.append(line.section(' ', 1));
            }
        }
        // The reboot command stands here twice and the reboot itself once: the second request was
        // received but had no effect.
        const QStringList expected = {
            "scan orvo4-virtual",       "connect orvo4-virtual",
            "enter-mode FLASH-MODE-DA", "command CMD:GET-SYS-PROPERTY DA.SLA",
            "command CMD:GET-HW-INFO",  "command CMD:EMMC-CONTROL LIFE-CYCLE-STATUS",
            "command CMD:FLASH-UPDATE", "command CMD:REBOOT",
            "reboot DISCONNECT",        "command CMD:REBOOT",
        };
        QCOMPARE(commands, expected);
        QVERIFY(output.contains("fail -1"));
    }

    void verificationAfterAFullWriteOfASampleLoadNamesAFlippedPartition()
    {
        Device device;
        QCOMPARE(DeviceControl::run({"create"}), 0);
        // The layout must contain boot_a, whose entry is used further down without a check that it
        // was found.
        Load load(17, 256 * 1024, true);
        QVERIFY(load.ok);
        Session session;
        QCOMPARE(session.open(load.flashXml()), 0);
        QCOMPARE(session.execute(writeDocument(true, load.scatter, load.entries)), 0);
        QString output;
        QCOMPARE(DeviceControl::run({"verify", load.dir.path()}, &output), 0);
        QVERIFY2(output.contains("verify passed"), qPrintable(output));

        // One flipped byte in the middle of boot_a's image.
        const QVector<SampleLoad::Partition> layout = SampleLoad::partitions(load.options);
        const auto boot =
            std::find_if(layout.begin(), layout.end(), [](const auto& p) { return p.name == "boot_a"; });
        QFile storage(device.path("storage.bin"));
        QVERIFY(storage.open(QIODevice::ReadWrite));
        // The address is the partition's start plus 1000. The report must say "byte 1000", so it
        // counts from the start of the image and not from the start of the storage.
        const qint64 address = boot->startAddress + 1000;
        QVERIFY(storage.seek(address));
        char byte = 0;
        QVERIFY(storage.getChar(&byte));
        // Reading the byte moved the position on by one, so it has to be set back before the
        // changed byte is written in the same place.
        QVERIFY(storage.seek(address));
        QVERIFY(storage.putChar(static_cast<char>(byte ^ 0x10)));
        // Closing writes the change out, so the verification that opens the file by itself sees
        // it.
        storage.close();
        QCOMPARE(DeviceControl::run({"verify", load.dir.path()}, &output), 1);
        QVERIFY2(output.contains("boot_a DIFFERS at byte 1000"), qPrintable(output));
        // One changed byte must not make a second partition count as different, so the text may
        // appear once.
        QCOMPARE(output.count("DIFFERS"), 1);
    }

    // The program's own document generators and connection texts, fed to the engine in the program's order.
    void documentsOfTheProgramsGeneratorsRunOnTheDevice()
    {
        Device device(QStringLiteral("da_sla=ENABLED\nsla_form=1\nlife_cycle=WARNING\n"));
        Load load(5, 96 * 1024, true);
        QVERIFY(load.ok);
        SecureLinkLibrary library;
        QVERIFY(library.library.load());

        ConnectionArgs args;
        args.setFlashXml(load.flashXml());
        args.setComPortType(ComPortType::UsbPcie);
        args.setBaudRate(QString()); // over USB, as an update attempt sends it
        args.setConnStage(ConnStage::SecondDA);
        // Comes after the flash.xml path was set, since that is the file it renders. The memory it
        // renders into belongs to args, which therefore has to live until the mode has been
        // entered.
        args.setDAFile(QStringLiteral("DA_BR.bin")); // renders flash.xml into memory
        SetRuntimeParaCmdXML runtime;
        runtime.setDALogLevel(QStringLiteral("DEBUG"));
        runtime.setLogChannel(QStringLiteral("UART"));
        runtime.setInitializeDram(true);

        Session session;
        QCOMPARE(session.scan(5000, args.getComPortClue().toUtf8().constData()), 0);
        QCOMPARE(flashtool_connect_device(session.handle, session.port.constData(),
                                          args.getConnectionOptions().toUtf8().constData(), nullptr, nullptr,
                                          &session.callbacks),
                 0);
        const QString flashXml = args.getFlashXmlArgument();
        // Makes sure that the document really goes in by memory; a plain path would work as well
        // and would leave this way untested.
        QVERIFY(flashXml.startsWith("MEM://0x"));
        const int entered = flashtool_enter_mode(
            session.handle, args.getDAMode().toUtf8().constData(), flashXml.toUtf8().constData(),
            runtime.toXMLString().toUtf8().constData(), &session.callbacks);
        QVERIFY2(entered == 0, qPrintable(session.error()));
        // The generator supplies the document and afterwards holds the reply, so it must not go
        // away between the command and getResultText().
        const auto run = [&](ICmdXMLGenerator& generator, bool withCallbacks = false) {
            return session.execute(generator.toXMLString().toUtf8(), withCallbacks);
        };

        GetSysPropertyCmdXML property;
        property.setKey(QStringLiteral("DA.SLA"));
        QCOMPARE(run(property), 0);
        QVERIFY(property.getResultText().contains("ENABLED"));
        SecGetDevFWInfoCmdXML info;
        info.setTargetFileType(FileType::MEMORY_FILE);
        QCOMPARE(run(info), 0);
        const QByteArray reply = info.getResultText().toUtf8();
        // Form 1 has to match sla_form=1 in the settings above: 16 bytes of hrid followed by 16
        // bytes of rnd.
        QByteArray input = challengeInput(1, replyElement(reply, "rnd"), replyElement(reply, "hrid"),
                                          replyElement(reply, "socid"));
        unsigned char* out = nullptr;
        unsigned int outLength = 0;
        QCOMPARE(library.resolve<Challenge>("DA_SLA_Challenge")(
                     nullptr, reinterpret_cast<const unsigned char*>(input.constData()),
                     static_cast<unsigned int>(input.size()), &out, &outLength),
                 0);
        SecSetFlashPolicyCmdXML policy;
        policy.setSourceFileType(FileType::MEMORY_FILE);
        policy.setSourceMemory(out, outLength);
        QCOMPARE(run(policy), 0);
        // Ended after the policy command, so the library's answer is still there while the command
        // uses it.
        library.resolve<ChallengeEnd>("DA_SLA_Challenge_END")(nullptr, nullptr);

        DAGetHWInfoCmdXML hardware;
        QCOMPARE(run(hardware), 0);
        QVERIFY(hardware.getResultText().contains("<storage>UFS"));
        LifeCycleStatusCmdXML lifeCycle;
        lifeCycle.setTargetFileType(FileType::MEMORY_FILE);
        QCOMPARE(run(lifeCycle), 0);
        QCOMPARE(lifeCycle.getResultText(), QStringLiteral("WARNING"));

        ScatterXMLParser scatter;
        // The load is scrambled, so this also shows that the program's parser can read the same
        // scatter file as the engine.
        QVERIFY2(scatter.parseXMLFile(load.scatter), qPrintable(scatter.getErrorMsg()));
        FlashUpdateExCmdXML update;
        update.setSourceFile(load.scatter);
        update.setBackupFolder(QDir(load.dir.path()).filePath("BackupData"));
        update.setPartitionList(scatter.getPartitionList());
        // The full update goes first and sets the layout, so the write of single partitions with
        // the same list is accepted afterwards.
        QCOMPARE(run(update, true), 0);
        WritePartitionsCmdXML write;
        write.setSourceFile(load.scatter);
        write.setPartitionList(scatter.getPartitionList());
        QCOMPARE(run(write, true), 0);
        RebootCmdXML reboot;
        reboot.setAction(RebootAction::DISCONNECT);
        QCOMPARE(run(reboot), 0);
        // The last command succeeded, and a success must leave no message behind.
        QVERIFY2(session.error().isEmpty(), qPrintable(session.error()));
        QCOMPARE(DeviceControl::run({"verify", load.dir.path()}), 0);
    }

    void controlCommandTakesOnlyTheUsbValuesADeviceKnows_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("listed");
        QTest::newRow("normal mode") << "usb_mode"
                                     << "normal" << 0 << "plugged, normal mode: no port";
        QTest::newRow("update mode") << "usb_mode"
                                     << "update" << 0 << "plugged";
        QTest::newRow("no driver") << "usb_driver"
                                   << "no" << 0 << "plugged, no driver: no port";
        QTest::newRow("driver") << "usb_driver"
                                << "yes" << 0 << "plugged";
        QTest::newRow("denied") << "port_access"
                                << "denied" << 0 << "plugged, port not this account's";
        QTest::newRow("allowed") << "port_access"
                                 << "allowed" << 0 << "plugged";
        QTest::newRow("lasts") << "port_lasts_ms"
                               << "1500" << 0 << "plugged, port lasts 1500 ms";
        QTest::newRow("mode in capitals") << "usb_mode"
                                          << "NORMAL" << 2 << "plugged";
        QTest::newRow("driver as a flag") << "usb_driver"
                                          << "off" << 2 << "plugged";
        QTest::newRow("access as a mode") << "port_access"
                                          << "0660" << 2 << "plugged";
        QTest::newRow("lasts zero") << "port_lasts_ms"
                                    << "0" << 2 << "plugged";
        QTest::newRow("lasts negative") << "port_lasts_ms"
                                        << "-5" << 2 << "plugged";
        QTest::newRow("lasts in hex") << "port_lasts_ms"
                                      << "0x10" << 2 << "plugged";
        QTest::newRow("lasts beyond a timer") << "port_lasts_ms"
                                              << "2147483648" << 2 << "plugged";
    }
    void controlCommandTakesOnlyTheUsbValuesADeviceKnows()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(int, exitCode);
        QFETCH(QString, listed);
        Device device;
        QCOMPARE(DeviceControl::run({"create"}), 0);
        QString output;
        QCOMPARE(DeviceControl::run({"set", key, value}, &output), exitCode);
        if (exitCode != 0) {
            // Refused with the values it takes; the device keeps its default.
            QVERIFY2(output.contains(key + " takes"), qPrintable(output));
            QVERIFY(!device.read("device.conf").contains(key.toUtf8()));
        }
        QCOMPARE(DeviceControl::run({"list"}, &output), 0);
        QVERIFY2(
            output.contains(QRegularExpression(
                QStringLiteral(R"(^\.\s+port orvo4-virtual\s+%1$)").arg(QRegularExpression::escape(listed)),
                QRegularExpression::MultilineOption)),
            qPrintable(output));
        QCOMPARE(DeviceControl::run({"unplug"}), 0);
        QCOMPARE(DeviceControl::run({"list"}, &output), 0);
        QVERIFY2(output.contains(QRegularExpression(R"(^\.\s+port orvo4-virtual\s+unplugged$)",
                                                    QRegularExpression::MultilineOption)),
                 qPrintable(output));
    }

    void controlCommandSetsRepliesAndFaults()
    {
        Device device;
        QCOMPARE(DeviceControl::run({"create", "--port", "usb-3", "--unplugged"}), 0);
        QCOMPARE(DeviceControl::run({"set", "life_cycle", "EXHAUSTED"}), 0);
        // One fault command sets two keys, the length of 100 ms and the threshold of 4096 bytes,
        // which the settings show as separate lines.
        QCOMPARE(DeviceControl::run({"fault", "stall", "100", "4096"}), 0);
        QCOMPARE(DeviceControl::run({"set", "no_such_key", "1"}), 2);
        // A fault needs a negative status. With 5 the call would look like a success to callers
        // that test for a value below zero, so it is refused as wrong usage.
        QCOMPARE(DeviceControl::run({"fault", "connect", "5", "positive"}), 2);
        QString output;
        QCOMPARE(DeviceControl::run({"show"}, &output), 0);
        for (const char* line :
             {"port=usb-3", "present=no", "life_cycle=EXHAUSTED", "stall_ms=100", "stall_after_bytes=4096"}) {
            QVERIFY2(output.contains(line), qPrintable(output));
        }
        QCOMPARE(DeviceControl::run({"clear-faults"}), 0);
        QCOMPARE(DeviceControl::run({"show"}, &output), 0);
        // The search for "stall" covers both keys at once: clearing the faults must remove the
        // threshold together with the length.
        QVERIFY(!output.contains("stall"));
        QTemporaryDir other;
        // A folder without a device is a failure of the command, 1, and is kept apart from wrong
        // usage, 2.
        QCOMPARE(DeviceControl::run({"--device", QDir(other.path()).filePath("x"), "plug"}), 1);
    }
};

// Runs the slots under a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(VirtualDeviceTest)
#include "test_virtual_device.moc"
