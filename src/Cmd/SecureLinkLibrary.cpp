#include "SecureLinkLibrary.h"

#include "Utility/FileUtils.h"

#include <QDir>
#include <QLibrary>
#include <mutex>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

std::mutex folderMutex;
QString folderOverride;

// std types, so that a thread checker sees the hand-over between devices.
std::mutex exchangeMutex;
std::condition_variable exchangeFree;
bool exchangeBusy = false;
// How often a waiting challenge asks its attempt whether to give up.
constexpr auto kStopPoll = std::chrono::milliseconds(100);

} // namespace

namespace SecureLinkLibrary {

QString path()
{
    std::unique_lock<std::mutex> lock(folderMutex);
    const QString folder = folderOverride.isEmpty() ? FileUtils::appDir() : folderOverride;
    return QDir(folder).filePath(QStringLiteral("SLA_Challenge"));
}

QFunctionPointer resolve(const char* symbol)
{
    return QLibrary::resolve(path(), symbol);
}

QFunctionPointer resolve(EngineFunction function)
{
#ifdef Q_OS_WIN
    // QLibrary hands the symbol to GetProcAddress, which takes an ordinal in a
    // name's place (MAKEINTRESOURCEA: the number as the pointer value).
    return resolve(reinterpret_cast<const char*>(static_cast<quintptr>(function)));
#else
    return resolve(function == EngineFunction::Challenge ? "SLA_Challenge" : "SLA_Challenge_END");
#endif
}

bool acquireExchange(const std::function<bool()>& stopRequested)
{
    std::unique_lock<std::mutex> lock(exchangeMutex);
    while (exchangeBusy) {
        if (stopRequested && stopRequested()) {
            return false;
        }
        exchangeFree.wait_for(lock, kStopPoll);
    }
    exchangeBusy = true;
    return true;
}

void releaseExchange()
{
    {
        const std::lock_guard<std::mutex> lock(exchangeMutex);
        exchangeBusy = false;
    }
    exchangeFree.notify_one();
}

void setFolder(const QString& folder)
{
    std::unique_lock<std::mutex> lock(folderMutex);
    folderOverride = folder;
}

} // namespace SecureLinkLibrary
