#include "FolderAccess.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <string>
#include <vector>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifdef Q_OS_WIN

namespace {

std::wstring wide(const QString& path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

DWORD attributesOf(const QString& path)
{
    return GetFileAttributesW(wide(path).c_str());
}

// The SIDs of this process's token that may own what it made: its user, and its default
// owner of new objects.
class TokenSids
{
public:
    TokenSids()
    {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
            return;
        }
        valid_ = read(token, TokenUser, user_) && read(token, TokenOwner, owner_);
        CloseHandle(token);
    }

    bool isValid() const { return valid_; }
    PSID user() const { return reinterpret_cast<const TOKEN_USER*>(user_.data())->User.Sid; }
    PSID owner() const { return reinterpret_cast<const TOKEN_OWNER*>(owner_.data())->Owner; }

private:
    static bool read(HANDLE token, TOKEN_INFORMATION_CLASS kind, std::vector<BYTE>& buffer)
    {
        DWORD size = 0;
        GetTokenInformation(token, kind, nullptr, 0, &size);
        if (size == 0) {
            return false;
        }
        buffer.resize(size);
        return GetTokenInformation(token, kind, buffer.data(), size, &size) != 0;
    }

    std::vector<BYTE> user_;
    std::vector<BYTE> owner_;
    bool valid_ = false;
};

// "D:P(A;OICI;FA;;;<user>)": a protected access list, inherited by files and folders
// inside, that gives this account full access and nobody else any.
class PrivateDescriptor
{
public:
    PrivateDescriptor()
    {
        const TokenSids sids;
        LPWSTR user = nullptr;
        if (!sids.isValid() || !ConvertSidToStringSidW(sids.user(), &user)) {
            return;
        }
        const std::wstring text = L"D:P(A;OICI;FA;;;" + std::wstring(user) + L")";
        LocalFree(user);
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1, &descriptor_,
                                                                  nullptr)) {
            descriptor_ = nullptr;
        }
    }
    ~PrivateDescriptor() { LocalFree(descriptor_); }
    PrivateDescriptor(const PrivateDescriptor&) = delete;
    PrivateDescriptor& operator=(const PrivateDescriptor&) = delete;

    PSECURITY_DESCRIPTOR descriptor() const { return descriptor_; }
    PACL dacl() const
    {
        BOOL present = FALSE;
        BOOL defaulted = FALSE;
        PACL dacl = nullptr;
        if (!descriptor_ || !GetSecurityDescriptorDacl(descriptor_, &present, &dacl, &defaulted) ||
            !present) {
            return nullptr;
        }
        return dacl;
    }

private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
};

bool ownedByThisAccount(const QString& path)
{
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(wide(path).c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                              nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    const TokenSids sids;
    const bool mine =
        owner && sids.isValid() && (EqualSid(owner, sids.user()) || EqualSid(owner, sids.owner()));
    LocalFree(descriptor);
    return mine;
}

} // namespace

namespace FolderAccess {

bool isLink(const QString& path)
{
    // The attributes of the entry itself: a reparse point is not followed here.
    const DWORD attributes = attributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool isOwnRealFolder(const QString& path)
{
    const DWORD attributes = attributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 && ownedByThisAccount(path);
}

bool makeFolder(const QString& path)
{
    const QFileInfo info(path);
    if (info.exists() || isLink(path)) {
        return info.isDir();
    }
    if (!QDir().mkpath(info.absolutePath())) {
        return false;
    }
    const PrivateDescriptor descriptor;
    if (!descriptor.descriptor()) {
        return false;
    }
    SECURITY_ATTRIBUTES attributes{};
    attributes.nLength = sizeof attributes;
    attributes.lpSecurityDescriptor = descriptor.descriptor();
    attributes.bInheritHandle = FALSE;
    return CreateDirectoryW(wide(path).c_str(), &attributes) != 0 || GetLastError() == ERROR_ALREADY_EXISTS;
}

bool restrictToOwner(const QString& path)
{
    const PrivateDescriptor descriptor;
    const PACL dacl = descriptor.dacl();
    if (!dacl) {
        return false;
    }
    std::wstring name = wide(path);
    return SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                                 DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                 nullptr, dacl, nullptr) == ERROR_SUCCESS;
}

bool isPrivate(const QString& path)
{
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(wide(path).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    const TokenSids sids;
    // A missing list would allow everyone.
    bool only = dacl && sids.isValid() && GetSecurityDescriptorControl(descriptor, &control, &revision) &&
                (control & SE_DACL_PROTECTED) != 0 && dacl->AceCount > 0;
    for (DWORD i = 0; only && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        only =
            GetAce(dacl, i, &ace) && static_cast<ACE_HEADER*>(ace)->AceType == ACCESS_ALLOWED_ACE_TYPE &&
            EqualSid(reinterpret_cast<PSID>(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart), sids.user());
    }
    LocalFree(descriptor);
    return only;
}

} // namespace FolderAccess

#else

namespace FolderAccess {

bool isLink(const QString& path)
{
    return QFileInfo(path).isSymLink();
}

// lstat looks at the entry itself; the sticky bit of a shared location keeps other
// accounts from swapping it after the check.
bool isOwnRealFolder(const QString& path)
{
    struct stat status;
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
        return false;
    }
    return S_ISDIR(status.st_mode) && status.st_uid == ::geteuid();
}

bool makeFolder(const QString& path)
{
    return QDir().mkpath(path);
}

bool restrictToOwner(const QString& path)
{
    return QFile::setPermissions(path,
                                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

bool isPrivate(const QString& path)
{
    struct stat status;
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
        return false;
    }
    return (status.st_mode & (S_IRWXG | S_IRWXO)) == 0 && status.st_uid == ::geteuid();
}

} // namespace FolderAccess

#endif

namespace {

// A read-only file (an attribute on Windows) is made writable first, as
// QDir::removeRecursively does.
bool removeFile(const QString& path)
{
    if (QFile::remove(path)) {
        return true;
    }
    const QFile::Permissions permissions = QFile::permissions(path);
    return !(permissions & QFile::WriteUser) && QFile::setPermissions(path, permissions | QFile::WriteUser) &&
           QFile::remove(path);
}

// A link to a folder is a folder entry on Windows: removing it as one removes only the link.
bool removeLink(const QString& path)
{
    return QFile::remove(path) || QDir().rmdir(path);
}

} // namespace

bool FolderAccess::removeTree(const QString& path)
{
    if (isLink(path)) {
        return removeLink(path);
    }
    bool removed = true;
    {
        // The listing is closed before the folder goes: on Windows an open
        // listing keeps the folder from being removed at once.
        QDirIterator entries(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        while (entries.hasNext()) {
            const QString entry = entries.next();
            if (isLink(entry)) {
                removed = removeLink(entry) && removed;
            } else if (QFileInfo(entry).isDir()) {
                removed = removeTree(entry) && removed;
            } else {
                removed = removeFile(entry) && removed;
            }
        }
    }
    return QDir().rmdir(path) && removed;
}
