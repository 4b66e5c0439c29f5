/*
 * Translates file names between a Windows process under Wine and the Linux side, using two
 * functions that Wine adds to kernel32. They are looked up while running, so the program also
 * starts on real Windows, where both translations return an empty string. Elsewhere no translation
 * is needed.
 */
#include "HostPath.h"

#include <QDir>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace HostPath {

#ifdef Q_OS_WIN

namespace {

// Exported by Wine's kernel32 only; both answers are allocated on the process heap.
using UnixFileName = char*(CDECL*)(LPCWSTR);
using DosFileName = WCHAR*(CDECL*)(LPCSTR);

template <class Function> Function wineFunction(const char* name)
{
    // A missing export gives null, which survives both casts, so callers can test the result.
    const FARPROC address = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name);
    // Through a plain function pointer: GetProcAddress's type says nothing of the real one.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(address));
}

} // namespace

QString toHost(const QString& path)
{
    // Looked up once per process; a null result is kept as well.
    static const UnixFileName unixFileName = wineFunction<UnixFileName>("wine_get_unix_file_name");
    if (!unixFileName || path.isEmpty()) {
        return QString();
    }
    // Made absolute first, as a relative name depends on this process's current folder.
    const QString native = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    char* answer = unixFileName(reinterpret_cast<LPCWSTR>(native.utf16()));
    if (!answer) {
        return QString();
    }
    const QString host = QString::fromUtf8(answer);
    // The text has been copied into host, so Wine's buffer can go back to the process heap.
    HeapFree(GetProcessHeap(), 0, answer);
    return host;
}

QString fromHost(const QString& hostPath)
{
    static const DosFileName dosFileName = wineFunction<DosFileName>("wine_get_dos_file_name");
    if (!dosFileName || hostPath.isEmpty()) {
        return QString();
    }
    WCHAR* answer = dosFileName(hostPath.toUtf8().constData());
    if (!answer) {
        return QString();
    }
    const QString path = QString::fromWCharArray(answer);
    HeapFree(GetProcessHeap(), 0, answer);
    return QDir::fromNativeSeparators(path);
}

#else

QString toHost(const QString& path)
{
    // A relative path becomes absolute here too, as it does under Wine.
    return path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath();
}

QString fromHost(const QString& hostPath)
{
    return hostPath;
}

#endif

} // namespace HostPath
