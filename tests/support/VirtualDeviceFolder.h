// For window tests: a virtual device in a folder of its own, driven through the
// control command.
#ifndef ORVO4_TEST_VIRTUALDEVICEFOLDER_H
#define ORVO4_TEST_VIRTUALDEVICEFOLDER_H

#include "DeviceControl.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QSaveFile>
#include <QThread>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

// A virtual device in a folder of its own, named to this process through the
// stand-ins' environment variable. Settings are rewritten atomically, so the
// engine on another thread always reads a whole file.
class VirtualDeviceFolder
{
public:
    VirtualDeviceFolder() : dir_(QDir::temp().filePath(QStringLiteral("e2e-device-XXXXXX")))
    {
        qputenv(VirtualDeviceVariable, dir_.path().toUtf8());
    }
    ~VirtualDeviceFolder() { qunsetenv(VirtualDeviceVariable); }

    static constexpr const char* VirtualDeviceVariable = "ORVO4_VIRTUAL_DEVICE";

    bool create(const QString& layoutLoad)
    {
        QStringList args{QStringLiteral("create")};
        if (!layoutLoad.isEmpty()) {
            args << QStringLiteral("--layout") << layoutLoad;
        }
        return control(args) == 0;
    }
    void set(const QString& key, const QString& value)
    {
        QMap<QString, QString> values = settings();
        values.insert(key, value);
        write(values);
    }
    void unset(const QString& key)
    {
        QMap<QString, QString> values = settings();
        values.remove(key);
        write(values);
    }
    // "kind detail" of every event, oldest first.
    QStringList events() const
    {
        QFile file(QDir(dir_.path()).filePath(QStringLiteral("events.log")));
        QStringList result;
        if (file.open(QIODevice::ReadOnly)) {
            for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
                if (!line.isEmpty()) {
                    result << line.section(QLatin1Char(' '), 1);
                }
            }
        }
        return result;
    }
    QStringList eventsOf(const QString& kind) const
    {
        QStringList result;
        for (const QString& event : events()) {
            if (event.section(QLatin1Char(' '), 0, 0) == kind) {
                result << event.section(QLatin1Char(' '), 1);
            }
        }
        return result;
    }
    // Everything the engine received, as the device recorded it.
    QString received() const
    {
        QFile file(QDir(dir_.path()).filePath(QStringLiteral("received.log")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // Partitions written, in order.
    QStringList writes() const
    {
        QStringList names;
        for (const QString& detail : eventsOf(QStringLiteral("write"))) {
            names << detail.section(QLatin1Char(' '), 0, 0);
        }
        return names;
    }
    // Every refused engine call, clean-up with sessions still open and secure-link
    // challenge while an answer was out, of this folder and each device below it:
    // 0 when there is none, 1 with their lines in output otherwise.
    int violations(QString* output = nullptr) const
    {
        return control({QStringLiteral("violations")}, output);
    }
    int control(const QStringList& args, QString* output = nullptr) const
    {
        return DeviceControl::runIn(dir_.path(), args, output);
    }

private:
    QMap<QString, QString> settings() const
    {
        QMap<QString, QString> values;
        QFile file(QDir(dir_.path()).filePath(QStringLiteral("device.conf")));
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray& raw : file.readAll().split('\n')) {
                const QString line = QString::fromUtf8(raw).trimmed();
                const int equals = line.indexOf(QLatin1Char('='));
                if (!line.startsWith(QLatin1Char('#')) && equals > 0) {
                    values.insert(line.left(equals), line.mid(equals + 1));
                }
            }
        }
        return values;
    }
    void write(const QMap<QString, QString>& values)
    {
        QByteArray text;
        for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
            text += it.key().toUtf8() + '=' + it.value().toUtf8() + '\n';
        }
        // On Windows the replacement fails while the engine's scan has the file open for
        // a moment: tried again a bounded number of times, as the stand-in's own writes are.
        for (int attempt = 1;; ++attempt) {
            QSaveFile file(QDir(dir_.path()).filePath(QStringLiteral("device.conf")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(text), qint64(text.size()));
            if (file.commit()) {
                return;
            }
#ifdef Q_OS_WIN
            if (attempt < 200) {
                QThread::msleep(10);
                continue;
            }
#endif
            QFAIL(qPrintable(QStringLiteral("device.conf: %1").arg(file.errorString())));
        }
    }

    QTemporaryDir dir_;
};

#endif // ORVO4_TEST_VIRTUALDEVICEFOLDER_H
