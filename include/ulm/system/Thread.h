#pragma once

#include "ulm/Types.h"

namespace ulm
{

using THandle = UInt_64;

/// One POSIX thread running a callback with one pointer argument.
class Thread
{
private:
    UInt_64 stackSize;
    THandle hdl;
    UInt_32 id;

    static UInt_32 mainId;

public:
    /// A thread object that runs nothing yet; a non-zero stackSize (bytes, raised to the system minimum) is
    /// the stack of the threads it starts.
    explicit Thread(UInt_64 stackSize = 0);
    /// A copy of the stack size only: the copy carries no thread.
    Thread(const Thread& thread);
    Thread& operator=(const Thread& thread);
    /// Waits for a thread that is still attached.
    ~Thread();

    /// Runs cb(args) on a new thread; an attached thread is joined first so that it is never lost.
    void Start(UInt_32 (*cb)(void*), void* args);

    /// Waits without limit; the timeout is accepted for callers that pass one but does not bound the wait.
    bool Join(UInt_32 timeout = 0xFFFFFFFF);

    /// Lets the thread run on its own; the object no longer refers to it.
    void Detach();

    UInt_64 GetStackSize() const { return stackSize; }
    THandle GetHandle() const { return hdl; }
    UInt_32 GetId() const { return id; }
    bool IsValid() const { return hdl != 0; }
    /// Whether the calling thread is this one.
    bool IsCurrent() const;

    /// The id (low 32 bits of the POSIX id) of the thread that started the process.
    static UInt_32 GetMainId();
    /// The calling thread's whole POSIX id.
    static UInt_64 GetCurrentId();
    /// Sleeps the calling thread for about this many milliseconds.
    static void SleepFor(UInt_32 miliseconds);
    /// Busy-waits on the time-stamp counter for seconds and returns the seconds that passed; 0 when the
    /// counter's rate is unknown. The first call on a machine measures the rate for about ten seconds.
    static float HardSleepFor(float seconds);
};

} // namespace ulm
