#pragma once

#include "ulm/Array.h"
#include "ulm/BaseObj.h"
#include "ulm/Vector.h"
#include "ulm/system/Mutex_PT.h"
#include "ulm/system/Thread.h"

#include <atomic>

namespace ulm
{

// True when the object may be deleted now.
using GcLogic = bool (*)(BaseObj* obj);

// The collector thread's loop: a pass every 50 milliseconds while running, then everything left is deleted.
UInt_32 GarbageCollectionThread(void* params);

// Deferred deletion: objects handed over are deleted on a background thread, a few per pass, once every
// predicate agrees. Predicates and destructors run with the lock held: they may hand objects over or ask
// about them, but must not Poll, Dump or SetStride.
class GC
{
private:
    static Vector<BaseObj*, UInt_64> garbage;
    static Array<GcLogic, UInt_64> logic;
    static UInt_64 max;
    static Thread thread;
    static Mutex mutex;
    static std::atomic<bool> running;

    class Guard;

    static bool HasUnlocked(const BaseObj* obj);
    static void DumpUnlocked();

public:
    static void Start();
    static void Stop();
    static bool IsRunning();

    // The collector owns obj from here on: it must have been allocated singly with new.
    static void Add(BaseObj* obj);
    static bool Has(const BaseObj* obj);

    static bool AddLogic(GcLogic logicCb);
    static bool HasLogic(GcLogic logicCb);

    static bool ShouldDelete(BaseObj* obj);
    static void Poll();
    static void Dump();

    static void SetMax(UInt_64 newMax);
    static UInt_64 GetMax();
    static void SetStride(UInt_64 newStride);
    static UInt_64 GetStride();
    static UInt_64 Size();
};

} // namespace ulm
