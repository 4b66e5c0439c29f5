#include "DeviceSettings.h"

#include <QList>
#include <QRegularExpression>

#include <limits>

const QStringList& DeviceSettings::knownKeys()
{
    static const QStringList keys = {
        QStringLiteral("present"),
        QStringLiteral("plug_at"),
        QStringLiteral("port"),
        QStringLiteral("absent"),
        QStringLiteral("life_cycle"),
        QStringLiteral("da_sla"),
        QStringLiteral("sla_form"),
        QStringLiteral("sla_challenge_status"),
        QStringLiteral("brom_sla"),
        QStringLiteral("hw_info"),
        QStringLiteral("rnd"),
        QStringLiteral("hrid"),
        QStringLiteral("socid"),
        QStringLiteral("unplug_after_bytes"),
        QStringLiteral("stall_ms"),
        QStringLiteral("stall_after_bytes"),
        QStringLiteral("speed"),
        QStringLiteral("stall_ignores_stop"),
        QStringLiteral("answers_any_port"),
        QStringLiteral("sla_rejects"),
        QStringLiteral("callback_thread"),
        QStringLiteral("usb_mode"),
        QStringLiteral("usb_driver"),
        QStringLiteral("port_access"),
        QStringLiteral("port_lasts_ms"),
    };
    return keys;
}

bool DeviceSettings::isKnownKey(const QString& key)
{
    // A bare "fail." names no stage and is refused; the prefix is 5 characters long.
    return knownKeys().contains(key) || (key.startsWith(QLatin1String("fail.")) && key.size() > 5);
}

QString DeviceSettings::valueProblem(const QString& key, const QString& value)
{
    // What the device shows on USB: a value it does not know would silently
    // give the default shape, so it is refused.
    static const QMap<QString, QStringList> choices = {
        {QStringLiteral("usb_mode"), {QStringLiteral("update"), QStringLiteral("normal")}},
        {QStringLiteral("usb_driver"), {QStringLiteral("yes"), QStringLiteral("no")}},
        {QStringLiteral("port_access"), {QStringLiteral("allowed"), QStringLiteral("denied")}},
    };
    const auto choice = choices.constFind(key);
    if (choice != choices.constEnd()) {
        return choice->contains(value) ? QString()
                                       : QStringLiteral("%1 takes %2, not \"%3\"")
                                             .arg(key, choice->join(QLatin1String(" or ")), value);
    }
    if (key == QLatin1String("port_lasts_ms")) {
        // Milliseconds a timer can count: one to a little over 24 days.
        static const QRegularExpression digits(QStringLiteral("^[0-9]{1,10}$"));
        const qint64 ms = digits.match(value).hasMatch() ? value.toLongLong() : 0;
        return ms >= 1 && ms <= std::numeric_limits<int>::max()
                   ? QString()
                   : QStringLiteral("port_lasts_ms takes milliseconds from 1 to %1, not \"%2\"")
                         .arg(std::numeric_limits<int>::max())
                         .arg(value);
    }
    return QString();
}

DeviceSettings DeviceSettings::parse(const QByteArray& text)
{
    DeviceSettings settings;
    const QList<QByteArray> lines = text.split('\n');
    for (const QByteArray& raw : lines) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) {
            continue;
        }
        const int equals = line.indexOf(QLatin1Char('='));
        // Skips lines without '=' and lines that start with it, since neither has a key.
        if (equals <= 0) {
            continue;
        }
        // Only the first '=' separates, so "a=b=c" gives key "a" and value "b=c". A repeated key
        // keeps its last value.
        settings.values_.insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    return settings;
}

QByteArray DeviceSettings::serialize() const
{
    QByteArray text = "# Virtual device settings: key=value, one per line.\n";
    for (auto it = values_.constBegin(); it != values_.constEnd(); ++it) {
        // A value spans one line; line breaks would split it into garbage keys.
        QString value = it.value();
        value.replace(QLatin1Char('\n'), QLatin1Char(' '));
        text += it.key().toUtf8() + '=' + value.toUtf8() + '\n';
    }
    return text;
}

QString DeviceSettings::text(const QString& key, const QString& fallback) const
{
    return values_.value(key, fallback);
}

qint64 DeviceSettings::number(const QString& key, qint64 fallback) const
{
    bool ok = false;
    // Base 0 follows C prefixes: "0x10" is 16 and "010" is 8. A missing, empty or malformed value
    // gives the fallback.
    const qint64 value = values_.value(key).toLongLong(&ok, 0);
    return ok ? value : fallback;
}

bool DeviceSettings::flag(const QString& key, bool fallback) const
{
    // The fallback covers only a missing key; a present but unrecognised or empty value is false.
    if (!values_.contains(key)) {
        return fallback;
    }
    const QString value = values_.value(key).toLower();
    return value == QLatin1String("yes") || value == QLatin1String("true") || value == QLatin1String("on") ||
           value == QLatin1String("1");
}

void DeviceSettings::removePrefix(const QString& prefix)
{
    for (auto it = values_.begin(); it != values_.end();) {
        // erase() returns the next entry, so the iterator stays valid while entries are removed.
        it = it.key().startsWith(prefix) ? values_.erase(it) : std::next(it);
    }
}
