#include "PortablePath.h"

#include <QDir>
#include <QStringList>
#include <QVector>

namespace {

bool isSeparator(QChar c)
{
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
}

bool isAsciiLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

// Windows opens a device, not a file, for these names, whatever follows the first dot.
bool isDeviceName(const QString& component)
{
    QString base = component.section(QLatin1Char('.'), 0, 0);
    while (base.endsWith(QLatin1Char(' '))) {
        base.chop(1);
    }
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
        if (base.compare(QLatin1String(device), Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    if (base.size() != 4 || !(base.startsWith(QLatin1String("COM"), Qt::CaseInsensitive) ||
                              base.startsWith(QLatin1String("LPT"), Qt::CaseInsensitive))) {
        return false;
    }
    const QChar digit = base.at(3);
    // Windows counts the superscript digits one to three as digits here.
    return (digit >= QLatin1Char('1') && digit <= QLatin1Char('9')) || digit == QChar(0x00b9) ||
           digit == QChar(0x00b2) || digit == QChar(0x00b3);
}

// The reason for a name that starts at a root of some platform; empty when it does not.
// allowSlash: a single leading "/" is accepted.
QString rootRefusal(const QString& name, bool allowSlash)
{
    if (name.size() >= 2 && isSeparator(name.at(0)) && isSeparator(name.at(1))) {
        if (name.size() >= 4 && (name.at(2) == QLatin1Char('?') || name.at(2) == QLatin1Char('.')) &&
            isSeparator(name.at(3))) {
            return QStringLiteral("is a Windows device or long path (\"%1\")").arg(name.left(4));
        }
        return QStringLiteral("is a network path");
    }
    if (name.size() >= 2 && isAsciiLetter(name.at(0)) && name.at(1) == QLatin1Char(':')) {
        return QStringLiteral("names a drive (\"%1\")").arg(name.left(2));
    }
    if (name.startsWith(QLatin1Char('\\')) || (name.startsWith(QLatin1Char('/')) && !allowSlash)) {
        return QStringLiteral("is an absolute path");
    }
    return QString();
}

} // namespace

namespace PortablePath {

QString componentRefusal(const QString& component)
{
    if (component.isEmpty()) {
        return QStringLiteral("is empty");
    }
    for (const QChar c : component) {
        if (c.unicode() < 32) {
            return QStringLiteral("holds the control character U+%1")
                .arg(c.unicode(), 4, 16, QLatin1Char('0'));
        }
        if (c == QLatin1Char(':')) {
            return QStringLiteral("holds \":\", which names a drive or a data stream on Windows");
        }
        if (QStringLiteral("<>\"|?*/\\").contains(c)) {
            return QStringLiteral("holds \"%1\", which Windows refuses in names").arg(c);
        }
    }
    if (component.endsWith(QLatin1Char('.')) || component.endsWith(QLatin1Char(' '))) {
        return QStringLiteral("ends in a dot or a space, which Windows strips");
    }
    if (isDeviceName(component)) {
        return QStringLiteral("is a device name on Windows");
    }
    return QString();
}

QString refusal(const QString& name, const Rule& rule)
{
    if (name.isEmpty()) {
        return QStringLiteral("is empty");
    }
    const QString rooted = rootRefusal(name, rule.rooted == Rooted::SlashAllowed);
    if (!rooted.isEmpty()) {
        return rooted;
    }
    if (rule.separators == Separators::Slash && name.contains(QLatin1Char('\\'))) {
        return QStringLiteral("contains a backslash");
    }
    QString relative = name;
    if (rule.separators == Separators::SlashOrBackslash) {
        relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    }
    if (relative.startsWith(QLatin1Char('/'))) {
        relative.remove(0, 1); // the host's root, allowed by the rule
    }
    const QStringList parts = relative.split(QLatin1Char('/'));
    int depth = 0;
    for (const QString& part : parts) {
        if (part.isEmpty() || part == QLatin1String(".")) {
            continue; // "a//b" and "a/./b" are "a/b" everywhere
        }
        if (part == QLatin1String("..")) {
            if (rule.climbing == Climbing::Refused ||
                (rule.climbing == Climbing::StaysInside && --depth < 0)) {
                return QStringLiteral("climbs out of its folder with \"..\"");
            }
            continue;
        }
        ++depth;
        const QString reason = componentRefusal(part);
        if (!reason.isEmpty()) {
            return part == name ? reason : QStringLiteral("has a component \"%1\" that %2").arg(part, reason);
        }
    }
    const QString& last = parts.last();
    if (last.isEmpty() || last == QLatin1String(".") || last == QLatin1String("..")) {
        return QStringLiteral("has no file name after its last separator");
    }
    return QString();
}

QString collisionKey(const QString& name)
{
    return QDir::cleanPath(QString(name).replace(QLatin1Char('\\'), QLatin1Char('/'))).toCaseFolded();
}

} // namespace PortablePath
