// Who may use a folder, and whether a path is a link: the platform's own calls, in one
// place. On POSIX a private folder has mode 0700 and belongs to this user; on Windows it
// carries a protected access list that allows this account alone, inherited by what is
// made inside, and belongs to this account. A link is a symbolic link, and on Windows any
// reparse point (a symbolic link, a junction, a mount point).
#ifndef ORVO4_FOLDERACCESS_H
#define ORVO4_FOLDERACCESS_H

#include <QString>

namespace FolderAccess {

// True when path itself, looked at without following it, is a link.
bool isLink(const QString& path);

// A real folder of this account: a folder, not a link to one, whose owner is this
// account (on Windows the token's user, or its default owner of new objects, which is
// the Administrators group in an elevated run).
bool isOwnRealFolder(const QString& path);

// Makes the folder and its missing parents. On Windows the folder itself is made with
// the private access list already, so it is never open to others; on POSIX restrict
// narrows it afterwards. True when the folder exists afterwards.
bool makeFolder(const QString& path);

// Narrows an existing folder to this account, also when it was made before with other
// rights: mode 0700, or on Windows the private access list. False when that fails.
bool restrictToOwner(const QString& path);

// Removes the folder and everything in it; true when all of it went. A link inside loses
// only itself and what it leads to is never entered: QDir::removeRecursively enters a
// Windows junction and empties what it leads to. A path that is itself a link loses only
// the link.
bool removeTree(const QString& path);

// True when only this account can use the folder, read back from the file system:
// POSIX no group or other bits; Windows a protected access list whose every entry
// allows this account.
bool isPrivate(const QString& path);

} // namespace FolderAccess

#endif // ORVO4_FOLDERACCESS_H
