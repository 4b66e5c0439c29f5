// What the PC has seen of the device while a run waits for it, folded from
// the USB watch's events into the one case a person can act on: nothing has
// appeared; a USB device without a port the update can use (started
// normally, or its driver missing); a port that came and went; a port this
// account may not open; a port that is there (the engine connects). The words
// of each case are the failure catalogue's (sightingWords); this class only
// decides which case holds. Pure: it reads no clock of its own, so a table of
// event sequences tests it.
#ifndef ORVO4_DEVICESIGHTINGS_H
#define ORVO4_DEVICESIGHTINGS_H

#include "Utility/UsbWatch.h"

#include <QList>
#include <QMetaType>
#include <QString>

struct DeviceSighting
{
    // Never renumbered or renamed: the short codes are an interface (JSON, README).
    enum class Case
    {
        Waiting,         // "waiting": the wait has just begun, nothing to say yet
        Unwatched,       // "usb-unwatched": the system offers no watch; only the wait is told
        NothingAppeared, // "usb-nothing": no USB device has arrived for a while
        NoPort,          // "usb-no-port": a USB device arrived, but no port with it (started normally)
        DriverMissing,   // "usb-no-driver": the device is in update mode, but no driver is bound
        PortWent,        // "usb-port-went": a port arrived and went again within seconds
        PortDenied,      // "usb-port-denied": a port is there that this account may not open
        PortFound,       // "usb-port-found": a port the update can use is there
    };

    Case kase = Case::Waiting;
    // The event the case rests on (arrival of the device or port); default for
    // Waiting, Unwatched and NothingAppeared.
    UsbEvent event;
    // For the log and the detail line: identifiers, driver, node, permissions;
    // Unwatched: why there is no watch.
    QString technical;

    QString code() const;
    static QString codeOf(Case kase);
};

class DeviceSightings
{
public:
    // No arrival for this long since the wait began: NothingAppeared.
    static constexpr qint64 kNothingAfterMs = 10000;
    // A USB device with no port this long after its arrival: NoPort (or DriverMissing).
    static constexpr qint64 kNoPortGraceMs = 3000;
    // A port that goes again within this long after its arrival: PortWent.
    static constexpr qint64 kPortWentWithinMs = 5000;

    // The USB identification of a device in update mode, as the driver probe knows it:
    // vendor "0e8d", products "0003" and "2000".
    static bool isUpdateMode(const QString& vendorId, const QString& productId);
    // Whether a USB device is of the device's maker (vendor "0e8d"), in whatever mode.
    static bool isDeviceVendor(const QString& vendorId);

    // pinnedPort: a bench's bay watches only the port the engine names so (UsbEvent::names);
    // USB devices without a port count for every bay. Empty: every port.
    explicit DeviceSightings(const QString& pinnedPort = QString());

    // The wait begins at startMs (the watch's clock, as in UsbEvent::atMs). A new wait
    // forgets the events of the last.
    void begin(qint64 startMs);
    void add(const UsbEvent& event);
    void setUnwatched(const QString& reason);

    // The case that holds at nowMs.
    DeviceSighting at(qint64 nowMs) const;
    // The next moment after nowMs at which at() can change without a new event (a grace
    // period ends); -1 when none.
    qint64 nextChangeAfter(qint64 nowMs) const;
    // Every event of this wait, oldest first.
    const QList<UsbEvent>& events() const { return events_; }

private:
    QString pinnedPort_;
    qint64 startMs_ = 0;
    QString unwatched_;
    QList<UsbEvent> events_;
    // Arrivals of other bays' ports: their USB devices are not this bay's business either.
    QList<UsbEvent> otherPorts_;
};

Q_DECLARE_METATYPE(DeviceSighting)

#endif // ORVO4_DEVICESIGHTINGS_H
