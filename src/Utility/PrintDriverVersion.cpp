/*
 * Finds serial ports that belong to a USB device with a matching vendor and product text, and logs
 * the name and four-part version of the driver bound to each. run() calls probe(), which has one
 * form for Windows, built on SetupAPI, and one for other systems, which walks sysfs. Both forms
 * build an instance ID text, filter it through find_usbdev and end in logDriverVersion. The sysfs
 * root is the only shared state: it sits behind a mutex, because a pool thread reads it while
 * another thread may set it.
 */
#include "PrintDriverVersion.h"

#include "Logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <mutex>
#include <QRegularExpression>

#include <array>
#include <cerrno>
#include <cstdint>

#ifdef Q_OS_WIN
// clang-format off
#include <windows.h>
#include <setupapi.h>
// clang-format on
#else
#include <sys/utsname.h>
#endif

namespace {

const char kProbeFunction[] = "PrintDriverVersion::print_driver_version";
const char kMatchFunction[] = "PrintDriverVersion::find_usbdev";
const char kVendorText[] = "0e8d";
const char kFirstProductText[] = "0003";
const char kSecondProductText[] = "2000";

std::mutex rootMutex;
// Guarded by rootMutex; reach it through setSysfsRoot and sysfsRoot only.
QString configuredSysfsRoot = QStringLiteral("/sys");

// Matches when the instance ID holds both the vendor and the product text, in any letter case.
bool find_usbdev(const char* instanceId, const char* product)
{
    const QString id = QString::fromLatin1(instanceId);
    if (!id.contains(QLatin1String(kVendorText), Qt::CaseInsensitive) ||
        !id.contains(QLatin1String(product), Qt::CaseInsensitive)) {
        return false;
    }
    // Logged only after a match, so ports of other devices leave no trace here.
    LOG_AS(Logger::D, kMatchFunction, "szDeviceInstanceID : %s", instanceId);
    return true;
}

void logDriverVersion(const std::array<std::uint16_t, 4>& version)
{
    LOG_AS(Logger::D, kProbeFunction, "Driver version is %d.%d.%d.%d", version[0], version[1], version[2],
           version[3]);
}

#ifndef Q_OS_WIN

// Up to four numbers out of a version text such as "6.1.0-18-amd64" or "2.6".
std::array<std::uint16_t, 4> versionParts(const QString& text)
{
    std::array<std::uint16_t, 4> parts{};
    static const QRegularExpression number(QStringLiteral("\\d+"));
    QRegularExpressionMatchIterator it = number.globalMatch(text);
    for (std::size_t i = 0; i < parts.size() && it.hasNext(); ++i) {
        // Only the low 16 bits are kept, the width of a Windows version part: 70000 would become
        // 4464.
        parts[i] = static_cast<std::uint16_t>(it.next().captured().toULongLong() & 0xFFFFu);
    }
    return parts;
}

QString readTrimmed(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // An unreadable file looks like an empty one: as an ID it fails the number conversion in
        // probe(), as a version it gives 0.0.0.0.
        return QString();
    }
    return QString::fromLatin1(file.readAll()).trimmed();
}

// The USB interface a tty belongs to: the device itself (cdc_acm) or its
// parent (usb-serial ports hang below their interface).
QString usbInterfaceOf(const QString& ttyDevice)
{
    QDir dir(ttyDevice);
    // Two rounds check the directory itself and then its parent; going further up would leave the
    // interface level.
    for (int step = 0; step < 2; ++step) {
        if (QFileInfo::exists(dir.filePath(QStringLiteral("bInterfaceNumber")))) {
            return dir.absolutePath();
        }
        if (!dir.cdUp()) {
            break;
        }
    }
    return QString();
}

QString driverVersionText(const QString& root, const QString& driver)
{
    const QString moduleVersion = root + QStringLiteral("/module/") + driver + QStringLiteral("/version");
    if (QFileInfo::exists(moduleVersion)) {
        return readTrimmed(moduleVersion);
    }
    // Built-in and unversioned drivers ship with the running kernel.
    struct utsname names
    {
    };
    // uname returns 0 on success; a failure gives an empty text, which versionParts turns into
    // 0.0.0.0.
    return uname(&names) == 0 ? QString::fromLocal8Bit(names.release) : QString();
}

void probe()
{
    // Taken once, so a setSysfsRoot during the scan cannot mix two trees.
    const QString root = PrintDriverVersion::sysfsRoot();
    const QDir ttyClass(root + QStringLiteral("/class/tty"));
    const QStringList ttys = ttyClass.entryList(QDir::Dirs | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& tty : ttys) {
        // canonicalFilePath resolves the symbolic link and is empty when the target does not
        // exist, which is how a tty without a device drops out.
        const QString device =
            QFileInfo(ttyClass.filePath(tty) + QStringLiteral("/device")).canonicalFilePath();
        if (device.isEmpty()) {
            continue;
        }
        const QString usbInterface = usbInterfaceOf(device);
        if (usbInterface.isEmpty()) {
            continue;
        }

        // The link points to the driver's own directory, so the last part of the resolved path is
        // the driver name, which also names the module directory in driverVersionText.
        const QString driverLink = QFileInfo(usbInterface + QStringLiteral("/driver")).canonicalFilePath();
        if (driverLink.isEmpty()) {
            LOG_AS(Logger::D, kProbeFunction, "err : %d\n", ENOENT);
            continue;
        }
        const QString driver = QFileInfo(driverLink).fileName();

        // The interface directory lies inside that of its USB device, which holds the IDs:
        // ".../1-2/1-2:1.0" gives ".../1-2".
        const QString usbDevice = QFileInfo(usbInterface).absolutePath();
        bool vendorOk = false;
        bool productOk = false;
        // sysfs writes the IDs as hexadecimal without a prefix, hence the explicit base 16.
        const uint vendor = readTrimmed(usbDevice + QStringLiteral("/idVendor")).toUInt(&vendorOk, 16);
        const uint product = readTrimmed(usbDevice + QStringLiteral("/idProduct")).toUInt(&productOk, 16);
        if (!vendorOk || !productOk) {
            continue;
        }
        // Mirrors the Windows instance ID so that find_usbdev serves both systems. Vendor 0e8d,
        // product 2000 and directory "1-2" give "USB\VID_0E8D&PID_2000\1-2". The directory name is
        // filled in after toUpper and keeps its case.
        const QByteArray instanceId = QStringLiteral("USB\\VID_%1&PID_%2\\%3")
                                          .arg(vendor, 4, 16, QLatin1Char('0'))
                                          .arg(product, 4, 16, QLatin1Char('0'))
                                          .toUpper()
                                          .arg(QFileInfo(usbDevice).fileName())
                                          .toLatin1();

        if (find_usbdev(instanceId.constData(), kFirstProductText) ||
            find_usbdev(instanceId.constData(), kSecondProductText)) {
            const QByteArray driverName = driver.toLatin1();
            LOG_AS(Logger::D, kProbeFunction, "Driver : %s", driverName.constData());
            logDriverVersion(versionParts(driverVersionText(root, driver)));
        }
    }
}

#else

// Device setup class "Ports (COM & LPT)".
const GUID kPortsClass = {0x4D36E978, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

void probe()
{
    // DIGCF_PRESENT leaves out ports that were installed once but are not plugged in now.
    HDEVINFO devices = SetupDiGetClassDevsW(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT);
    if (devices == INVALID_HANDLE_VALUE) {
        return;
    }
    SP_DEVINFO_DATA deviceInfo{};
    // SetupAPI checks cbSize to tell the structure's version, so it must be set before the first
    // call; the same goes for driverInfo below.
    deviceInfo.cbSize = sizeof deviceInfo;
    for (DWORD index = 0; SetupDiEnumDeviceInfo(devices, index, &deviceInfo); ++index) {
        // The driver list has to be built before SetupDiEnumDriverInfoW can read from it. A
        // failure here ends the whole scan, but still reaches the cleanup after the loop.
        if (!SetupDiBuildDriverInfoList(devices, &deviceInfo, SPDIT_COMPATDRIVER)) {
            break;
        }
        SP_DRVINFO_DATA_V2_W driverInfo{};
        driverInfo.cbSize = sizeof driverInfo;
        // Index 0 reads just the first entry of the compatible driver list.
        if (!SetupDiEnumDriverInfoW(devices, &deviceInfo, SPDIT_COMPATDRIVER, 0, &driverInfo)) {
            LOG_AS(Logger::D, kProbeFunction, "err : %d\n", static_cast<int>(GetLastError()));
            continue;
        }
        char instanceId[260] = {};
        if (!SetupDiGetDeviceInstanceIdA(devices, &deviceInfo, instanceId, sizeof instanceId, nullptr)) {
            continue;
        }
        if (find_usbdev(instanceId, kFirstProductText) || find_usbdev(instanceId, kSecondProductText)) {
            const QByteArray driverName = QString::fromWCharArray(driverInfo.Description).toLocal8Bit();
            LOG_AS(Logger::D, kProbeFunction, "Driver : %s", driverName.constData());
            // Four 16-bit parts packed into 64 bits, highest first; each cast drops the bits above
            // its part. 0x0001000200030004 is logged as 1.2.3.4.
            const DWORDLONG version = driverInfo.DriverVersion;
            logDriverVersion(
                {static_cast<std::uint16_t>(version >> 48), static_cast<std::uint16_t>(version >> 32),
                 static_cast<std::uint16_t>(version >> 16), static_cast<std::uint16_t>(version)});
        }
    }
    // Also frees the driver lists built in the loop, whose exits all lead here.
    SetupDiDestroyDeviceInfoList(devices);
}

#endif

} // namespace

PrintDriverVersion::PrintDriverVersion()
{
    // The pool deletes the object after run(), so create it with new and do not touch it once it
    // has been started.
    setAutoDelete(true);
}

void PrintDriverVersion::run()
{
    probe();
}

void PrintDriverVersion::setSysfsRoot(const QString& root)
{
    std::unique_lock<std::mutex> locker(rootMutex);
    configuredSysfsRoot = root;
}

QString PrintDriverVersion::sysfsRoot()
{
    std::unique_lock<std::mutex> locker(rootMutex);
    // The copy is made while the lock is still held, so the caller can use it without locking.
    return configuredSysfsRoot;
}
