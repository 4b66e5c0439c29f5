/*
 * Carries what a platform thread finds to signals on the owner's thread, beside helpers that match
 * port names, write log lines, judge permissions and parse identifiers. start() numbers the watch
 * and gives the backend two callbacks, which stamp that number on each letter and put it in a
 * mailbox under a mutex. A letter that finds the mailbox empty queues deliverMail(), which takes
 * the whole batch, drops letters of other starts and emits the rest. The account is copied to the
 * backend in start(), so a later setAccount() waits for the next one.
 */
#include "UsbWatch.h"

#include "UsbWatchBackend.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <mutex>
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
        // File names are compared too, so "ttyACM0" matches "/dev/ttyACM0". An empty candidate,
        // such as a USB device's port name, must be refused first: its empty file name would equal
        // that of a port ending in a slash.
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
    // Written even when empty, so that a missing driver shows in the log.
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
    // With size 0 the call only counts the groups. Whether the list includes the effective group
    // is left to the system, hence the duplicate check below.
    const int count = getgroups(0, nullptr);
    if (count > 0) {
        std::vector<gid_t> memberOf(static_cast<std::size_t>(count));
        // A failure returns -1: the loop then adds nothing and the primary group remains.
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
    // Just one triplet counts, the owner's before the group's: an owner refused by the owner bits
    // is not helped by the group bits. With mode 0660, a group member gets 6 and a stranger 0.
    if (ownerUid == account.uid) {
        bits = (mode >> 6) & 07;
    } else if (account.groups.contains(ownerGid)) {
        bits = (mode >> 3) & 07;
    }
    // Read (4) and write (2) are both required: a group member under 0640 gets 4 and is denied.
    return (bits & 06) == 06 ? UsbEvent::Access::Allowed : UsbEvent::Access::Denied;
}

bool UsbWatch::idsFromInstanceId(const QString& instanceId, QString& vendorId, QString& productId)
{
    static const QRegularExpression ids(QStringLiteral("VID_([0-9A-F]{4}).*PID_([0-9A-F]{4})"),
                                        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = ids.match(instanceId);
    // Without a match both outputs keep what the caller had in them.
    if (!match.hasMatch()) {
        return false;
    }
    vendorId = match.captured(1).toLower();
    productId = match.captured(2).toLower();
    return true;
}

// Everything here but the mailbox lives on the owner's thread. The backend's
// thread only posts to the mailbox, each letter marked with the start() it
// belongs to, so nothing of a stopped watch (or of an earlier start) is emitted.
class UsbWatch::Private
{
public:
    struct Letter
    {
        quint64 generation = 0;
        bool isBaseline = false;
        QList<UsbEvent> baseline;
        UsbEvent event;
    };

    Account account = Account::ofThisProcess();
    // Set by setAccount(); makes Linux judge ports by mode bits against that account instead of
    // asking the system.
    bool accountGiven = false;
    std::unique_ptr<Backend> backend;
    // Raised by start() but not by stop(); a stopped watch is recognised by its null backend.
    quint64 generation = 0;
    QList<UsbEvent> baseline;
    bool hasBaseline = false;

    std::mutex mailboxMutex;
    QList<Letter> mailbox;
};

UsbWatch::UsbWatch(QObject* parent) : QObject(parent), d(std::make_unique<Private>())
{
    // Queued connections need the type registered to copy the event.
    qRegisterMetaType<UsbEvent>();
}

UsbWatch::~UsbWatch()
{
    // The thread must end before the members go: the mailbox is declared after the backend, so it
    // would be destroyed first while the thread could still post.
    stop();
}

bool UsbWatch::start(QString& error)
{
    if (d->backend) {
        return true;
    }
    const quint64 generation = ++d->generation;
    d->baseline.clear();
    d->hasBaseline = false;

    Backend::Settings settings;
    settings.account = d->account;
    settings.ownAccount = !d->accountGiven;
    settings.clock.start();
    // Called on the backend's thread. The mailbox is ours and a lock of the C++
    // library's guards it, so the hand-over is one the sanitizers see; the queued
    // call that empties it dies with this object if it goes first.
    const auto post = [this](Private::Letter letter) {
        bool first = false;
        {
            const std::lock_guard<std::mutex> lock(d->mailboxMutex);
            // Three letters posted before the owner's event loop runs cause one queued call, not
            // three.
            first = d->mailbox.isEmpty();
            d->mailbox.append(std::move(letter));
        }
        if (first) {
            QMetaObject::invokeMethod(this, &UsbWatch::deliverMail, Qt::QueuedConnection);
        }
    };
    Backend::Sink sink;
    sink.baseline = [post, generation](const QList<UsbEvent>& present) {
        Private::Letter letter;
        letter.generation = generation;
        letter.isBaseline = true;
        letter.baseline = present;
        post(std::move(letter));
    };
    sink.changed = [post, generation](const UsbEvent& event) {
        Private::Letter letter;
        letter.generation = generation;
        letter.event = event;
        post(std::move(letter));
    };
    auto backend = std::make_unique<Backend>(std::move(settings), std::move(sink));
    // On failure the local backend is dropped and the member stays null, so a later start() tries
    // afresh.
    if (!backend->start(error)) {
        return false;
    }
    d->backend = std::move(backend);
    return true;
}

void UsbWatch::deliverMail()
{
    QList<Private::Letter> letters;
    {
        const std::lock_guard<std::mutex> lock(d->mailboxMutex);
        // Swapping keeps the lock short and lets slots run without it; a letter posted meanwhile
        // finds an empty mailbox and queues another call.
        letters.swap(d->mailbox);
    }
    for (const Private::Letter& letter : qAsConst(letters)) {
        // Checked for each: a slot may stop or restart the watch.
        if (letter.generation != d->generation) {
            continue;
        }
        if (letter.isBaseline) {
            d->baseline = letter.baseline;
            d->hasBaseline = true;
            // A baseline still queued when stop() ran is stored for presentDevices(), but not
            // announced.
            if (d->backend) {
                emit baselineTaken();
            }
        } else if (d->backend) {
            emit changed(letter.event);
        }
    }
}

void UsbWatch::stop()
{
    if (!d->backend) {
        return;
    }
    // Once this returns the sink is no longer called, so the backend can be destroyed.
    d->backend->stop();
    d->backend.reset();
}

bool UsbWatch::isRunning() const
{
    return d->backend != nullptr;
}

void UsbWatch::setAccount(const Account& account)
{
    d->account = account;
    d->accountGiven = true;
}

QList<UsbEvent> UsbWatch::presentDevices() const
{
    return d->baseline;
}

bool UsbWatch::hasBaseline() const
{
    // Tells an empty baseline from one that has not arrived yet.
    return d->hasBaseline;
}

#if !defined(Q_OS_LINUX) && !defined(Q_OS_WIN)
// Other systems have no watch: the tool waits without one, as before.
struct UsbWatch::Backend::Platform
{
};

UsbWatch::Backend::Backend(Settings, Sink) {}

UsbWatch::Backend::~Backend() = default;

bool UsbWatch::Backend::start(QString& error)
{
    error = QStringLiteral("no USB watch on this system");
    return false;
}

void UsbWatch::Backend::stop() {}
#endif
