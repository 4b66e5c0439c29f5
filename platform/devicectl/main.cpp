// orvo4_devicectl: creates and drives a virtual device for tests, the demo and
// people: plug state, replies, faults, the event log and a check of its
// storage against a load.
#include "DeviceSettings.h"
#include "LoadDescription.h"
#include "VirtualDevice.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>

namespace {

const char* const kUsage =
    "usage: orvo4_devicectl [--device FOLDER] [--name NAME] COMMAND [ARGS]\n"
    "The device folder is --device, else $ORVO4_VIRTUAL_DEVICE, else <temp>/orvo4-virtual-device.\n"
    "A bench of several devices keeps one per subfolder: --name NAME picks the subfolder NAME,\n"
    "whose port is NAME unless created with --port.\n"
    "  create [--port NAME] [--unplugged] [--layout LOAD]  a new device (storage, layout and log emptied)\n"
    "  list                              every device of the folder: name, port and plug state\n"
    "  plug [--after MS]                 the port appears now or MS milliseconds from now\n"
    "  unplug                            the port disappears\n"
    "  set KEY VALUE                     a reply or setting, e.g. life_cycle WARNING, da_sla ENABLED,\n"
    "                                    sla_form 2, sla_challenge_status 5, brom_sla yes, hw_info TEXT,\n"
    "                                    rnd/hrid/socid HEX, port NAME, sla_rejects yes (keyed\n"
    "                                    differently: refuses every secure-link answer),\n"
    "                                    answers_any_port yes (answers a scan for any port),\n"
    "                                    callback_thread engine (the engine calls the caller's stop\n"
    "                                    query, progress and secure-link functions from a thread of\n"
    "                                    its own while the calling thread waits; default: caller)\n"
    "                                    What the device shows on USB once plugged (default: update\n"
    "                                    mode with its driver and a port anyone may open; the scan\n"
    "                                    finds none of these ports): usb_mode normal (started\n"
    "                                    normally: a USB device, no port), usb_driver no (update mode,\n"
    "                                    no driver bound: no port), port_access denied (the port's\n"
    "                                    node is not this account's), port_lasts_ms MS (the port goes\n"
    "                                    MS milliseconds after it appears: the device left its update\n"
    "                                    mode); usb_mode update, usb_driver yes, port_access allowed\n"
    "                                    are the defaults\n"
    "  unset KEY                         back to the default\n"
    "  fault STAGE STATUS MESSAGE...     STAGE (scan, connect, enter_mode, or a command such as\n"
    "                                    FLASH-UPDATE, WRITE-PARTITIONS, LIFE-CYCLE-STATUS) fails\n"
    "  fault unplug-after BYTES          unplug once this many bytes have been written in a connection\n"
    "  fault stall MS [AFTER_BYTES]      no progress for MS milliseconds once AFTER_BYTES are written\n"
    "  fault speed BYTES_PER_SECOND      write no faster than this\n"
    "  fault absent                      no device at all, whatever its plug state\n"
    "  clear-faults                      removes every fault\n"
    "  show                              prints the settings\n"
    "  log                               prints the event log, oldest first\n"
    "  violations                        prints every refused engine call, clean-up with sessions\n"
    "                                    still open and secure-link challenge while an answer was\n"
    "                                    still out, from the folder's log and each device's below it\n"
    "                                    (with --name: that device's only), as \"NAME: LINE\" (NAME is\n"
    "                                    \".\" for the folder itself); exits 1 when there is any, else 0\n"
    "  verify LOAD                       checks that every image of the load is in storage at its address\n";

// Exit status 2 marks a command line that was not understood, against 1 from fail() for a command
// that was understood but failed. The int result lets callers end with return usage(...).
int usage(const QString& problem = QString())
{
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(problem));
    }
    std::fputs(kUsage, stderr);
    return 2;
}

int fail(const QString& error)
{
    std::fprintf(stderr, "error: %s\n", qPrintable(error));
    return 1;
}

void print(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
}

// Whole decimal numbers within qint64, with a minus sign allowed: "-5" passes, "5k" and an empty
// text don't. Callers that need a certain sign check it themselves.
bool isNumber(const QString& text)
{
    bool ok = false;
    text.toLongLong(&ok);
    return ok;
}

// Storage bytes at an address; beyond the end of the sparse file they read as zeros.
QByteArray readStorage(QFile& storage, qint64 address, qint64 size)
{
    QByteArray data;
    if (address < storage.size() && storage.seek(address)) {
        data = storage.read(size);
    }
    // With a 100-byte file, address 90 and size 20, the read yields 10 bytes and 10 zeros are
    // added; at address 200 all 20 are zeros. The result thus has exactly size bytes, which verify
    // relies on when it indexes it.
    data.append(QByteArray(static_cast<int>(size - data.size()), '\0'));
    return data;
}

// Reads the load, checks its layout text against the stored one, then compares each downloadable
// image with storage at its start address. Trouble with the load or the storage file ends the
// check at once through fail(); a differing layout or a bad image is counted in bad and the check
// goes on, so one run reports on each of these partitions.
int verify(const VirtualDevice& device, const QString& loadFolder)
{
    LoadDescription load;
    QString error;
    // A path to a file is read as a flash XML, anything else as a load folder.
    const bool read = QFileInfo(loadFolder).isFile() ? load.readFlashXmlFile(loadFolder, error)
                                                     : load.readLoadFolder(loadFolder, error);
    if (!read) {
        return fail(error);
    }
    QFile storage(device.storagePath());
    if (!storage.open(QIODevice::ReadOnly)) {
        return fail(QStringLiteral("cannot read %1: %2").arg(device.storagePath(), storage.errorString()));
    }
    int bad = 0;
    if (device.layout() != load.layout()) {
        print(QStringLiteral("layout DIFFERS from the load's"));
        ++bad;
    }
    constexpr qint64 kBlock = 1024 * 1024;
    for (const ScatterPartition& partition : load.partitions) {
        if (!partition.download || partition.imagePath.isEmpty()) {
            continue;
        }
        QFile image(partition.imagePath);
        if (!image.open(QIODevice::ReadOnly)) {
            print(QStringLiteral("%1 MISSING image %2").arg(partition.name, partition.imagePath));
            ++bad;
            continue;
        }
        qint64 offset = 0;
        // -1 means no difference so far; any other value also ends the outer loop, so only the
        // first differing byte of an image is reported.
        qint64 mismatch = -1;
        while (mismatch < 0 && !image.atEnd()) {
            const QByteArray expected = image.read(kBlock);
            const QByteArray actual =
                readStorage(storage, static_cast<qint64>(partition.startAddress) + offset, expected.size());
            // Positions are counted from the image start: a difference at i = 5 in the second
            // block gives 1048576 + 5 = 1048581, and with a start address of 0x8000 the report
            // names 0x108005.
            for (int i = 0; i < expected.size(); ++i) {
                if (expected.at(i) != actual.at(i)) {
                    mismatch = offset + i;
                    break;
                }
            }
            offset += expected.size();
        }
        if (mismatch >= 0) {
            print(QStringLiteral("%1 DIFFERS at byte %2 (address 0x%3)")
                      .arg(partition.name)
                      .arg(mismatch)
                      .arg(partition.startAddress + static_cast<quint64>(mismatch), 0, 16));
            ++bad;
        } else {
            print(QStringLiteral("%1 ok (%2 bytes at 0x%3)")
                      .arg(partition.name)
                      .arg(offset)
                      .arg(partition.startAddress, 0, 16));
        }
    }
    print(bad == 0 ? QStringLiteral("verify passed")
                   : QStringLiteral("verify FAILED: %1 problem(s)").arg(bad));
    return bad == 0 ? 0 : 1;
}

// Lines of the logs whose event is a violation, "NAME: LINE"; the folder itself
// need not be a device (a bench's root), its log counts all the same.
int violations(const QString& root, const QString& name)
{
    QList<QPair<QString, VirtualDevice>> logs;
    // With a name, only that subfolder's log is read. It need not hold a device: a missing log
    // gives no lines and so exit status 0.
    if (name.isEmpty()) {
        logs.append({QStringLiteral("."), VirtualDevice(root)});
        for (const VirtualDevice& one : VirtualDevice::all(root)) {
            // all() returns the root too when it holds a device; its log is already listed as ".",
            // so it is skipped here to keep its lines from being counted twice.
            if (QDir::cleanPath(one.folder()) != QDir::cleanPath(root)) {
                logs.append({QFileInfo(one.folder()).fileName(), one});
            }
        }
    } else {
        logs.append({name, VirtualDevice(QDir(root).filePath(name))});
    }
    int found = 0;
    for (const auto& [shownName, device] : logs) {
        for (const QString& line : device.events()) {
            // Log lines run time, kind, detail, parted by single spaces, and the time holds no
            // space, so field 1 is the kind. A "refused" inside the detail doesn't match.
            if (VirtualDevice::violationKinds().contains(line.section(QLatin1Char(' '), 1, 1))) {
                print(shownName + QStringLiteral(": ") + line);
                ++found;
            }
        }
    }
    return found == 0 ? 0 : 1;
}

// "plugged", or "unplugged", and what a plugged device shows on USB when that is not a usable port.
QString plugState(const DeviceSettings& settings)
{
    if (!VirtualDevice::onBus(settings, VirtualDevice::nowMs())) {
        return QStringLiteral("unplugged");
    }
    VirtualDevice::Usb usb;
    QString problem;
    if (!VirtualDevice::usbOf(settings, usb, problem)) {
        return QStringLiteral("plugged, bad setting: %1").arg(problem);
    }
    if (!usb.updateMode) {
        return QStringLiteral("plugged, normal mode: no port");
    }
    if (!usb.driverBound) {
        return QStringLiteral("plugged, no driver: no port");
    }
    if (usb.portDenied) {
        return QStringLiteral("plugged, port not this account's");
    }
    if (usb.portLastsMs > 0) {
        return QStringLiteral("plugged, port lasts %1 ms").arg(usb.portLastsMs);
    }
    return QStringLiteral("plugged");
}

// Settings are collected from defaults and options first, and nothing is touched on disk until the
// entire option list has been accepted. A device picked by name takes that name as its port, which
// --port overrides.
int create(const VirtualDevice& device, const QString& name, QStringList args)
{
    DeviceSettings settings;
    settings.set(QStringLiteral("present"), QStringLiteral("yes"));
    settings.set(QStringLiteral("port"), name.isEmpty() ? QLatin1String(VirtualDevice::kDefaultPort) : name);
    QString layoutLoad;
    while (!args.isEmpty()) {
        const QString option = args.takeFirst();
        if (option == QLatin1String("--unplugged")) {
            settings.set(QStringLiteral("present"), QStringLiteral("no"));
        } else if (option == QLatin1String("--port") && !args.isEmpty()) {
            settings.set(QStringLiteral("port"), args.takeFirst());
        } else if (option == QLatin1String("--layout") && !args.isEmpty()) {
            layoutLoad = args.takeFirst();
        } else {
            // An option that needs a value but stands last lands here too, since its branch asks
            // for a further argument.
            return usage(QStringLiteral("create: unknown option %1").arg(option));
        }
    }
    QString error;
    if (!device.create(settings, error)) {
        return fail(error);
    }
    // The layout is written after device.create, which removes layout.txt; in the other order it
    // would be lost.
    if (!layoutLoad.isEmpty()) {
        LoadDescription load;
        if (!load.readLoadFolder(layoutLoad, error) || !device.writeLayout(load.layout(), error)) {
            return fail(error);
        }
    }
    print(QStringLiteral("created %1").arg(device.folder()));
    return 0;
}

// Commands that change settings: returns 0 and the changed settings, or an exit code.
int changeSettings(const QString& command, QStringList args, DeviceSettings& settings)
{
    if (command == QLatin1String("plug")) {
        qint64 after = 0;
        if (args.size() == 2 && args.at(0) == QLatin1String("--after") && isNumber(args.at(1))) {
            after = args.at(1).toLongLong();
        } else if (!args.isEmpty()) {
            return usage();
        }
        settings.set(QStringLiteral("present"), QStringLiteral("yes"));
        settings.set(QStringLiteral("plug_at"),
                     QString::number(after > 0 ? VirtualDevice::nowMs() + after : 0));
    } else if (command == QLatin1String("unplug") && args.isEmpty()) {
        settings.set(QStringLiteral("present"), QStringLiteral("no"));
    } else if (command == QLatin1String("set") && args.size() >= 2) {
        const QString key = args.takeFirst();
        if (!DeviceSettings::isKnownKey(key)) {
            return usage(QStringLiteral("unknown key %1").arg(key));
        }
        const QString value = args.join(QLatin1Char(' '));
        const QString problem = DeviceSettings::valueProblem(key, value);
        if (!problem.isEmpty()) {
            return usage(problem);
        }
        settings.set(key, value);
    } else if (command == QLatin1String("unset") && args.size() == 1) {
        settings.remove(args.first());
    } else if (command == QLatin1String("clear-faults") && args.isEmpty()) {
        settings.removePrefix(QStringLiteral("fail."));
        for (const char* key :
             {"unplug_after_bytes", "stall_ms", "stall_after_bytes", "stall_ignores_stop", "speed", "absent"}) {
            settings.remove(QLatin1String(key));
        }
    } else if (command == QLatin1String("fault") && !args.isEmpty()) {
        const QString kind = args.takeFirst();
        if (kind == QLatin1String("absent") && args.isEmpty()) {
            settings.set(QStringLiteral("absent"), QStringLiteral("yes"));
        } else if (kind == QLatin1String("unplug-after") && args.size() == 1 && isNumber(args.at(0))) {
            settings.set(QStringLiteral("unplug_after_bytes"), args.at(0));
        } else if (kind == QLatin1String("speed") && args.size() == 1 && isNumber(args.at(0))) {
            settings.set(QStringLiteral("speed"), args.at(0));
        } else if (kind == QLatin1String("stall") && (args.size() == 1 || args.size() == 2) &&
                   isNumber(args.at(0)) && (args.size() == 1 || isNumber(args.at(1)))) {
            settings.set(QStringLiteral("stall_ms"), args.at(0));
            settings.set(QStringLiteral("stall_after_bytes"), args.value(1, QStringLiteral("0")));
        } else if (args.size() >= 2 && isNumber(args.at(0)) && args.at(0).toLongLong() < 0) {
            settings.set(QStringLiteral("fail.") + kind, args.join(QLatin1Char(' ')));
        } else {
            return usage(QStringLiteral("fault: expected STAGE NEGATIVE_STATUS MESSAGE or a named fault"));
        }
    } else {
        return usage();
    }
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString folder = VirtualDevice::folderFromEnvironment();
    if (args.size() >= 2 && args.first() == QLatin1String("--device")) {
        args.removeFirst();
        folder = args.takeFirst();
    }
    QString name;
    if (args.size() >= 2 && args.first() == QLatin1String("--name")) {
        args.removeFirst();
        name = args.takeFirst();
        // One folder below, never elsewhere: the name is also the port.
        if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
            name.startsWith(QLatin1Char('.'))) {
            return usage(QStringLiteral("--name takes a plain name, not a path: %1").arg(name));
        }
    }
    if (args.isEmpty()) {
        return usage();
    }
    const QString root = folder;
    if (!name.isEmpty()) {
        folder = QDir(folder).filePath(name);
    }
    const VirtualDevice device(folder);
    const QString command = args.takeFirst();
    if (command == QLatin1String("create")) {
        return create(device, name, args);
    }
    if (command == QLatin1String("list") && args.isEmpty()) {
        const QList<VirtualDevice> devices = VirtualDevice::all(root);
        for (const VirtualDevice& one : devices) {
            const DeviceSettings settings = one.settings();
            const QString shownName = one.folder() == root ? QStringLiteral(".") : QFileInfo(one.folder()).fileName();
            print(QStringLiteral("%1  port %2  %3")
                      .arg(shownName, -12)
                      .arg(VirtualDevice::portOf(settings), -16)
                      .arg(plugState(settings)));
        }
        return devices.isEmpty() ? fail(QStringLiteral("no device in %1").arg(root)) : 0;
    }
    if (command == QLatin1String("violations") && args.isEmpty()) {
        return violations(root, name);
    }
    if (!device.exists()) {
        return fail(QStringLiteral("no device in %1 (run create first)").arg(folder));
    }
    if (command == QLatin1String("show") && args.isEmpty()) {
        const DeviceSettings settings = device.settings();
        for (auto it = settings.values().constBegin(); it != settings.values().constEnd(); ++it) {
            print(it.key() + QLatin1Char('=') + it.value());
        }
        return 0;
    }
    if (command == QLatin1String("log") && args.isEmpty()) {
        for (const QString& line : device.events()) {
            print(line);
        }
        return 0;
    }
    if (command == QLatin1String("verify") && args.size() == 1) {
        return verify(device, args.first());
    }
    DeviceSettings settings = device.settings();
    if (const int result = changeSettings(command, args, settings)) {
        return result;
    }
    QString error;
    if (!device.writeSettings(settings, error)) {
        return fail(error);
    }
    device.logEvent(QStringLiteral("control"), (QStringList{command} + args).join(QLatin1Char(' ')));
    return 0;
}
