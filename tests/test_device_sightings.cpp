// What the PC sees while a run waits for the device: the classifier folds the USB
// watch's events into one case. It reads no clock, so each row is a sequence of
// events with their times and the case that must hold at a moment; the sweep
// checks that nextChangeAfter names every moment at which the case changes
// without a new event, which is all the run's timer has to go by.
#include "Cmd/DeviceSightings.h"
#include "Cmd/FailureCatalogue.h"

#include <QtTest>

namespace {

using Case = DeviceSighting::Case;

// A row's event, written compactly: "+usb ID VID:PID DRIVER @MS", "+port ID PARENT NAME
// ACCESS @MS" (ACCESS allowed or denied), "-usb ID @MS", "-port ID [NAME] @MS". A field "-"
// is empty. A NAME under /dev/serial/by-id/ is the engine's name: the node is then
// /dev/ttyACM<last digit of ID>, the name one of its links, as udev gives a port.
UsbEvent eventOf(const QString& text)
{
    const QStringList fields = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const auto field = [&](int index) {
        const QString value = fields.value(index);
        return value == QLatin1String("-") ? QString() : value;
    };
    UsbEvent event;
    event.kind =
        fields.value(0).startsWith(QLatin1Char('+')) ? UsbEvent::Kind::Arrived : UsbEvent::Kind::Removed;
    event.what =
        fields.value(0).mid(1) == QLatin1String("port") ? UsbEvent::What::Port : UsbEvent::What::UsbDevice;
    event.id = field(1);
    event.atMs = fields.last().mid(1).toLongLong();
    if (event.kind == UsbEvent::Kind::Removed) {
        // A removal as udev may tell it: the node without the links.
        event.portName = fields.size() > 3 ? field(2) : QString();
        return event;
    }
    if (event.what == UsbEvent::What::UsbDevice) {
        event.vendorId = field(2).section(QLatin1Char(':'), 0, 0);
        event.productId = field(2).section(QLatin1Char(':'), 1, 1);
        event.driver = field(3);
        event.subsystem = QStringLiteral("usb");
    } else {
        event.parentId = field(2);
        event.portName = field(3);
        if (event.portName.startsWith(QLatin1String("/dev/serial/by-id/"))) {
            // As udev gives it: the node, and the engine's name among the links.
            event.portAliases = QStringList{event.portName};
            event.portName = QStringLiteral("/dev/ttyACM%1").arg(event.id.right(1));
        }
        event.access =
            field(4) == QLatin1String("denied") ? UsbEvent::Access::Denied : UsbEvent::Access::Allowed;
        if (event.access == UsbEvent::Access::Denied) {
            event.group = QStringLiteral("plugdev");
            event.permissions = QStringLiteral("crw-rw---- root plugdev");
        }
        event.subsystem = QStringLiteral("tty");
        event.driver = QStringLiteral("cdc_acm");
    }
    return event;
}

// The wait begins at 1000 ms on the watch's clock, so a row that forgets the start shows.
constexpr int kStart = 1000;

DeviceSightings sightingsOf(const QStringList& events, const QString& pinnedPort = QString())
{
    DeviceSightings sightings(pinnedPort);
    sightings.begin(kStart);
    for (const QString& text : events) {
        sightings.add(eventOf(text));
    }
    return sightings;
}

const char* const kUpdate = "0e8d:0003";
const char* const kUpdateOther = "0e8d:2000";
const char* const kNormal = "0e8d:0001";

QString device(const char* id, const char* ids, const char* driver, qint64 atMs)
{
    return QStringLiteral("+usb %1 %2 %3 @%4")
        .arg(QLatin1String(id), QLatin1String(ids), QLatin1String(driver))
        .arg(atMs);
}

QString port(const char* id, const char* parent, const char* name, const char* access, qint64 atMs)
{
    return QStringLiteral("+port %1 %2 %3 %4 @%5")
        .arg(QLatin1String(id), QLatin1String(parent), QLatin1String(name), QLatin1String(access))
        .arg(atMs);
}

QString gone(const char* what, const char* id, qint64 atMs, const char* name = "")
{
    return QStringLiteral("-%1 %2 %3 @%4")
        .arg(QLatin1String(what), QLatin1String(id), QLatin1String(name))
        .arg(atMs);
}

// The usual update-mode device: the USB device, then its port a moment later.
QStringList updateModeDevice(qint64 atMs, const char* access = "allowed")
{
    return {device("/usb1/1-2", kUpdate, "cdc_acm", atMs),
            port("/usb1/1-2/tty0", "/usb1/1-2", "/dev/ttyACM0", access, atMs + 40)};
}

} // namespace

class DeviceSightingsTest : public QObject
{
    Q_OBJECT

private slots:
    // Each case from the events of a wait and the moment asked; "id" names the event the
    // case rests on (empty for the cases that rest on none).
    void caseOfTheWait_data()
    {
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QString>("pinnedPort");
        QTest::addColumn<int>("nowMs");
        QTest::addColumn<int>("kase");
        QTest::addColumn<QString>("id");
        const QString none;
        const int nothing = kStart + int(DeviceSightings::kNothingAfterMs);
        const int grace = int(DeviceSightings::kNoPortGraceMs);
        const int within = int(DeviceSightings::kPortWentWithinMs);

        QTest::newRow("nothing yet") << QStringList() << none << kStart << int(Case::Waiting) << none;
        QTest::newRow("nothing, just before 10 s")
            << QStringList() << none << nothing - 1 << int(Case::Waiting) << none;
        QTest::newRow("nothing, at 10 s")
            << QStringList() << none << nothing << int(Case::NothingAppeared) << none;
        QTest::newRow("nothing, long after")
            << QStringList() << none << nothing + 600000 << int(Case::NothingAppeared) << none;

        QTest::newRow("normal mode, in the grace")
            << QStringList{device("/usb1/1-3", kNormal, "usb-storage", 2000)} << none << 2000 + grace - 1
            << int(Case::Waiting) << none;
        QTest::newRow("normal mode, in the grace after 10 s")
            << QStringList{device("/usb1/1-3", kNormal, "usb-storage", nothing)} << none << nothing + 1
            << int(Case::Waiting) << none;
        QTest::newRow("normal mode, after the grace")
            << QStringList{device("/usb1/1-3", kNormal, "usb-storage", 2000)} << none << 2000 + grace
            << int(Case::NoPort) << "/usb1/1-3";
        QTest::newRow("update mode with its driver but no port")
            << QStringList{device("/usb1/1-3", kUpdate, "cdc_acm", 2000)} << none << 2000 + grace
            << int(Case::NoPort) << "/usb1/1-3";
        QTest::newRow("no driver, in the grace") << QStringList{device("/usb1/1-3", kUpdate, "-", 2000)}
                                                 << none << 2000 + grace - 1 << int(Case::Waiting) << none;
        QTest::newRow("no driver, after the grace")
            << QStringList{device("/usb1/1-3", kUpdate, "-", 2000)} << none << 2000 + grace
            << int(Case::DriverMissing) << "/usb1/1-3";
        QTest::newRow("no driver, the other update-mode product")
            << QStringList{device("/usb1/1-3", kUpdateOther, "-", 2000)} << none << 2000 + grace
            << int(Case::DriverMissing) << "/usb1/1-3";
        QTest::newRow("another maker's device without a driver")
            << QStringList{device("/usb1/1-3", "1d6b:0003", "-", 2000)} << none << 2000 + grace
            << int(Case::NoPort) << "/usb1/1-3";
        QTest::newRow("normal mode, unplugged again before 10 s")
            << QStringList{device("/usb1/1-3", kNormal, "-", 2000), gone("usb", "/usb1/1-3", 6000)} << none
            << 6000 << int(Case::Waiting) << none;
        QTest::newRow("normal mode, unplugged again after 10 s")
            << QStringList{device("/usb1/1-3", kNormal, "-", 2000), gone("usb", "/usb1/1-3", 12000)} << none
            << 12000 << int(Case::NothingAppeared) << none;

        QTest::newRow("port found") << updateModeDevice(2000) << none << 2040 << int(Case::PortFound)
                                    << "/usb1/1-2/tty0";
        QTest::newRow("port found, long after")
            << updateModeDevice(2000) << none << nothing + 60000 << int(Case::PortFound) << "/usb1/1-2/tty0";
        QTest::newRow("port denied") << updateModeDevice(2000, "denied") << none << 2040
                                     << int(Case::PortDenied) << "/usb1/1-2/tty0";
        QTest::newRow("a port without its device, as Windows may tell it")
            << QStringList{port("COM5", "-", "COM5", "allowed", 3000)} << none << 3000 << int(Case::PortFound)
            << "COM5";

        QTest::newRow("port went at once")
            << updateModeDevice(2000) + QStringList{gone("port", "/usb1/1-2/tty0", 2100)} << none << 2100
            << int(Case::PortWent) << "/usb1/1-2/tty0";
        QTest::newRow("port went at the limit")
            << updateModeDevice(2000) + QStringList{gone("port", "/usb1/1-2/tty0", 2040 + within)} << none
            << 2040 + within << int(Case::PortWent) << "/usb1/1-2/tty0";
        QTest::newRow("port went, and its device with it")
            << updateModeDevice(2000) +
                   QStringList{gone("port", "/usb1/1-2/tty0", 3000), gone("usb", "/usb1/1-2", 3010)}
            << none << nothing + 30000 << int(Case::PortWent) << "/usb1/1-2/tty0";
        // The device left its update mode and came back started normally: the port that went says more.
        QTest::newRow("port went, then the device came back in normal mode")
            << updateModeDevice(2000) + QStringList{gone("port", "/usb1/1-2/tty0", 3000),
                                                    gone("usb", "/usb1/1-2", 3010),
                                                    device("/usb1/1-2", kNormal, "-", 4000)}
            << none << 4000 + grace << int(Case::PortWent) << "/usb1/1-2/tty0";
        // Unplugged after it had been there a while: no port that went by itself.
        QTest::newRow("port stayed past the limit, then unplugged before 10 s")
            << updateModeDevice(2000) + QStringList{gone("port", "/usb1/1-2/tty0", 2041 + within),
                                                    gone("usb", "/usb1/1-2", 2050 + within)}
            << none << 2050 + within << int(Case::Waiting) << none;
        QTest::newRow("port stayed past the limit, then unplugged after 10 s")
            << updateModeDevice(2000) +
                   QStringList{gone("port", "/usb1/1-2/tty0", 12000), gone("usb", "/usb1/1-2", 12010)}
            << none << 12010 << int(Case::NothingAppeared) << none;
        QTest::newRow("port stayed past the limit and went, its device stays")
            << updateModeDevice(2000) + QStringList{gone("port", "/usb1/1-2/tty0", 9000)} << none << 9000
            << int(Case::NoPort) << "/usb1/1-2";

        // The newest of a kind decides.
        QTest::newRow("newest port: denied after allowed")
            << QStringList{port("/a/tty0", "-", "/dev/ttyACM0", "allowed", 2000),
                           port("/b/tty1", "-", "/dev/ttyACM1", "denied", 2500)}
            << none << 3000 << int(Case::PortDenied) << "/b/tty1";
        QTest::newRow("newest port: allowed after denied")
            << QStringList{port("/b/tty1", "-", "/dev/ttyACM1", "denied", 2000),
                           port("/a/tty0", "-", "/dev/ttyACM0", "allowed", 2500)}
            << none << 3000 << int(Case::PortFound) << "/a/tty0";
        QTest::newRow("newest port: the newer went, the older stays")
            << QStringList{port("/b/tty1", "-", "/dev/ttyACM1", "denied", 2000),
                           port("/a/tty0", "-", "/dev/ttyACM0", "allowed", 2500),
                           gone("port", "/a/tty0", 2600)}
            << none << 3000 << int(Case::PortDenied) << "/b/tty1";
        QTest::newRow("newest device: no driver after normal mode")
            << QStringList{device("/usb1/1-3", kNormal, "-", 2000), device("/usb1/1-4", kUpdate, "-", 2500)}
            << none << 2500 + grace << int(Case::DriverMissing) << "/usb1/1-4";
        QTest::newRow("newest device: normal mode after no driver")
            << QStringList{device("/usb1/1-4", kUpdate, "-", 2000), device("/usb1/1-3", kNormal, "-", 2500)}
            << none << 2500 + grace << int(Case::NoPort) << "/usb1/1-3";
        QTest::newRow("newest device in its grace: the older one still holds")
            << QStringList{device("/usb1/1-4", kUpdate, "-", 2000), device("/usb1/1-3", kNormal, "-", 6000)}
            << none << 6000 << int(Case::DriverMissing) << "/usb1/1-4";
        QTest::newRow("newest port that went")
            << QStringList{port("/a/tty0", "-", "/dev/ttyACM0", "allowed", 2000),
                           gone("port", "/a/tty0", 2100),
                           port("/b/tty1", "-", "/dev/ttyACM1", "allowed", 2500),
                           gone("port", "/b/tty1", 2600)}
            << none << 9600 << int(Case::PortWent) << "/b/tty1";
        QTest::newRow("newest port that went, after a port that stayed past the limit")
            << QStringList{port("/a/tty0", "-", "/dev/ttyACM0", "allowed", 2000),
                           gone("port", "/a/tty0", 9000),
                           port("/b/tty1", "-", "/dev/ttyACM1", "allowed", 9500),
                           gone("port", "/b/tty1", 9600)}
            << none << 9600 << int(Case::PortWent) << "/b/tty1";
        QTest::newRow("a port that is there outweighs a device without one")
            << QStringList{port("/a/tty0", "-", "/dev/ttyACM0", "denied", 2000),
                           device("/usb1/1-3", kNormal, "-", 2500)}
            << none << 2500 + grace << int(Case::PortDenied) << "/a/tty0";
        QTest::newRow("a port that is there outweighs one that went")
            << QStringList{port("/a/tty0", "-", "/dev/ttyACM0", "allowed", 2000),
                           port("/b/tty1", "-", "/dev/ttyACM1", "allowed", 2500),
                           gone("port", "/b/tty1", 2600)}
            << none << 2600 << int(Case::PortFound) << "/a/tty0";
        QTest::newRow("the same device again, its port this time")
            << QStringList{device("/usb1/1-2", kNormal, "-", 2000), gone("usb", "/usb1/1-2", 8000)} +
                   updateModeDevice(9000)
            << none << 9040 << int(Case::PortFound) << "/usb1/1-2/tty0";
        QTest::newRow("a removal of something present before the wait")
            << QStringList{gone("usb", "/usb1/1-9", 2000), gone("port", "/usb1/1-9/tty0", 2000)} << none
            << 3000 << int(Case::Waiting) << none;

        // A bench's bay: its own port by the engine's name, never another bay's.
        const QString bay1 = QStringLiteral("bay1");
        QTest::newRow("bay: its own port, by its link")
            << QStringList{port("/usb1/1-2/tty0", "-", "/dev/serial/by-id/bay1", "allowed", 2000)} << bay1
            << 2000 << int(Case::PortFound) << "/usb1/1-2/tty0";
        QTest::newRow("bay: another bay's port")
            << QStringList{port("/usb1/1-3/tty1", "-", "/dev/serial/by-id/bay2", "allowed", 2000)} << bay1
            << 2000 << int(Case::Waiting) << none;
        QTest::newRow("bay: another bay's port, after 10 s")
            << QStringList{port("/usb1/1-3/tty1", "-", "/dev/serial/by-id/bay2", "denied", 2000)} << bay1
            << nothing << int(Case::NothingAppeared) << none;
        QTest::newRow("bay: another bay's port went")
            << QStringList{port("/usb1/1-3/tty1", "-", "/dev/serial/by-id/bay2", "allowed", 2000),
                           gone("port", "/usb1/1-3/tty1", 2100)}
            << bay1 << 2100 << int(Case::Waiting) << none;
        QTest::newRow("bay: another bay's device with its port")
            << QStringList{device("/usb1/1-3", kUpdate, "cdc_acm", 2000),
                           port("/usb1/1-3/tty1", "-", "/dev/serial/by-id/bay2", "allowed", 2040)}
            << bay1 << nothing << int(Case::NothingAppeared) << none;
        QTest::newRow("bay: another bay's device, its port gone")
            << QStringList{device("/usb1/1-3", kUpdate, "cdc_acm", 2000),
                           port("/usb1/1-3/tty1", "/usb1/1-3", "/dev/serial/by-id/bay2", "allowed", 2040),
                           gone("port", "/usb1/1-3/tty1", 2100, "/dev/ttyACM1")}
            << bay1 << nothing << int(Case::NothingAppeared) << none;
        QTest::newRow("bay: a device without a port counts for every bay")
            << QStringList{device("/usb1/1-3", kNormal, "-", 2000)} << bay1 << 2000 + grace
            << int(Case::NoPort) << "/usb1/1-3";
        QTest::newRow("bay: a port whose name the system does not give counts")
            << QStringList{port("/usb1/1-3/tty1", "-", "-", "denied", 2000)} << bay1 << 2000
            << int(Case::PortDenied) << "/usb1/1-3/tty1";
        QTest::newRow("bay: its port went, the removal without its link")
            << QStringList{port("/usb1/1-2/tty0", "-", "/dev/serial/by-id/bay1", "allowed", 2000),
                           gone("port", "/usb1/1-2/tty0", 2200, "/dev/ttyACM0")}
            << bay1 << 2200 << int(Case::PortWent) << "/usb1/1-2/tty0";
    }
    void caseOfTheWait()
    {
        QFETCH(QStringList, events);
        QFETCH(QString, pinnedPort);
        QFETCH(int, nowMs);
        QFETCH(int, kase);
        QFETCH(QString, id);
        const DeviceSightings sightings = sightingsOf(events, pinnedPort);
        const DeviceSighting sighting = sightings.at(nowMs);
        QCOMPARE(sighting.code(), DeviceSighting::codeOf(Case(kase)));
        QCOMPARE(sighting.event.id, id);
        if (!id.isEmpty()) {
            // The technical line names what the case rests on.
            QVERIFY2(sighting.technical.contains(id), qPrintable(sighting.technical));
            QCOMPARE(sighting.event.kind, UsbEvent::Kind::Arrived);
        }
        if (sighting.kase == Case::PortDenied) {
            QCOMPARE(sighting.event.group, QStringLiteral("plugdev"));
        }
    }

    // A pinned bay keeps its own events and the port-less devices, never another bay's ports.
    void bayKeepsItsOwnEvents()
    {
        const DeviceSightings sightings =
            sightingsOf({device("/usb1/1-2", kUpdate, "cdc_acm", 2000),
                         port("/usb1/1-2/tty0", "-", "/dev/serial/by-id/bay2", "allowed", 2040),
                         port("/usb1/1-3/tty1", "-", "/dev/serial/by-id/bay1", "allowed", 2050),
                         gone("port", "/usb1/1-2/tty0", 2100, "/dev/ttyACM0"),
                         gone("port", "/usb1/1-3/tty1", 2200, "/dev/ttyACM1")},
                        QStringLiteral("bay1"));
        QStringList ids;
        for (const UsbEvent& event : sightings.events()) {
            ids << QStringLiteral("%1%2").arg(event.kind == UsbEvent::Kind::Arrived ? "+" : "-", event.id);
        }
        QCOMPARE(ids, (QStringList{"+/usb1/1-2", "+/usb1/1-3/tty1", "-/usb1/1-3/tty1"}));
    }

    // Unwatched holds whatever comes, with its reason, and has no moment to wait for; a new
    // wait forgets it and the last wait's events.
    void unwatched()
    {
        DeviceSightings sightings;
        sightings.begin(kStart);
        sightings.setUnwatched(QStringLiteral("udev is not running"));
        for (const QString& text : updateModeDevice(2000)) {
            sightings.add(eventOf(text));
        }
        for (const qint64 now :
             {qint64(kStart), qint64(2040), kStart + DeviceSightings::kNothingAfterMs + 1}) {
            const DeviceSighting sighting = sightings.at(now);
            QCOMPARE(sighting.kase, Case::Unwatched);
            QCOMPARE(sighting.technical, QStringLiteral("udev is not running"));
            QCOMPARE(sightings.nextChangeAfter(now), -1);
        }
        sightings.setUnwatched(QString());
        QVERIFY(!sightings.at(kStart).technical.isEmpty());

        sightings.begin(50000);
        QVERIFY(sightings.events().isEmpty());
        QCOMPARE(sightings.at(50000).kase, Case::Waiting);
        QCOMPARE(sightings.at(60000).kase, Case::NothingAppeared);
    }

    // The moments the case can change without an event: the end of the first 10 s, and each
    // USB device's grace; none once they have passed.
    void nextChange_data()
    {
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<int>("nowMs");
        QTest::addColumn<int>("next");
        const int nothing = kStart + int(DeviceSightings::kNothingAfterMs);
        const int grace = int(DeviceSightings::kNoPortGraceMs);
        QTest::newRow("at the start") << QStringList() << kStart << nothing;
        QTest::newRow("just before 10 s") << QStringList() << nothing - 1 << nothing;
        QTest::newRow("at 10 s") << QStringList() << nothing << -1;
        QTest::newRow("a device's grace first")
            << QStringList{device("/usb1/1-3", kNormal, "-", 2000)} << 2000 << 2000 + grace;
        QTest::newRow("after a device's grace, the 10 s")
            << QStringList{device("/usb1/1-3", kNormal, "-", 2000)} << 2000 + grace << nothing;
        QTest::newRow("a grace that ends after 10 s")
            << QStringList{device("/usb1/1-3", kNormal, "-", 9500)} << nothing << 9500 + grace;
        QTest::newRow("two devices' graces")
            << QStringList{device("/usb1/1-3", kNormal, "-", 2000), device("/usb1/1-4", kNormal, "-", 2500)}
            << 2000 + grace << 2500 + grace;
        QTest::newRow("everything passed")
            << QStringList{device("/usb1/1-3", kNormal, "-", 9500)} << 9500 + grace << -1;
    }
    void nextChange()
    {
        QFETCH(QStringList, events);
        QFETCH(int, nowMs);
        QFETCH(int, next);
        QCOMPARE(sightingsOf(events).nextChangeAfter(nowMs), qint64(next));
    }

    // Played out as the run sees it, events arriving in their time: between two moments that
    // nextChangeAfter names (or an event), the case never changes, so a timer at that moment
    // is all the run needs.
    void nextChangeNamesEveryChange_data()
    {
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QString>("pinnedPort");
        QTest::newRow("nothing") << QStringList() << QString();
        QTest::newRow("normal mode, unplugged, update mode")
            << QStringList{device("/usb1/1-3", kNormal, "-", 1500), gone("usb", "/usb1/1-3", 7000)} +
                   updateModeDevice(9000)
            << QString();
        QTest::newRow("no driver late, port went early")
            << updateModeDevice(1200) + QStringList{gone("port", "/usb1/1-2/tty0", 1300),
                                                    gone("usb", "/usb1/1-2", 1310),
                                                    device("/usb1/1-2", kUpdate, "-", 10500)}
            << QString();
        QTest::newRow("bay, devices in and out")
            << QStringList{device("/usb1/1-3", kNormal, "-", 4000), gone("usb", "/usb1/1-3", 5000),
                           device("/usb1/1-4", kUpdate, "-", 10800),
                           port("/usb1/1-4/tty0", "-", "/dev/serial/by-id/bay2", "allowed", 10900)}
            << QStringLiteral("bay1");
    }
    void nextChangeNamesEveryChange()
    {
        QFETCH(QStringList, events);
        QFETCH(QString, pinnedPort);
        constexpr qint64 kStep = 50;
        constexpr qint64 kEnd = kStart + 20000;
        QList<UsbEvent> pending;
        for (const QString& text : events) {
            pending.append(eventOf(text));
        }
        DeviceSightings sightings(pinnedPort);
        sightings.begin(kStart);
        Case shown = sightings.at(kStart).kase;
        qint64 next = sightings.nextChangeAfter(kStart);
        for (qint64 now = kStart + kStep; now <= kEnd; now += kStep) {
            bool added = false;
            while (!pending.isEmpty() && pending.first().atMs <= now) {
                sightings.add(pending.takeFirst());
                added = true;
            }
            const Case kase = sightings.at(now).kase;
            const bool announced = added || (next >= 0 && next <= now);
            QVERIFY2(kase == shown || announced,
                     qPrintable(QStringLiteral("%1 became %2 at %3 ms unannounced (next change said %4)")
                                    .arg(DeviceSighting::codeOf(shown), DeviceSighting::codeOf(kase))
                                    .arg(now)
                                    .arg(next)));
            if (announced) {
                next = sightings.nextChangeAfter(now);
                QVERIFY(next < 0 || next > now);
            }
            shown = kase;
        }
    }

    // The update mode is the driver probe's identification, in either case of hex digits.
    void updateMode_data()
    {
        QTest::addColumn<QString>("vendor");
        QTest::addColumn<QString>("product");
        QTest::addColumn<bool>("updateMode");
        QTest::newRow("0003") << "0e8d"
                              << "0003" << true;
        QTest::newRow("2000") << "0e8d"
                              << "2000" << true;
        QTest::newRow("upper case") << "0E8D"
                                    << "2000" << true;
        QTest::newRow("normal mode") << "0e8d"
                                     << "0001" << false;
        QTest::newRow("another vendor") << "1d6b"
                                        << "0003" << false;
        QTest::newRow("unknown") << ""
                                 << "" << false;
    }
    void updateMode()
    {
        QFETCH(QString, vendor);
        QFETCH(QString, product);
        QFETCH(bool, updateMode);
        QCOMPARE(DeviceSightings::isUpdateMode(vendor, product), updateMode);
    }

    // The catalogue's table is looked up by the case's number: one row per case, in order,
    // with the codes the JSON and the README use; the words each case needs are there.
    void catalogueHasEveryCase()
    {
        const std::vector<FailureCatalogue::SightingEntry>& table = FailureCatalogue::sightingTable();
        QCOMPARE(int(table.size()), int(Case::PortFound) + 1);
        QSet<QString> codes;
        for (std::size_t i = 0; i < table.size(); ++i) {
            const Case kase = Case(int(i));
            QCOMPARE(table[i].kase, kase);
            codes.insert(DeviceSighting::codeOf(kase));
            DeviceSighting sighting;
            sighting.kase = kase;
            const SightingWords words = sightingWords(sighting);
            QCOMPARE(words.code, DeviceSighting::codeOf(kase));
            const bool told = kase != Case::Waiting && kase != Case::Unwatched;
            QCOMPARE(!words.seen.isEmpty(), told);
            QCOMPARE(!words.nextStep.isEmpty(), told && kase != Case::PortFound);
        }
        QCOMPARE(codes.size(), int(table.size()));
        QCOMPARE(DeviceSighting::codeOf(Case::PortWent), QStringLiteral("usb-port-went"));
        QCOMPARE(DeviceSighting::codeOf(Case::NothingAppeared), QStringLiteral("usb-nothing"));

        // The group a denied port names, or the usual one when the system does not say.
        DeviceSighting denied;
        denied.kase = Case::PortDenied;
        denied.event.group = QStringLiteral("plugdev");
        QVERIFY(sightingWords(denied).nextStep.contains(QStringLiteral("plugdev")));
        QVERIFY(!sightingWords(denied).nextStep.contains(QStringLiteral("%1")));
        denied.event.group.clear();
        QVERIFY(sightingWords(denied).nextStep.contains(QStringLiteral("dialout")));
    }
};

QTEST_GUILESS_MAIN(DeviceSightingsTest)
#include "test_device_sightings.moc"
