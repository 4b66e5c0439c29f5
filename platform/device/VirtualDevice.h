// A virtual device kept in a folder, so that the engine stand-in, the
// secure-link stand-in, the control command and tests in other processes all
// see the same device:
//   device.conf  settings, replies and faults (DeviceSettings)
//   storage.bin  the device's storage, a sparse file addressed like the real one
//   layout.txt   the partition layout last written by a full update
//   events.log   one line per event, in order
#ifndef ORVO4_VIRTUALDEVICE_H
#define ORVO4_VIRTUALDEVICE_H

#include "DeviceSettings.h"

#include <QList>
#include <QString>
#include <QStringList>

class VirtualDevice
{
public:
    // The environment variable read only by the stand-ins and the control command.
    static constexpr const char* kFolderVariable = "ORVO4_VIRTUAL_DEVICE";
    static constexpr const char* kDefaultPort = "orvo4-virtual";

    // The folder named by the variable, else "orvo4-virtual-device" in the temporary folder.
    static QString folderFromEnvironment();

    // Every device of a virtual-device folder, for a bench of several: the folder
    // itself when it holds a device, then each subfolder that holds one, by name.
    static QList<VirtualDevice> all(const QString& root);
    static QList<VirtualDevice> allFromEnvironment() { return all(folderFromEnvironment()); }
    // The device whose port has this name, among all; an invalid one (empty folder) when none.
    static VirtualDevice withPort(const QString& root, const QString& port);
    static QString portOf(const DeviceSettings& settings);

    explicit VirtualDevice(const QString& folder);
    QString folder() const { return folder_; }
    QString settingsPath() const;
    QString storagePath() const;
    QString layoutPath() const;
    QString eventsPath() const;

    // A device exists once its settings file does.
    bool exists() const;
    // A new device: fresh settings, empty storage, no layout, empty log.
    bool create(const DeviceSettings& settings, QString& error) const;

    DeviceSettings settings() const;
    bool writeSettings(const DeviceSettings& settings, QString& error) const;

    // What the device shows on USB once it is on the bus (usb_mode, usb_driver,
    // port_access, port_lasts_ms); by default a device in update mode with its
    // driver bound and a port anyone may open, for good.
    struct Usb
    {
        bool updateMode = true;
        bool driverBound = true;
        bool portDenied = false;
        qint64 portLastsMs = 0; // 0: the port stays
        // A serial port comes below the device: in update mode with its driver bound.
        bool hasPort() const { return updateMode && driverBound; }
        // A scan catches the port and may open it: it stays and is this account's.
        bool portUsable() const { return hasPort() && !portDenied && portLastsMs == 0; }
        bool operator==(const Usb& other) const;
        bool operator!=(const Usb& other) const { return !(*this == other); }
    };
    // False, with the reason, when one of those settings has a value the device does not take.
    static bool usbOf(const DeviceSettings& settings, Usb& usb, QString& problem);

    // On the bus: present, not faulted absent, and past its plug time.
    static bool onBus(const DeviceSettings& settings, qint64 nowMs);
    // On the bus with a port the engine's scan catches and may open.
    static bool portVisible(const DeviceSettings& settings, qint64 nowMs);
    static qint64 nowMs();

    void logEvent(const QString& kind, const QString& detail) const;
    // Misuse that every test must see, bench devices included: a refused engine call,
    // a clean-up with sessions still open, a secure-link challenge while an answer is
    // still out. Logged once into the root folder (a device or not) and once into each
    // affected device's folder that is not the root.
    static void logViolation(const QString& root, const QStringList& deviceFolders, const QString& kind,
                             const QString& detail);
    // The event kinds logViolation writes.
    static const QStringList& violationKinds();
    // Everything the program handed the engine, whole: "== kind" and the text, one entry at a time.
    QString receivedPath() const;
    void recordReceived(const QString& kind, const QString& text) const;
    QStringList events() const;

    // Empty when no layout has been written.
    QString layout() const;
    bool writeLayout(const QString& layout, QString& error) const;
    // Throws the storage away (a full reset); the file stays sparse.
    bool eraseStorage(QString& error) const;

private:
    QString folder_;
};

#endif // ORVO4_VIRTUALDEVICE_H
