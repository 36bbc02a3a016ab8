/*
 * Holds two flags, initialized and locked, beside Initialize, UnInitialize, Lock and Unlock bodies
 * that do nothing.
 */
#include "ulm/system/BaseMutex.h"

namespace ulm
{

BaseMutex::BaseMutex() : initialized(false), locked(false) {}

// The source's flags are not taken over; assignment does copy them.
BaseMutex::BaseMutex(const BaseMutex&) : initialized(false), locked(false) {}

BaseMutex& BaseMutex::operator=(const BaseMutex& mutex)
{
    if (this == &mutex)
        return *this;
    initialized.store(mutex.initialized.load());
    locked.store(mutex.locked.load());
    return *this;
}

BaseMutex::~BaseMutex() = default;

void BaseMutex::Initialize() {}

void BaseMutex::UnInitialize() {}

void BaseMutex::Lock() {}

void BaseMutex::Unlock() {}

} // namespace ulm
