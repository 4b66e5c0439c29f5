/*
 * Forwards enter and leave through a shared handle to one recursive mutex. The sentry pairs the
 * two calls, since each enter needs a leave on the same thread.
 */
#include "CriticalSection.h"

void CriticalSectionImpl::enter()
{
    mutex_.lock();
}

void CriticalSectionImpl::leave()
{
    mutex_.unlock();
}

CriticalSection::CriticalSection() : impl_(std::make_shared<CriticalSectionImpl>()) {}

void CriticalSection::enter()
{
    impl_->enter();
}

void CriticalSection::leave()
{
    impl_->leave();
}

CriticalSectionSentry::CriticalSectionSentry(CriticalSection& section) : section_(section)
{
    section_.enter();
}

CriticalSectionSentry::~CriticalSectionSentry()
{
    section_.leave();
}
