// The USB watch. On Linux against a umockdev testbed this test owns (the test
// runs under umockdev's preload, so libudev sees the testbed's sysfs, /dev and
// uevents): the baseline, arrivals and removals with what the system says of
// them, a port's access for an account, and that stop() ends the watch at once.
// On Windows (under Wine) no arrival can be made: the watch starts, lists what
// the system has and stops. The judgement of a node's permissions and the
// reading of a Windows instance ID are tables on every platform.
#include <QtTest>

#include "Utility/UsbWatch.h"

#include <QElapsedTimer>

#include <algorithm>
#include <functional>

#ifdef ORVO4_UMOCKDEV
// GLib names a struct member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <umockdev.h>
#pragma pop_macro("signals")

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

// Lets an access value sit in a test table's QVariant cells, which addColumn and QFETCH need. The
// macro specialises a template, so it stands at global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(UsbEvent::Access)

namespace {

// Upper limit for each wait, in milliseconds. The QTRY macros return as soon as their condition
// holds, so only a failing run lasts this long.
constexpr int kWaitMs = 20000;

const QString kNoFakeArrivals =
    QStringLiteral("no USB arrival can be made on this system for a test (Linux fakes them with umockdev)");

// One event per line, for failure messages and the log; an empty list gives an empty string.
QString describeAll(const QList<UsbEvent>& events)
{
    QStringList lines;
    for (const UsbEvent& event : events) {
        lines << event.describe();
    }
    return lines.join(QLatin1Char('\n'));
}

// What a watch reported, in order.
struct Recorder
{
    // find() hands out pointers into this list. A later append may invalidate them, so use them
    // before the event loop runs again.
    QList<UsbEvent> events;

    // The lambda holds this recorder's address and the connection has no receiver object, so it
    // lasts as long as the watch does. A copy of the recorder would receive nothing: events keep
    // going to the original.
    explicit Recorder(UsbWatch& watch)
    {
        QObject::connect(&watch, &UsbWatch::changed, [this](const UsbEvent& event) { events.append(event); });
    }

    // The first match in order of arrival wins, and nullptr means none. All three values must
    // match, because the arrival and the removal of one device share its id.
    const UsbEvent* find(UsbEvent::Kind kind, UsbEvent::What what, const QString& id) const
    {
        for (const UsbEvent& event : events) {
            if (event.kind == kind && event.what == what && event.id == id) {
                return &event;
            }
        }
        return nullptr;
    }
    // The form used as a QTRY condition: it is asked again and again while the event loop delivers
    // events.
    bool has(UsbEvent::Kind kind, UsbEvent::What what, const QString& id) const
    {
        return find(kind, what, id) != nullptr;
    }
    QString list() const { return describeAll(events); }
};

// Lower case is part of the rule: "0e8d" passes, while "0E8D" and the three-digit "e8d" fail.
bool isUsbId(const QString& id)
{
    static const QRegularExpression form(QStringLiteral("^[0-9a-f]{4}$"));
    return form.match(id).hasMatch();
}

#ifdef ORVO4_UMOCKDEV

// The counterpart of Recorder::find() for a baseline, where the kind is not compared. The result
// points into the caller's list, so that list has to be kept in a variable while the pointer is
// used.
const UsbEvent* findIn(const QList<UsbEvent>& events, UsbEvent::What what, const QString& id)
{
    const auto found = std::find_if(events.begin(), events.end(), [&](const UsbEvent& event) {
        return event.what == what && event.id == id;
    });
    return found == events.end() ? nullptr : &*found;
}

// Takes a copy, so the caller's list keeps its order. Sorting both sides makes a comparison
// independent of the order in which links are listed.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// A umockdev testbed of this test: USB devices with an interface (and its
// driver), ports below them with a node in the testbed's /dev. Devices appear
// as the kernel and udev would show them, each with its "add" uevent; a removal
// sends the "remove" uevents (ports first) and then takes the device away.
class Testbed
{
public:
    // The sysfs paths umockdev gave the two devices. The device path is also the id the tests
    // expect in the watch's events, and both paths go to remove(), interface first.
    struct Usb
    {
        QString device;
        QString usbInterface;
    };

    // The root directory's name is a string the caller must free, hence the copy before g_free().
    // The /dev directory is made here because addPort() opens files in it, and open() creates no
    // directories.
    Testbed() : bed_(umockdev_testbed_new())
    {
        gchar* root = umockdev_testbed_get_root_dir(bed_);
        root_ = QString::fromUtf8(root);
        g_free(root);
        QDir().mkpath(root_ + QStringLiteral("/dev"));
    }
    // Gives back the one reference taken in the constructor. A copied Testbed would give it back
    // twice, so copying is disabled.
    ~Testbed() { g_object_unref(bed_); }
    Testbed(const Testbed&) = delete;
    Testbed& operator=(const Testbed&) = delete;

    // With the kernel's PRODUCT property ("e8d/3/100"); driver empty: the interface has none bound.
    Usb addUsbDevice(const QString& name, const QString& vendor, const QString& product,
                     const QString& productName, const QString& driver)
    {
        // Reading the IDs as hex numbers and printing them again drops leading zeros and upper
        // case, as in the kernel's property: "0E8D" is 3725 and comes out as "e8d", "0003" as "3",
        // which makes "e8d/3/100".
        const QByteArray productProperty = QStringLiteral("%1/%2/100")
                                               .arg(vendor.toUInt(nullptr, 16), 0, 16)
                                               .arg(product.toUInt(nullptr, 16), 0, 16)
                                               .toUtf8();
        Usb usb;
        // The attributes, unlike PRODUCT, keep the caller's spelling, so a test can put "0E8D"
        // into idVendor and check that the event says "0e8d".
        usb.device =
            add("usb", name, QString(),
                {"idVendor", vendor.toUtf8(), "idProduct", product.toUtf8(), "product", productName.toUtf8()},
                {"DEVTYPE", "usb_device", "PRODUCT", productProperty});
        // Added second because it needs the device's path as its parent. For the device "1-1" the
        // interface is named "1-1:1.0".
        usb.usbInterface = add("usb", name + QStringLiteral(":1.0"), usb.device, {"bInterfaceNumber", "00"},
                               {"DEVTYPE", "usb_interface", "PRODUCT", productProperty});
        // The driver is bound to the interface, not to the device, as on a real system. The tests
        // still expect its name in the device's event, so the watch has to look below the device
        // for it.
        if (!driver.isEmpty()) {
            bindDriver(usb.usbInterface, driver);
        }
        return usb;
    }

    // A device that is not on the bus's device list: a serial port driver's own port
    // device, between the interface and its tty.
    QString addDevice(const char* subsystem, const QString& name, const QString& parent,
                      const QString& driver)
    {
        const QString path = add(subsystem, name, parent, {}, {});
        if (!driver.isEmpty()) {
            bindDriver(path, driver);
        }
        return path;
    }

    // A tty with its node in /dev (made by this test, so of its user and group) in the
    // given mode, and udev's links to it.
    QString addPort(const QString& parent, const QString& name, const QStringList& links, mode_t mode)
    {
        // The node is made before the tty's "add" uevent, so that a watch judging the port on that
        // event finds it. The mode is set with chmod() because open() filters its mode through the
        // umask: with 022, a wanted 0666 would become 0644.
        const QByteArray node = QFile::encodeName(root_ + QStringLiteral("/dev/") + name);
        const int fd = ::open(node.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        // Evaluated left to right, so close() and chmod() are reached only with a valid
        // descriptor. A failure is just a warning here; the test goes on to its own checks.
        if (fd < 0 || ::close(fd) != 0 || ::chmod(node.constData(), mode) != 0) {
            qWarning("cannot make the node %s", node.constData());
        }
        // DEVNAME is the path as the system would name it, without the testbed's root. DEVLINKS is
        // one string with the links separated by spaces, empty if there are none.
        return add("tty", name, parent, {},
                   {"DEVNAME", QStringLiteral("/dev/%1").arg(name).toUtf8(), "DEVLINKS",
                    links.join(QLatin1Char(' ')).toUtf8()});
    }

    // Each path's "remove" uevent in the order given (ports first), then the devices go.
    void remove(const QStringList& paths)
    {
        // All events go out while the devices still exist in the testbed, so a listener sees the
        // whole sequence before the first device is taken away.
        for (const QString& path : paths) {
            umockdev_testbed_uevent(bed_, path.toUtf8().constData(), "remove");
        }
        // A path may already be gone by its turn, for instance with a device removed earlier in
        // this loop, so each one is checked first.
        for (const QString& path : paths) {
            if (QFileInfo::exists(path)) {
                umockdev_testbed_remove_device(bed_, path.toUtf8().constData());
            }
        }
    }

    // An empty name, as from a table row without a port, yields the /dev directory itself, which
    // QFile::remove() does not delete.
    void removeNode(const QString& name) { QFile::remove(root_ + QStringLiteral("/dev/") + name); }

private:
    // The link is set before the "bind" uevent, so a listener that reads the driver on that event
    // finds it. udev takes the driver's name from the last part of the link's target.
    void bindDriver(const QString& path, const QString& driver)
    {
        umockdev_testbed_set_attribute_link(bed_, path.toUtf8().constData(), "driver",
                                            ("../../../bus/usb/drivers/" + driver.toUtf8()).constData());
        umockdev_testbed_uevent(bed_, path.toUtf8().constData(), "bind");
    }

    // Both lists are flat: name, value, name, value. The other functions that make devices all end
    // here, and the path returned is the one umockdev chose.
    QString add(const char* subsystem, const QString& name, const QString& parent,
                const QList<QByteArray>& attributes, const QList<QByteArray>& properties)
    {
        // The C interface wants arrays of non-const pointers closed by a null pointer. They borrow
        // the text of the caller's byte arrays, which outlive the call; an empty list becomes an
        // array with only the null.
        std::vector<gchar*> attributeList;
        for (const QByteArray& item : attributes) {
            attributeList.push_back(const_cast<gchar*>(item.constData()));
        }
        attributeList.push_back(nullptr);
        std::vector<gchar*> propertyList;
        for (const QByteArray& item : properties) {
            propertyList.push_back(const_cast<gchar*>(item.constData()));
        }
        propertyList.push_back(nullptr);
        const QByteArray parentPath = parent.toUtf8();
        // An empty parent is passed as null and gives a device at the top level, which is how the
        // tests make a serial port that is not on USB. The returned string belongs to the caller,
        // so it is copied and then freed.
        gchar* path = umockdev_testbed_add_devicev(bed_, subsystem, name.toUtf8().constData(),
                                                   parent.isEmpty() ? nullptr : parentPath.constData(),
                                                   attributeList.data(), propertyList.data());
        const QString result = QString::fromUtf8(path);
        g_free(path);
        return result;
    }

    UMockdevTestbed* bed_;
    // Prefix of the testbed on the real file system. Nodes are created and deleted through it,
    // while events name them as plain "/dev/..." paths.
    QString root_;
};

// Falls back to the number when the group has no entry, as can happen in a container. The
// effective ID is used because new files normally take their group from it.
QString ownGroupName()
{
    const struct group* entry = getgrgid(getegid());
    return entry ? QString::fromLocal8Bit(entry->gr_name) : QString::number(getegid());
}

// The owner's side of the same rule: the effective user owns the nodes addPort() makes, and an
// account without an entry is shown by its number.
QString ownUserName()
{
    const struct passwd* entry = getpwuid(geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString::number(geteuid());
}

#endif

} // namespace

// The two table tests call static functions of UsbWatch and need no device. The others run a real
// watch: each starts it, waits for the baseline, changes the testbed and compares what a Recorder
// collected. Qt Test calls the slots by name, runs a function once per row of its "_data" partner,
// and puts init() and cleanup() around each run.
class UsbWatchTest : public QObject
{
    Q_OBJECT

#ifdef ORVO4_UMOCKDEV
private:
    // Held by pointer so that each run can have a new one; the tests may use it from init() to
    // cleanup().
    std::unique_ptr<Testbed> bed_;
#endif

private slots:
    // Runs before every row, not just every function, so no device survives from one row to the
    // next. arrivalsAndRemovals() depends on this when it expects an empty baseline.
    void init()
    {
#ifdef ORVO4_UMOCKDEV
        bed_ = std::make_unique<Testbed>();
#endif
    }

    // Runs after a failed row too. The test's local watch has already been destroyed by then, so
    // none is listening when the testbed goes away.
    void cleanup()
    {
#ifdef ORVO4_UMOCKDEV
        bed_.reset();
#endif
    }

    // Read and write for the bits that apply to the account (owner's, else group's,
    // else other's, as the kernel chooses them); root opens anything.
    void accessForAnAccount_data()
    {
        // The cells must have exactly the column's type, hence the "u" on every number in the
        // rows. The modes are octal.
        QTest::addColumn<uint>("mode");
        QTest::addColumn<uint>("ownerUid");
        QTest::addColumn<uint>("ownerGid");
        QTest::addColumn<uint>("uid");
        QTest::addColumn<QVector<uint>>("groups");
        QTest::addColumn<UsbEvent::Access>("expected");
        using A = UsbEvent::Access;
        // The groups of user 1000 in most rows. Group 20 is the one that makes this account a
        // member where the node's group is 20.
        const QVector<uint> person{1000, 20};
        QTest::newRow("owner, rw-------") << 0600u << 1000u << 0u << 1000u << person << A::Allowed;
        // 0466 gives the owner r-- and everyone else rw-. The account is both the owner and in
        // group 20, yet the owner's bits decide and there is no write, so the answer is Denied.
        QTest::newRow("owner, r--rw-rw- (owner's bits alone count)")
            << 0466u << 1000u << 20u << 1000u << person << A::Denied;
        QTest::newRow("not the owner, rw-------") << 0600u << 0u << 0u << 1000u << person << A::Denied;
        QTest::newRow("member of its group, rw-rw----")
            << 0660u << 0u << 20u << 1000u << person << A::Allowed;
        QTest::newRow("primary group, rw-rw----")
            << 0660u << 0u << 1000u << 1000u << QVector<uint>{1000} << A::Allowed;
        QTest::newRow("not a member, rw-rw----")
            << 0660u << 0u << 20u << 4242u << QVector<uint>{4242} << A::Denied;
        // 0646 gives the group r-- and others rw-. A member of group 20 is judged by the group's
        // bits and does not fall through to the wider rights of others.
        QTest::newRow("member, rw-r--rw- (group's bits alone count)")
            << 0646u << 0u << 20u << 1000u << person << A::Denied;
        // Reading alone is not enough: Allowed means both read and write.
        QTest::newRow("member, r--r----- (read only)") << 0440u << 0u << 20u << 1000u << person << A::Denied;
        QTest::newRow("other, rw-rw-rw-") << 0666u << 0u << 0u << 4242u << QVector<uint>{4242} << A::Allowed;
        QTest::newRow("other, rw-rw-r--") << 0664u << 0u << 0u << 4242u << QVector<uint>{4242} << A::Denied;
        // A mode taken from stat() carries the file type above the nine permission bits. It must
        // not disturb the result, which is the same as for plain 0660.
        QTest::newRow("file type bits are not rights")
            << (0020000u | 0660u) << 0u << 20u << 1000u << person << A::Allowed;
        QTest::newRow("root, ---------") << 0000u << 1000u << 1000u << 0u << QVector<uint>{0} << A::Allowed;
    }
    void accessForAnAccount()
    {
        QFETCH(uint, mode);
        QFETCH(uint, ownerUid);
        QFETCH(uint, ownerGid);
        QFETCH(uint, uid);
        QFETCH(QVector<uint>, groups);
        QFETCH(UsbEvent::Access, expected);
        // The account is put together from the row, so the result depends on the numbers alone and
        // not on who runs the test.
        UsbWatch::Account account;
        account.uid = uid;
        account.groups = groups;
        QCOMPARE(UsbWatch::accessFor(mode, ownerUid, ownerGid, account), expected);
    }

    void idsFromAWindowsInstanceId_data()
    {
        QTest::addColumn<QString>("instanceId");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("vendorId");
        QTest::addColumn<QString>("productId");
        // The IDs are expected in lower case whatever the input's case: VID_0E8D gives "0e8d".
        QTest::newRow("instance ID") << QStringLiteral("USB\\VID_0E8D&PID_0003\\5&1A2B3C4D&0&2") << true
                                     << QStringLiteral("0e8d") << QStringLiteral("0003");
        QTest::newRow("lower case") << QStringLiteral("usb\\vid_0e8d&pid_2000\\5&1a2b3c4d&0&2") << true
                                    << QStringLiteral("0e8d") << QStringLiteral("2000");
        QTest::newRow("hardware ID with its release")
            << QStringLiteral("USB\\VID_0E8D&PID_0003&REV_0100") << true << QStringLiteral("0e8d")
            << QStringLiteral("0003");
        // The product ID ends at the next "&", so "&MI_01" must not leak into it.
        QTest::newRow("interface of a composite device")
            << QStringLiteral("USB\\VID_1D6B&PID_00AB&MI_01\\6&2F&0&0001") << true << QStringLiteral("1d6b")
            << QStringLiteral("00ab");
        QTest::newRow("built-in serial port")
            << QStringLiteral("ACPI\\PNP0501\\1") << false << QString() << QString();
        QTest::newRow("root hub") << QStringLiteral("USB\\ROOT_HUB30\\4&1B2C&0&0") << false << QString()
                                  << QString();
        // Both IDs are required; a vendor without a product counts as not found.
        QTest::newRow("vendor only") << QStringLiteral("USB\\VID_0E8D\\1") << false << QString() << QString();
        // "E8D" and "3" are refused rather than padded with zeros to "0e8d" and "0003".
        QTest::newRow("too few digits")
            << QStringLiteral("USB\\VID_E8D&PID_3\\1") << false << QString() << QString();
        QTest::newRow("empty") << QString() << false << QString() << QString();
    }
    void idsFromAWindowsInstanceId()
    {
        QFETCH(QString, instanceId);
        QFETCH(bool, found);
        QFETCH(QString, vendorId);
        QFETCH(QString, productId);
        QString vendor;
        QString product;
        QCOMPARE(UsbWatch::idsFromInstanceId(instanceId, vendor, product), found);
        // After a failure the two output strings are not looked at, so the empty cells in those
        // rows are mere fillers.
        if (found) {
            QCOMPARE(vendor, vendorId);
            QCOMPARE(product, productId);
        }
    }

    // Whatever the system has: the list is well-formed, the watch stops at once,
    // and starting a running watch changes nothing.
    void startsListsAndStops()
    {
#ifdef ORVO4_UMOCKDEV
        // Gives the Linux run a known content, one device and one port, so the count can be
        // checked below. Other builds list whatever the machine has.
        const Testbed::Usb usb =
            bed_->addUsbDevice(QStringLiteral("1-1"), QStringLiteral("0e8d"), QStringLiteral("0003"),
                               QStringLiteral("Orvo4"), QStringLiteral("cdc_acm"));
        bed_->addPort(usb.usbInterface, QStringLiteral("ttyACM0"), {}, 0660);
#endif
        UsbWatch watch;
        QString error;
        QVERIFY2(watch.start(error), qPrintable(error));
        QVERIFY(watch.isRunning());
        // Starting a running watch counts as success, not as an error.
        QVERIFY(watch.start(error));
        // The baseline comes after start() has returned, so it has to be waited for with the event
        // loop running.
        QTRY_VERIFY_WITH_TIMEOUT(watch.hasBaseline(), kWaitMs);
        const QList<UsbEvent> present = watch.presentDevices();
        QSet<QString> seen;
        for (const UsbEvent& event : present) {
            // Entries of the baseline have the same form as arrivals, with kind Arrived, although
            // changed() does not report them.
            QVERIFY2(event.kind == UsbEvent::Kind::Arrived, qPrintable(event.describe()));
            QVERIFY2(!event.id.isEmpty(), qPrintable(event.describe()));
            QVERIFY2(!event.subsystem.isEmpty(), qPrintable(event.describe()));
            // An ID may be missing, but one that is there must be in the normal form.
            QVERIFY2(event.vendorId.isEmpty() || isUsbId(event.vendorId), qPrintable(event.describe()));
            QVERIFY2(event.productId.isEmpty() || isUsbId(event.productId), qPrintable(event.describe()));
            // Only the pair of what and id has to be unique, so the number of the former goes in
            // front of the latter in the key.
            const QString key = QString::number(int(event.what)) + event.id;
            QVERIFY2(!seen.contains(key), qPrintable(QStringLiteral("twice: ") + event.describe()));
            seen.insert(key);
            // Port name and access belong to ports. For the USB device itself the access stays
            // Unknown, even where its port's access can be judged.
            if (event.what == UsbEvent::What::UsbDevice) {
                QVERIFY2(event.portName.isEmpty(), qPrintable(event.describe()));
                QCOMPARE(event.access, UsbEvent::Access::Unknown);
            }
#ifdef Q_OS_WIN
            QCOMPARE(event.access, UsbEvent::Access::Unknown);
#endif
        }
        qInfo("%s", qPrintable(describeAll(present)));
#ifdef ORVO4_UMOCKDEV
        // The device and its tty. The interface between them is not an entry of its own.
        QCOMPARE(present.size(), 2);
#endif
        QElapsedTimer stopping;
        stopping.start();
        watch.stop();
        QVERIFY2(stopping.elapsed() < kWaitMs, qPrintable(QString::number(stopping.elapsed())));
        QVERIFY(!watch.isRunning());
        // Stopping a stopped watch must do no harm.
        watch.stop();
        // The baseline stays for the support report.
        QCOMPARE(watch.presentDevices().size(), present.size());
    }

#ifndef ORVO4_UMOCKDEV
    // The slots in this branch bear the names of the testbed tests, so a run here shows them as
    // skipped instead of leaving them out.
    void baselineIsNotReported()
    {
        QSKIP(qPrintable(kNoFakeArrivals));
    }
    void arrivalsAndRemovals()
    {
        QSKIP(qPrintable(kNoFakeArrivals));
    }
    void portAccessForAnAccount()
    {
        QSKIP(qPrintable(kNoFakeArrivals));
    }
    void nothingAfterStop()
    {
        QSKIP(qPrintable(kNoFakeArrivals));
    }
    void startsAgainAfterStop()
    {
        QSKIP(qPrintable(kNoFakeArrivals));
    }
    void noWatchWithoutUdevEvents()
    {
        QSKIP("udev is Linux's; no Windows system lacks the device-change notifications a test could use");
    }
#else
    // What is there when the watch starts is its baseline, not arrivals; ports that
    // are not on USB are neither.
    void baselineIsNotReported()
    {
        const Testbed::Usb usb =
            bed_->addUsbDevice(QStringLiteral("1-1"), QStringLiteral("0E8D"), QStringLiteral("0003"),
                               QStringLiteral("Orvo4"), QStringLiteral("cdc_acm"));
        // With mode 0666 the expected access is Allowed whichever account runs the test.
        const QString port = bed_->addPort(usb.usbInterface, QStringLiteral("ttyACM0"),
                                           {QStringLiteral("/dev/serial/by-id/usb-Orvo4-if00")}, 0666);
        const QString builtIn = bed_->addPort(QString(), QStringLiteral("ttyS0"), {}, 0660);

        UsbWatch watch;
        // Connected before start(), so a baseline wrongly reported as arrivals would be recorded.
        Recorder recorder(watch);
        QString error;
        QVERIFY2(watch.start(error), qPrintable(error));
        QTRY_VERIFY_WITH_TIMEOUT(watch.hasBaseline(), kWaitMs);
        const QList<UsbEvent> present = watch.presentDevices();
        QCOMPARE(present.size(), 2);
        const UsbEvent* device = findIn(present, UsbEvent::What::UsbDevice, usb.device);
        QVERIFY2(device, qPrintable(describeAll(present)));
        QCOMPARE(device->vendorId, QStringLiteral("0e8d"));
        QCOMPARE(device->productId, QStringLiteral("0003"));
        QCOMPARE(device->name, QStringLiteral("Orvo4"));
        QCOMPARE(device->driver, QStringLiteral("cdc_acm"));
        const UsbEvent* tty = findIn(present, UsbEvent::What::Port, port);
        QVERIFY2(tty, qPrintable(describeAll(present)));
        // The parent is the USB device, although the tty's direct parent in sysfs is the
        // interface.
        QCOMPARE(tty->parentId, usb.device);
        QCOMPARE(tty->portName, QStringLiteral("/dev/ttyACM0"));
        QCOMPARE(tty->access, UsbEvent::Access::Allowed);
        QVERIFY(!findIn(present, UsbEvent::What::Port, builtIn));

        // Something that comes later is the first thing reported; another built-in port is not.
        bed_->addPort(QString(), QStringLiteral("ttyS1"), {}, 0660);
        const Testbed::Usb later =
            bed_->addUsbDevice(QStringLiteral("1-2"), QStringLiteral("0e8d"), QStringLiteral("0001"),
                               QStringLiteral("Orvo4"), QStringLiteral("usbfs"));
        // ttyS1 was added before this device, so a report of it would be expected first. One event
        // bearing the later device's path shows that the port was passed over.
        QTRY_VERIFY_WITH_TIMEOUT(!recorder.events.isEmpty(), kWaitMs);
        QCOMPARE(recorder.events.size(), 1);
        QCOMPARE(recorder.events[0].id, later.device);
        QCOMPARE(recorder.events[0].kind, UsbEvent::Kind::Arrived);
    }

    // A device and its port as they come and go: what the system says of each, the
    // same in the removal (when udev says little more than the path), ports
    // before their device.
    void arrivalsAndRemovals_data()
    {
        QTest::addColumn<QString>("productId");
        QTest::addColumn<QString>("driver");
        // Port: "" none, "acm" a tty below the interface, "serial" below a serial driver's port.
        QTest::addColumn<QString>("port");
        QTest::addColumn<bool>("leavesAtOnce");
        QTest::newRow("update mode with its port")
            << QStringLiteral("0003") << QStringLiteral("cdc_acm") << QStringLiteral("acm") << false;
        // A device no driver ever binds to must still be reported, with an empty driver.
        QTest::newRow("update mode, no driver") << QStringLiteral("0003") << QString() << QString() << false;
        QTest::newRow("normal mode, no port")
            << QStringLiteral("0001") << QStringLiteral("usbfs") << QString() << false;
        QTest::newRow("serial adapter") << QStringLiteral("2000") << QStringLiteral("usbserial_generic")
                                        << QStringLiteral("serial") << false;
        QTest::newRow("gone before its driver could bind")
            << QStringLiteral("2000") << QString() << QString() << true;
    }
    void arrivalsAndRemovals()
    {
        QFETCH(QString, productId);
        QFETCH(QString, driver);
        QFETCH(QString, port);
        QFETCH(bool, leavesAtOnce);

        UsbWatch watch;
        Recorder recorder(watch);
        QString error;
        QVERIFY2(watch.start(error), qPrintable(error));
        QTRY_VERIFY_WITH_TIMEOUT(watch.hasBaseline(), kWaitMs);
        // The testbed starts empty, so whatever is added from here on has to come as an arrival.
        QVERIFY(watch.presentDevices().isEmpty());

        const Testbed::Usb usb = bed_->addUsbDevice(QStringLiteral("3-1"), QStringLiteral("0e8d"), productId,
                                                    QStringLiteral("Orvo4"), driver);
        if (leavesAtOnce) {
            // No wait between adding and removing: the device leaves while the watch may still be
            // waiting for a driver to bind. Both events are expected all the same, the arrival
            // first, and the removal still knows the product ID.
            bed_->remove({usb.usbInterface, usb.device});
            QTRY_VERIFY_WITH_TIMEOUT(
                recorder.has(UsbEvent::Kind::Removed, UsbEvent::What::UsbDevice, usb.device), kWaitMs);
            QCOMPARE(recorder.events.size(), 2);
            const UsbEvent& arrival = recorder.events[0];
            QCOMPARE(arrival.kind, UsbEvent::Kind::Arrived);
            QCOMPARE(arrival.id, usb.device);
            QCOMPARE(arrival.vendorId, QStringLiteral("0e8d"));
            QCOMPARE(arrival.productId, productId);
            QCOMPARE(arrival.driver, QString());
            QCOMPARE(recorder.events[1].productId, productId);
            return;
        }

        // Both stay empty in the rows without a port; the checks below use that to tell the cases
        // apart.
        QString portPath;
        QString portName;
        const QStringList links{QStringLiteral("/dev/serial/by-id/usb-Orvo4_kx-t07-if00"),
                                QStringLiteral("/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0")};
        // Filled from the leaf up (tty, serial port device if any, interface, USB device), the
        // order remove() wants.
        QStringList removals;
        if (port == QLatin1String("acm")) {
            portName = QStringLiteral("ttyACM5");
            portPath = bed_->addPort(usb.usbInterface, portName, links, 0666);
            removals << portPath;
        } else if (port == QLatin1String("serial")) {
            portName = QStringLiteral("ttyUSB5");
            // The serial driver's port device and the tty share the name "ttyUSB5" but differ in
            // subsystem. The tty is now two levels below the interface, and the watch must still
            // find the USB device above it.
            const QString serialPort = bed_->addDevice("usb-serial", portName, usb.usbInterface, driver);
            portPath = bed_->addPort(serialPort, portName, links, 0666);
            removals << portPath << serialPort;
        }
        removals << usb.usbInterface << usb.device;

        // Waits for the arrival expected last, the port if there is one, so that the device's own
        // arrival can be checked without a second wait.
        const UsbEvent::What lastWhat = portPath.isEmpty() ? UsbEvent::What::UsbDevice : UsbEvent::What::Port;
        const QString lastId = portPath.isEmpty() ? usb.device : portPath;
        QTRY_VERIFY_WITH_TIMEOUT(recorder.has(UsbEvent::Kind::Arrived, lastWhat, lastId), kWaitMs);
        // This pointer and the one to the tty point into the recorder's list, so they are used
        // only before the next wait, which may append to it.
        const UsbEvent* device =
            recorder.find(UsbEvent::Kind::Arrived, UsbEvent::What::UsbDevice, usb.device);
        QVERIFY2(device, qPrintable(recorder.list()));
        QCOMPARE(recorder.events.first().id, usb.device);
        QCOMPARE(device->vendorId, QStringLiteral("0e8d"));
        QCOMPARE(device->productId, productId);
        QCOMPARE(device->name, QStringLiteral("Orvo4"));
        QCOMPARE(device->subsystem, QStringLiteral("usb"));
        QCOMPARE(device->driver, driver);
        QVERIFY(device->portName.isEmpty());
        if (!portPath.isEmpty()) {
            const UsbEvent* tty = recorder.find(UsbEvent::Kind::Arrived, UsbEvent::What::Port, portPath);
            QCOMPARE(tty->parentId, usb.device);
            QCOMPARE(tty->vendorId, QStringLiteral("0e8d"));
            QCOMPARE(tty->productId, productId);
            QCOMPARE(tty->subsystem, QStringLiteral("tty"));
            QCOMPARE(tty->driver, driver);
            QCOMPARE(tty->portName, QStringLiteral("/dev/") + portName);
            QCOMPARE(sorted(tty->portAliases), sorted(links));
            QCOMPARE(tty->access, UsbEvent::Access::Allowed);
            // A port also answers to the bare name of a link, without the "/dev/serial/by-id/" in
            // front.
            QVERIFY(tty->names(QStringLiteral("usb-Orvo4_kx-t07-if00")));
            QVERIFY(tty->atMs >= device->atMs);
        }
        // Fixed before the removals add to the list. The exact count also shows that the interface
        // and the serial driver's port device were not reported.
        const int arrivals = recorder.events.size();
        QCOMPARE(arrivals, portPath.isEmpty() ? 1 : 2);

        bed_->remove(removals);
        bed_->removeNode(portName);
        QTRY_VERIFY_WITH_TIMEOUT(recorder.has(UsbEvent::Kind::Removed, UsbEvent::What::UsbDevice, usb.device),
                                 kWaitMs);
        QCOMPARE(recorder.events.size(), 2 * arrivals);
        // With a device and a port the list is device, port, port gone, device gone: i = 0
        // compares entry 1 with 2, i = 1 compares 0 with 3. Without a port, entry 0 is compared
        // with 1.
        for (int i = 0; i < arrivals; ++i) {
            // Removals in the reverse order of the arrivals, each with the arrival's fields.
            const UsbEvent& arrival = recorder.events[arrivals - 1 - i];
            const UsbEvent& removal = recorder.events[arrivals + i];
            QCOMPARE(removal.kind, UsbEvent::Kind::Removed);
            QCOMPARE(removal.what, arrival.what);
            QCOMPARE(removal.id, arrival.id);
            QCOMPARE(removal.parentId, arrival.parentId);
            QCOMPARE(removal.vendorId, arrival.vendorId);
            QCOMPARE(removal.productId, arrival.productId);
            QCOMPARE(removal.driver, arrival.driver);
            QCOMPARE(removal.portName, arrival.portName);
            QCOMPARE(removal.portAliases, arrival.portAliases);
            QVERIFY(removal.atMs >= arrival.atMs);
        }
    }

    // A node of mode 0660 of this test's user and group: this process may open it;
    // a person's account outside its group may not, and is told the group and mode.
    void portAccessForAnAccount_data()
    {
        // False leaves the watch to judge access by itself, and the row's uid and groups go
        // unused; true hands them over through setAccount().
        QTest::addColumn<bool>("seam");
        QTest::addColumn<uint>("uid");
        QTest::addColumn<QVector<uint>>("groups");
        QTest::addColumn<UsbEvent::Access>("expected");
        const UsbWatch::Account own = UsbWatch::Account::ofThisProcess();
        QTest::newRow("this process, as the system judges")
            << false << own.uid << own.groups << UsbEvent::Access::Allowed;
        QTest::newRow("this process's account") << true << own.uid << own.groups << UsbEvent::Access::Allowed;
        // User 4242 is neither the owner nor in the group, so the last digit of 0660 applies and
        // gives no rights. The next row adds the node's group to the same user, and the group's
        // rw- is enough.
        QTest::newRow("another person") << true << 4242u << QVector<uint>{4242} << UsbEvent::Access::Denied;
        QTest::newRow("another person in its group")
            << true << 4242u << QVector<uint>{4242, uint(getegid())} << UsbEvent::Access::Allowed;
    }
    void portAccessForAnAccount()
    {
        QFETCH(bool, seam);
        QFETCH(uint, uid);
        QFETCH(QVector<uint>, groups);
        QFETCH(UsbEvent::Access, expected);

        UsbWatch watch;
        // Set before start(), so the port that arrives later is judged for this account.
        if (seam) {
            UsbWatch::Account account;
            account.uid = uid;
            account.groups = groups;
            watch.setAccount(account);
        }
        Recorder recorder(watch);
        QString error;
        QVERIFY2(watch.start(error), qPrintable(error));
        QTRY_VERIFY_WITH_TIMEOUT(watch.hasBaseline(), kWaitMs);
        const Testbed::Usb usb =
            bed_->addUsbDevice(QStringLiteral("4-1"), QStringLiteral("0e8d"), QStringLiteral("0003"),
                               QStringLiteral("Orvo4"), QStringLiteral("cdc_acm"));
        const QString port = bed_->addPort(usb.usbInterface, QStringLiteral("ttyACM9"), {}, 0660);
        QTRY_VERIFY_WITH_TIMEOUT(recorder.has(UsbEvent::Kind::Arrived, UsbEvent::What::Port, port), kWaitMs);
        const UsbEvent* tty = recorder.find(UsbEvent::Kind::Arrived, UsbEvent::What::Port, port);
        QCOMPARE(tty->access, expected);
        // Group and permissions explain a refusal and are filled in only then. The text has the
        // form of a long directory listing: type and mode, owner, group.
        if (expected == UsbEvent::Access::Denied) {
            QCOMPARE(tty->group, ownGroupName());
            QCOMPARE(tty->permissions, QStringLiteral("crw-rw---- %1 %2").arg(ownUserName(), ownGroupName()));
            QVERIFY2(tty->describe().contains(tty->permissions), qPrintable(tty->describe()));
        } else {
            QVERIFY(tty->group.isEmpty());
            QVERIFY(tty->permissions.isEmpty());
        }
    }

    // stop() ends the thread at once (it waits on nothing but its wake-up) and nothing
    // of that watch reaches the owner afterwards, even what it had already sent.
    void nothingAfterStop()
    {
        UsbWatch stopped;
        Recorder stoppedSaw(stopped);
        // A second watch on the same testbed. It proves that the events really were sent, without
        // which the silence of the stopped one would mean nothing.
        UsbWatch witness;
        Recorder witnessSaw(witness);
        QString error;
        QVERIFY2(stopped.start(error), qPrintable(error));
        QVERIFY2(witness.start(error), qPrintable(error));
        QTRY_VERIFY_WITH_TIMEOUT(stopped.hasBaseline() && witness.hasBaseline(), kWaitMs);

        // A device without a driver waits on the thread before it is reported: stopped there.
        const Testbed::Usb first =
            bed_->addUsbDevice(QStringLiteral("5-1"), QStringLiteral("0e8d"), QStringLiteral("0003"),
                               QStringLiteral("Orvo4"), QString());
        // One with its driver is reported at once: maybe already on its way.
        const Testbed::Usb second =
            bed_->addUsbDevice(QStringLiteral("5-2"), QStringLiteral("0e8d"), QStringLiteral("0003"),
                               QStringLiteral("Orvo4"), QStringLiteral("cdc_acm"));
        QElapsedTimer stopping;
        stopping.start();
        // The event loop has not run since the devices were added, so a report already sent by the
        // thread may still be queued for this one. It must be dropped as well.
        stopped.stop();
        QVERIFY2(stopping.elapsed() < kWaitMs, qPrintable(QString::number(stopping.elapsed())));
        QVERIFY(!stopped.isRunning());

        // Waiting for the witness also runs the event loop, which would deliver anything still
        // queued from the stopped watch.
        QTRY_VERIFY_WITH_TIMEOUT(
            witnessSaw.has(UsbEvent::Kind::Arrived, UsbEvent::What::UsbDevice, first.device) &&
                witnessSaw.has(UsbEvent::Kind::Arrived, UsbEvent::What::UsbDevice, second.device),
            kWaitMs);
        // One more change, made wholly after the stop, to show that the stopped watch no longer
        // listens either.
        bed_->remove({second.usbInterface, second.device});
        QTRY_VERIFY_WITH_TIMEOUT(
            witnessSaw.has(UsbEvent::Kind::Removed, UsbEvent::What::UsbDevice, second.device), kWaitMs);
        QVERIFY2(stoppedSaw.events.isEmpty(), qPrintable(stoppedSaw.list()));
    }

    // When udev's events cannot be had (here the preload's testbed is gone), start()
    // says so and leaves nothing running; a later start() tries again.
    void noWatchWithoutUdevEvents()
    {
        const QByteArray testbed = qgetenv("UMOCKDEV_DIR");
        // The preload finds the testbed through this variable, so a directory that does not exist
        // cuts the watch off from udev's events.
        qputenv("UMOCKDEV_DIR", testbed + "-gone");
        UsbWatch watch;
        Recorder recorder(watch);
        QString error;
        const bool started = watch.start(error);
        // Put back before the first check: a failing QVERIFY returns from the function at once and
        // would leave the wrong directory set for the tests that follow.
        qputenv("UMOCKDEV_DIR", testbed);
        QVERIFY(!started);
        QVERIFY2(error.contains(QStringLiteral("cannot listen to udev's events")), qPrintable(error));
        QVERIFY(!watch.isRunning());
        QVERIFY(!watch.hasBaseline());
        // stop() is also allowed on a watch whose start failed.
        watch.stop();

        // The same object is used again, with the recorder still connected from before the
        // failure. The single event at the end shows that the failed attempt left no second
        // listener behind.
        QVERIFY2(watch.start(error), qPrintable(error));
        QTRY_VERIFY_WITH_TIMEOUT(watch.hasBaseline(), kWaitMs);
        const Testbed::Usb usb =
            bed_->addUsbDevice(QStringLiteral("7-1"), QStringLiteral("0e8d"), QStringLiteral("0003"),
                               QStringLiteral("Orvo4"), QStringLiteral("cdc_acm"));
        QTRY_VERIFY_WITH_TIMEOUT(recorder.has(UsbEvent::Kind::Arrived, UsbEvent::What::UsbDevice, usb.device),
                                 kWaitMs);
        QCOMPARE(recorder.events.size(), 1);
    }

    // A watch started again takes a new baseline and reports each change once.
    void startsAgainAfterStop()
    {
        const Testbed::Usb before =
            bed_->addUsbDevice(QStringLiteral("6-1"), QStringLiteral("0e8d"), QStringLiteral("0003"),
                               QStringLiteral("Orvo4"), QStringLiteral("cdc_acm"));
        UsbWatch watch;
        Recorder recorder(watch);
        QString error;
        QVERIFY2(watch.start(error), qPrintable(error));
        QTRY_VERIFY_WITH_TIMEOUT(watch.hasBaseline(), kWaitMs);
        QCOMPARE(watch.presentDevices().size(), 1);
        watch.stop();

        // Added while nothing is watching: it must turn up in the next baseline and never as an
        // arrival.
        const Testbed::Usb between =
            bed_->addUsbDevice(QStringLiteral("6-2"), QStringLiteral("0e8d"), QStringLiteral("0001"),
                               QStringLiteral("Orvo4"), QStringLiteral("usbfs"));
        QVERIFY2(watch.start(error), qPrintable(error));
        // stop() keeps the old baseline, but a new start() discards it. Without that, the wait
        // below would end at once on the old list.
        QVERIFY(!watch.hasBaseline());
        QTRY_VERIFY_WITH_TIMEOUT(watch.hasBaseline(), kWaitMs);
        const QList<UsbEvent> present = watch.presentDevices();
        QCOMPARE(present.size(), 2);
        QVERIFY(findIn(present, UsbEvent::What::UsbDevice, before.device));
        QVERIFY(findIn(present, UsbEvent::What::UsbDevice, between.device));

        const Testbed::Usb after =
            bed_->addUsbDevice(QStringLiteral("6-3"), QStringLiteral("0e8d"), QStringLiteral("2000"),
                               QStringLiteral("Orvo4"), QStringLiteral("cdc_acm"));
        bed_->remove({before.usbInterface, before.device});
        QTRY_VERIFY_WITH_TIMEOUT(
            recorder.has(UsbEvent::Kind::Removed, UsbEvent::What::UsbDevice, before.device), kWaitMs);
        // Two events, not more: the device added between the runs is not reported, and the restart
        // does not make each change arrive twice.
        QCOMPARE(recorder.events.size(), 2);
        QCOMPARE(recorder.events[0].id, after.device);
        QCOMPARE(recorder.events[0].kind, UsbEvent::Kind::Arrived);
        QCOMPARE(recorder.events[1].id, before.device);
        // This device was only ever in a baseline, never an arrival, so the driver named in its
        // removal shows that baseline entries are remembered in full too.
        QCOMPARE(recorder.events[1].driver, QStringLiteral("cdc_acm"));
    }
#endif
};

// Provides a main() with a QCoreApplication: the waits need an event loop, but no display. The
// .moc file is included below because the Q_OBJECT class is defined in this source file, not in a
// header.
QTEST_GUILESS_MAIN(UsbWatchTest)
#include "test_usb_watch.moc"
