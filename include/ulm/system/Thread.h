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
    explicit Thread(UInt_64 stackSize = 0);
    Thread(const Thread& thread);
    Thread& operator=(const Thread& thread);
    ~Thread();

    /// Runs cb(args) on a new thread; an attached thread is joined first so that it is never lost.
    void Start(UInt_32 (*cb)(void*), void* args);

    /// Waits without limit; the timeout is accepted for callers that pass one but does not bound the wait.
    bool Join(UInt_32 timeout = 0xFFFFFFFF);

    void Detach();

    UInt_64 GetStackSize() const { return stackSize; }
    THandle GetHandle() const { return hdl; }
    UInt_32 GetId() const { return id; }
    bool IsValid() const { return hdl != 0; }
    bool IsCurrent() const;

    static UInt_32 GetMainId();
    static UInt_64 GetCurrentId();
    static void SleepFor(UInt_32 miliseconds);
    static float HardSleepFor(float seconds);
};

} // namespace ulm
