// The recursive lock that serialises log lines: the same thread may enter it
// again while holding it, so code that logs while logging cannot block itself.
#ifndef ORVO4_CRITICALSECTION_H
#define ORVO4_CRITICALSECTION_H

#include <memory>
#include <mutex>

// One recursive operating-system lock.
class CriticalSectionImpl
{
public:
    CriticalSectionImpl() = default;
    CriticalSectionImpl(const CriticalSectionImpl&) = delete;
    CriticalSectionImpl& operator=(const CriticalSectionImpl&) = delete;
    virtual ~CriticalSectionImpl() = default;

    void enter();
    void leave();

private:
    std::recursive_mutex mutex_;
};

// A handle on a shared lock; copies refer to the same lock.
class CriticalSection
{
public:
    CriticalSection();
    virtual ~CriticalSection() = default;

    void enter();
    void leave();

private:
    std::shared_ptr<CriticalSectionImpl> impl_;
};

// Holds a CriticalSection for the lifetime of the sentry.
class CriticalSectionSentry
{
public:
    explicit CriticalSectionSentry(CriticalSection& section);
    CriticalSectionSentry(const CriticalSectionSentry&) = delete;
    CriticalSectionSentry& operator=(const CriticalSectionSentry&) = delete;
    virtual ~CriticalSectionSentry();

private:
    CriticalSection& section_;
};

#endif // ORVO4_CRITICALSECTION_H
