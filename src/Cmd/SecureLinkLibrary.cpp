#include "SecureLinkLibrary.h"

#include "Utility/FileUtils.h"

#include <QDir>
#include <QLibrary>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

std::mutex folderMutex;
QString folderOverride;

// Every load, lookup and unload, and each object's state: QLibrary objects of
// one file share Qt's record of it, which Qt 5 loads without a lock, so two
// devices loading at once would load it twice and one load would never end.
std::mutex libraryMutex;

// std types, so that a thread checker sees the hand-over between devices.
std::mutex exchangeMutex;
std::condition_variable exchangeFree;
bool exchangeBusy = false;
// How often a waiting challenge asks its attempt whether to give up.
constexpr auto kStopPoll = std::chrono::milliseconds(100);

enum class Ordinal : quintptr
{
    Challenge = 1,
    ChallengeEnd = 2
};

template <typename F> F lookUp(QLibrary& library, const char* symbol)
{
    return reinterpret_cast<F>(library.resolve(symbol));
}

template <typename F> F lookUpEngineFunction(QLibrary& library, Ordinal ordinal, const char* name)
{
#ifdef Q_OS_WIN
    // QLibrary hands the symbol to GetProcAddress, which takes an ordinal in a
    // name's place (MAKEINTRESOURCEA: the number as the pointer value).
    Q_UNUSED(name)
    return lookUp<F>(library, reinterpret_cast<const char*>(static_cast<quintptr>(ordinal)));
#else
    Q_UNUSED(ordinal)
    return lookUp<F>(library, name);
#endif
}

} // namespace

SecureLinkLibrary::SecureLinkLibrary() = default;

SecureLinkLibrary::~SecureLinkLibrary()
{
    const std::lock_guard<std::mutex> lock(libraryMutex);
    if (library_) {
        // Qt unloads the file once the last owner that loaded it lets it go.
        library_->unload();
        library_.reset();
    }
}

SecureLinkLibrary::Functions SecureLinkLibrary::functions()
{
    const std::lock_guard<std::mutex> lock(libraryMutex);
    if (!tried_) {
        tried_ = true;
        library_ = std::make_unique<QLibrary>(path());
        if (library_->load()) {
            functions_.featureConfig = lookUp<FeatureConfigFn>(*library_, "SLA_Feature_Config");
            functions_.daChallenge = lookUp<ChallengeFn>(*library_, "DA_SLA_Challenge");
            functions_.daChallengeEnd = lookUp<ChallengeEndFn>(*library_, "DA_SLA_Challenge_END");
            functions_.engineChallenge =
                lookUpEngineFunction<ChallengeFn>(*library_, Ordinal::Challenge, "SLA_Challenge");
            functions_.engineChallengeEnd =
                lookUpEngineFunction<ChallengeEndFn>(*library_, Ordinal::ChallengeEnd, "SLA_Challenge_END");
        } else {
            library_.reset();
        }
    }
    return functions_;
}

QString SecureLinkLibrary::path()
{
    std::unique_lock<std::mutex> lock(folderMutex);
    const QString folder = folderOverride.isEmpty() ? FileUtils::appDir() : folderOverride;
    return QDir(folder).filePath(QStringLiteral("SLA_Challenge"));
}

void SecureLinkLibrary::setFolder(const QString& folder)
{
    std::unique_lock<std::mutex> lock(folderMutex);
    folderOverride = folder;
}

bool SecureLinkLibrary::acquireExchange(const std::function<bool()>& stopRequested)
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

void SecureLinkLibrary::releaseExchange()
{
    {
        const std::lock_guard<std::mutex> lock(exchangeMutex);
        exchangeBusy = false;
    }
    exchangeFree.notify_one();
}
