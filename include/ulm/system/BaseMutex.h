#pragma once

#include <atomic>

namespace ulm
{

/// The face of a lock with explicit set-up and tear-down; the platform implementations do the work.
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

    /// Sets the lock up; needed before the first Lock (the platform classes do the work).
    virtual void Initialize();
    virtual void UnInitialize();
    /// Waits until the calling thread holds the lock.
    virtual void Lock();
    /// Releases the lock; nothing when it is not locked.
    virtual void Unlock();

    bool IsInitialized() const { return initialized.load(std::memory_order_relaxed); }
    bool IsLocked() const { return locked.load(std::memory_order_relaxed); }
};

} // namespace ulm
