#pragma once

#include "ulm/system/BaseMutex.h"

#include <pthread.h>

namespace ulm
{

/// A lock over a POSIX mutex. Not recursive: a thread must not lock it twice.
class Mutex : public BaseMutex
{
private:
    pthread_mutex_t hdl;

public:
    Mutex();
    /// A copy starts uninitialised: the system lock is never shared or copied.
    Mutex(const Mutex& mutex);
    /// Leaves the target as it is, since its flags must keep describing its own system lock.
    Mutex& operator=(const Mutex& mutex);
    ~Mutex() override;

    void Initialize() override;
    void UnInitialize() override;
    void Lock() override;
    void Unlock() override;
};

} // namespace ulm
