// What the operating system sees on USB while the tool waits for the device:
// arrivals and removals of USB devices and of serial ports, with what the
// system says of each (its subsystem or class, its identifiers, the driver
// bound, whether this account may open the port). udev on Linux; the
// device-change notifications and SetupAPI enumeration on Windows.
//
// It only looks: it never opens, claims or resets a device, and connecting
// stays the flash engine's scan. The devices present when it starts are its
// baseline (presentDevices()), not arrivals; only what changes afterwards is
// reported. Its platform work runs on a thread of its own, which start()
// makes and stop() (or the destructor) asks to end and waits for; events
// reach the owner's thread queued.
#ifndef ORVO4_USBWATCH_H
#define ORVO4_USBWATCH_H

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

struct UsbEvent
{
    enum class Kind
    {
        Arrived,
        Removed,
    };
    enum class What
    {
        UsbDevice, // a device on the bus (Linux: subsystem usb, devtype usb_device; Windows: enumerator USB)
        Port,      // a serial port (Linux: subsystem tty under a USB device; Windows: class Ports)
    };
    // Whether this account may open a port, as the system's permissions say (never tried).
    enum class Access
    {
        Unknown, // not a port, or the system does not say (Windows)
        Allowed,
        Denied,
    };

    Kind kind = Kind::Arrived;
    What what = What::UsbDevice;
    // The system's name for it, the same in its arrival and its removal: the sysfs
    // path on Linux, the device instance ID on Windows.
    QString id;
    // A port's USB device (its id), when the system says; empty otherwise.
    QString parentId;
    // Four lower-case hexadecimal digits each, when known (a port: its USB device's).
    QString vendorId;
    QString productId;
    // The product's name as the device or the system gives it; may be empty.
    QString name;
    // Linux: the subsystem ("usb", "tty"); Windows: the setup class ("USB", "Ports").
    QString subsystem;
    // The driver bound to it (Linux: the driver of its interface or port; Windows:
    // its service); empty when none is, which on a device in update mode means
    // that the driver is missing.
    QString driver;
    // A port's device node ("/dev/ttyACM0") or COM name ("COM5"), and the other
    // names the system gives it (Linux: its DEVLINKS); empty for a USB device.
    QString portName;
    QStringList portAliases;
    Access access = Access::Unknown;
    // Access::Denied on Linux: the group whose members may open it ("dialout"),
    // and the node's mode and owner as the log shows them ("crw-rw---- root dialout").
    QString group;
    QString permissions;
    // When it was seen, in milliseconds since the watch started.
    qint64 atMs = 0;

    // Whether this is the port the engine names port (its node, one of its aliases,
    // or, for an engine name that is a path, the same file name).
    bool names(const QString& port) const;
    // One line for the log.
    QString describe() const;
};

class UsbWatch : public QObject
{
    Q_OBJECT

public:
    // The account whose rights decide UsbEvent::access on Linux: the process's
    // effective user and groups, unless a test says otherwise.
    struct Account
    {
        uint uid = 0;
        QVector<uint> groups; // the primary group first
        static Account ofThisProcess();
    };

    explicit UsbWatch(QObject* parent = nullptr);
    // Stops, waiting for its thread.
    ~UsbWatch() override;
    UsbWatch(const UsbWatch&) = delete;
    UsbWatch& operator=(const UsbWatch&) = delete;

    // Takes the baseline and starts reporting changes. False, with the reason, when
    // the system offers no watch (no udev, no SetupAPI): the tool then waits without
    // one, as before. Starting a running watch does nothing.
    bool start(QString& error);
    // Ends the reporting and the thread; nothing is emitted after it returns. Idempotent.
    void stop();
    bool isRunning() const;

    // Test seam: the account judging a port's access (before start()).
    void setAccount(const Account& account);

    // The USB devices and ports present when the watch started, as arrivals (Linux and
    // Windows both): the enumeration itself, for tests and the support report.
    QList<UsbEvent> presentDevices() const;
    // Whether presentDevices() holds the baseline yet: the watch's thread takes it after
    // start() returns (start() does not wait on the enumeration), and it reaches the
    // owner's thread queued, before any change. It stays after stop().
    bool hasBaseline() const;

    // How the system's port permissions read for an account, on Linux: a node's mode
    // bits, owner and group against the account's user and groups (root may open any).
    static UsbEvent::Access accessFor(uint mode, uint ownerUid, uint ownerGid, const Account& account);
    // Windows: vendor and product from a device instance ID or hardware ID
    // ("USB\VID_0E8D&PID_0003\5&1A2B" gives "0e8d" and "0003"); false when it holds none.
    static bool idsFromInstanceId(const QString& instanceId, QString& vendorId, QString& productId);

signals:
    void changed(const UsbEvent& event);
    // Once per start(), before any changed(): presentDevices() now holds the baseline.
    void baselineTaken();

private:
    class Backend;
    class Private;
    // On the owner's thread: hands on what the platform's thread has posted.
    void deliverMail();
    std::unique_ptr<Private> d;
};

Q_DECLARE_METATYPE(UsbEvent)

#endif // ORVO4_USBWATCH_H
