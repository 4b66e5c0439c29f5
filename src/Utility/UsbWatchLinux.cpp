// The USB watch on Linux: libudev's device list for the baseline and a monitor
// of udev's events (after udev has made the node and its links) for what
// changes, read on a thread of its own through poll() together with a wake-up
// descriptor, so that stop() ends it at once.
#include <QtGlobal>

#ifdef Q_OS_LINUX

#include "UsbWatchBackend.h"

#include "Logger.h"

#include <QFile>
#include <QHash>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <grp.h>
#include <libudev.h>
#include <optional>
#include <poll.h>
#include <pwd.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A USB device's interfaces appear, and their drivers bind, shortly after the
// device itself: its arrival waits for a driver (or a port) this long before it
// is reported without one.
constexpr qint64 kDriverSettleMs = 1000;

template <typename T, T* (*unref)(T*)> struct Unref
{
    void operator()(T* object) const { unref(object); }
};
using UdevPtr = std::unique_ptr<udev, Unref<udev, udev_unref>>;
using MonitorPtr = std::unique_ptr<udev_monitor, Unref<udev_monitor, udev_monitor_unref>>;
using EnumeratePtr = std::unique_ptr<udev_enumerate, Unref<udev_enumerate, udev_enumerate_unref>>;
using DevicePtr = std::unique_ptr<udev_device, Unref<udev_device, udev_device_unref>>;

QString text(const char* value)
{
    return value ? QString::fromUtf8(value).trimmed() : QString();
}

bool is(const char* value, const char* expected)
{
    return value && std::strcmp(value, expected) == 0;
}

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Four lower-case hexadecimal digits, or empty.
QString usbId(const QString& value)
{
    bool ok = false;
    const uint number = value.toUInt(&ok, 16);
    if (!ok || number > 0xffff) {
        return QString();
    }
    return QStringLiteral("%1").arg(number, 4, 16, QLatin1Char('0'));
}

QString groupName(gid_t gid)
{
    std::vector<char> buffer(16384);
    struct group entry
    {
    };
    struct group* found = nullptr;
    if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        return QString::fromLocal8Bit(found->gr_name);
    }
    return QString::number(gid);
}

QString userName(uid_t uid)
{
    std::vector<char> buffer(16384);
    struct passwd entry
    {
    };
    struct passwd* found = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        return QString::fromLocal8Bit(found->pw_name);
    }
    return QString::number(uid);
}

// "crw-rw----", as ls shows it.
QString modeText(mode_t mode)
{
    QString out;
    out += S_ISCHR(mode)    ? QLatin1Char('c')
           : S_ISBLK(mode)  ? QLatin1Char('b')
           : S_ISDIR(mode)  ? QLatin1Char('d')
           : S_ISLNK(mode)  ? QLatin1Char('l')
           : S_ISFIFO(mode) ? QLatin1Char('p')
           : S_ISSOCK(mode) ? QLatin1Char('s')
                            : QLatin1Char('-');
    const auto triplet = [&](mode_t read, mode_t write, mode_t execute, mode_t special, char set,
                             char unset) {
        out += (mode & read) ? QLatin1Char('r') : QLatin1Char('-');
        out += (mode & write) ? QLatin1Char('w') : QLatin1Char('-');
        if (mode & special) {
            out += QLatin1Char((mode & execute) ? set : unset);
        } else {
            out += (mode & execute) ? QLatin1Char('x') : QLatin1Char('-');
        }
    };
    triplet(S_IRUSR, S_IWUSR, S_IXUSR, S_ISUID, 's', 'S');
    triplet(S_IRGRP, S_IWGRP, S_IXGRP, S_ISGID, 's', 'S');
    triplet(S_IROTH, S_IWOTH, S_IXOTH, S_ISVTX, 't', 'T');
    return out;
}

// Whether this process may open the node for reading and writing, as the system
// judges it (its effective ids, supplementary groups, access lists). Asked relative
// to the node's folder opened with open(): the same file on a real system, and the
// one that path-redirecting preloads (umockdev's) show, which wrap stat() and
// open() but not faccessat().
UsbEvent::Access systemAccess(const QString& node)
{
    const QByteArray path = QFile::encodeName(node);
    const int slash = path.lastIndexOf('/');
    if (slash < 0) {
        return UsbEvent::Access::Unknown;
    }
    const QByteArray folder = slash == 0 ? QByteArray("/") : path.left(slash);
    const int folderFd = open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) {
        return UsbEvent::Access::Unknown;
    }
    const int result = faccessat(folderFd, path.constData() + slash + 1, R_OK | W_OK, AT_EACCESS);
    const int error = errno;
    close(folderFd);
    if (result == 0) {
        return UsbEvent::Access::Allowed;
    }
    return error == EACCES || error == EPERM || error == EROFS ? UsbEvent::Access::Denied
                                                               : UsbEvent::Access::Unknown;
}

} // namespace

struct UsbWatch::Backend::Platform
{
    Settings settings;
    Sink sink;
    int wakeFd = -1;
    std::thread thread;

    // Everything below belongs to the thread.
    struct Pending
    {
        UsbEvent arrival;
        qint64 deadlineMs = 0;
    };
    udev* context = nullptr;
    // What has been reported (the baseline too), by system path: a removal
    // carries little more than the path, and this fills the rest.
    QHash<QString, UsbEvent> known;
    // USB devices that arrived and wait for a driver before they are reported.
    QHash<QString, Pending> pending;

    qint64 now() const { return settings.clock.elapsed(); }

    void run(std::promise<QString>& setup);
    void takeBaseline();
    void handle(udev_device* device);
    void report(const UsbEvent& event);
    void reportPendingDue();
    void reportPending(const QString& id);
    void removed(udev_device* device);

    UsbEvent describeUsbDevice(udev_device* device, qint64 atMs) const;
    std::optional<UsbEvent> describePort(udev_device* tty, qint64 atMs) const;
    QString interfaceDriver(udev_device* device) const;
    void judgeAccess(UsbEvent& port) const;
};

UsbWatch::Backend::Backend(Settings settings, Sink sink) : p(std::make_unique<Platform>())
{
    p->settings = std::move(settings);
    p->sink = std::move(sink);
}

UsbWatch::Backend::~Backend()
{
    stop();
}

bool UsbWatch::Backend::start(QString& error)
{
    if (p->thread.joinable()) {
        return true;
    }
    p->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (p->wakeFd < 0) {
        error = QStringLiteral("no USB watch: cannot make its wake-up descriptor: %1").arg(errnoText(errno));
        return false;
    }
    std::promise<QString> setup;
    std::future<QString> setupDone = setup.get_future();
    Platform* platform = p.get();
    // The thread holds the promise: it may still be inside set_value() when start() returns.
    p->thread = std::thread([platform, setup = std::move(setup)]() mutable { platform->run(setup); });
    error = setupDone.get();
    if (!error.isEmpty()) {
        stop();
        return false;
    }
    return true;
}

void UsbWatch::Backend::stop()
{
    if (p->thread.joinable()) {
        const std::uint64_t one = 1;
        if (write(p->wakeFd, &one, sizeof one) < 0) {
            LOGE("cannot wake the USB watch's thread: %s", std::strerror(errno));
        }
        p->thread.join();
    }
    if (p->wakeFd >= 0) {
        close(p->wakeFd);
        p->wakeFd = -1;
    }
}

void UsbWatch::Backend::Platform::run(std::promise<QString>& setup)
{
    UdevPtr udevContext(udev_new());
    if (!udevContext) {
        setup.set_value(QStringLiteral("no USB watch: udev is not available (%1)").arg(errnoText(errno)));
        return;
    }
    MonitorPtr monitor(udev_monitor_new_from_netlink(udevContext.get(), "udev"));
    if (!monitor) {
        setup.set_value(
            QStringLiteral("no USB watch: cannot listen to udev's events (%1)").arg(errnoText(errno)));
        return;
    }
    if (udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), "usb", nullptr) < 0 ||
        udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), "tty", nullptr) < 0) {
        setup.set_value(QStringLiteral("no USB watch: cannot filter udev's events"));
        return;
    }
    const int enabled = udev_monitor_enable_receiving(monitor.get());
    if (enabled < 0) {
        setup.set_value(
            QStringLiteral("no USB watch: cannot listen to udev's events (%1)").arg(errnoText(-enabled)));
        return;
    }
    const int monitorFd = udev_monitor_get_fd(monitor.get());
    context = udevContext.get();
    // start() returns: the watch is on.
    setup.set_value(QString());

    // Listening before the list is taken: nothing that arrives in between is lost,
    // and what the list already holds is not reported twice.
    takeBaseline();

    for (;;) {
        int timeoutMs = -1;
        if (!pending.isEmpty()) {
            qint64 next = -1;
            for (const Pending& waiting : qAsConst(pending)) {
                next = next < 0 ? waiting.deadlineMs : qMin(next, waiting.deadlineMs);
            }
            timeoutMs = int(qBound<qint64>(0, next - now(), kDriverSettleMs));
        }
        pollfd fds[2] = {{wakeFd, POLLIN, 0}, {monitorFd, POLLIN, 0}};
        const int ready = poll(fds, 2, timeoutMs);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            LOGE("the USB watch stops: poll failed: %s", std::strerror(errno));
            break;
        }
        if (fds[0].revents != 0) {
            break;
        }
        if (fds[1].revents & POLLIN) {
            // One message per wake-up: the monitor's socket may block once it is empty.
            DevicePtr device(udev_monitor_receive_device(monitor.get()));
            if (device) {
                handle(device.get());
            }
        } else if (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) {
            LOGE("the USB watch stops: udev's event socket failed (events 0x%x)", unsigned(fds[1].revents));
            break;
        }
        reportPendingDue();
    }
    context = nullptr;
}

void UsbWatch::Backend::Platform::takeBaseline()
{
    QList<UsbEvent> present;
    EnumeratePtr list(udev_enumerate_new(context));
    if (list) {
        udev_enumerate_add_match_subsystem(list.get(), "usb");
        udev_enumerate_add_match_subsystem(list.get(), "tty");
        if (udev_enumerate_scan_devices(list.get()) < 0) {
            LOGW("cannot list the USB devices present: %s", std::strerror(errno));
        }
        udev_list_entry* entry = nullptr;
        // Sorted by system path: a USB device comes before its ports.
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(list.get()))
        {
            DevicePtr device(udev_device_new_from_syspath(context, udev_list_entry_get_name(entry)));
            if (!device) {
                continue;
            }
            std::optional<UsbEvent> event;
            const char* subsystem = udev_device_get_subsystem(device.get());
            if (is(subsystem, "usb") && is(udev_device_get_devtype(device.get()), "usb_device")) {
                event = describeUsbDevice(device.get(), now());
            } else if (is(subsystem, "tty")) {
                event = describePort(device.get(), now());
            }
            if (event) {
                known.insert(event->id, *event);
                present.append(*event);
            }
        }
    }
    sink.baseline(present);
}

void UsbWatch::Backend::Platform::handle(udev_device* device)
{
    const char* action = udev_device_get_action(device);
    const QString id = text(udev_device_get_syspath(device));
    if (id.isEmpty()) {
        return;
    }
    if (is(action, "remove")) {
        removed(device);
        return;
    }
    const char* subsystem = udev_device_get_subsystem(device);
    const char* devtype = udev_device_get_devtype(device);
    if (is(subsystem, "usb") && is(devtype, "usb_device")) {
        if (is(action, "add") && !known.contains(id) && !pending.contains(id)) {
            const qint64 atMs = now();
            UsbEvent arrival = describeUsbDevice(device, atMs);
            if (!arrival.driver.isEmpty()) {
                report(arrival);
            } else {
                pending.insert(id, {arrival, atMs + kDriverSettleMs});
            }
        }
        return;
    }
    if (is(subsystem, "usb") && is(devtype, "usb_interface")) {
        // An interface that came with its driver, or whose driver has just bound.
        if ((is(action, "add") || is(action, "bind")) && udev_device_get_driver(device)) {
            udev_device* usbDevice =
                udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device");
            if (usbDevice) {
                reportPending(text(udev_device_get_syspath(usbDevice)));
            }
        }
        return;
    }
    if (is(subsystem, "tty") && is(action, "add") && !known.contains(id)) {
        std::optional<UsbEvent> port = describePort(device, now());
        if (port) {
            // Its USB device first, with what its interfaces have now.
            reportPending(port->parentId);
            report(*port);
        }
    }
}

void UsbWatch::Backend::Platform::report(const UsbEvent& event)
{
    if (event.kind == UsbEvent::Kind::Arrived) {
        known.insert(event.id, event);
    } else {
        known.remove(event.id);
    }
    sink.changed(event);
}

void UsbWatch::Backend::Platform::reportPending(const QString& id)
{
    const auto found = pending.find(id);
    if (found == pending.end()) {
        return;
    }
    UsbEvent arrival = found->arrival;
    pending.erase(found);
    DevicePtr device(udev_device_new_from_syspath(context, id.toUtf8().constData()));
    if (device) {
        arrival.driver = interfaceDriver(device.get());
    }
    report(arrival);
}

void UsbWatch::Backend::Platform::reportPendingDue()
{
    const qint64 nowMs = now();
    QStringList due;
    for (auto it = pending.cbegin(); it != pending.cend(); ++it) {
        if (it->deadlineMs <= nowMs) {
            due.append(it.key());
        }
    }
    for (const QString& id : qAsConst(due)) {
        reportPending(id);
    }
}

void UsbWatch::Backend::Platform::removed(udev_device* device)
{
    const QString id = text(udev_device_get_syspath(device));
    // A device that goes before it was reported still came: both are told.
    reportPending(id);
    if (!known.contains(id)) {
        return;
    }
    const UsbEvent arrival = known.value(id);
    if (arrival.what == UsbEvent::What::UsbDevice) {
        // Its ports go with it, even if their own removal was not heard.
        QList<UsbEvent> ports;
        for (const UsbEvent& other : qAsConst(known)) {
            if (other.what == UsbEvent::What::Port && other.parentId == id) {
                ports.append(other);
            }
        }
        for (UsbEvent port : qAsConst(ports)) {
            port.kind = UsbEvent::Kind::Removed;
            port.atMs = now();
            report(port);
        }
    }
    UsbEvent removal = arrival;
    removal.kind = UsbEvent::Kind::Removed;
    removal.atMs = now();
    report(removal);
}

UsbEvent UsbWatch::Backend::Platform::describeUsbDevice(udev_device* device, qint64 atMs) const
{
    UsbEvent event;
    event.what = UsbEvent::What::UsbDevice;
    event.id = text(udev_device_get_syspath(device));
    event.vendorId = usbId(text(udev_device_get_sysattr_value(device, "idVendor")));
    event.productId = usbId(text(udev_device_get_sysattr_value(device, "idProduct")));
    if (event.vendorId.isEmpty() || event.productId.isEmpty()) {
        // Gone from sysfs already: the kernel's "vendor/product/release" of the event.
        const QStringList product =
            text(udev_device_get_property_value(device, "PRODUCT")).split(QLatin1Char('/'));
        if (product.size() >= 2) {
            event.vendorId = usbId(product[0]);
            event.productId = usbId(product[1]);
        }
    }
    event.name = text(udev_device_get_sysattr_value(device, "product"));
    if (event.name.isEmpty()) {
        event.name = text(udev_device_get_property_value(device, "ID_MODEL"));
    }
    event.subsystem = text(udev_device_get_subsystem(device));
    event.driver = interfaceDriver(device);
    event.atMs = atMs;
    return event;
}

std::optional<UsbEvent> UsbWatch::Backend::Platform::describePort(udev_device* tty, qint64 atMs) const
{
    // Only ports on USB: not the consoles, pseudo-terminals and built-in serial ports.
    udev_device* usbDevice = udev_device_get_parent_with_subsystem_devtype(tty, "usb", "usb_device");
    if (!usbDevice) {
        return std::nullopt;
    }
    UsbEvent event;
    event.what = UsbEvent::What::Port;
    event.id = text(udev_device_get_syspath(tty));
    event.parentId = text(udev_device_get_syspath(usbDevice));
    const UsbEvent parent = describeUsbDevice(usbDevice, atMs);
    event.vendorId = parent.vendorId;
    event.productId = parent.productId;
    event.name = parent.name;
    if (event.name.isEmpty()) {
        event.name = text(udev_device_get_property_value(tty, "ID_MODEL"));
    }
    event.subsystem = text(udev_device_get_subsystem(tty));
    udev_device* usbInterface = udev_device_get_parent_with_subsystem_devtype(tty, "usb", "usb_interface");
    event.driver = usbInterface ? text(udev_device_get_driver(usbInterface)) : QString();
    event.portName = text(udev_device_get_devnode(tty));
    event.portAliases =
        text(udev_device_get_property_value(tty, "DEVLINKS")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    event.atMs = atMs;
    judgeAccess(event);
    return event;
}

// A USB device itself is bound to the kernel's generic "usb" driver; whether it
// works as the update needs depends on its interfaces: the first bound one's.
QString UsbWatch::Backend::Platform::interfaceDriver(udev_device* device) const
{
    EnumeratePtr list(udev_enumerate_new(context));
    if (!list) {
        return QString();
    }
    udev_enumerate_add_match_parent(list.get(), device);
    udev_enumerate_add_match_subsystem(list.get(), "usb");
    if (udev_enumerate_scan_devices(list.get()) < 0) {
        return QString();
    }
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(list.get()))
    {
        DevicePtr child(udev_device_new_from_syspath(context, udev_list_entry_get_name(entry)));
        if (child && is(udev_device_get_devtype(child.get()), "usb_interface")) {
            const QString driver = text(udev_device_get_driver(child.get()));
            if (!driver.isEmpty()) {
                return driver;
            }
        }
    }
    return QString();
}

void UsbWatch::Backend::Platform::judgeAccess(UsbEvent& port) const
{
    if (port.portName.isEmpty()) {
        return;
    }
    struct stat node
    {
    };
    if (stat(QFile::encodeName(port.portName).constData(), &node) != 0) {
        return;
    }
    port.access = settings.ownAccount ? systemAccess(port.portName)
                                      : UsbWatch::accessFor(uint(node.st_mode), uint(node.st_uid),
                                                            uint(node.st_gid), settings.account);
    if (port.access == UsbEvent::Access::Denied) {
        port.group = groupName(node.st_gid);
        port.permissions =
            QStringLiteral("%1 %2 %3").arg(modeText(node.st_mode), userName(node.st_uid), port.group);
    }
}

#endif // Q_OS_LINUX
