/*
 * Replaces "/" in paths with a process-wide separator held in one atomic, which starts as the
 * platform's own. A change affects later conversions only, and "/" itself leaves paths untouched.
 */
#include "EnginePath.h"

#include <QDir>

#include <atomic>

namespace {

std::atomic<ushort>& chosen()
{
    static std::atomic<ushort> value{QDir::separator().unicode()};
    return value;
}

} // namespace

namespace EnginePath {

QChar separator()
{
    return QChar(chosen().load());
}

void setSeparator(QChar separator)
{
    chosen().store(separator.unicode());
}

QString native(const QString& path)
{
    const QChar wanted = separator();
    if (wanted == QLatin1Char('/')) {
        return path;
    }
    QString result = path;
    result.replace(QLatin1Char('/'), wanted);
    return result;
}

} // namespace EnginePath
