#include "DeviceSightings.h"

#include "Cmd/FailureCatalogue.h"

#include <algorithm>

QString DeviceSighting::code() const
{
    return codeOf(kase);
}

QString DeviceSighting::codeOf(Case kase)
{
    return QString::fromLatin1(FailureCatalogue::sightingEntry(kase).name);
}

bool DeviceSightings::isDeviceVendor(const QString& vendorId)
{
    return vendorId.compare(QLatin1String("0e8d"), Qt::CaseInsensitive) == 0;
}

bool DeviceSightings::isUpdateMode(const QString& vendorId, const QString& productId)
{
    return isDeviceVendor(vendorId) && (productId.compare(QLatin1String("0003"), Qt::CaseInsensitive) == 0 ||
                                        productId.compare(QLatin1String("2000"), Qt::CaseInsensitive) == 0);
}

DeviceSightings::DeviceSightings(const QString& pinnedPort) : pinnedPort_(pinnedPort) {}

void DeviceSightings::begin(qint64 startMs)
{
    startMs_ = startMs;
    events_.clear();
    otherPorts_.clear();
    unwatched_.clear();
}

void DeviceSightings::add(const UsbEvent& event)
{
    // Another bay's port is not this bay's business; a port whose name the system does
    // not give cannot be told apart, so it counts. The removal of a port this bay kept
    // counts whatever names it carries: a removal may come without the aliases its
    // arrival had, and the port would otherwise stay for ever.
    if (event.what == UsbEvent::What::Port && !pinnedPort_.isEmpty() && !event.portName.isEmpty() &&
        !event.names(pinnedPort_)) {
        const bool keptArrival = event.kind == UsbEvent::Kind::Removed &&
                                 std::any_of(events_.cbegin(), events_.cend(), [&](const UsbEvent& earlier) {
                                     return earlier.what == UsbEvent::What::Port &&
                                            earlier.kind == UsbEvent::Kind::Arrived && earlier.id == event.id;
                                 });
        if (!keptArrival) {
            if (event.kind == UsbEvent::Kind::Arrived) {
                otherPorts_.append(event);
            }
            return;
        }
    }
    events_.append(event);
}

void DeviceSightings::setUnwatched(const QString& reason)
{
    unwatched_ = reason.isEmpty() ? QStringLiteral("no USB watch") : reason;
}

namespace {

struct Present
{
    UsbEvent arrival;
    bool gone = false;
    qint64 goneAtMs = 0;
};

// Each thing that arrived during the wait, with whether and when it went, in arrival order.
QList<Present> presentOf(const QList<UsbEvent>& events, UsbEvent::What what)
{
    QList<Present> things;
    for (const UsbEvent& event : events) {
        if (event.what != what) {
            continue;
        }
        if (event.kind == UsbEvent::Kind::Arrived) {
            things.append({event, false, 0});
            continue;
        }
        for (int i = things.size() - 1; i >= 0; --i) {
            if (!things[i].gone && things[i].arrival.id == event.id) {
                things[i].gone = true;
                things[i].goneAtMs = event.atMs;
                break;
            }
        }
    }
    return things;
}

// A port belongs to a USB device when the system says so, or when its node lies below
// the device's system path (sysfs on Linux).
bool portOf(const UsbEvent& port, const UsbEvent& device)
{
    if (!port.parentId.isEmpty()) {
        return port.parentId == device.id;
    }
    return !device.id.isEmpty() && port.id.startsWith(device.id + QLatin1Char('/'));
}

QString technicalOf(const UsbEvent& event)
{
    return event.describe();
}

} // namespace

DeviceSighting DeviceSightings::at(qint64 nowMs) const
{
    using Case = DeviceSighting::Case;
    if (!unwatched_.isEmpty()) {
        return {Case::Unwatched, UsbEvent(), unwatched_};
    }
    const QList<Present> ports = presentOf(events_, UsbEvent::What::Port);
    // A USB device that brought another bay's port is that bay's device, with or without it now.
    QList<Present> devices = presentOf(events_, UsbEvent::What::UsbDevice);
    devices.erase(std::remove_if(devices.begin(), devices.end(),
                                 [&](const Present& device) {
                                     return std::any_of(otherPorts_.cbegin(), otherPorts_.cend(),
                                                        [&](const UsbEvent& other) {
                                                            return portOf(other, device.arrival);
                                                        });
                                 }),
                  devices.end());

    // A port that is there now decides: the newest one.
    for (int i = ports.size() - 1; i >= 0; --i) {
        const Present& port = ports[i];
        if (port.gone) {
            continue;
        }
        if (port.arrival.access == UsbEvent::Access::Denied) {
            return {Case::PortDenied, port.arrival, technicalOf(port.arrival)};
        }
        return {Case::PortFound, port.arrival, technicalOf(port.arrival)};
    }
    // Else the newest port that came and went quickly: the device left its update mode.
    for (int i = ports.size() - 1; i >= 0; --i) {
        const Present& port = ports[i];
        if (port.gone && port.goneAtMs - port.arrival.atMs <= kPortWentWithinMs) {
            return {Case::PortWent, port.arrival, technicalOf(port.arrival)};
        }
    }
    // Else the newest USB device that is still there without a port, once its port
    // had time to come.
    for (int i = devices.size() - 1; i >= 0; --i) {
        const Present& device = devices[i];
        if (device.gone || nowMs - device.arrival.atMs < kNoPortGraceMs) {
            continue;
        }
        const bool hasPort = std::any_of(ports.begin(), ports.end(), [&](const Present& port) {
            return !port.gone && portOf(port.arrival, device.arrival);
        });
        if (hasPort) {
            continue;
        }
        const bool updateMode = isUpdateMode(device.arrival.vendorId, device.arrival.productId);
        if (updateMode && device.arrival.driver.isEmpty()) {
            return {Case::DriverMissing, device.arrival, technicalOf(device.arrival)};
        }
        return {Case::NoPort, device.arrival, technicalOf(device.arrival)};
    }
    // A device that arrived only just now: too early to say more than that we wait.
    const bool recentArrival = std::any_of(devices.begin(), devices.end(), [&](const Present& device) {
        return !device.gone && nowMs - device.arrival.atMs < kNoPortGraceMs;
    });
    if (recentArrival || nowMs - startMs_ < kNothingAfterMs) {
        return {Case::Waiting, UsbEvent(), QString()};
    }
    return {Case::NothingAppeared, UsbEvent(), QString()};
}

qint64 DeviceSightings::nextChangeAfter(qint64 nowMs) const
{
    if (!unwatched_.isEmpty()) {
        return -1;
    }
    qint64 next = -1;
    const auto consider = [&](qint64 when) {
        if (when > nowMs && (next < 0 || when < next)) {
            next = when;
        }
    };
    consider(startMs_ + kNothingAfterMs);
    for (const UsbEvent& event : events_) {
        if (event.what == UsbEvent::What::UsbDevice && event.kind == UsbEvent::Kind::Arrived) {
            consider(event.atMs + kNoPortGraceMs);
        }
    }
    return next;
}
