// The virtual devices of a folder on a faked USB bus (Linux, tests only): a
// umockdev testbed, which libudev takes for the system's in every process that
// runs under umockdev's preload with the testbed's UMOCKDEV_DIR (the test, and
// the programs it starts).
//
// It follows each device's folder as the control command and the stand-ins
// leave it, in this process or another (present, plug time, fault absent and
// what the device shows on USB), and mirrors it as a real device would appear:
// on arrival a USB device (vendor 0e8d, product 0003 in update mode, 0001 when
// started normally) with one interface, its driver cdc_acm when bound, and a
// serial port below the interface when the device has one (/dev/ttyACM<n>, with
// the engine's port name as its alias /dev/serial/by-id/<port>, its node mode
// 0666, or 0660 and the dialout group's when the port is not the account's),
// each with an "add" uevent, the port last, and "bind" uevents as the drivers
// take the interface and the device; on unplug "remove" uevents, the port first
// ("unbind" before a bound one's). A port that lasts goes on its own after its
// time. The uevents go out a few milliseconds apart: umockdev ends the process
// when a listener has ten unread.
//
// It learns of changes through file-system notifications and single-shot
// timers for plug times and lasting ports, on the thread that makes it, which
// must run an event loop (a test's QTRY_ waits do). A device whose folder is
// unplugged and plugged again between two looks stays on the bus.
#ifndef ORVO4_VIRTUALUSBBUS_H
#define ORVO4_VIRTUALUSBBUS_H

#include "VirtualDevice.h"

#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <map>
#include <memory>

class QFileSystemWatcher;
class QTimer;
typedef struct _UMockdevTestbed UMockdevTestbed;

class VirtualUsbBus : public QObject
{
    Q_OBJECT

public:
    // Follows the devices of folder (the folder itself when it holds one, and each
    // subfolder that does) into testbed, which it keeps a reference to; without
    // one it makes its own, which points this process's UMOCKDEV_DIR at it while
    // the bus lives. A process has one testbed at a time.
    explicit VirtualUsbBus(const QString& folder, UMockdevTestbed* testbed = nullptr,
                           QObject* parent = nullptr);
    // Takes every device it mirrored off the testbed, as an unplug would.
    ~VirtualUsbBus() override;
    VirtualUsbBus(const VirtualUsbBus&) = delete;
    VirtualUsbBus& operator=(const VirtualUsbBus&) = delete;

    UMockdevTestbed* testbed() const { return testbed_; }
    // Every change read from the folders so far is on the testbed (one not noticed
    // yet is not counted): what a test waits for before it says something did not come.
    bool settled() const;
    // The testbed's root folder (its sys/ and dev/).
    QString rootDir() const;

private:
    struct Device;

    void scheduleFollow();
    void follow();
    void followDevice(Device& device);
    void watchFolders();
    Device& deviceFor(const QString& folder);
    // What the bus is to show: the changes are queued, one uevent each.
    void arrive(Device& device, const VirtualDevice::Usb& usb, const QString& port);
    void leave(Device& device);
    void enqueue(std::function<void()> change);
    void runNext();
    // The changes themselves.
    void addUsbDevice(Device& device, const VirtualDevice::Usb& usb);
    void addInterface(Device& device, const VirtualDevice::Usb& usb);
    void addPort(Device& device, const VirtualDevice::Usb& usb, const QString& port);
    void bindUsbDevice(Device& device);
    // Only the port whose sysfs path is only, when given.
    void removePort(Device& device, const QString& only);
    void removeInterface(Device& device);
    void removeUsbDevice(Device& device);
    // The sysfs path of a new device below parent (a path, or empty for /sys/devices), after its add uevent.
    QString add(const char* subsystem, const QString& name, const QString& parent,
                const std::map<QString, QString>& attributes, const std::map<QString, QString>& properties);
    void remove(QString& sysfsPath);
    void uevent(const QString& sysfsPath, const char* action);
    // Links the driver and says so ("bind"); false when there is nothing to bind.
    bool bind(const QString& sysfsPath, const QString& driver);
    QString inTestbed(const QString& path) const;
    // The bus's folder below /sys/devices.
    QString busName() const;
    int freePortNumber() const;

    QString folder_;
    UMockdevTestbed* testbed_ = nullptr;
    bool ownTestbed_ = false;
    // This bus's number on the testbed, and the devices' numbers on it.
    int busNumber_ = 0;
    int nextDeviceNumber_ = 2;
    int nextBusPort_ = 1;
    QFileSystemWatcher* watcher_ = nullptr;
    QTimer* followTimer_ = nullptr;
    QTimer* paceTimer_ = nullptr;
    std::deque<std::function<void()>> pending_;
    std::map<QString, std::unique_ptr<Device>> devices_;
};

#endif // ORVO4_VIRTUALUSBBUS_H
