// The virtual device's settings file (device.conf in its folder): one
// "key=value" per line, '#' starts a comment. People edit it by hand, the
// control command rewrites it, the engine and the secure-link stand-in re-read it.
#ifndef ORVO4_DEVICESETTINGS_H
#define ORVO4_DEVICESETTINGS_H

#include <QMap>
#include <QString>
#include <QStringList>

class DeviceSettings
{
public:
    // The keys a device understands; "fail.<stage>" keys come on top.
    static const QStringList& knownKeys();
    static bool isKnownKey(const QString& key);
    // Why value is not one the key takes, empty when it is. Keys whose values the
    // device reads loosely (replies, flags) take any.
    static QString valueProblem(const QString& key, const QString& value);

    static DeviceSettings parse(const QByteArray& text);
    QByteArray serialize() const;

    QString text(const QString& key, const QString& fallback = QString()) const;
    qint64 number(const QString& key, qint64 fallback = 0) const;
    // "yes", "true", "on" and "1" in any case are true.
    bool flag(const QString& key, bool fallback = false) const;
    bool contains(const QString& key) const { return values_.contains(key); }

    void set(const QString& key, const QString& value) { values_.insert(key, value); }
    void remove(const QString& key) { values_.remove(key); }
    // Removes every key that starts with prefix.
    void removePrefix(const QString& prefix);
    const QMap<QString, QString>& values() const { return values_; }

private:
    QMap<QString, QString> values_;
};

#endif // ORVO4_DEVICESETTINGS_H
