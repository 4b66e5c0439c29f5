// One prepared load shared by the devices of a bench. Attempts in keep-data
// mode read it as it is, side by side; a device whose partition layout changed
// needs the load switched to a full reset for itself alone. That attempt waits
// until no other attempt uses the load, has it to itself while the load is a
// full reset, and switches it back before anyone else starts: no device in
// keep-data mode can ever get a full reset's partitions (and lose its data).
#ifndef ORVO4_LOADGATE_H
#define ORVO4_LOADGATE_H

#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

class LoadGate
{
public:
    // switchLoad(true) makes the load a full reset, switchLoad(false) keep-data again.
    explicit LoadGate(std::function<bool(bool fullReset)> switchLoad);

    class Hold
    {
    public:
        Hold() = default;
        Hold(Hold&& other) noexcept;
        Hold& operator=(Hold&& other) noexcept;
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        // False when the wait was stopped or the load could not be switched.
        bool valid() const { return gate_ != nullptr; }

    private:
        friend class LoadGate;
        Hold(LoadGate* gate, bool exclusive) : gate_(gate), exclusive_(exclusive) {}
        void release();
        LoadGate* gate_ = nullptr;
        bool exclusive_ = false;
    };

    // Waits while a full reset has the load (or waits for it); then the load is keep-data.
    // An invalid hold: stopped, or the load could not be switched back (broken()).
    Hold shared(const std::atomic<bool>& stop);
    // Waits until nobody uses the load; then it is a full reset until the hold ends.
    // waiting() is called once when the attempt has to wait for others.
    Hold exclusive(const std::atomic<bool>& stop, const std::function<void()>& waiting = {});
    bool broken() const;

private:
    void releaseShared();
    void releaseExclusive();

    std::function<bool(bool)> switchLoad_;
    // Standard locks, which ThreadSanitizer sees (Debian's QMutex it cannot).
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int sharedHolders_ = 0;
    int exclusiveWaiters_ = 0;
    bool exclusiveHeld_ = false;
    // A full reset that could not be undone closes the load for good.
    bool broken_ = false;
};

#endif // ORVO4_LOADGATE_H
