#include "UsbWatch.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <vector>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

bool UsbEvent::names(const QString& port) const
{
    if (port.isEmpty()) {
        return false;
    }
    const auto same = [&](const QString& candidate) {
        return !candidate.isEmpty() &&
               (candidate == port || QFileInfo(candidate).fileName() == QFileInfo(port).fileName());
    };
    if (same(portName)) {
        return true;
    }
    for (const QString& alias : portAliases) {
        if (same(alias)) {
            return true;
        }
    }
    return false;
}

QString UsbEvent::describe() const
{
    QStringList parts;
    parts << QLatin1String(kind == Kind::Arrived ? "arrived" : "removed")
          << QLatin1String(what == What::Port ? "port" : "usb device");
    if (!vendorId.isEmpty() || !productId.isEmpty()) {
        parts << QStringLiteral("%1:%2").arg(vendorId, productId);
    }
    if (!name.isEmpty()) {
        parts << QStringLiteral("\"%1\"").arg(name);
    }
    if (!subsystem.isEmpty()) {
        parts << QStringLiteral("subsystem %1").arg(subsystem);
    }
    parts << (driver.isEmpty() ? QStringLiteral("no driver") : QStringLiteral("driver %1").arg(driver));
    if (!portName.isEmpty()) {
        parts << portName;
    }
    if (access == Access::Denied) {
        parts << QStringLiteral("not openable by this account (%1)").arg(permissions);
    }
    parts << QStringLiteral("at %1 ms").arg(atMs) << id;
    return parts.join(QLatin1Char(' '));
}

UsbWatch::Account UsbWatch::Account::ofThisProcess()
{
    Account account;
#ifndef Q_OS_WIN
    account.uid = uint(geteuid());
    account.groups.append(uint(getegid()));
    const int count = getgroups(0, nullptr);
    if (count > 0) {
        std::vector<gid_t> memberOf(static_cast<std::size_t>(count));
        const int got = getgroups(count, memberOf.data());
        for (int i = 0; i < got; ++i) {
            const uint group = uint(memberOf[static_cast<std::size_t>(i)]);
            if (!account.groups.contains(group)) {
                account.groups.append(group);
            }
        }
    }
#endif
    return account;
}

UsbEvent::Access UsbWatch::accessFor(uint mode, uint ownerUid, uint ownerGid, const Account& account)
{
    if (account.uid == 0) {
        return UsbEvent::Access::Allowed;
    }
    // Opening a port for the update reads and writes it.
    uint bits = mode & 07;
    if (ownerUid == account.uid) {
        bits = (mode >> 6) & 07;
    } else if (account.groups.contains(ownerGid)) {
        bits = (mode >> 3) & 07;
    }
    return (bits & 06) == 06 ? UsbEvent::Access::Allowed : UsbEvent::Access::Denied;
}

bool UsbWatch::idsFromInstanceId(const QString& instanceId, QString& vendorId, QString& productId)
{
    static const QRegularExpression ids(QStringLiteral("VID_([0-9A-F]{4}).*PID_([0-9A-F]{4})"),
                                        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = ids.match(instanceId);
    if (!match.hasMatch()) {
        return false;
    }
    vendorId = match.captured(1).toLower();
    productId = match.captured(2).toLower();
    return true;
}

// The platform's watch comes with its own change; until then the tool waits without one.
class UsbWatch::Private
{
public:
    Account account = Account::ofThisProcess();
};

UsbWatch::UsbWatch(QObject* parent) : QObject(parent), d(std::make_unique<Private>()) {}

UsbWatch::~UsbWatch()
{
    stop();
}

bool UsbWatch::start(QString& error)
{
    error = QStringLiteral("no USB watch on this system");
    return false;
}

void UsbWatch::stop() {}

bool UsbWatch::isRunning() const
{
    return false;
}

void UsbWatch::setAccount(const Account& account)
{
    d->account = account;
}

QList<UsbEvent> UsbWatch::presentDevices() const
{
    return {};
}
