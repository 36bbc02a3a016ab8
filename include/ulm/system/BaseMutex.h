#pragma once

namespace ulm
{

/// The face of a lock with explicit set-up and tear-down; the platform implementations do the work.
class BaseMutex
{
protected:
    bool initialized;
    bool locked;

public:
    BaseMutex();
    BaseMutex(const BaseMutex& mutex);
    BaseMutex& operator=(const BaseMutex& mutex);
    virtual ~BaseMutex();

    virtual void Initialize();
    virtual void UnInitialize();
    virtual void Lock();
    virtual void Unlock();

    bool IsInitialized() const { return initialized; }
    bool IsLocked() const { return locked; }
};

} // namespace ulm
