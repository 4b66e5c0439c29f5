#include "Package/LoadGate.h"

#include "Utility/Logger.h"

#include <chrono>
#include <utility>

namespace {

// Waits are woken by every change; the poll only notices a stop.
constexpr unsigned long kStopPollMs = 100;

} // namespace

LoadGate::LoadGate(std::function<bool(bool)> switchLoad) : switchLoad_(std::move(switchLoad)) {}

LoadGate::Hold::Hold(Hold&& other) noexcept : gate_(std::exchange(other.gate_, nullptr)), exclusive_(other.exclusive_)
{
}

LoadGate::Hold& LoadGate::Hold::operator=(Hold&& other) noexcept
{
    if (this != &other) {
        release();
        gate_ = std::exchange(other.gate_, nullptr);
        exclusive_ = other.exclusive_;
    }
    return *this;
}

LoadGate::Hold::~Hold()
{
    release();
}

void LoadGate::Hold::release()
{
    if (!gate_) {
        return;
    }
    if (exclusive_) {
        gate_->releaseExclusive();
    } else {
        gate_->releaseShared();
    }
    gate_ = nullptr;
}

LoadGate::Hold LoadGate::shared(const std::atomic<bool>& stop)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // A waiting full reset goes first, or a steady stream of new devices would starve it.
    while (exclusiveHeld_ || exclusiveWaiters_ > 0) {
        if (stop || broken_) {
            return {};
        }
        changed_.wait_for(lock, std::chrono::milliseconds(kStopPollMs));
    }
    if (broken_) {
        return {};
    }
    ++sharedHolders_;
    return Hold(this, false);
}

LoadGate::Hold LoadGate::exclusive(const std::atomic<bool>& stop, const std::function<void()>& waiting)
{
    std::unique_lock<std::mutex> lock(mutex_);
    ++exclusiveWaiters_;
    bool told = false;
    while (exclusiveHeld_ || sharedHolders_ > 0 || broken_) {
        if (stop || broken_) {
            --exclusiveWaiters_;
            changed_.notify_all();
            return {};
        }
        if (!told && waiting) {
            told = true;
            lock.unlock();
            waiting();
            lock.lock();
            continue;
        }
        changed_.wait_for(lock, std::chrono::milliseconds(kStopPollMs));
    }
    --exclusiveWaiters_;
    exclusiveHeld_ = true;
    lock.unlock();
    if (!switchLoad_(true)) {
        LOGE("the shared load cannot be switched to a full reset");
        // Whatever half-state the load is in, it goes back to keep-data before anyone uses it.
        const bool switchedBack = switchLoad_(false);
        lock.lock();
        broken_ = !switchedBack;
        exclusiveHeld_ = false;
        changed_.notify_all();
        return {};
    }
    return Hold(this, true);
}

bool LoadGate::broken() const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return broken_;
}

void LoadGate::releaseShared()
{
    std::unique_lock<std::mutex> lock(mutex_);
    --sharedHolders_;
    changed_.notify_all();
}

void LoadGate::releaseExclusive()
{
    const bool switchedBack = switchLoad_(false);
    std::unique_lock<std::mutex> lock(mutex_);
    if (!switchedBack) {
        // The load stays closed: a keep-data attempt must never see a full reset's scatter.
        LOGE("the shared load cannot be switched back to keep-data; no further device is updated from it");
        broken_ = true;
    }
    exclusiveHeld_ = false;
    changed_.notify_all();
}
