// The USB watch on Windows: a message-only window on a thread of its own gets
// the device-change notifications; on each (and on a slow timer, since Wine and
// some systems send none) SetupAPI lists the USB devices and the serial ports,
// and the difference from the last list is reported. stop() closes the window,
// which ends the thread's message loop.
#include <QtGlobal>

#ifdef Q_OS_WIN

#include "UsbWatchBackend.h"

#include "Logger.h"

#include <QHash>

#include <algorithm>
#include <future>
#include <string>
#include <thread>
#include <vector>

// clang-format off
#include <windows.h>
#include <setupapi.h>
#include <cfgmgr32.h>
#include <dbt.h>
// clang-format on

namespace {

// The list is read again this often even without a notification.
constexpr UINT_PTR kPollTimer = 1;
constexpr UINT kPollMs = 1000;
// Notifications come in bursts while a device is set up: one read after them.
constexpr UINT_PTR kChangeTimer = 2;
constexpr UINT kChangeSettleMs = 200;
// A serial port's USB device lies at most this many nodes above it.
constexpr int kParentDepth = 4;

// The setup class of serial and parallel ports (devguid.h's GUID_DEVCLASS_PORTS).
const GUID kPortsClass = {0x4D36E978, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

// Every string of a REG_SZ or REG_MULTI_SZ value.
QStringList wideStrings(const std::vector<wchar_t>& buffer)
{
    QStringList strings;
    std::size_t start = 0;
    for (std::size_t i = 0; i < buffer.size(); ++i) {
        if (buffer[i] == L'\0') {
            if (i == start) {
                break;
            }
            strings << QString::fromWCharArray(buffer.data() + start, int(i - start)).trimmed();
            start = i + 1;
        }
    }
    return strings;
}

QStringList deviceProperty(HDEVINFO set, SP_DEVINFO_DATA& info, DWORD property)
{
    DWORD type = 0;
    DWORD size = 0;
    SetupDiGetDeviceRegistryPropertyW(set, &info, property, &type, nullptr, 0, &size);
    if (size == 0) {
        return {};
    }
    // Room for the terminating zeros a value may lack.
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 2, L'\0');
    if (!SetupDiGetDeviceRegistryPropertyW(set, &info, property, &type,
                                           reinterpret_cast<PBYTE>(buffer.data()),
                                           DWORD((buffer.size() - 2) * sizeof(wchar_t)), nullptr) ||
        (type != REG_SZ && type != REG_MULTI_SZ && type != REG_EXPAND_SZ)) {
        return {};
    }
    return wideStrings(buffer);
}

QString firstDeviceProperty(HDEVINFO set, SP_DEVINFO_DATA& info, DWORD property)
{
    const QStringList values = deviceProperty(set, info, property);
    return values.isEmpty() ? QString() : values.first();
}

QString instanceIdOf(DEVINST node)
{
    std::vector<wchar_t> buffer(MAX_DEVICE_ID_LEN + 1, L'\0');
    if (CM_Get_Device_IDW(node, buffer.data(), MAX_DEVICE_ID_LEN, 0) != CR_SUCCESS) {
        return QString();
    }
    return QString::fromWCharArray(buffer.data());
}

bool isUsbInterface(const QString& instanceId)
{
    return instanceId.contains(QLatin1String("&MI_"), Qt::CaseInsensitive);
}

// A device node of the USB bus with its own identifiers (not a hub without any,
// not one interface of a composite device).
bool isUsbDevice(const QString& instanceId)
{
    QString vendor;
    QString product;
    return instanceId.startsWith(QLatin1String("USB\\"), Qt::CaseInsensitive) &&
           !isUsbInterface(instanceId) && UsbWatch::idsFromInstanceId(instanceId, vendor, product);
}

// The port's own node when the USB device is the port, else the nearest node above it
// that is a USB device (a composite device above its interface, or the device above a
// serial driver's own bus).
QString usbDeviceOf(DEVINST node)
{
    DEVINST current = node;
    for (int depth = 0; depth <= kParentDepth; ++depth) {
        const QString id = instanceIdOf(current);
        if (isUsbDevice(id)) {
            return id;
        }
        DEVINST parent = 0;
        if (CM_Get_Parent(&parent, current, 0) != CR_SUCCESS) {
            break;
        }
        current = parent;
    }
    return QString();
}

// The service bound to the device; none when the system reports a problem with it
// (its driver failed to install, none is found, it did not start).
QString driverOf(HDEVINFO set, SP_DEVINFO_DATA& info)
{
    ULONG status = 0;
    ULONG problem = 0;
    if (CM_Get_DevNode_Status(&status, &problem, info.DevInst, 0) == CR_SUCCESS &&
        (status & DN_HAS_PROBLEM)) {
        return QString();
    }
    return firstDeviceProperty(set, info, SPDRP_SERVICE);
}

QString portNameOf(HDEVINFO set, SP_DEVINFO_DATA& info)
{
    HKEY key = SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE) {
        return QString();
    }
    std::vector<wchar_t> buffer(256, L'\0');
    DWORD type = 0;
    DWORD size = DWORD((buffer.size() - 1) * sizeof(wchar_t));
    const LONG result =
        RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<LPBYTE>(buffer.data()), &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS || type != REG_SZ) {
        return QString();
    }
    const QStringList strings = wideStrings(buffer);
    return strings.isEmpty() ? QString() : strings.first();
}

QString keyOf(const UsbEvent& event)
{
    return (event.what == UsbEvent::What::Port ? QStringLiteral("port|") : QStringLiteral("usb|")) + event.id;
}

// USB devices before ports (as they come; they go the other way round), each by name.
bool comesBefore(const UsbEvent& a, const UsbEvent& b)
{
    if (a.what != b.what) {
        return a.what == UsbEvent::What::UsbDevice;
    }
    return a.id < b.id;
}

} // namespace

struct UsbWatch::Backend::Platform
{
    Settings settings;
    Sink sink;
    std::thread thread;
    // Made by the thread before start() returns; stop() posts to it.
    HWND window = nullptr;
    DWORD threadId = 0;

    // Everything below belongs to the thread.
    std::wstring className;
    QHash<QString, UsbEvent> last;

    void run(std::promise<QString>& setup);
    QHash<QString, UsbEvent> scan() const;
    void addDevices(HDEVINFO set, UsbEvent::What what, qint64 atMs, QHash<QString, UsbEvent>& found) const;
    void rescan();
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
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
    if (!p->thread.joinable()) {
        return;
    }
    if (p->window && !PostMessageW(p->window, WM_CLOSE, 0, 0)) {
        PostThreadMessageW(p->threadId, WM_QUIT, 0, 0);
    }
    p->thread.join();
    p->window = nullptr;
}

void UsbWatch::Backend::Platform::run(std::promise<QString>& setup)
{
    threadId = GetCurrentThreadId();
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    // A class of this watch's own: nothing of it outlives the thread.
    className = L"Orvo4UsbWatch" + std::to_wstring(reinterpret_cast<quintptr>(this)) + L"_" +
                std::to_wstring(threadId);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &Platform::windowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = className.c_str();
    if (!RegisterClassExW(&windowClass)) {
        setup.set_value(
            QStringLiteral("no USB watch: cannot register its window class (error %1)").arg(GetLastError()));
        return;
    }
    HWND made =
        CreateWindowExW(0, className.c_str(), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, this);
    if (!made) {
        const DWORD failure = GetLastError();
        UnregisterClassW(className.c_str(), instance);
        setup.set_value(QStringLiteral("no USB watch: cannot make its window (error %1)").arg(failure));
        return;
    }
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    HDEVNOTIFY notification = RegisterDeviceNotificationW(
        made, &filter, DEVICE_NOTIFY_WINDOW_HANDLE | DEVICE_NOTIFY_ALL_INTERFACE_CLASSES);
    if (!notification) {
        LOGW("no device-change notifications (error %lu): the USB list is read every %u ms",
             static_cast<unsigned long>(GetLastError()), kPollMs);
    }
    SetTimer(made, kPollTimer, kPollMs, nullptr);
    window = made;
    // start() returns: the watch is on.
    setup.set_value(QString());

    last = scan();
    QList<UsbEvent> present = last.values();
    std::sort(present.begin(), present.end(), comesBefore);
    sink.baseline(present);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    if (notification) {
        UnregisterDeviceNotification(notification);
    }
    if (IsWindow(made)) {
        DestroyWindow(made);
    }
    UnregisterClassW(className.c_str(), instance);
}

LRESULT CALLBACK UsbWatch::Backend::Platform::windowProc(HWND window, UINT message, WPARAM wParam,
                                                         LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
    }
    auto* platform = reinterpret_cast<Platform*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
    case WM_DEVICECHANGE:
        if (wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVICEREMOVECOMPLETE ||
            wParam == DBT_DEVNODES_CHANGED) {
            SetTimer(window, kChangeTimer, kChangeSettleMs, nullptr);
        }
        return TRUE;
    case WM_TIMER:
        if (wParam == kChangeTimer) {
            KillTimer(window, kChangeTimer);
        }
        if (platform && (wParam == kChangeTimer || wParam == kPollTimer)) {
            platform->rescan();
        }
        return 0;
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

void UsbWatch::Backend::Platform::rescan()
{
    const QHash<QString, UsbEvent> now = scan();
    const qint64 atMs = settings.clock.elapsed();
    QList<UsbEvent> gone;
    for (auto it = last.cbegin(); it != last.cend(); ++it) {
        if (!now.contains(it.key())) {
            UsbEvent removal = it.value();
            removal.kind = UsbEvent::Kind::Removed;
            removal.atMs = atMs;
            gone.append(removal);
        }
    }
    QList<UsbEvent> came;
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        if (!last.contains(it.key())) {
            came.append(it.value());
        }
    }
    last = now;
    std::sort(gone.begin(), gone.end(),
              [](const UsbEvent& a, const UsbEvent& b) { return comesBefore(b, a); });
    std::sort(came.begin(), came.end(), comesBefore);
    for (const UsbEvent& removal : qAsConst(gone)) {
        sink.changed(removal);
    }
    for (const UsbEvent& arrival : qAsConst(came)) {
        sink.changed(arrival);
    }
}

QHash<QString, UsbEvent> UsbWatch::Backend::Platform::scan() const
{
    QHash<QString, UsbEvent> found;
    const qint64 atMs = settings.clock.elapsed();
    HDEVINFO usb = SetupDiGetClassDevsW(nullptr, L"USB", nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
    if (usb != INVALID_HANDLE_VALUE) {
        addDevices(usb, UsbEvent::What::UsbDevice, atMs, found);
        SetupDiDestroyDeviceInfoList(usb);
    }
    HDEVINFO ports = SetupDiGetClassDevsW(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT);
    if (ports != INVALID_HANDLE_VALUE) {
        addDevices(ports, UsbEvent::What::Port, atMs, found);
        SetupDiDestroyDeviceInfoList(ports);
    }
    return found;
}

void UsbWatch::Backend::Platform::addDevices(HDEVINFO set, UsbEvent::What what, qint64 atMs,
                                             QHash<QString, UsbEvent>& found) const
{
    for (DWORD index = 0;; ++index) {
        SP_DEVINFO_DATA info{};
        info.cbSize = sizeof info;
        if (!SetupDiEnumDeviceInfo(set, index, &info)) {
            break;
        }
        UsbEvent event;
        event.what = what;
        event.id = instanceIdOf(info.DevInst);
        if (event.id.isEmpty()) {
            continue;
        }
        // The interfaces of a composite device are its parts, as on Linux.
        if (what == UsbEvent::What::UsbDevice && isUsbInterface(event.id)) {
            continue;
        }
        if (!UsbWatch::idsFromInstanceId(event.id, event.vendorId, event.productId)) {
            for (const QString& hardwareId : deviceProperty(set, info, SPDRP_HARDWAREID)) {
                if (UsbWatch::idsFromInstanceId(hardwareId, event.vendorId, event.productId)) {
                    break;
                }
            }
        }
        event.name = firstDeviceProperty(set, info, SPDRP_FRIENDLYNAME);
        if (event.name.isEmpty()) {
            event.name = firstDeviceProperty(set, info, SPDRP_DEVICEDESC);
        }
        event.subsystem = firstDeviceProperty(set, info, SPDRP_CLASS);
        if (event.subsystem.isEmpty()) {
            event.subsystem = what == UsbEvent::What::Port ? QStringLiteral("Ports") : QStringLiteral("USB");
        }
        event.driver = driverOf(set, info);
        if (what == UsbEvent::What::Port) {
            event.portName = portNameOf(set, info);
            event.parentId = usbDeviceOf(info.DevInst);
        }
        event.atMs = atMs;
        found.insert(keyOf(event), event);
    }
}

#endif // Q_OS_WIN
