#pragma once

#include <atomic>

namespace ulm
{

// The face of a lock with explicit set-up and tear-down; the platform implementations do the work.
class BaseMutex
{
protected:
    // Atomic so that any thread may ask; only the holder of the lock writes locked.
    std::atomic<bool> initialized;
    std::atomic<bool> locked;

public:
    BaseMutex();
    BaseMutex(const BaseMutex& mutex);
    BaseMutex& operator=(const BaseMutex& mutex);
    virtual ~BaseMutex();

    virtual void Initialize();
    virtual void UnInitialize();
    virtual void Lock();
    virtual void Unlock();

    bool IsInitialized() const { return initialized.load(std::memory_order_relaxed); }
    bool IsLocked() const { return locked.load(std::memory_order_relaxed); }
};

} // namespace ulm
