#pragma once

#include "ulm/Array.h"
#include "ulm/BaseObj.h"
#include "ulm/Vector.h"

// The collector runs on its own thread and locks its lists: one of the core's allowed uses of the system
// layer (docs/architecture.md).
#include "ulm/system/Mutex_PT.h"
#include "ulm/system/Thread.h"

#include <atomic>

namespace ulm
{

/// True when the object may be deleted now.
using GcLogic = bool (*)(BaseObj* obj);

/// The collector thread's loop: a pass every 50 milliseconds while running, then everything left is deleted.
UInt_32 GarbageCollectionThread(void* params);

/// Deferred deletion: objects handed over are deleted on a background thread, a few per pass, once every
/// predicate agrees. Predicates and destructors run with the lock held: they may hand objects over or ask
/// about them, but must not Poll, Dump or SetStride.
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
    /// Starts the collector thread (the framework's main does); nothing when it runs already.
    static void Start();
    /// Stops the collector thread and waits for it; it deletes everything left, whatever the predicates say.
    static void Stop();
    static bool IsRunning();

    /// The collector owns obj from here on: it must have been allocated singly with new.
    static void Add(BaseObj* obj);
    /// Whether obj is handed over and not yet deleted.
    static bool Has(const BaseObj* obj);

    /// Adds a predicate that every deletion must pass; false when it is registered already.
    static bool AddLogic(GcLogic logicCb);
    static bool HasLogic(GcLogic logicCb);

    /// Whether every predicate allows deleting obj; the caller holds the lock (as Poll does).
    static bool ShouldDelete(BaseObj* obj);
    /// One pass: deletes up to GetMax() objects that every predicate allows.
    static void Poll();
    /// Deletes every object handed over, whatever the predicates say.
    static void Dump();

    /// The most objects one pass deletes (10 at first).
    static void SetMax(UInt_64 newMax);
    static UInt_64 GetMax();
    /// Deletes every object handed over (as Dump), then keeps the list in a vector of this stride.
    static void SetStride(UInt_64 newStride);
    static UInt_64 GetStride();
    /// How many objects are handed over and not yet deleted.
    static UInt_64 Size();
};

} // namespace ulm
