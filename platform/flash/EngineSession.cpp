#include "EngineSession.h"

#include "CommandDocument.h"
#include "EngineError.h"
#include "SecureLink.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QHash>
#include <QThread>

#include <algorithm>
#include <cstring>
#include <functional>
#include <mutex>

namespace {

// Longest sleep between two looks or stop queries. A wait that has less than this left sleeps just
// the remainder, so a timeout is not rounded up to the next 50 ms.
constexpr qint64 kPollMs = 50;
// Upper limit of one storage write, and so of the data moved between two stop checks. It is also
// the block size when no speed is configured.
constexpr qint64 kBlockSize = 1024 * 1024;
// Bytes read from the download agent between two stop checks: an agent of 200000 bytes goes in
// four reads, three full ones and a last one of 3392.
constexpr qint64 kAgentBlockSize = 64 * 1024;

// Leaves by exception, so code after a call to it can rely on the tested condition. Without a
// status the caller gets kStatusFailed.
[[noreturn]] void fail(const QString& message, int status = kStatusFailed)
{
    throw EngineError{status, message};
}

QString text(const char* value)
{
    // A null argument becomes an empty string, so optional arguments can be logged and tested for
    // emptiness without a null check at the place of use.
    return value ? QString::fromUtf8(value) : QString();
}

// callback_thread=engine: the device's engine calls back from a thread of its own.
bool callsBackOnEngineThread(const DeviceSettings& settings)
{
    return settings.text(QStringLiteral("callback_thread")).compare(QLatin1String("engine"), Qt::CaseInsensitive) ==
           0;
}

// A configured failure of a stage: "fail.<stage>=<negative status> <message>".
void checkFault(const DeviceSettings& settings, const QString& stage)
{
    // With "-7 cable loose" for stage connect, the status is -7 and the message "cable loose". A
    // bare "-7" gives -7 and "connect failed". Text that does not begin with a number, such as
    // "cable loose", becomes the message as a whole, with kStatusFailed.
    const QString value = settings.text(QStringLiteral("fail.") + stage);
    if (value.isEmpty()) {
        return;
    }
    const int blank = value.indexOf(QLatin1Char(' '));
    bool ok = false;
    int status = value.left(blank < 0 ? value.size() : blank).toInt(&ok);
    QString message = ok ? (blank < 0 ? QString() : value.mid(blank + 1).trimmed()) : value;
    // Zero or a positive number would not read as a failure to the caller, so "5 odd" is thrown as
    // -1 with the message "odd".
    if (!ok || status >= 0) {
        status = kStatusFailed;
    }
    if (message.isEmpty()) {
        message = QStringLiteral("%1 failed").arg(stage);
    }
    throw EngineError{status, message};
}

// The runtime-parameter document: what the download agent accepts.
void checkRuntimeParameters(const QByteArray& textValue)
{
    if (textValue.trimmed().isEmpty()) {
        fail(QStringLiteral("runtime parameter document is empty"));
    }
    const CommandDocument document(textValue.constData());
    if (document.command() != QLatin1String("CMD:SET-RUNTIME-PARAMETER")) {
        fail(QStringLiteral("runtime parameter document carries command \"%1\"").arg(document.command()));
    }
    // The structure is settled before the values are looked at: the five elements have to stand in
    // this order, so the table below can fetch them by tag.
    document.expect("1.1", {QStringLiteral("checksum_level"), QStringLiteral("battery_exist"),
                            QStringLiteral("da_log_level"), QStringLiteral("log_channel"),
                            QStringLiteral("system_os")});
    // Exactly what an update attempt sends: no checksum, the battery detected by the
    // agent, the agent's debug log on the serial channel, the device's DRAM set up.
    struct Allowed
    {
        const char* tag;
        QStringList values;
    };
    const Allowed table[] = {
        {"checksum_level", {"NONE"}},
        {"battery_exist", {"AUTO-DETECT"}},
        {"da_log_level", {"DEBUG"}},
        {"log_channel", {"UART"}},
        // The host's name: WINDOWS where the program is made for, LINUX and MACOS where it
        // is built too; any of them is a host the agent knows.
        {"system_os", {"WINDOWS", "LINUX", "MACOS"}},
    };
    for (const Allowed& allowed : table) {
        const QString value = document.argText(QLatin1String(allowed.tag));
        // The comparison is exact, case included. A well-formed document with another value, such
        // as a checksum_level other than NONE, ends with kStatusRefusedValue, which sets it apart
        // from a document of the wrong shape.
        if (!allowed.values.contains(value)) {
            fail(QStringLiteral("runtime parameter %1 is \"%2\"; this device takes only %3")
                     .arg(QLatin1String(allowed.tag), value, allowed.values.join(QLatin1String(" or "))),
                 kStatusRefusedValue);
        }
    }
    const QDomElement adv = document.root().firstChildElement(QStringLiteral("adv"));
    const QString dram = adv.firstChildElement(QStringLiteral("initialize_dram")).text().trimmed();
    // adv stands beside arg under the root, so the check of the arg elements does not cover it.
    // The null test has to come first: last() needs a non-empty list, and an existing adv
    // guarantees at least one child.
    if (adv.isNull() || childElementNames(document.root()).last() != QLatin1String("adv")) {
        fail(QStringLiteral("runtime parameter document needs adv/initialize_dram after arg"));
    }
    if (dram != QLatin1String("YES")) {
        fail(QStringLiteral("runtime parameter initialize_dram is \"%1\"; this device needs YES").arg(dram),
             kStatusRefusedValue);
    }
}

// Gives two hex digits per byte, so 16 bytes make 32 characters. The bound of 256 is exclusive,
// which lets a byte take values from 0 to 255.
QByteArray randomHex(int bytes)
{
    QByteArray value(bytes, '\0');
    for (char& byte : value) {
        byte = static_cast<char>(QRandomGenerator::global()->bounded(256));
    }
    return value.toHex();
}

// The default hrid and socid serve twice: getDevFwInfo reports them and setFlashPolicy builds the
// expected answer from them. Both places must fall back to the same text, or a host that answers
// for the reported values would be turned down.
const char* const kDefaultHrid = "4f72766f34485249442d7669727475a1";
const char* const kDefaultSocid = "4b656c7672612d4f72766f342d534f43494420766972747561ed00112233445566";
const char* const kDefaultHwInfo =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><da_hw_info><version>1.0</version><product>kx-t07</product>"
    "<storage>UFS</storage><ufs><id>ORVO4-VIRTUAL-UFS</id><capacity>0x1000000000</capacity></ufs>"
    "<dram>0x100000000</dram></da_hw_info>";

// Ports held by a connected session of this engine. An open scan offers a port
// no session holds before a held one, so several devices are found one after
// the other; a connection to a held port is refused, as a real port opens for
// one owner only, until the holder is destroyed or its connection ends.
std::mutex heldMutex;
// Maps a port to the session holding it. The pointers are not owned and serve only for comparison;
// a session takes its entry out in its destructor at the latest, so no entry outlives its session.
QHash<QString, EngineSession*> heldPorts;

// The answer can be out of date as soon as the lock is released. That is enough for ordering the
// scan's candidates; holdPort tests again under the lock when a port is really taken.
bool isHeld(const QString& port)
{
    std::lock_guard<std::mutex> lock(heldMutex);
    return heldPorts.contains(port);
}

} // namespace

void EngineSession::scan(const char* portClue, char* portName, unsigned int portNameSize,
                         unsigned int timeoutMs, const StopCallbackStruct* stop)
{
    if (portName && portNameSize > 0) {
        portName[0] = '\0';
    }
    QString wanted = text(portClue);
    if (wanted.startsWith(QLatin1String("COM://"))) {
        wanted = wanted.mid(6);
    }
    // The scan has no session: its stop query goes to the engine's thread when
    // any device it looks at says so.
    CallbackThread ownThread;
    bool onEngineThread = false;
    const auto stopAsked = [&] {
        if (!stop || !stop->stop) {
            return false;
        }
        unsigned char answer = 0;
        const std::function<void()> ask = [&] { answer = stop->stop(stop->user_arg); };
        if (onEngineThread) {
            ownThread.run(ask);
        } else {
            ask();
        }
        return answer != 0;
    };
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        // Devices and settings are re-read on every look, so a plug, a new device or a
        // fault set meanwhile counts. A clue names the one port to look for; without
        // one the first visible port that no session holds answers, else the first held.
        struct Candidate
        {
            VirtualDevice device;
            DeviceSettings settings;
        };
        QList<Candidate> candidates;
        for (const VirtualDevice& device : VirtualDevice::allFromEnvironment()) {
            candidates.append({device, device.settings()});
        }
        onEngineThread = std::any_of(candidates.cbegin(), candidates.cend(), [](const Candidate& candidate) {
            return callsBackOnEngineThread(candidate.settings);
        });
        if (stopAsked()) {
            fail(QStringLiteral("scan stopped by the caller"), kStatusStopped);
        }
        std::stable_partition(candidates.begin(), candidates.end(), [&](const Candidate& candidate) {
            return !wanted.isEmpty() || !isHeld(VirtualDevice::portOf(candidate.settings));
        });
        for (const auto& [device, settings] : candidates) {
            const QString port = VirtualDevice::portOf(settings);
            const bool named = wanted.isEmpty() || wanted == port || settings.flag(QStringLiteral("answers_any_port"));
            if (!named) {
                continue;
            }
            checkFault(settings, QStringLiteral("scan"));
            // A device whose USB shape cannot be told is a broken set-up, not a device to wait for.
            VirtualDevice::Usb usb;
            QString problem;
            if (!VirtualDevice::usbOf(settings, usb, problem)) {
                fail(QStringLiteral("virtual device %1: %2").arg(device.folder(), problem));
            }
            // Only a port that stays and may be opened is caught: no port in normal mode or
            // without a driver, a port this account cannot open, one gone before the handshake.
            if (!VirtualDevice::portVisible(settings, VirtualDevice::nowMs())) {
                continue;
            }
            const QByteArray name = port.toUtf8();
            if (!portName || portNameSize <= static_cast<unsigned int>(name.size())) {
                fail(QStringLiteral("port name %1 does not fit the caller's buffer").arg(port));
            }
            std::memcpy(portName, name.constData(), static_cast<size_t>(name.size()) + 1);
            device.logEvent(QStringLiteral("scan"), port);
            device.recordReceived(QStringLiteral("scan"), QStringLiteral("clue: ") + text(portClue));
            return;
        }
        const qint64 left = static_cast<qint64>(timeoutMs) - timer.elapsed();
        if (left <= 0) {
            fail(QStringLiteral("scan device timed out after %1 ms: no device port appeared").arg(timeoutMs));
        }
        QThread::msleep(static_cast<unsigned long>(std::min(left, kPollMs)));
    }
}

// Starts with the environment's default folder; connect replaces the device once it knows the
// port.
EngineSession::EngineSession() : device_(VirtualDevice::folderFromEnvironment()) {}

EngineSession::~EngineSession()
{
    // Without this, heldPorts would keep a pointer to a destroyed session and the port would stay
    // refused to others.
    releasePort();
}

// Test and insertion happen under one lock, so two sessions connecting at the same moment cannot
// both get the port. A session that already holds the port may take it again. When the port is
// refused, the exception releases the lock on its way out.
void EngineSession::holdPort(const QString& port)
{
    std::lock_guard<std::mutex> lock(heldMutex);
    const auto held = heldPorts.constFind(port);
    if (held != heldPorts.constEnd() && held.value() != this) {
        fail(QStringLiteral("port %1 is held by another session").arg(port), kStatusPortBusy);
    }
    heldPorts.insert(port, this);
    heldPort_ = port;
}

// May be called repeatedly: once heldPort_ is empty it does nothing. This matters because end(),
// the failure path of connect and the destructor can all run for the same session.
void EngineSession::releasePort()
{
    std::lock_guard<std::mutex> lock(heldMutex);
    if (!heldPort_.isEmpty()) {
        if (heldPorts.value(heldPort_) == this) {
            heldPorts.remove(heldPort_);
        }
        heldPort_.clear();
    }
}

// Final for the session: connect accepts only Idle, enterMode only BootRom and execute only
// DownloadAgent, so none of them works afterwards. The port is free for another session at once,
// before this one is destroyed.
void EngineSession::end()
{
    state_ = State::Ended;
    releasePort();
}

// Gate for the calls that need the device. It reads the settings afresh and ends the session when
// the folder is gone, the port is not visible or the device has moved to another port.
DeviceSettings EngineSession::presentDevice()
{
    if (!device_.exists()) {
        end();
        fail(QStringLiteral("no virtual device in %1").arg(device_.folder()));
    }
    const DeviceSettings settings = device_.settings();
    // port_ is still empty during connect, so the comparison with it applies only once a
    // connection stands; connect compares the requested port itself.
    if (!VirtualDevice::portVisible(settings, VirtualDevice::nowMs()) ||
        (!port_.isEmpty() && VirtualDevice::portOf(settings) != port_)) {
        end();
        fail(QStringLiteral("device disconnected from port %1").arg(port_));
    }
    // Must be set before the first callback of a call, since callOut chooses the thread by it.
    callbacksOnEngineThread_ = callsBackOnEngineThread(settings);
    return settings;
}

// The callers pass lambdas that capture their locals by reference and read the results right
// afterwards. The call therefore has to be finished when this returns, whichever thread it ran on.
void EngineSession::callOut(const std::function<void()>& call)
{
    if (callbacksOnEngineThread_) {
        callbackThread_.run(call);
    } else {
        call();
    }
}

// A missing structure or a missing stop function counts as "go on"; a nonzero answer means stop.
bool EngineSession::stopAsked(const CmdCallbackStruct* callbacks)
{
    if (!callbacks || !callbacks->stop) {
        return false;
    }
    unsigned char answer = 0;
    callOut([&] { answer = callbacks->stop(callbacks->user_arg); });
    return answer != 0;
}

// Does nothing without a progress function. An empty info reaches the caller as a null pointer;
// otherwise the pointer belongs to the QByteArray here, which has to live until the callback
// returns.
void EngineSession::progress(const CmdCallbackStruct* callbacks, unsigned int percent, quint64 bytes,
                             const QByteArray& info)
{
    if (callbacks && callbacks->progress) {
        callOut([&] {
            callbacks->progress(callbacks->user_arg, percent, bytes, info.isEmpty() ? nullptr : info.constData());
        });
    }
}

// Ending is cooperative: a running command looks at the flag between blocks and unwinds by
// exception, so a block already begun is completed first. The text names what was interrupted, for
// the log and the message.
void EngineSession::checkEnding(const QString& what)
{
    if (ending_) {
        device_.logEvent(QStringLiteral("session-ended-command"), what);
        fail(QStringLiteral("session destroyed while the command ran (%1)").arg(what), kStatusSessionEnded);
    }
}

// Reports by throwing, so loops need no result to test: kStatusSessionEnded when the session is
// ending, kStatusStopped when the caller wants to stop.
void EngineSession::checkStop(const CmdCallbackStruct* callbacks, const QString& what)
{
    // An ending session asks the caller nothing more.
    checkEnding(what);
    if (stopAsked(callbacks)) {
        fail(QStringLiteral("operation stopped by the caller"), kStatusStopped);
    }
}

// Asks before looking at the time, so a zero or negative wait still gives the caller one stop
// query. A wait of 120 ms sleeps about 50, 50 and 20 ms, with a query before each sleep and one at
// the end.
void EngineSession::waitPolling(qint64 ms, const CmdCallbackStruct* callbacks, const QString& what)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        checkStop(callbacks, what);
        const qint64 left = ms - timer.elapsed();
        if (left <= 0) {
            return;
        }
        QThread::msleep(static_cast<unsigned long>(std::min(left, kPollMs)));
    }
}

void EngineSession::connect(const char* portName, const char* options, const char* authFile,
                            const char* certFile, const CmdCallbackStruct* callbacks)
{
    if (state_ != State::Idle) {
        fail(QStringLiteral("the session is already connected"));
    }
    // The device behind the port, among those the environment names now, as for the scan before.
    const QString port = text(portName);
    const VirtualDevice named = VirtualDevice::withPort(VirtualDevice::folderFromEnvironment(), port);
    // With no device on that port the default one stands in, so the attempt is still logged and
    // its configured faults apply; the port comparison below then refuses it.
    device_ = named.exists() ? named : VirtualDevice(VirtualDevice::folderFromEnvironment());
    device_.logEvent(QStringLiteral("connect"), port);
    device_.recordReceived(QStringLiteral("connect"),
                           QStringLiteral("port: %1\noptions: %2\nauthentication file: %3\ncertificate file: %4")
                               .arg(port, text(options), text(authFile), text(certFile)));
    // A device that is absent here ends the session for good, while the refusals further down
    // leave it Idle, open to another attempt.
    const DeviceSettings settings = presentDevice();
    checkFault(settings, QStringLiteral("connect"));
    if (port.isEmpty() || port != VirtualDevice::portOf(settings)) {
        fail(QStringLiteral("no device on port \"%1\"").arg(port));
    }
    // Opening the port: refused while another session holds it, let go again if the
    // connection fails after all.
    holdPort(port);
    try {
        connectHeld(port, options, authFile, certFile, settings, callbacks);
    } catch (...) {
        // Catches whatever is thrown, so the port does not stay held by a session that is not
        // connected. The exception goes on unchanged.
        releasePort();
        throw;
    }
}

void EngineSession::connectHeld(const QString& port, const char* options, const char* authFile,
                                const char* certFile, const DeviceSettings& settings,
                                const CmdCallbackStruct* callbacks)
{
    // Over USB the boot ROM takes no baud rate, and this device needs neither an
    // authentication nor a certificate file: an attempt sends all three empty.
    if (!text(options).isEmpty()) {
        fail(QStringLiteral("connection options \"%1\" given for a USB port, which takes none").arg(text(options)),
             kStatusRefusedValue);
    }
    for (const char* file : {authFile, certFile}) {
        // Null and an empty string both count as "no file".
        if (file && *file) {
            fail(QStringLiteral("this device takes no authentication or certificate file, but got %1").arg(text(file)),
                 kStatusRefusedValue);
        }
    }
    progress(callbacks, 0, 0, "brom");
    if (settings.flag(QStringLiteral("brom_sla"))) {
        bootRomChallenge(callbacks);
    }
    // Set only after the checks and the challenge have passed. From here on presentDevice ties the
    // session to this port.
    port_ = port;
    state_ = State::BootRom;
    // Counts over all write commands of the connection, not per command; unplug_after_bytes and
    // stall_after_bytes are measured against it. stalled_ likewise allows one stall per
    // connection.
    bytesWritten_ = 0;
    stalled_ = false;
    progress(callbacks, 100, 0, "brom");
}

void EngineSession::bootRomChallenge(const CmdCallbackStruct* callbacks)
{
    if (!callbacks || !callbacks->sla_challenge) {
        fail(
            QStringLiteral("the boot ROM asks for a secure-link answer but no challenge function was given"));
    }
    // Decodes the hex text back, so the caller's function receives 16 raw bytes.
    const QByteArray challenge = QByteArray::fromHex(randomHex(16));
    unsigned char* out = nullptr;
    unsigned int outLength = 0;
    int result = 0;
    callOut([&] {
        result = callbacks->sla_challenge(callbacks->user_arg,
                                          reinterpret_cast<const unsigned char*>(challenge.constData()),
                                          static_cast<unsigned int>(challenge.size()), &out, &outLength);
    });
    // Copied before sla_challenge_end gets the buffer back, since the caller may free it there. A
    // null buffer counts as an empty answer.
    const QByteArray answer =
        out ? QByteArray(reinterpret_cast<const char*>(out), static_cast<int>(outLength)) : QByteArray();
    // Runs before the result is judged, so a failed or wrong answer, which throws below, still
    // hands the buffer back.
    if (callbacks->sla_challenge_end) {
        callOut([&] { callbacks->sla_challenge_end(callbacks->user_arg, out); });
    }
    if (result != 0) {
        fail(QStringLiteral("boot ROM secure-link challenge failed with %1").arg(result));
    }
    if (answer != SecureLink::answer(challenge)) {
        fail(QStringLiteral("boot ROM secure-link authentication failed: wrong answer"));
    }
    device_.logEvent(QStringLiteral("brom-sla"), QStringLiteral("verified"));
}

void EngineSession::enterMode(const char* mode, const char* flashXml, const char* runtimeXml,
                              const CmdCallbackStruct* callbacks)
{
    const QString modeText = text(mode);
    // Logged before the checks, so a refused call leaves its trace as well.
    device_.logEvent(QStringLiteral("enter-mode"), modeText);
    device_.recordReceived(QStringLiteral("enter-mode"),
                           QStringLiteral("mode: %1\nflash.xml: %2\nruntime parameters:\n%3")
                               .arg(modeText, text(flashXml), text(runtimeXml)));
    if (state_ != State::BootRom) {
        fail(QStringLiteral("enter mode needs a boot-ROM connection"));
    }
    const DeviceSettings settings = presentDevice();
    checkFault(settings, QStringLiteral("enter_mode"));
    // Updates run on the second-stage agent; the first-stage SRAM agent cannot write storage.
    if (modeText != QLatin1String("FLASH-MODE-DA")) {
        fail(QStringLiteral("download-agent mode \"%1\"; this device is updated only in FLASH-MODE-DA").arg(modeText),
             kStatusRefusedValue);
    }
    const QString reference = text(flashXml);
    if (reference.isEmpty()) {
        fail(QStringLiteral("no flash.xml given"));
    }
    LoadDescription load;
    QString error;
    // A flash.xml in memory has no folder: its relative paths go by its download agent's.
    const bool read = FileReference::isMemory(reference)
                          ? load.readFlashXml(FileReference::readText(reference), QString(), error)
                          : load.readFlashXmlFile(reference, error);
    if (!read) {
        fail(error);
    }
    // A null document is turned into an empty one and gets the message for an empty document.
    checkRuntimeParameters(QByteArray(runtimeXml ? runtimeXml : ""));

    // Sending the download agent: the part of entering the mode that takes time.
    if (!load.downloadAgentPath.isEmpty()) {
        QFile agent(load.downloadAgentPath);
        if (!agent.open(QIODevice::ReadOnly)) {
            fail(QStringLiteral("cannot read the download agent %1").arg(load.downloadAgentPath));
        }
        const qint64 size = agent.size();
        qint64 sent = 0;
        progress(callbacks, 0, 0, "download agent");
        while (sent < size) {
            checkStop(callbacks, QStringLiteral("download agent"));
            sent += agent.read(kAgentBlockSize).size();
            // Scaled to 99 so that 100 appears once, after the loop. An agent of 100000 bytes
            // reports 64 after its first block of 65536 and 99 after the second; an empty one goes
            // straight from 0 to 100.
            progress(callbacks, static_cast<unsigned int>(sent * 99 / std::max<qint64>(size, 1)),
                     static_cast<quint64>(sent), "download agent");
        }
        progress(callbacks, 100, static_cast<quint64>(size), "download agent");
    }
    // Stored only when the whole call has succeeded. The challenge and the verification belong to
    // the agent just started, so a host has to go through the secure link again.
    load_ = load;
    rnd_.clear();
    linkVerified_ = false;
    state_ = State::DownloadAgent;
}

void EngineSession::execute(const char* commandXml, const CmdCallbackStruct* callbacks)
{
    // Parsed before anything is logged: text that is no command document throws here and leaves no
    // entry.
    const CommandDocument document(commandXml);
    const QString name = document.shortName();
    QString detail = document.command();
    if (name == QLatin1String("EMMC-CONTROL")) {
        detail += QLatin1Char(' ') + document.argText(QStringLiteral("function"));
    } else if (name == QLatin1String("GET-SYS-PROPERTY")) {
        detail += QLatin1Char(' ') + document.argText(QStringLiteral("key"));
    }
    device_.logEvent(QStringLiteral("command"), detail);
    device_.recordReceived(QStringLiteral("command"), text(commandXml));
    if (state_ != State::DownloadAgent) {
        fail(QStringLiteral("%1: the download agent is not running").arg(document.command()));
    }
    const DeviceSettings settings = presentDevice();
    // The short name serves as the stage, so "fail.REBOOT" makes that command fail before it has
    // any effect.
    checkFault(settings, name);
    if (name == QLatin1String("EMMC-CONTROL")) {
        // A storage function can have a fault of its own, such as "fail.LIFE-CYCLE-STATUS",
        // besides the one for EMMC-CONTROL as a whole.
        checkFault(settings, document.argText(QStringLiteral("function")));
        lifeCycleStatus(document, settings);
    } else if (name == QLatin1String("GET-SYS-PROPERTY")) {
        getSysProperty(document, settings);
    } else if (name == QLatin1String("SECURITY-GET-DEV-FW-INFO")) {
        getDevFwInfo(document, settings);
    } else if (name == QLatin1String("SECURITY-SET-FLASH-POLICY")) {
        setFlashPolicy(document, settings);
    } else if (name == QLatin1String("GET-HW-INFO")) {
        getHwInfo(document, settings);
    } else if (name == QLatin1String("FLASH-UPDATE") || name == QLatin1String("WRITE-PARTITIONS")) {
        // With the secure link enabled, writing needs an accepted SECURITY-SET-FLASH-POLICY first,
        // which in turn needs the challenge issued by SECURITY-GET-DEV-FW-INFO.
        if (settings.text(QStringLiteral("da_sla")).toUpper() == QLatin1String("ENABLED") && !linkVerified_) {
            fail(QStringLiteral("%1: the download agent's secure link has not been verified")
                     .arg(document.command()));
        }
        writePartitions(document, name == QLatin1String("FLASH-UPDATE"), callbacks);
    } else if (name == QLatin1String("REBOOT")) {
        reboot(document);
    } else if (name == QLatin1String("SET-RUNTIME-PARAMETER")) {
        // Applies the same checks as entering the mode and changes nothing in the session.
        checkRuntimeParameters(QByteArray(commandXml));
    } else {
        fail(QStringLiteral("unsupported command \"%1\"").arg(document.command()));
    }
    // Failures throw past this line, so a command entry without a matching done entry marks a
    // command that failed.
    device_.logEvent(QStringLiteral("done"), document.command());
}

void EngineSession::lifeCycleStatus(const CommandDocument& document, const DeviceSettings& settings)
{
    document.expect("1.0", {QStringLiteral("function"), QStringLiteral("target_file")});
    if (document.argText(QStringLiteral("function")) != QLatin1String("LIFE-CYCLE-STATUS")) {
        fail(QStringLiteral("unsupported storage function \"%1\"")
                 .arg(document.argText(QStringLiteral("function"))));
    }
    FileReference::write(document.argText(QStringLiteral("target_file")),
                         settings.text(QStringLiteral("life_cycle"), QStringLiteral("NORMAL")).toUtf8());
}

void EngineSession::getSysProperty(const CommandDocument& document, const DeviceSettings& settings)
{
    document.expect("1.0", {QStringLiteral("key"), QStringLiteral("target_file")});
    const QString key = document.argText(QStringLiteral("key"));
    QByteArray reply = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<sys_properties>\n";
    // Another key is no failure: the reply is then a property list without items.
    if (key == QLatin1String("DA.SLA")) {
        // Reduced to two values, so the host sees DISABLED for anything but ENABLED, in whatever
        // case it is configured. setFlashPolicy and the write check in execute use the same
        // comparison.
        const QString value = settings.text(QStringLiteral("da_sla"), QStringLiteral("DISABLED")).toUpper() ==
                                      QLatin1String("ENABLED")
                                  ? QStringLiteral("ENABLED")
                                  : QStringLiteral("DISABLED");
        reply += "    <item key=\"DA.SLA\">" + value.toUtf8() + "</item>\n";
    }
    reply += "</sys_properties>\n";
    FileReference::write(document.argText(QStringLiteral("target_file")), reply);
}

void EngineSession::getDevFwInfo(const CommandDocument& document, const DeviceSettings& settings)
{
    document.expect("1.0", {QStringLiteral("target_file")});
    // Remembered for setFlashPolicy, which checks the answer against it. A configured value makes
    // the exchange repeatable; otherwise each request draws 32 new hex digits, and an answer to
    // the earlier challenge no longer fits.
    rnd_ = settings.text(QStringLiteral("rnd")).toLatin1();
    if (rnd_.isEmpty()) {
        rnd_ = randomHex(16);
    }
    const QByteArray reply = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<dev_fw_info>\n    <rnd>" + rnd_ +
                             "</rnd>\n    <hrid>" +
                             settings.text(QStringLiteral("hrid"), QLatin1String(kDefaultHrid)).toLatin1() +
                             "</hrid>\n    <socid>" +
                             settings.text(QStringLiteral("socid"), QLatin1String(kDefaultSocid)).toLatin1() +
                             "</socid>\n</dev_fw_info>\n";
    FileReference::write(document.argText(QStringLiteral("target_file")), reply);
}

void EngineSession::setFlashPolicy(const CommandDocument& document, const DeviceSettings& settings)
{
    document.expect("1.0", {QStringLiteral("source_file")});
    const QString source = document.argText(QStringLiteral("source_file"));
    if (source.isEmpty()) {
        fail(QStringLiteral("the flash policy names no source"));
    }
    const QByteArray answer = FileReference::read(source);
    // Without an enabled secure link the content of the source is not compared with anything.
    if (settings.text(QStringLiteral("da_sla")).toUpper() != QLatin1String("ENABLED")) {
        linkVerified_ = true;
        return;
    }
    // rnd_ is empty until the device information has been requested since the mode was entered, so
    // there is nothing to check an answer against.
    if (rnd_.isEmpty()) {
        fail(QStringLiteral("DA SLA authentication failed: no challenge was issued"));
    }
    // Must be built from the same values that getDevFwInfo reported. The mask keeps the low byte,
    // so a configured form of 0x101 counts as 1, which is also the default.
    const QByteArray input = SecureLink::challengeInput(
        // The form is the low byte of what the device configures, as the host reads it.
        static_cast<int>(settings.number(QStringLiteral("sla_form"), 1) & 0xff), rnd_,
        settings.text(QStringLiteral("hrid"), QLatin1String(kDefaultHrid)).toLatin1(),
        settings.text(QStringLiteral("socid"), QLatin1String(kDefaultSocid)).toLatin1());
    // A device keyed differently from the host's library takes no answer of it.
    if (answer != SecureLink::answer(input) || settings.flag(QStringLiteral("sla_rejects"))) {
        fail(QStringLiteral("DA SLA authentication failed: wrong answer"));
    }
    linkVerified_ = true;
}

void EngineSession::getHwInfo(const CommandDocument& document, const DeviceSettings& settings)
{
    document.expect("1.0", {QStringLiteral("target_file"), QStringLiteral("get_product_info")});
    const QString productInfo = document.argText(QStringLiteral("get_product_info"));
    // The value is only validated; the reply is the same for both.
    if (productInfo != QLatin1String("true") && productInfo != QLatin1String("false")) {
        fail(QStringLiteral("get_product_info must be true or false, not \"%1\"").arg(productInfo));
    }
    FileReference::write(document.argText(QStringLiteral("target_file")),
                         settings.text(QStringLiteral("hw_info"), QLatin1String(kDefaultHwInfo)).toUtf8());
}

void EngineSession::writePartitions(const CommandDocument& document, bool fullUpdate,
                                    const CmdCallbackStruct* callbacks)
{
    if (fullUpdate) {
        document.expect("2.0", {QStringLiteral("path_separator"), QStringLiteral("source_file"),
                                QStringLiteral("backup_folder"), QStringLiteral("flash_list")});
        if (document.arg().firstChildElement(QStringLiteral("path_separator")).text().size() != 1) {
            fail(QStringLiteral("path_separator must be one character"));
        }
    } else {
        document.expect("1.0", {QStringLiteral("source_file"), QStringLiteral("flash_list")});
    }
    // The scatter of the command decides the addresses; it may differ from the one of entering the mode.
    LoadDescription load;
    QString error;
    const QString scatter = document.argText(QStringLiteral("source_file"));
    // An empty source_file means the load read when the mode was entered.
    if (scatter.isEmpty()) {
        load = load_;
    } else if (!load.readScatter(scatter, error)) {
        fail(error);
    }

    struct Job
    {
        QString name;
        QString image;
        quint64 start = 0;
        qint64 size = 0;
    };
    // The whole list is checked before the storage is touched, so an unknown partition, an
    // unreadable image or one that is too large fails while the device still has its old content.
    QVector<Job> jobs;
    const QDomElement list = document.arg().firstChildElement(QStringLiteral("flash_list"));
    for (QDomElement pt = list.firstChildElement(); !pt.isNull(); pt = pt.nextSiblingElement()) {
        Job job;
        job.name = pt.attribute(QStringLiteral("name"));
        job.image = pt.text().trimmed();
        const ScatterPartition* partition = load.find(job.name);
        if (pt.tagName() != QLatin1String("pt") || !partition) {
            fail(QStringLiteral("flash_list names partition \"%1\", which the scatter does not have")
                     .arg(job.name));
        }
        const QFileInfo image(job.image);
        if (!image.isFile() || !image.isReadable()) {
            fail(QStringLiteral("cannot read the image %1 of partition %2").arg(job.image, job.name));
        }
        job.start = partition->startAddress;
        job.size = image.size();
        // A partition size of 0 switches the check off. An image exactly as large as its partition
        // passes.
        if (partition->partitionSize > 0 && static_cast<quint64>(job.size) > partition->partitionSize) {
            fail(QStringLiteral("the image of partition %1 is larger than the partition").arg(job.name));
        }
        jobs.append(job);
    }

    // A full update wipes the storage and lays out the partitions anew, so it needs no match with
    // what was there. A partial write keeps the existing layout, and its addresses are valid only
    // if both layouts are equal.
    if (fullUpdate) {
        if (!device_.eraseStorage(error) || !device_.writeLayout(load.layout(), error)) {
            fail(error);
        }
    } else if (device_.layout() != load.layout()) {
        fail(QStringLiteral("GPT layout change: the load's partition layout differs from the device's; "
                            "a full update is needed"));
    }

    QFile storage(device_.storagePath());
    if (!storage.open(QIODevice::ReadWrite)) {
        fail(QStringLiteral("cannot open the device storage: %1").arg(storage.errorString()));
    }
    // Settings as of the command's start: faults set later act on the next command.
    const DeviceSettings settings = device_.settings();
    const qint64 speed = settings.number(QStringLiteral("speed"));
    // About a tenth of a second of data per block, within limits: 1000000 bytes per second give
    // blocks of 100000, 20000 would give 2000 and is raised to 4096, 50000000 is capped at 1 MiB.
    const qint64 blockSize = speed > 0 ? std::clamp<qint64>(speed / 10, 4096, kBlockSize) : kBlockSize;
    // The default of -1 means no unplugging, because 0 is a usable value: it disconnects before
    // the first byte is written.
    const qint64 unplugAfter = settings.number(QStringLiteral("unplug_after_bytes"), -1);
    const qint64 stallMs = settings.number(QStringLiteral("stall_ms"));
    const qint64 stallAfter = settings.number(QStringLiteral("stall_after_bytes"));
    const QString command = fullUpdate ? QStringLiteral("CMD:FLASH-UPDATE") : QStringLiteral("CMD:WRITE-PARTITIONS");

    progress(callbacks, 0, 0, "scatter-file");
    progress(callbacks, 100, 0, "scatter-file");
    QElapsedTimer clock;
    clock.start();
    // Counts this command alone, as the clock does, and so sets the pace; bytesWritten_ carries on
    // from earlier commands.
    qint64 commandBytes = 0;
    for (int index = 0; index < jobs.size(); ++index) {
        const Job& job = jobs.at(index);
        const QByteArray info =
            QStringLiteral("%1 [%2/%3]").arg(job.name).arg(index + 1).arg(jobs.size()).toLatin1();
        QFile image(job.image);
        // The image was only examined during the checks, so it may have disappeared while earlier
        // partitions were being written.
        if (!image.open(QIODevice::ReadOnly)) {
            fail(QStringLiteral("cannot read the image %1 of partition %2").arg(job.image, job.name));
        }
        device_.logEvent(QStringLiteral("write"),
                         QStringLiteral("%1 0x%2 %3").arg(job.name).arg(job.start, 0, 16).arg(job.size));
        progress(callbacks, 0, 0, info);
        const QString where = command + QLatin1Char(' ') + job.name;
        qint64 done = 0;
        while (done < job.size) {
            checkStop(callbacks, where);
            // stalled_ is set before the wait, so the stall happens once and does not return with
            // the next block.
            if (stallMs > 0 && !stalled_ && bytesWritten_ >= stallAfter) {
                stalled_ = true;
                device_.logEvent(QStringLiteral("stall"), QStringLiteral("%1 ms").arg(stallMs));
                if (settings.flag(QStringLiteral("stall_ignores_stop"))) {
                    // A transfer that never returns: the stop query is not even asked.
                    QThread::msleep(static_cast<unsigned long>(stallMs));
                    // When it does return, a session destroyed meanwhile writes nothing more.
                    checkEnding(where);
                } else {
                    waitPolling(stallMs, callbacks, where);
                }
            }
            // The block that reaches the unplug limit is cut to end exactly there. With 1 MiB
            // blocks and a limit of 1500000, the first block is whole and the second shrinks to
            // 451424 bytes. If earlier commands already went past the limit, max keeps the length
            // at 0.
            qint64 chunk = std::min(blockSize, job.size - done);
            const bool unplugNow = unplugAfter >= 0 && bytesWritten_ + chunk >= unplugAfter;
            if (unplugNow) {
                chunk = std::max<qint64>(0, unplugAfter - bytesWritten_);
            }
            const QByteArray data = image.read(chunk);
            // A short read means the image shrank after its size was taken. Positions are absolute
            // in the storage file: the partition's start plus what has been written of it.
            if (data.size() != chunk || !storage.seek(static_cast<qint64>(job.start) + done) ||
                storage.write(data) != chunk) {
                fail(QStringLiteral("writing partition %1 failed: %2").arg(job.name, storage.errorString()));
            }
            done += chunk;
            bytesWritten_ += chunk;
            commandBytes += chunk;
            if (unplugNow) {
                storage.close();
                // Read again instead of reusing the copy from the command's start, so that
                // settings changed during the write are not overwritten. The limit is removed so
                // that the device, once plugged in again, does not drop out at the same count.
                DeviceSettings current = device_.settings();
                current.set(QStringLiteral("present"), QStringLiteral("no"));
                current.remove(QStringLiteral("unplug_after_bytes"));
                device_.writeSettings(current, error);
                device_.logEvent(QStringLiteral("unplug"),
                                 QStringLiteral("after %1 bytes").arg(bytesWritten_));
                end();
                fail(QStringLiteral("device disconnected while writing partition %1").arg(job.name));
            }
            if (speed > 0) {
                // Waits for the time the data should have taken less the time already spent:
                // 500000 bytes at 1000000 per second are due after 500 ms, so 120 ms spent leaves
                // a wait of 380. When writing is behind, the result is negative and only the stop
                // query is made.
                waitPolling(commandBytes * 1000 / speed - clock.elapsed(), callbacks, where);
            }
            // The last block reports nothing here, and since done is below the size, the
            // percentage stays at 99 or less.
            if (done < job.size) {
                progress(callbacks, static_cast<unsigned int>(done * 100 / job.size),
                         static_cast<quint64>(done), info);
            }
        }
        // Exactly one 100 per partition: the program counts a partition as finished on it.
        progress(callbacks, 100, static_cast<quint64>(job.size), info);
    }
}

void EngineSession::reboot(const CommandDocument& document)
{
    document.expect("1.0", {QStringLiteral("action")});
    const QString action = document.argText(QStringLiteral("action"));
    // The update ends by letting the device go; a reset would leave it in the boot ROM's hands.
    if (action != QLatin1String("DISCONNECT")) {
        fail(QStringLiteral("reboot action \"%1\"; an update ends only with DISCONNECT").arg(action),
             kStatusRefusedValue);
    }
    device_.logEvent(QStringLiteral("reboot"), action);
    // Ends the session before the settings change: its port is free for others, and a later
    // command is refused because the state is no longer DownloadAgent.
    end();
    // The device boots its system and leaves download mode: its port is gone until
    // someone holds the pinhole button and plugs it in again.
    QString error;
    DeviceSettings settings = device_.settings();
    settings.set(QStringLiteral("present"), QStringLiteral("no"));
    device_.writeSettings(settings, error);
}
