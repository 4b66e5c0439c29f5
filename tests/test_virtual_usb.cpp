// The virtual device on a faked USB bus (Linux, under umockdev's preload): what
// libudev sees of a device as its folder changes, in this process or through the
// control command in another: the USB device, its interface and driver, its
// port with node, alias and permissions, in the order a real device makes them.
#include <umockdev.h>

#include "Cmd/DeviceSightings.h"
#include "DeviceControl.h"
#include "Utility/UsbWatch.h"
#include "VirtualUsbBus.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QtTest>

#include <libudev.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace {

// Longest wait for the bus to follow a change, generous for sanitizers and a loaded machine.
constexpr int kWaitMs = 30000;

// A device or port as libudev has it now.
struct Entry
{
    QString path;
    QString subsystem;
    QString devtype;
    QString driver;
    QString vendor;
    QString product;
    QString name;
    QString node;
    QString links;
    // The sysfs path of its USB device (a port's, an interface's), or its own.
    QString usbDevice;
};

// One uevent as a libudev monitor received it.
struct Seen
{
    QString action;
    QString path;
    QString subsystem;
    QString devtype;
};

QString text(const char* value)
{
    return value ? QString::fromUtf8(value) : QString();
}

// libudev on the testbed: its devices now, and every uevent since it was made.
class Udev
{
public:
    Udev() : udev_(udev_new())
    {
        monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
        udev_monitor_enable_receiving(monitor_);
        notifier_ = std::make_unique<QSocketNotifier>(udev_monitor_get_fd(monitor_), QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { receive(); });
    }
    ~Udev()
    {
        notifier_.reset();
        udev_monitor_unref(monitor_);
        udev_unref(udev_);
    }
    Udev(const Udev&) = delete;
    Udev& operator=(const Udev&) = delete;

    QList<Entry> devices(const char* subsystem = nullptr) const
    {
        QList<Entry> entries;
        udev_enumerate* enumerate = udev_enumerate_new(udev_);
        if (subsystem) {
            udev_enumerate_add_match_subsystem(enumerate, subsystem);
        }
        udev_enumerate_scan_devices(enumerate);
        udev_list_entry* item = nullptr;
        udev_list_entry_foreach(item, udev_enumerate_get_list_entry(enumerate))
        {
            udev_device* device = udev_device_new_from_syspath(udev_, udev_list_entry_get_name(item));
            if (device) {
                entries.append(entryOf(device));
                udev_device_unref(device);
            }
        }
        udev_enumerate_unref(enumerate);
        return entries;
    }
    QList<Entry> usbDevices() const { return filtered("usb", "usb_device"); }
    QList<Entry> interfaces() const { return filtered("usb", "usb_interface"); }
    QList<Entry> ports() const { return filtered("tty", nullptr); }

    QVector<Seen> events;
    // The events of one kind, "add tty" or "remove usb_device".
    QVector<Seen> eventsOf(const QString& action, const QString& what) const
    {
        QVector<Seen> found;
        for (const Seen& seen : events) {
            if (seen.action == action && (seen.subsystem == what || seen.devtype == what)) {
                found.append(seen);
            }
        }
        return found;
    }
    // "add usb_device", "add usb_interface", "add tty"...: the order they came in.
    QStringList order() const
    {
        QStringList lines;
        for (const Seen& seen : events) {
            lines.append(seen.action + QLatin1Char(' ') +
                         (seen.devtype.isEmpty() ? seen.subsystem : seen.devtype));
        }
        return lines;
    }

private:
    QList<Entry> filtered(const char* subsystem, const char* devtype) const
    {
        QList<Entry> entries;
        for (const Entry& entry : devices(subsystem)) {
            if (!devtype || entry.devtype == QLatin1String(devtype)) {
                entries.append(entry);
            }
        }
        return entries;
    }
    static Entry entryOf(udev_device* device)
    {
        Entry entry;
        entry.path = text(udev_device_get_syspath(device));
        entry.subsystem = text(udev_device_get_subsystem(device));
        entry.devtype = text(udev_device_get_devtype(device));
        entry.driver = text(udev_device_get_driver(device));
        entry.node = text(udev_device_get_devnode(device));
        entry.links = text(udev_device_get_property_value(device, "DEVLINKS"));
        udev_device* usb = udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device");
        if (entry.devtype == QLatin1String("usb_device")) {
            usb = device;
        }
        if (usb) {
            entry.usbDevice = text(udev_device_get_syspath(usb));
            entry.vendor = text(udev_device_get_sysattr_value(usb, "idVendor"));
            entry.product = text(udev_device_get_sysattr_value(usb, "idProduct"));
            entry.name = text(udev_device_get_sysattr_value(usb, "product"));
        }
        return entry;
    }
    void receive()
    {
        while (udev_device* device = udev_monitor_receive_device(monitor_)) {
            events.append({text(udev_device_get_action(device)), text(udev_device_get_syspath(device)),
                           text(udev_device_get_subsystem(device)), text(udev_device_get_devtype(device))});
            udev_device_unref(device);
        }
    }

    udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;
    std::unique_ptr<QSocketNotifier> notifier_;
};

// A node's mode bits and group, as this process's stat sees it (under the preload: the testbed's /dev).
struct NodeState
{
    bool exists = false;
    bool characterDevice = false;
    uint mode = 0;
    uint uid = 0;
    uint gid = 0;
};

NodeState nodeState(const QString& path)
{
    struct stat status
    {
    };
    NodeState state;
    if (stat(QFile::encodeName(path).constData(), &status) == 0) {
        state.exists = true;
        state.characterDevice = S_ISCHR(status.st_mode);
        state.mode = status.st_mode & 07777;
        state.uid = status.st_uid;
        state.gid = status.st_gid;
    }
    return state;
}

// The group a port's node gets, as on a machine without the program's udev rule.
uint dialoutGroup()
{
    const struct group* entry = getgrnam("dialout");
    return entry ? uint(entry->gr_gid) : uint(getegid());
}

// The uevents of a device's arrival and removal, as a real one's come.
const QStringList kArrivalWithPort{"add usb_device", "add usb_interface", "bind usb_interface", "add tty",
                                   "bind usb_device"};
const QStringList kArrivalWithoutDriver{"add usb_device", "add usb_interface", "bind usb_device"};
const QStringList kRemovalWithPort{"remove tty", "unbind usb_interface", "remove usb_interface",
                                   "unbind usb_device", "remove usb_device"};
const QStringList kRemovalWithoutDriver{"remove usb_interface", "unbind usb_device", "remove usb_device"};

// A person's account, never root: root may open any port.
const UsbWatch::Account kPerson{4242, {4242}};

// What the USB watch told, in order.
struct Told
{
    QList<UsbEvent> events;
    // "arrived usb 0e8d:0003 cdc_acm", "removed port 0e8d:0003 cdc_acm allowed": what a row expects.
    QStringList lines() const
    {
        QStringList result;
        for (const UsbEvent& event : events) {
            QString line =
                QStringLiteral("%1 %2 %3:%4 %5")
                    .arg(QLatin1String(event.kind == UsbEvent::Kind::Arrived ? "arrived" : "removed"),
                         QLatin1String(event.what == UsbEvent::What::Port ? "port" : "usb"), event.vendorId,
                         event.productId, event.driver.isEmpty() ? QStringLiteral("-") : event.driver);
            if (event.what == UsbEvent::What::Port) {
                line += event.access == UsbEvent::Access::Allowed  ? QStringLiteral(" allowed")
                        : event.access == UsbEvent::Access::Denied ? QStringLiteral(" denied")
                                                                   : QStringLiteral(" unknown");
            }
            result.append(line);
        }
        return result;
    }
    QList<UsbEvent> ports() const
    {
        QList<UsbEvent> result;
        for (const UsbEvent& event : events) {
            if (event.what == UsbEvent::What::Port && event.kind == UsbEvent::Kind::Arrived) {
                result.append(event);
            }
        }
        return result;
    }
};

// A watch judging access for a person, started on the bus's testbed: its baseline taken.
std::unique_ptr<UsbWatch> startWatch(Told& told)
{
    auto watch = std::make_unique<UsbWatch>();
    watch->setAccount(kPerson);
    QObject::connect(watch.get(), &UsbWatch::changed,
                     [&told](const UsbEvent& event) { told.events.append(event); });
    QString error;
    if (!watch->start(error)) {
        qWarning("the USB watch did not start: %s", qPrintable(error));
        return nullptr;
    }
    if (!QTest::qWaitFor([&] { return watch->hasBaseline(); }, kWaitMs)) {
        qWarning("the USB watch took no baseline");
        return nullptr;
    }
    return watch;
}

} // namespace

class VirtualUsbTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        folder_ = std::make_unique<QTemporaryDir>();
        QVERIFY(folder_->isValid());
        qputenv("ORVO4_VIRTUAL_DEVICE", folder_->path().toUtf8());
    }
    void cleanup()
    {
        folder_.reset();
        qunsetenv("ORVO4_VIRTUAL_DEVICE");
    }

    void aPlugBringsTheDeviceThenItsPortAndAnUnplugTakesThemPortFirst()
    {
        QCOMPARE(DeviceControl::run({"create", "--unplugged"}), 0);
        VirtualUsbBus bus(folder_->path());
        // The testbed is this process's and its children's.
        QCOMPARE(qEnvironmentVariable("UMOCKDEV_DIR"), bus.rootDir());
        Udev udev;
        QVERIFY(udev.usbDevices().isEmpty());

        QCOMPARE(DeviceControl::run({"plug"}), 0);
        QTRY_COMPARE_WITH_TIMEOUT(udev.eventsOf("bind", "usb_device").size(), 1, kWaitMs);
        QCOMPARE(udev.order(), kArrivalWithPort);
        const QList<Entry> devices = udev.usbDevices();
        QCOMPARE(devices.size(), 1);
        const Entry device = devices.first();
        QCOMPARE(device.vendor, QStringLiteral("0e8d"));
        QCOMPARE(device.product, QStringLiteral("0003"));
        QCOMPARE(device.name, QStringLiteral("Orvo4"));
        QCOMPARE(device.path, udev.eventsOf("add", "usb_device").first().path);
        const QList<Entry> interfaces = udev.interfaces();
        QCOMPARE(interfaces.size(), 1);
        QCOMPARE(interfaces.first().usbDevice, device.path);
        QCOMPARE(interfaces.first().driver, QStringLiteral("cdc_acm"));
        const QList<Entry> ports = udev.ports();
        QCOMPARE(ports.size(), 1);
        const Entry port = ports.first();
        QVERIFY2(port.path.startsWith(interfaces.first().path + "/tty/"), qPrintable(port.path));
        QCOMPARE(port.usbDevice, device.path);
        QCOMPARE(port.vendor, QStringLiteral("0e8d"));
        QVERIFY2(QRegularExpression("^/dev/ttyACM[0-9]+$").match(port.node).hasMatch(),
                 qPrintable(port.node));
        QCOMPARE(port.links, QStringLiteral("/dev/serial/by-id/orvo4-virtual"));
        // The node and its alias are there for anyone to open, and name the same port.
        const NodeState node = nodeState(port.node);
        QVERIFY(node.exists);
        QVERIFY(node.characterDevice);
        QCOMPARE(node.mode, 0666u);
        QCOMPARE(UsbWatch::accessFor(node.mode, node.uid, node.gid, kPerson), UsbEvent::Access::Allowed);
        QVERIFY(nodeState("/dev/serial/by-id/orvo4-virtual").exists);
        QCOMPARE(QFileInfo(bus.rootDir() + "/dev/serial/by-id/orvo4-virtual").canonicalFilePath(),
                 QFileInfo(bus.rootDir() + port.node).canonicalFilePath());

        udev.events.clear();
        QCOMPARE(DeviceControl::run({"unplug"}), 0);
        QTRY_COMPARE_WITH_TIMEOUT(udev.eventsOf("remove", "usb_device").size(), 1, kWaitMs);
        QCOMPARE(udev.order(), kRemovalWithPort);
        QCOMPARE(udev.eventsOf("remove", "tty").first().path, port.path);
        QVERIFY(udev.devices().isEmpty());
        QVERIFY(!nodeState(port.node).exists);
        QVERIFY(!nodeState("/dev/serial/by-id/orvo4-virtual").exists);

        // Plugged again it arrives again, on the same port name and, the old one being
        // gone whole, the same node.
        udev.events.clear();
        QCOMPARE(DeviceControl::run({"plug"}), 0);
        QTRY_COMPARE_WITH_TIMEOUT(udev.eventsOf("add", "tty").size(), 1, kWaitMs);
        QCOMPARE(udev.ports().first().links, QStringLiteral("/dev/serial/by-id/orvo4-virtual"));
        QCOMPARE(udev.ports().first().node, port.node);
    }

    void aDevicePluggedBeforeTheBusIsThereFromItsStart()
    {
        QCOMPARE(DeviceControl::run({"create"}), 0);
        VirtualUsbBus bus(folder_->path());
        Udev udev;
        QTRY_COMPARE_WITH_TIMEOUT(udev.ports().size(), 1, kWaitMs);
        QCOMPARE(udev.usbDevices().size(), 1);
    }

    void aPlugLaterArrivesAtItsTime()
    {
        QCOMPARE(DeviceControl::run({"create", "--unplugged"}), 0);
        VirtualUsbBus bus(folder_->path());
        Udev udev;
        QElapsedTimer sincePlug;
        sincePlug.start();
        QCOMPARE(DeviceControl::run({"plug", "--after", "1500"}), 0);
        QTRY_COMPARE_WITH_TIMEOUT(udev.eventsOf("add", "usb_device").size(), 1, kWaitMs);
        // Never before its time; at about it (the wait above bounds the lateness).
        QVERIFY2(sincePlug.elapsed() >= 1500, qPrintable(QString::number(sincePlug.elapsed())));
        QTRY_COMPARE_WITH_TIMEOUT(udev.ports().size(), 1, kWaitMs);

        // A plug time put off again takes the device off the bus until then.
        udev.events.clear();
        sincePlug.restart();
        QCOMPARE(DeviceControl::run({"plug", "--after", "1000"}), 0);
        QTRY_COMPARE_WITH_TIMEOUT(udev.eventsOf("remove", "usb_device").size(), 1, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(udev.eventsOf("add", "tty").size(), 1, kWaitMs);
        QVERIFY2(sincePlug.elapsed() >= 1000, qPrintable(QString::number(sincePlug.elapsed())));
    }

    // What the device shows on USB, each setting with its shape.
    void eachSettingGivesItsShape_data()
    {
        QTest::addColumn<QStringList>("setting");
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("driver");
        QTest::addColumn<bool>("port");
        QTest::addColumn<uint>("mode");
        QTest::addColumn<int>("portLastsMs");
        QTest::addColumn<QStringList>("arrival");
        QTest::newRow("default") << QStringList() << "0003"
                                 << "cdc_acm" << true << 0666u << 0 << kArrivalWithPort;
        QTest::newRow("normal mode") << QStringList{"usb_mode", "normal"} << "0001" << QString() << false
                                     << 0u << 0 << kArrivalWithoutDriver;
        QTest::newRow("no driver") << QStringList{"usb_driver", "no"} << "0003" << QString() << false << 0u
                                   << 0 << kArrivalWithoutDriver;
        QTest::newRow("denied") << QStringList{"port_access", "denied"} << "0003"
                                << "cdc_acm" << true << 0660u << 0 << kArrivalWithPort;
        QTest::newRow("lasts") << QStringList{"port_lasts_ms", "1500"} << "0003"
                               << "cdc_acm" << true << 0666u << 1500 << kArrivalWithPort;
    }
    void eachSettingGivesItsShape()
    {
        QFETCH(QStringList, setting);
        QFETCH(QString, product);
        QFETCH(QString, driver);
        QFETCH(bool, port);
        QFETCH(uint, mode);
        QFETCH(int, portLastsMs);
        QFETCH(QStringList, arrival);
        QCOMPARE(DeviceControl::run({"create", "--unplugged"}), 0);
        if (!setting.isEmpty()) {
            QCOMPARE(DeviceControl::run(QStringList{"set"} + setting), 0);
        }
        VirtualUsbBus bus(folder_->path());
        Udev udev;
        QElapsedTimer sincePlug;
        sincePlug.start();
        QCOMPARE(DeviceControl::run({"plug"}), 0);
        // Once the device is there and the bus has nothing left to do, the device is whole.
        QTRY_COMPARE_WITH_TIMEOUT(udev.eventsOf("add", "usb_device").size(), 1, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(bus.settled(), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(udev.order(), arrival, kWaitMs);
        const QList<Entry> devices = udev.usbDevices();
        QCOMPARE(devices.size(), 1);
        QCOMPARE(devices.first().vendor, QStringLiteral("0e8d"));
        QCOMPARE(devices.first().product, product);
        // What the run takes for update mode: any but the normal product.
        QCOMPARE(DeviceSightings::isUpdateMode(devices.first().vendor, product), product != "0001");
        QCOMPARE(devices.first().name, QStringLiteral("Orvo4"));
        QCOMPARE(devices.first().driver, QStringLiteral("usb"));
        QCOMPARE(udev.interfaces().size(), 1);
        QCOMPARE(udev.interfaces().first().driver, driver);
        if (!port) {
            QVERIFY(udev.ports().isEmpty());
            QVERIFY(!nodeState("/dev/serial/by-id/orvo4-virtual").exists);
            udev.events.clear();
            QCOMPARE(DeviceControl::run({"unplug"}), 0);
            QTRY_COMPARE_WITH_TIMEOUT(udev.order(), kRemovalWithoutDriver, kWaitMs);
            QVERIFY(udev.devices().isEmpty());
            return;
        }
        const Entry tty = udev.ports().first();
        QCOMPARE(tty.links, QStringLiteral("/dev/serial/by-id/orvo4-virtual"));
        const NodeState node = nodeState(tty.node);
        QVERIFY(node.characterDevice);
        QCOMPARE(node.mode, mode);
        QCOMPARE(node.gid, dialoutGroup());
        // A person outside the port's group may open it only when anyone may.
        QCOMPARE(UsbWatch::accessFor(node.mode, node.uid, node.gid, kPerson),
                 mode == 0666u ? UsbEvent::Access::Allowed : UsbEvent::Access::Denied);
        if (portLastsMs > 0) {
            // The port goes on its own; the device stays.
            QTRY_COMPARE_WITH_TIMEOUT(udev.eventsOf("remove", "tty").size(), 1, kWaitMs);
            QVERIFY2(sincePlug.elapsed() >= portLastsMs, qPrintable(QString::number(sincePlug.elapsed())));
            QCOMPARE(udev.order(), kArrivalWithPort + QStringList{"remove tty"});
            QVERIFY(udev.ports().isEmpty());
            QVERIFY(!nodeState(tty.node).exists);
            QCOMPARE(udev.usbDevices().size(), 1);
        }
        // Unplugged, the port that is left goes first, the device last.
        udev.events.clear();
        QCOMPARE(DeviceControl::run({"unplug"}), 0);
        QTRY_COMPARE_WITH_TIMEOUT(udev.eventsOf("remove", "usb_device").size(), 1, kWaitMs);
        QCOMPARE(udev.order(), portLastsMs > 0 ? QStringList(kRemovalWithPort.mid(1)) : kRemovalWithPort);
        QVERIFY(udev.devices().isEmpty());
    }

    // The USB watch, through libudev like any program of the testbed, tells each shape as it is.
    void theWatchTellsEachShape_data()
    {
        QTest::addColumn<QStringList>("setting");
        QTest::addColumn<QStringList>("arrival");
        QTest::addColumn<QStringList>("removal");
        const QStringList withPort{"arrived usb 0e8d:0003 cdc_acm", "arrived port 0e8d:0003 cdc_acm allowed"};
        const QStringList portGone{"removed port 0e8d:0003 cdc_acm allowed", "removed usb 0e8d:0003 cdc_acm"};
        QTest::newRow("default") << QStringList() << withPort << portGone;
        QTest::newRow("normal mode") << QStringList{"usb_mode", "normal"}
                                     << QStringList{"arrived usb 0e8d:0001 -"}
                                     << QStringList{"removed usb 0e8d:0001 -"};
        QTest::newRow("no driver") << QStringList{"usb_driver", "no"}
                                   << QStringList{"arrived usb 0e8d:0003 -"}
                                   << QStringList{"removed usb 0e8d:0003 -"};
        QTest::newRow("denied") << QStringList{"port_access", "denied"}
                                << QStringList{"arrived usb 0e8d:0003 cdc_acm",
                                               "arrived port 0e8d:0003 cdc_acm denied"}
                                << QStringList{"removed port 0e8d:0003 cdc_acm denied",
                                               "removed usb 0e8d:0003 cdc_acm"};
        QTest::newRow("lasts") << QStringList{"port_lasts_ms", "1500"}
                               << withPort + QStringList{"removed port 0e8d:0003 cdc_acm allowed"}
                               << QStringList{"removed usb 0e8d:0003 cdc_acm"};
    }
    void theWatchTellsEachShape()
    {
        QFETCH(QStringList, setting);
        QFETCH(QStringList, arrival);
        QFETCH(QStringList, removal);
        QCOMPARE(DeviceControl::run({"create", "--unplugged"}), 0);
        if (!setting.isEmpty()) {
            QCOMPARE(DeviceControl::run(QStringList{"set"} + setting), 0);
        }
        VirtualUsbBus bus(folder_->path());
        Told told;
        const std::unique_ptr<UsbWatch> watch = startWatch(told);
        QVERIFY(watch);
        QVERIFY(watch->presentDevices().isEmpty());
        QElapsedTimer sincePlug;
        sincePlug.start();
        QCOMPARE(DeviceControl::run({"plug"}), 0);
        // Events come in order: once the last is there, nothing else came between.
        QTRY_COMPARE_WITH_TIMEOUT(told.lines().size(), arrival.size(), kWaitMs);
        QCOMPARE(told.lines(), arrival);
        const UsbEvent device = told.events.first();
        QCOMPARE(device.name, QStringLiteral("Orvo4"));
        for (const UsbEvent& port : told.ports()) {
            QCOMPARE(port.parentId, device.id);
            QVERIFY(port.names(QStringLiteral("orvo4-virtual")));
            QVERIFY(!port.names(QStringLiteral("bay2")));
            if (port.access == UsbEvent::Access::Denied) {
                QCOMPARE(port.group, QString::fromLocal8Bit(getgrgid(dialoutGroup())->gr_name));
                QVERIFY2(port.permissions.startsWith(QLatin1String("crw-rw---- ")),
                         qPrintable(port.permissions));
            }
        }
        if (setting.value(0) == QLatin1String("port_lasts_ms")) {
            QVERIFY2(sincePlug.elapsed() >= 1500, qPrintable(QString::number(sincePlug.elapsed())));
        }
        told.events.clear();
        QCOMPARE(DeviceControl::run({"unplug"}), 0);
        QTRY_COMPARE_WITH_TIMEOUT(told.lines().size(), removal.size(), kWaitMs);
        QCOMPARE(told.lines(), removal);
        // A device plugged when a watch starts is its baseline, not an arrival.
        QCOMPARE(DeviceControl::run({"plug"}), 0);
        QTRY_COMPARE_WITH_TIMEOUT(told.lines().size(), removal.size() + arrival.size(), kWaitMs);
        if (setting.value(0) != QLatin1String("port_lasts_ms")) {
            Told later;
            const std::unique_ptr<UsbWatch> second = startWatch(later);
            QVERIFY(second);
            QCOMPARE(second->presentDevices().size(), arrival.size());
            QVERIFY(later.events.isEmpty());
        }
    }

    void aBenchGivesEachDeviceItsOwnPortAndAlias()
    {
        for (const char* name : {"bay1", "bay2"}) {
            QCOMPARE(DeviceControl::run({"--name", name, "create", "--unplugged"}), 0);
        }
        VirtualUsbBus bus(folder_->path());
        Udev udev;
        Told told;
        const std::unique_ptr<UsbWatch> watch = startWatch(told);
        QVERIFY(watch);
        QCOMPARE(DeviceControl::run({"--name", "bay1", "plug"}), 0);
        QCOMPARE(DeviceControl::run({"--name", "bay2", "plug"}), 0);
        QTRY_COMPARE_WITH_TIMEOUT(udev.ports().size(), 2, kWaitMs);
        // The watch tells each bay's port by its engine name.
        QTRY_COMPARE_WITH_TIMEOUT(told.ports().size(), 2, kWaitMs);
        for (const UsbEvent& port : told.ports()) {
            QVERIFY2(port.names(QStringLiteral("bay1")) != port.names(QStringLiteral("bay2")),
                     qPrintable(port.describe()));
        }
        QCOMPARE(udev.usbDevices().size(), 2);
        QMap<QString, Entry> byAlias;
        for (const Entry& port : udev.ports()) {
            byAlias.insert(port.links, port);
        }
        QCOMPARE(byAlias.keys(), QStringList({"/dev/serial/by-id/bay1", "/dev/serial/by-id/bay2"}));
        const Entry bay1 = byAlias.value("/dev/serial/by-id/bay1");
        const Entry bay2 = byAlias.value("/dev/serial/by-id/bay2");
        QVERIFY(bay1.usbDevice != bay2.usbDevice);
        QVERIFY(bay1.node != bay2.node);

        // One bay unplugged takes its own device and port only.
        udev.events.clear();
        QCOMPARE(DeviceControl::run({"--name", "bay1", "unplug"}), 0);
        QTRY_COMPARE_WITH_TIMEOUT(udev.eventsOf("remove", "usb_device").size(), 1, kWaitMs);
        QCOMPARE(udev.eventsOf("remove", "usb_device").first().path, bay1.usbDevice);
        QCOMPARE(udev.eventsOf("remove", "tty").first().path, bay1.path);
        QCOMPARE(udev.ports().size(), 1);
        QCOMPARE(udev.ports().first().links, QStringLiteral("/dev/serial/by-id/bay2"));
    }

    void followsWhatOtherProgramsAndPeopleChange()
    {
        QCOMPARE(DeviceControl::run({"create"}), 0);
        VirtualUsbBus bus(folder_->path());
        Udev udev;
        // Its arrival's last uevent read: what follows is the change's alone.
        QTRY_COMPARE_WITH_TIMEOUT(udev.eventsOf("bind", "usb_device").size(), 1, kWaitMs);
        udev.events.clear();

        // A setting changed while plugged: the device starts again and shows it.
        QCOMPARE(DeviceControl::run({"set", "usb_mode", "normal"}), 0);
        QTRY_COMPARE_WITH_TIMEOUT(udev.order(), kRemovalWithPort + kArrivalWithoutDriver, kWaitMs);
        QCOMPARE(udev.usbDevices().first().product, QStringLiteral("0001"));
        QCOMPARE(DeviceControl::run({"unset", "usb_mode"}), 0);
        QTRY_COMPARE_WITH_TIMEOUT(udev.ports().size(), 1, kWaitMs);

        // No device at all, then back.
        QCOMPARE(DeviceControl::run({"fault", "absent"}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(udev.devices().isEmpty(), kWaitMs);
        QCOMPARE(DeviceControl::run({"clear-faults"}), 0);
        QTRY_COMPARE_WITH_TIMEOUT(udev.ports().size(), 1, kWaitMs);

        // A new port name is a new alias.
        QCOMPARE(DeviceControl::run({"set", "port", "usb-7"}), 0);
        QTRY_COMPARE_WITH_TIMEOUT(udev.ports().value(0).links, QStringLiteral("/dev/serial/by-id/usb-7"),
                                  kWaitMs);

        // A device made in a new subfolder after the bus started arrives too, and one
        // whose folder goes leaves.
        QCOMPARE(DeviceControl::run({"--name", "bay3", "create"}), 0);
        QTRY_COMPARE_WITH_TIMEOUT(udev.ports().size(), 2, kWaitMs);
        QVERIFY(QDir(folder_->filePath("bay3")).removeRecursively());
        QTRY_COMPARE_WITH_TIMEOUT(udev.ports().size(), 1, kWaitMs);

        // A person's edit in place, and a value the device does not know: nothing shows.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("virtual USB bus: .*usb_driver takes yes or no"));
        QFile settings(folder_->filePath("device.conf"));
        QVERIFY(settings.open(QIODevice::Append));
        settings.write("usb_driver=maybe\n");
        settings.close();
        QTRY_VERIFY_WITH_TIMEOUT(udev.devices().isEmpty(), kWaitMs);
        QCOMPARE(DeviceControl::run({"unset", "usb_driver"}), 0);
        QTRY_COMPARE_WITH_TIMEOUT(udev.ports().size(), 1, kWaitMs);
    }

    void aBusGoneTakesItsDevicesOffTheTestbed()
    {
        QCOMPARE(DeviceControl::run({"create"}), 0);
        UMockdevTestbed* testbed = umockdev_testbed_new();
        Udev udev;
        {
            VirtualUsbBus bus(folder_->path(), testbed);
            QTRY_COMPARE_WITH_TIMEOUT(udev.eventsOf("bind", "usb_device").size(), 1, kWaitMs);
            udev.events.clear();
        }
        QVERIFY(udev.devices().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(udev.eventsOf("remove", "usb_device").size(), 1, kWaitMs);
        QCOMPARE(udev.order(), kRemovalWithPort);
        // A second bus on the same testbed is a bus of its own.
        VirtualUsbBus first(folder_->path(), testbed);
        VirtualUsbBus second(folder_->path(), testbed);
        QTRY_COMPARE_WITH_TIMEOUT(udev.ports().size(), 2, kWaitMs);
        QCOMPARE(udev.usbDevices().size(), 2);
        QVERIFY(udev.ports().at(0).node != udev.ports().at(1).node);
        g_object_unref(testbed);
    }

    // The package's udev rule opens the port of each update mode, and only those, for
    // the plugdev group and the person at the seat.
    void theUdevRuleOpensThePortsOfTheUpdateModes()
    {
        QFile rules(QStringLiteral(ORVO4_UDEV_RULES));
        QVERIFY2(rules.open(QIODevice::ReadOnly | QIODevice::Text), qPrintable(rules.fileName()));
        const QRegularExpression ids(QStringLiteral(
            R"re(^SUBSYSTEM=="tty", ATTRS\{idVendor\}=="([0-9a-f]{4})", ATTRS\{idProduct\}=="([0-9a-f]{4})", )re"));
        QStringList covered;
        for (const QString& raw : QString::fromUtf8(rules.readAll()).split(QLatin1Char('\n'))) {
            const QString line = raw.trimmed();
            if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) {
                continue;
            }
            const QRegularExpressionMatch match = ids.match(line);
            QVERIFY2(match.hasMatch(), qPrintable(line));
            QVERIFY2(DeviceSightings::isUpdateMode(match.captured(1), match.captured(2)), qPrintable(line));
            for (const char* action : {R"(MODE="0660")", R"(GROUP="plugdev")", R"(TAG+="uaccess")"}) {
                QVERIFY2(line.contains(QLatin1String(action)), qPrintable(line));
            }
            covered.append(match.captured(1) + QLatin1Char(':') + match.captured(2));
        }
        QCOMPARE(covered, QStringList({"0e8d:0003", "0e8d:2000"}));
    }

private:
    std::unique_ptr<QTemporaryDir> folder_;
};

QTEST_GUILESS_MAIN(VirtualUsbTest)
#include "test_virtual_usb.moc"
