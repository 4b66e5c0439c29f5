// The one rule for names that come from a package or a load file and become paths on
// this computer: container entries, the file names of zip entries, the images a
// scatter names, the scatter flash.xml names. A name is judged the same way on every
// platform, so a package that could not be unpacked on Windows is refused on Linux
// too, and the rule can be tested on either.
#ifndef ORVO4_PORTABLEPATH_H
#define ORVO4_PORTABLEPATH_H

#include <QString>

namespace PortablePath {

// What separates a name's folders.
enum class Separators
{
    // "/" only: a "\" is refused (container entries are written exactly as named).
    Slash,
    // "/" or "\": load files made on Windows may use either.
    SlashOrBackslash
};

// What a name may do with "..".
enum class Climbing
{
    // No ".." at all.
    Refused,
    // ".." may fold away inside the name ("a/../b"), never above its start.
    StaysInside,
    // Anything: the name only leads to a file that is read, never written.
    Allowed
};

// Whether a name may start at a root.
enum class Rooted
{
    Refused,
    // A single leading "/" is the host's absolute path and is used as written. Drive,
    // network and device paths stay refused.
    SlashAllowed
};

struct Rule
{
    Separators separators;
    Climbing climbing;
    Rooted rooted;
};

// A file the container writes into the load folder.
constexpr Rule kContainerEntry{Separators::Slash, Climbing::Refused, Rooted::Refused};
// An image a scatter names, below the scatter's folder.
constexpr Rule kScatterImage{Separators::SlashOrBackslash, Climbing::StaysInside, Rooted::Refused};
// The scatter flash.xml names, relative to flash.xml's folder or absolute.
constexpr Rule kFlashXmlScatter{Separators::SlashOrBackslash, Climbing::Allowed, Rooted::SlashAllowed};

// Why the name, taken relative to some folder, is not one that every platform can create
// in that folder under the rule; empty when it is. Refused on every platform, whatever
// the rule: drive names ("C:x", "C:\x", "C:/x"), network and device paths ("\\server\x",
// "//server/x", "\\?\C:\x", "\\.\COM1"), a root "\", an empty name, a name without a
// file name after its last separator, and every component componentRefusal refuses.
// The reason reads after the name: "\"C:x\" names a drive (\"C:\")".
QString refusal(const QString& name, const Rule& rule);

// Why one component (a file or folder name, no separator) cannot be created under that
// name on every platform; empty when it can. Refused: Windows device names in any letter
// case, with any extension and with spaces before it ("CON", "prn.txt", "Aux .log",
// "NUL", "COM1" to "COM9", "LPT1" to "LPT9", also with the digits "¹", "²" and "³",
// "CONIN$", "CONOUT$"); a ":" (a drive or a data stream there); a name ending in a dot or
// a space (Windows strips them, so "a." and "a" would be one file); the characters
// < > " | ? * / \ and control characters 0 to 31; the empty name. "." and ".." are for
// the caller's climbing rule and are not judged here.
QString componentRefusal(const QString& component);

// Names with the same key are one file on Windows, where letter case does not count.
QString collisionKey(const QString& name);

} // namespace PortablePath

#endif // ORVO4_PORTABLEPATH_H
