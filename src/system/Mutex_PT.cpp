/*
 * Wraps a pthread mutex that exists only between Initialize and UnInitialize, with the initialized
 * flag making both calls repeatable and telling the destructor whether anything is left to
 * destroy. Copying or assigning does not duplicate the pthread_mutex_t, whose copies POSIX leaves
 * undefined.
 */
#include "ulm/system/Mutex_PT.h"

#include "ulm/Util.h"

namespace ulm
{

Mutex::Mutex()
{
    Util::Zero(&hdl, sizeof(hdl));
}

Mutex::Mutex(const Mutex& mutex) : BaseMutex(mutex)
{
    Util::Zero(&hdl, sizeof(hdl));
}

Mutex& Mutex::operator=(const Mutex&)
{
    return *this;
}

Mutex::~Mutex()
{
    if (initialized)
        pthread_mutex_destroy(&hdl);
}

void Mutex::Initialize()
{
    if (initialized)
        return;
    pthread_mutex_init(&hdl, nullptr);
    initialized = true;
}

void Mutex::UnInitialize()
{
    if (!initialized)
        return;
    pthread_mutex_destroy(&hdl);
    initialized = false;
}

void Mutex::Lock()
{
    pthread_mutex_lock(&hdl);
    // Informative only: the system lock orders what it guards.
    locked.store(true, std::memory_order_relaxed);
}

void Mutex::Unlock()
{
    if (!locked.load(std::memory_order_relaxed))
        return;
    locked.store(false, std::memory_order_relaxed);
    pthread_mutex_unlock(&hdl);
}

} // namespace ulm
