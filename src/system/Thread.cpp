#include "ulm/system/Thread.h"

#include "ulm/Log.h"
#include "ulm/system/CPU.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <ctime>
#include <pthread.h>
#include <type_traits>

namespace ulm
{

static_assert(std::is_same_v<pthread_t, THandle>, "the thread handle holds a pthread_t unchanged");

UInt_32 Thread::mainId = static_cast<UInt_32>(pthread_self());

namespace
{

struct ThreadArgs
{
    UInt_32 (*cb)(void*);
    void* args;
    // Set once Start has stored the handle, so that the callback finds its Thread current.
    std::atomic<bool> published{false};
    // The starting call and the new thread: whichever lets go last frees the block.
    std::atomic<int> holders{2};

    ThreadArgs(UInt_32 (*cb)(void*), void* args) : cb(cb), args(args) {}
};

void LetGo(ThreadArgs* block)
{
    if (block->holders.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete block;
}

void* Redirect(void* block)
{
    ThreadArgs* params = static_cast<ThreadArgs*>(block);
    params->published.wait(false, std::memory_order_acquire);
    UInt_32 (*cb)(void*) = params->cb;
    void* args = params->args;
    // Let go before the callback runs, so a callback that ends its thread early cannot leak the block.
    LetGo(params);
    return reinterpret_cast<void*>(static_cast<UInt_64>(cb(args)));
}

} // namespace

Thread::Thread(UInt_64 stackSize) : stackSize(stackSize), hdl(0), id(0) {}

Thread::Thread(const Thread& thread) : stackSize(thread.stackSize), hdl(0), id(0) {}

Thread& Thread::operator=(const Thread& thread)
{
    if (this == &thread)
        return *this;
    // The copy carries no thread; one still attached here would otherwise never be joined.
    Join();
    stackSize = thread.stackSize;
    return *this;
}

Thread::~Thread()
{
    // A thread that destroys its own Thread cannot wait for itself; detached, it frees its stack as it ends.
    if (IsCurrent())
        Detach();
    else
        Join();
}

void Thread::Start(UInt_32 (*cb)(void*), void* args)
{
    Join();

    ThreadArgs* block = new ThreadArgs(cb, args);

    pthread_attr_t attr;
    pthread_attr_t* attrPtr = nullptr;
    if (stackSize && pthread_attr_init(&attr) == 0)
    {
        attrPtr = &attr;
        UInt_64 size =
            stackSize < static_cast<UInt_64>(PTHREAD_STACK_MIN) ? static_cast<UInt_64>(PTHREAD_STACK_MIN) : stackSize;
        if (pthread_attr_setstacksize(&attr, size) != 0)
        {
            pthread_attr_destroy(&attr);
            attrPtr = nullptr;
        }
    }

    pthread_t handle = 0;
    int err = pthread_create(&handle, attrPtr, Redirect, block);
    if (attrPtr)
        pthread_attr_destroy(attrPtr);

    if (err != 0)
    {
        delete block;
        hdl = 0;
        id = 0;
        ULM_LOG(LogType::ERR, 0, "Start",
                "Failed to start thread with error #" + Str_8::FromNum(static_cast<SInt_32>(err)) + ".");
        return;
    }

    hdl = handle;
    id = static_cast<UInt_32>(handle);
    block->published.store(true, std::memory_order_release);
    block->published.notify_one();
    LetGo(block);
}

bool Thread::Join(UInt_32)
{
    if (!hdl)
        return false;

    // A thread cannot wait for itself, and left attached it would keep its stack after it ends: it is
    // detached instead, and the failed wait is reported as the system would report it.
    bool self = IsCurrent();
    int err = self ? EDEADLK : pthread_join(static_cast<pthread_t>(hdl), nullptr);
    if (err != 0)
        ULM_LOG(LogType::ERR, 1, "Join",
                "Failed to wait for thread with error #" + Str_8::FromNum(static_cast<SInt_32>(err)) + ".");
    if (self)
        pthread_detach(static_cast<pthread_t>(hdl));

    hdl = 0;
    id = 0;
    return true;
}

void Thread::Detach()
{
    if (!hdl)
        return;

    pthread_detach(static_cast<pthread_t>(hdl));
    hdl = 0;
    id = 0;
}

// The recorded id keeps only the low half of the POSIX id, so the whole handle is what identifies the thread.
bool Thread::IsCurrent() const
{
    return hdl && hdl == GetCurrentId();
}

UInt_32 Thread::GetMainId()
{
    return mainId;
}

UInt_64 Thread::GetCurrentId()
{
    return static_cast<UInt_64>(pthread_self());
}

void Thread::SleepFor(UInt_32 miliseconds)
{
    timespec req;
    req.tv_sec = static_cast<time_t>(miliseconds / 1000);
    req.tv_nsec = static_cast<long>(miliseconds % 1000) * 1000000L;
    nanosleep(&req, nullptr);
}

float Thread::HardSleepFor(float seconds)
{
    UInt_64 freq = CPU::GetTSC_Freq();
    UInt_64 start = CPU::GetTSC();
    if (!freq)
        return 0.0f;

    // Written as "not yet above" so that a NaN wait ends at once instead of never.
    float elapsed;
    do
        elapsed = static_cast<float>(CPU::GetTSC() - start) / static_cast<float>(freq);
    while (elapsed <= seconds);
    return elapsed;
}

} // namespace ulm
