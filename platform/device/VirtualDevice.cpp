#include "VirtualDevice.h"

#include <QCalendar>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>

namespace {

bool writeWhole(const QString& path, const QByteArray& data, QString& error)
{
    // Readers in other processes must never see half a file. On Windows the
    // replacement fails while a reader (a scan looking at the settings) has the file
    // open, which lasts a moment: tried again a bounded number of times.
    for (int attempt = 1;; ++attempt) {
        QSaveFile file(path);
        if (file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.commit()) {
            return true;
        }
#ifdef Q_OS_WIN
        if (attempt < 200 && QFileInfo(path).dir().exists()) {
            QThread::msleep(10);
            continue;
        }
#else
        Q_UNUSED(attempt)
#endif
        error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
}

QByteArray readWhole(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

QString VirtualDevice::folderFromEnvironment()
{
    const QString folder = qEnvironmentVariable(kFolderVariable);
    if (!folder.isEmpty()) {
        return folder;
    }
    return QDir(QDir::tempPath()).filePath(QStringLiteral("orvo4-virtual-device"));
}

QList<VirtualDevice> VirtualDevice::all(const QString& root)
{
    QList<VirtualDevice> devices;
    const VirtualDevice top(root);
    if (top.exists()) {
        devices.append(top);
    }
    const QDir folder(root);
    for (const QString& name : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const VirtualDevice device(folder.filePath(name));
        if (device.exists()) {
            devices.append(device);
        }
    }
    return devices;
}

VirtualDevice VirtualDevice::withPort(const QString& root, const QString& port)
{
    // When two devices share a port name the first in the order of all() wins, so the root's own
    // device beats a subfolder's.
    for (const VirtualDevice& device : all(root)) {
        if (portOf(device.settings()) == port) {
            return device;
        }
    }
    return VirtualDevice(QString());
}

QString VirtualDevice::portOf(const DeviceSettings& settings)
{
    return settings.text(QStringLiteral("port"), QLatin1String(kDefaultPort));
}

VirtualDevice::VirtualDevice(const QString& folder) : folder_(folder) {}

QString VirtualDevice::settingsPath() const
{
    return QDir(folder_).filePath(QStringLiteral("device.conf"));
}

QString VirtualDevice::storagePath() const
{
    return QDir(folder_).filePath(QStringLiteral("storage.bin"));
}

QString VirtualDevice::layoutPath() const
{
    return QDir(folder_).filePath(QStringLiteral("layout.txt"));
}

QString VirtualDevice::eventsPath() const
{
    return QDir(folder_).filePath(QStringLiteral("events.log"));
}

QString VirtualDevice::receivedPath() const
{
    return QDir(folder_).filePath(QStringLiteral("received.log"));
}

// Newlines in text are kept, unlike in logEvent, so one entry may span several lines. A log that
// can't be opened drops the entry without an error.
void VirtualDevice::recordReceived(const QString& kind, const QString& text) const
{
    QFile file(receivedPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        return;
    }
    // One write per entry, as for the event log.
    file.write(QStringLiteral("== %1\n%2\n").arg(kind, text).toUtf8());
}

bool VirtualDevice::exists() const
{
    return !folder_.isEmpty() && QFile::exists(settingsPath());
}

bool VirtualDevice::create(const DeviceSettings& settings, QString& error) const
{
    if (!QDir().mkpath(folder_)) {
        error = QStringLiteral("cannot create %1").arg(folder_);
        return false;
    }
    // Leftovers of an earlier device in the folder go first; the create event below must come
    // after this removal or it would be deleted with the old log.
    QFile::remove(layoutPath());
    QFile::remove(eventsPath());
    QFile::remove(receivedPath());
    if (!eraseStorage(error) || !writeSettings(settings, error)) {
        return false;
    }
    logEvent(QStringLiteral("create"), settings.text(QStringLiteral("port"), QLatin1String(kDefaultPort)));
    return true;
}

DeviceSettings VirtualDevice::settings() const
{
    return DeviceSettings::parse(readWhole(settingsPath()));
}

bool VirtualDevice::writeSettings(const DeviceSettings& settings, QString& error) const
{
    return writeWhole(settingsPath(), settings.serialize(), error);
}

bool VirtualDevice::Usb::operator==(const Usb& other) const
{
    return updateMode == other.updateMode && driverBound == other.driverBound &&
           portDenied == other.portDenied && portLastsMs == other.portLastsMs;
}

bool VirtualDevice::usbOf(const DeviceSettings& settings, Usb& usb, QString& problem)
{
    usb = Usb();
    for (const char* key : {"usb_mode", "usb_driver", "port_access", "port_lasts_ms"}) {
        const QString name = QLatin1String(key);
        if (settings.contains(name)) {
            problem = DeviceSettings::valueProblem(name, settings.text(name));
            if (!problem.isEmpty()) {
                return false;
            }
        }
    }
    usb.updateMode = settings.text(QStringLiteral("usb_mode")) != QLatin1String("normal");
    usb.driverBound = settings.text(QStringLiteral("usb_driver")) != QLatin1String("no");
    usb.portDenied = settings.text(QStringLiteral("port_access")) == QLatin1String("denied");
    usb.portLastsMs = settings.number(QStringLiteral("port_lasts_ms"));
    problem.clear();
    return true;
}

bool VirtualDevice::onBus(const DeviceSettings& settings, qint64 now)
{
    return settings.flag(QStringLiteral("present"), true) && !settings.flag(QStringLiteral("absent")) &&
           settings.number(QStringLiteral("plug_at")) <= now;
}

bool VirtualDevice::portVisible(const DeviceSettings& settings, qint64 now)
{
    Usb usb;
    QString problem;
    return onBus(settings, now) && usbOf(settings, usb, problem) && usb.portUsable();
}

qint64 VirtualDevice::nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

void VirtualDevice::logEvent(const QString& kind, const QString& detail) const
{
    QFile file(eventsPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        return;
    }
    // Qt 5 makes its Gregorian calendar on first use and publishes it from the base
    // class's constructor, so a second thread formatting a date meanwhile calls into a
    // half-made object (a pure virtual call). The engine's sessions log from several
    // threads at once: the first use is made whole here, once, the others wait for it.
    static const bool calendarReady = QCalendar().isValid();
    Q_UNUSED(calendarReady)
    QString flat = detail;
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QByteArray line = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8() + ' ' +
                            kind.toUtf8() + (flat.isEmpty() ? QByteArray() : ' ' + flat.toUtf8()) + '\n';
    // One write per line: appends from several processes stay whole lines.
    file.write(line);
}

void VirtualDevice::logViolation(const QString& root, const QStringList& deviceFolders, const QString& kind,
                                 const QString& detail)
{
    // The root folder may hold no device of its own (a bench): its log is still
    // where a test looks first. A folder that does not exist gets nothing.
    QStringList folders{QDir::cleanPath(root)};
    // Paths are compared after cleanPath, so with root /b the folders /b/, /b/x/ and /b/x yield
    // two logs, /b and /b/x, with one line each.
    for (const QString& folder : deviceFolders) {
        if (!folder.isEmpty() && !folders.contains(QDir::cleanPath(folder))) {
            folders.append(QDir::cleanPath(folder));
        }
    }
    for (const QString& folder : folders) {
        if (!folder.isEmpty() && QDir(folder).exists()) {
            VirtualDevice(folder).logEvent(kind, detail);
        }
    }
}

const QStringList& VirtualDevice::violationKinds()
{
    static const QStringList kinds = {QStringLiteral("refused"), QStringLiteral("cleanup-open-sessions"),
                                      QStringLiteral("sla-challenge-while-answer-out")};
    return kinds;
}

QStringList VirtualDevice::events() const
{
    // The final newline leaves an empty last piece after the split; dropping empty strings also
    // turns a missing log into an empty list.
    QStringList lines = QString::fromUtf8(readWhole(eventsPath())).split(QLatin1Char('\n'));
    lines.removeAll(QString());
    return lines;
}

QString VirtualDevice::layout() const
{
    return QString::fromUtf8(readWhole(layoutPath()));
}

bool VirtualDevice::writeLayout(const QString& layout, QString& error) const
{
    return writeWhole(layoutPath(), layout.toUtf8(), error);
}

bool VirtualDevice::eraseStorage(QString& error) const
{
    // Truncating on open leaves a file of 0 bytes, created if need be, which the verify command
    // then reads as zeros.
    QFile file(storagePath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        error = QStringLiteral("cannot reset %1: %2").arg(storagePath(), file.errorString());
        return false;
    }
    return true;
}
