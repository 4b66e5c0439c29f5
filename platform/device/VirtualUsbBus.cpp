// umockdev's header comes first: GLib's headers use the word "signals", which
// Qt's headers make a keyword.
#include <umockdev.h>

#include "VirtualUsbBus.h"

#include "VirtualDevice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>
#include <QVector>

#include <algorithm>
#include <deque>
#include <functional>
#include <limits>
#include <vector>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kVendor = "0e8d";
const char* const kUpdateProduct = "0003";
// Started normally the device is another product of the same vendor.
const char* const kNormalProduct = "0001";
const char* const kProductName = "Orvo4";
// Where every bus of the testbed hangs: one host controller, below /sys/devices.
const char* const kController = "pci0000:00/0000:00:14.0";
constexpr int kUsbDeviceMajor = 189;
constexpr int kAcmMajor = 166;
// Between two changes on the testbed.
constexpr int kPaceMs = 2;

// The port's alias is a file name below /dev/serial/by-id: a plain name only.
bool plainName(const QString& name)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._+:@-]+$"));
    return plain.match(name).hasMatch() && name != QLatin1String(".") && name != QLatin1String("..");
}

// A null-terminated key, value, key, value... list as umockdev takes it.
class KeyValues
{
public:
    explicit KeyValues(const std::map<QString, QString>& values)
    {
        for (const auto& [key, value] : values) {
            texts_.push_back(key.toUtf8());
            texts_.push_back(value.toUtf8());
        }
        for (QByteArray& text : texts_) {
            pointers_.push_back(text.data());
        }
        pointers_.push_back(nullptr);
    }
    gchar** get() { return pointers_.data(); }

private:
    std::vector<QByteArray> texts_;
    std::vector<gchar*> pointers_;
};

// A device node in the testbed's /dev: umockdev's preload shows a file there as
// the character device its sysfs entry names. Made before the uevent that announces it.
void makeNode(const QString& path, mode_t mode, const char* group)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile node(path);
    if (!node.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qWarning("virtual USB bus: cannot make %s: %s", qPrintable(path), qPrintable(node.errorString()));
        return;
    }
    node.close();
    const QByteArray name = QFile::encodeName(path);
    if (group) {
        // Without that group here the node keeps ours, which is still not a person's account.
        if (const struct group* entry = getgrnam(group)) {
            if (chown(name.constData(), static_cast<uid_t>(-1), entry->gr_gid) != 0) {
                qWarning("virtual USB bus: %s keeps its group", qPrintable(path));
            }
        }
    }
    if (chmod(name.constData(), mode) != 0) {
        qWarning("virtual USB bus: cannot set the mode of %s", qPrintable(path));
    }
}

void removeFile(QString& path)
{
    if (!path.isEmpty()) {
        QFile::remove(path);
        path.clear();
    }
}

// "../" up from a sysfs device to /sys, then bus/usb/drivers/<driver>, as the kernel links it.
QString driverLink(const QString& sysfsPath, const QString& driver)
{
    const int depth = sysfsPath.count(QLatin1Char('/')) - 1;
    return QStringLiteral("../").repeated(depth) + QStringLiteral("bus/usb/drivers/") + driver;
}

} // namespace

struct VirtualUsbBus::Device
{
    QString folder;
    // Its port on the bus, kept for the folder: "<bus>-<busPort>".
    int busPort = 0;
    // What the bus has made of it, or is about to (its uevents go one at a time):
    // on the bus or not, and what it showed when it arrived; a change makes it arrive anew.
    bool onBus = false;
    VirtualDevice::Usb usb;
    QString port;
    // The last bad setting warned about.
    QString problem;
    // Sysfs paths while they are on the testbed, and the files made for them.
    QString usbPath;
    QString interfacePath;
    QString ttyPath;
    bool usbBound = false;
    bool interfaceBound = false;
    QString usbNode;
    QString portNode;
    QString portAlias;
    QTimer* plugTimer = nullptr;
    QTimer* portTimer = nullptr;
};

VirtualUsbBus::VirtualUsbBus(const QString& folder, UMockdevTestbed* testbed, QObject* parent)
    : QObject(parent), folder_(QDir::cleanPath(QDir(folder).absolutePath())), testbed_(testbed)
{
    if (testbed_) {
        g_object_ref(testbed_);
    } else {
        testbed_ = umockdev_testbed_new();
        ownTestbed_ = true;
    }
    // A bus number no other bus of the testbed has taken: its folder is the claim.
    for (busNumber_ = 1;; ++busNumber_) {
        const QString bus = inTestbed(QStringLiteral("/sys/devices/") + busName());
        if (!QFileInfo::exists(bus)) {
            QDir().mkpath(bus);
            break;
        }
    }
    watcher_ = new QFileSystemWatcher(this);
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, &VirtualUsbBus::scheduleFollow);
    connect(watcher_, &QFileSystemWatcher::fileChanged, this, [this](const QString& path) {
        // A settings file written anew is another file: its watch is made again by follow().
        watcher_->removePath(path);
        scheduleFollow();
    });
    // Several notifications of one change are followed once.
    followTimer_ = new QTimer(this);
    followTimer_->setSingleShot(true);
    followTimer_->setInterval(0);
    connect(followTimer_, &QTimer::timeout, this, &VirtualUsbBus::follow);
    // umockdev hands each uevent to every listener's socket at once and ends this
    // process when one is full (ten datagrams unread): the changes go out one at a
    // time, with the event loop run in between, so listeners on this thread and others read them.
    paceTimer_ = new QTimer(this);
    paceTimer_->setSingleShot(true);
    paceTimer_->setInterval(kPaceMs);
    connect(paceTimer_, &QTimer::timeout, this, &VirtualUsbBus::runNext);
    // The devices plugged already arrive at once.
    follow();
}

VirtualUsbBus::~VirtualUsbBus()
{
    // A testbed of its own goes with the bus, nothing left to tell; on a shared one
    // what the bus made goes as unplugged, the port first.
    pending_.clear();
    if (!ownTestbed_) {
        for (auto& entry : devices_) {
            removePort(*entry.second, QString());
            removeInterface(*entry.second);
            removeUsbDevice(*entry.second);
        }
    }
    g_object_unref(testbed_);
}

QString VirtualUsbBus::rootDir() const
{
    gchar* root = umockdev_testbed_get_root_dir(testbed_);
    const QString path = QString::fromUtf8(root);
    g_free(root);
    return path;
}

QString VirtualUsbBus::busName() const
{
    return QStringLiteral("%1/usb%2").arg(QLatin1String(kController)).arg(busNumber_);
}

QString VirtualUsbBus::inTestbed(const QString& path) const
{
    return rootDir() + path;
}

bool VirtualUsbBus::settled() const
{
    return pending_.empty() && !followTimer_->isActive();
}

void VirtualUsbBus::scheduleFollow()
{
    followTimer_->start();
}

void VirtualUsbBus::enqueue(std::function<void()> change)
{
    pending_.push_back(std::move(change));
    if (!paceTimer_->isActive()) {
        paceTimer_->start();
    }
}

void VirtualUsbBus::runNext()
{
    if (pending_.empty()) {
        return;
    }
    const std::function<void()> change = std::move(pending_.front());
    pending_.pop_front();
    change();
    if (!pending_.empty()) {
        paceTimer_->start();
    }
}

void VirtualUsbBus::follow()
{
    // Watched first: a change made while the devices are read is followed again.
    watchFolders();
    QSet<QString> seen;
    for (const VirtualDevice& one : VirtualDevice::all(folder_)) {
        Device& device = deviceFor(QDir::cleanPath(one.folder()));
        seen.insert(device.folder);
        followDevice(device);
    }
    // A folder that no longer holds a device takes it off the bus.
    for (auto& entry : devices_) {
        if (!seen.contains(entry.first)) {
            entry.second->plugTimer->stop();
            leave(*entry.second);
        }
    }
}

void VirtualUsbBus::watchFolders()
{
    QStringList directories;
    QStringList files;
    if (QFileInfo(folder_).isDir()) {
        directories.append(folder_);
        const QDir root(folder_);
        for (const QString& name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            directories.append(root.filePath(name));
        }
        for (const VirtualDevice& device : VirtualDevice::all(folder_)) {
            files.append(device.settingsPath());
        }
    } else {
        // Not made yet: the nearest folder above that is there says when it comes.
        QString above = QFileInfo(folder_).absolutePath();
        while (!QFileInfo(above).isDir() && QFileInfo(above).absolutePath() != above) {
            above = QFileInfo(above).absolutePath();
        }
        directories.append(above);
    }
    const auto update = [this](const QStringList& watched, const QStringList& wanted) {
        for (const QString& path : watched) {
            if (!wanted.contains(path)) {
                watcher_->removePath(path);
            }
        }
        for (const QString& path : wanted) {
            if (!watched.contains(path)) {
                watcher_->addPath(path);
            }
        }
    };
    update(watcher_->directories(), directories);
    update(watcher_->files(), files);
}

VirtualUsbBus::Device& VirtualUsbBus::deviceFor(const QString& folder)
{
    auto found = devices_.find(folder);
    if (found != devices_.end()) {
        return *found->second;
    }
    auto device = std::make_unique<Device>();
    device->folder = folder;
    device->busPort = nextBusPort_++;
    device->plugTimer = new QTimer(this);
    device->plugTimer->setSingleShot(true);
    device->plugTimer->setTimerType(Qt::PreciseTimer);
    connect(device->plugTimer, &QTimer::timeout, this, &VirtualUsbBus::follow);
    device->portTimer = new QTimer(this);
    device->portTimer->setSingleShot(true);
    device->portTimer->setTimerType(Qt::PreciseTimer);
    Device* raw = device.get();
    connect(device->portTimer, &QTimer::timeout, this, [this, raw] {
        // This port goes, not one of a later arrival queued meanwhile.
        const QString port = raw->ttyPath;
        if (!port.isEmpty()) {
            enqueue([this, raw, port] { removePort(*raw, port); });
        }
    });
    return *devices_.emplace(folder, std::move(device)).first->second;
}

void VirtualUsbBus::followDevice(Device& device)
{
    const VirtualDevice one(device.folder);
    const DeviceSettings settings = one.settings();
    const qint64 now = VirtualDevice::nowMs();
    VirtualDevice::Usb usb;
    QString problem;
    const bool known = VirtualDevice::usbOf(settings, usb, problem);
    if (problem != device.problem && !problem.isEmpty()) {
        // The engine's scan fails on it too; on the bus it shows nothing.
        qWarning("virtual USB bus: %s: %s", qPrintable(device.folder), qPrintable(problem));
    }
    device.problem = problem;
    const QString port = VirtualDevice::portOf(settings);
    const bool wanted = known && VirtualDevice::onBus(settings, now);

    // A plug time still to come is looked at again then.
    const qint64 plugAt = settings.number(QStringLiteral("plug_at"));
    if (known && settings.flag(QStringLiteral("present"), true) && !settings.flag(QStringLiteral("absent")) &&
        plugAt > now) {
        device.plugTimer->start(
            static_cast<int>(std::min<qint64>(plugAt - now, std::numeric_limits<int>::max())));
    } else {
        device.plugTimer->stop();
    }

    // A device that shows something else comes off the bus and arrives anew, as it
    // would when it starts again.
    if (device.onBus && (!wanted || usb != device.usb || port != device.port)) {
        leave(device);
    }
    if (!device.onBus && wanted) {
        arrive(device, usb, port);
    }
}

void VirtualUsbBus::arrive(Device& device, const VirtualDevice::Usb& usb, const QString& port)
{
    device.onBus = true;
    device.usb = usb;
    device.port = port;
    Device* raw = &device;
    enqueue([this, raw, usb] { addUsbDevice(*raw, usb); });
    enqueue([this, raw, usb] { addInterface(*raw, usb); });
    if (usb.hasPort()) {
        enqueue([this, raw, usb, port] { addPort(*raw, usb, port); });
    }
    enqueue([this, raw] { bindUsbDevice(*raw); });
}

void VirtualUsbBus::leave(Device& device)
{
    if (!device.onBus) {
        return;
    }
    device.onBus = false;
    Device* raw = &device;
    enqueue([this, raw] { removePort(*raw, QString()); });
    enqueue([this, raw] { removeInterface(*raw); });
    enqueue([this, raw] { removeUsbDevice(*raw); });
}

QString VirtualUsbBus::add(const char* subsystem, const QString& name, const QString& parent,
                           const std::map<QString, QString>& attributes,
                           const std::map<QString, QString>& properties)
{
    KeyValues attributeList(attributes);
    KeyValues propertyList(properties);
    const QByteArray nameText = name.toUtf8();
    const QByteArray parentText = parent.toUtf8();
    // umockdev sends the device's "add" uevent itself.
    gchar* path = umockdev_testbed_add_devicev(testbed_, subsystem, nameText.constData(),
                                               parent.isEmpty() ? nullptr : parentText.constData(),
                                               attributeList.get(), propertyList.get());
    const QString sysfsPath = QString::fromUtf8(path);
    g_free(path);
    if (sysfsPath.isEmpty()) {
        qWarning("virtual USB bus: umockdev did not add %s", nameText.constData());
    }
    return sysfsPath;
}

void VirtualUsbBus::uevent(const QString& sysfsPath, const char* action)
{
    if (!sysfsPath.isEmpty()) {
        umockdev_testbed_uevent(testbed_, sysfsPath.toUtf8().constData(), action);
    }
}

bool VirtualUsbBus::bind(const QString& sysfsPath, const QString& driver)
{
    if (sysfsPath.isEmpty()) {
        return false;
    }
    // The link and the property are there before the uevent, for whoever reads either.
    const QByteArray path = sysfsPath.toUtf8();
    umockdev_testbed_set_attribute_link(testbed_, path.constData(), "driver",
                                        driverLink(sysfsPath, driver).toUtf8().constData());
    umockdev_testbed_set_property(testbed_, path.constData(), "DRIVER", driver.toUtf8().constData());
    umockdev_testbed_uevent(testbed_, path.constData(), "bind");
    return true;
}

void VirtualUsbBus::remove(QString& sysfsPath)
{
    if (sysfsPath.isEmpty()) {
        return;
    }
    // The uevent goes while the device is still there to be read.
    uevent(sysfsPath, "remove");
    umockdev_testbed_remove_device(testbed_, sysfsPath.toUtf8().constData());
    sysfsPath.clear();
}

int VirtualUsbBus::freePortNumber() const
{
    // The lowest number no port of the testbed has, as the kernel hands them out.
    for (int number = 0;; ++number) {
        const QString name = QStringLiteral("ttyACM%1").arg(number);
        const QFileInfo node(inTestbed(QStringLiteral("/dev/") + name));
        const QFileInfo entry(inTestbed(QStringLiteral("/sys/class/tty/") + name));
        if (!node.exists() && !node.isSymLink() && !entry.exists() && !entry.isSymLink()) {
            return number;
        }
    }
}

namespace {

QString productOf(const VirtualDevice::Usb& usb)
{
    return QLatin1String(usb.updateMode ? kUpdateProduct : kNormalProduct);
}

// The kernel's "vendor/product/release" in hexadecimal without leading zeros.
QString productLine(const VirtualDevice::Usb& usb)
{
    return QStringLiteral("%1/%2/100")
        .arg(QString::fromLatin1(kVendor).toInt(nullptr, 16), 0, 16)
        .arg(productOf(usb).toInt(nullptr, 16), 0, 16);
}

// Update mode is a communications device; started normally it is the vendor's own kind.
QString deviceClass(const VirtualDevice::Usb& usb)
{
    return QLatin1String(usb.updateMode ? "02" : "00");
}

QString threeDigits(int number)
{
    return QStringLiteral("%1").arg(number, 3, 10, QLatin1Char('0'));
}

} // namespace

void VirtualUsbBus::addUsbDevice(Device& device, const VirtualDevice::Usb& usb)
{
    const QString vendor = QLatin1String(kVendor);
    const QString product = productOf(usb);
    const int deviceNumber = nextDeviceNumber_;
    nextDeviceNumber_ = nextDeviceNumber_ >= 127 ? 2 : nextDeviceNumber_ + 1;
    const int minor = (busNumber_ - 1) * 128 + deviceNumber - 1;
    const QString node =
        QStringLiteral("/dev/bus/usb/%1/%2").arg(threeDigits(busNumber_), threeDigits(deviceNumber));
    device.usbNode = inTestbed(node);
    makeNode(device.usbNode, 0664, nullptr);
    device.usbPath =
        add("usb", QStringLiteral("%1/%2-%3").arg(busName()).arg(busNumber_).arg(device.busPort), QString(),
            {{QStringLiteral("idVendor"), vendor},
             {QStringLiteral("idProduct"), product},
             {QStringLiteral("bcdDevice"), QStringLiteral("0100")},
             {QStringLiteral("product"), QLatin1String(kProductName)},
             {QStringLiteral("bDeviceClass"), deviceClass(usb)},
             {QStringLiteral("bNumConfigurations"), QStringLiteral("1")},
             {QStringLiteral("bConfigurationValue"), QStringLiteral("1")},
             {QStringLiteral("busnum"), QString::number(busNumber_)},
             {QStringLiteral("devnum"), QString::number(deviceNumber)},
             {QStringLiteral("speed"), QStringLiteral("480")},
             {QStringLiteral("dev"), QStringLiteral("%1:%2").arg(kUsbDeviceMajor).arg(minor)}},
            {{QStringLiteral("DEVTYPE"), QStringLiteral("usb_device")},
             {QStringLiteral("PRODUCT"), productLine(usb)},
             {QStringLiteral("TYPE"), QStringLiteral("%1/0/0").arg(deviceClass(usb).toInt())},
             {QStringLiteral("BUSNUM"), threeDigits(busNumber_)},
             {QStringLiteral("DEVNUM"), threeDigits(deviceNumber)},
             {QStringLiteral("DEVNAME"), node},
             {QStringLiteral("MAJOR"), QString::number(kUsbDeviceMajor)},
             {QStringLiteral("MINOR"), QString::number(minor)},
             {QStringLiteral("ID_BUS"), QStringLiteral("usb")},
             {QStringLiteral("ID_VENDOR_ID"), vendor},
             {QStringLiteral("ID_MODEL_ID"), product},
             {QStringLiteral("ID_MODEL"), QLatin1String(kProductName)}});
    if (device.usbPath.isEmpty()) {
        removeFile(device.usbNode);
    }
}

void VirtualUsbBus::bindUsbDevice(Device& device)
{
    // The kernel's generic driver takes the device once its interfaces are set up.
    device.usbBound = bind(device.usbPath, QStringLiteral("usb"));
}

void VirtualUsbBus::addInterface(Device& device, const VirtualDevice::Usb& usb)
{
    if (device.usbPath.isEmpty()) {
        return;
    }
    // One interface: the serial function in update mode, the vendor's own otherwise;
    // its driver is bound only in update mode with the driver there.
    const QString interfaceClass = QLatin1String(usb.updateMode ? "02" : "ff");
    const QString interfaceSubClass = QLatin1String(usb.updateMode ? "02" : "ff");
    const QString interfaceProtocol = QLatin1String(usb.updateMode ? "01" : "ff");
    const bool bound = usb.hasPort();
    std::map<QString, QString> properties = {
        {QStringLiteral("DEVTYPE"), QStringLiteral("usb_interface")},
        {QStringLiteral("PRODUCT"), productLine(usb)},
        {QStringLiteral("TYPE"), QStringLiteral("%1/0/0").arg(deviceClass(usb).toInt())},
        {QStringLiteral("INTERFACE"), QStringLiteral("%1/%2/%3")
                                          .arg(interfaceClass.toInt(nullptr, 16))
                                          .arg(interfaceSubClass.toInt(nullptr, 16))
                                          .arg(interfaceProtocol.toInt(nullptr, 16))}};
    device.interfacePath =
        add("usb", QStringLiteral("%1-%2:1.0").arg(busNumber_).arg(device.busPort), device.usbPath,
            {{QStringLiteral("bInterfaceNumber"), QStringLiteral("00")},
             {QStringLiteral("bAlternateSetting"), QStringLiteral("0")},
             {QStringLiteral("bNumEndpoints"), QStringLiteral("01")},
             {QStringLiteral("bInterfaceClass"), interfaceClass},
             {QStringLiteral("bInterfaceSubClass"), interfaceSubClass},
             {QStringLiteral("bInterfaceProtocol"), interfaceProtocol}},
            properties);
    // Its driver binds after it came, as the kernel's does: "bind" follows "add".
    if (bound) {
        device.interfaceBound = bind(device.interfacePath, QStringLiteral("cdc_acm"));
    }
}

void VirtualUsbBus::addPort(Device& device, const VirtualDevice::Usb& usb, const QString& port)
{
    if (device.interfacePath.isEmpty()) {
        return;
    }
    // The node and its alias are there before the uevent that announces them.
    const int number = freePortNumber();
    const QString ttyName = QStringLiteral("ttyACM%1").arg(number);
    const QString node = QStringLiteral("/dev/") + ttyName;
    device.portNode = inTestbed(node);
    makeNode(device.portNode, usb.portDenied ? 0660 : 0666, "dialout");
    std::map<QString, QString> properties = {{QStringLiteral("DEVNAME"), node},
                                             {QStringLiteral("MAJOR"), QString::number(kAcmMajor)},
                                             {QStringLiteral("MINOR"), QString::number(number)},
                                             {QStringLiteral("ID_BUS"), QStringLiteral("usb")},
                                             {QStringLiteral("ID_VENDOR_ID"), QLatin1String(kVendor)},
                                             {QStringLiteral("ID_MODEL_ID"), productOf(usb)},
                                             {QStringLiteral("ID_MODEL"), QLatin1String(kProductName)},
                                             {QStringLiteral("ID_USB_DRIVER"), QStringLiteral("cdc_acm")},
                                             {QStringLiteral("ID_USB_INTERFACE_NUM"), QStringLiteral("00")}};
    if (plainName(port)) {
        const QString alias = QStringLiteral("/dev/serial/by-id/") + port;
        device.portAlias = inTestbed(alias);
        QDir().mkpath(QFileInfo(device.portAlias).absolutePath());
        QFile::remove(device.portAlias);
        const QByteArray target = QStringLiteral("../../%1").arg(ttyName).toUtf8();
        if (symlink(target.constData(), QFile::encodeName(device.portAlias).constData()) != 0) {
            qWarning("virtual USB bus: cannot make %s", qPrintable(device.portAlias));
        }
        properties.emplace(QStringLiteral("DEVLINKS"), alias);
    } else {
        qWarning("virtual USB bus: port name \"%s\" is no file name: its port gets no alias",
                 qPrintable(port));
    }
    device.ttyPath =
        add("tty", QStringLiteral("tty/") + ttyName, device.interfacePath,
            {{QStringLiteral("dev"), QStringLiteral("%1:%2").arg(kAcmMajor).arg(number)}}, properties);
    if (device.ttyPath.isEmpty()) {
        removeFile(device.portAlias);
        removeFile(device.portNode);
    } else if (usb.portLastsMs > 0) {
        device.portTimer->start(static_cast<int>(usb.portLastsMs));
    }
}

void VirtualUsbBus::removePort(Device& device, const QString& only)
{
    if (!only.isEmpty() && device.ttyPath != only) {
        return;
    }
    device.portTimer->stop();
    remove(device.ttyPath);
    removeFile(device.portAlias);
    removeFile(device.portNode);
}

void VirtualUsbBus::removeInterface(Device& device)
{
    if (device.interfaceBound) {
        uevent(device.interfacePath, "unbind");
        device.interfaceBound = false;
    }
    remove(device.interfacePath);
}

void VirtualUsbBus::removeUsbDevice(Device& device)
{
    if (device.usbBound) {
        uevent(device.usbPath, "unbind");
        device.usbBound = false;
    }
    remove(device.usbPath);
    removeFile(device.usbNode);
}
