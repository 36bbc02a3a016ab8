#include "ulm/GC.h"

#include "ulm/Log.h"

#include <utility>

namespace ulm
{

Vector<BaseObj*, UInt_64> GC::garbage(0, 1000);
Array<GcLogic, UInt_64> GC::logic;
UInt_64 GC::max = 10;
Thread GC::thread(0);
Mutex GC::mutex;
std::atomic<bool> GC::running(false);

// Every operation takes the lock, also before Start and after Stop: the collector's final pass runs
// after running is cleared, while other threads may still hand objects over. Predicates and destructors
// run with the lock held, so the thread that holds it may call back into GC without waiting on itself.
class GC::Guard
{
private:
    static thread_local bool holding;
    bool took;

public:
    Guard() : took(!holding)
    {
        if (!took)
            return;
        GC::mutex.Lock();
        holding = true;
    }

    ~Guard()
    {
        if (!took)
            return;
        holding = false;
        GC::mutex.Unlock();
    }

    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

    // The lock exists from static initialisation on, before any thread can hand an object over.
    static const bool ready;
};

thread_local bool GC::Guard::holding = false;
const bool GC::Guard::ready = (GC::mutex.Initialize(), true);

namespace
{

// A process that leaves through exit() while the collector runs would otherwise wait forever on the
// collector thread when the Thread is destroyed; built after the statics above, so destroyed before them.
struct StopAtExit
{
    ~StopAtExit() { GC::Stop(); }
} stopAtExit;

} // namespace

UInt_32 GarbageCollectionThread(void*)
{
    while (GC::IsRunning())
    {
        GC::Poll();
        Thread::SleepFor(50);
    }

    GC::Dump();
    return 0;
}

void GC::Start()
{
    if (running.load())
        return;

    running.store(true);
    thread.Start(GarbageCollectionThread, nullptr);
    if (!thread.IsValid())
        running.store(false);
}

void GC::Stop()
{
    if (!running.load())
        return;

    running.store(false);
    thread.Join(0xFFFFFFFF);
}

bool GC::IsRunning()
{
    return running.load();
}

bool GC::HasUnlocked(const BaseObj* obj)
{
    for (UInt_64 i = 0; i < garbage.Size(); ++i)
        if (garbage[i] == obj)
            return true;
    return false;
}

void GC::Add(BaseObj* obj)
{
    if (!obj)
        return;

    Guard guard;
    if (HasUnlocked(obj))
    {
        ULM_LOG(LogType::ERR, 1, "Add",
                Str_8(obj->GetTypeId()) + " object with address of, \"" +
                    Str_8::FromNum(reinterpret_cast<UInt_64>(obj)) + "\" is already in garbage.");
        return;
    }

    garbage.Push(obj);
}

bool GC::Has(const BaseObj* obj)
{
    Guard guard;
    return HasUnlocked(obj);
}

bool GC::AddLogic(GcLogic logicCb)
{
    Guard guard;
    for (UInt_64 i = 0; i < logic.Size(); ++i)
        if (logic[i] == logicCb)
            return false;

    logic.Push(logicCb);
    return true;
}

bool GC::HasLogic(GcLogic logicCb)
{
    Guard guard;
    for (UInt_64 i = 0; i < logic.Size(); ++i)
        if (logic[i] == logicCb)
            return true;
    return false;
}

// Called by Poll with the lock held, so it takes none itself.
bool GC::ShouldDelete(BaseObj* obj)
{
    for (UInt_64 i = 0; i < logic.Size(); ++i)
        if (!logic[i](obj))
            return false;
    return true;
}

void GC::Poll()
{
    Guard guard;

    UInt_64 deleted = 0;
    UInt_64 o = 0;
    while (garbage.Size() && deleted < max && o < garbage.Size())
    {
        if (!ShouldDelete(garbage[o]))
        {
            ++o;
            continue;
        }

        // The last element moves into the freed place, which is examined again.
        if (o != garbage.End())
            garbage.Swap(o, garbage.End());

        BaseObj* obj = garbage.Pop();
        delete obj;
        ++deleted;
    }
}

void GC::DumpUnlocked()
{
    // The objects leave the list before they are deleted: a destructor that hands another object over
    // may get a freed neighbour's address, which a list still holding it would refuse as a duplicate.
    UInt_64 stride = garbage.Stride();
    while (garbage.Size())
    {
        Vector<BaseObj*, UInt_64> held = std::move(garbage);
        garbage = Vector<BaseObj*, UInt_64>(0, stride);
        for (UInt_64 i = 0; i < held.Size(); ++i)
            delete held[i];
    }
}

void GC::Dump()
{
    Guard guard;
    DumpUnlocked();
}

void GC::SetMax(UInt_64 newMax)
{
    Guard guard;
    max = newMax;
}

UInt_64 GC::GetMax()
{
    Guard guard;
    return max;
}

void GC::SetStride(UInt_64 newStride)
{
    Guard guard;
    DumpUnlocked();
    garbage = Vector<BaseObj*, UInt_64>(0, newStride);
}

UInt_64 GC::GetStride()
{
    Guard guard;
    return garbage.Stride();
}

UInt_64 GC::Size()
{
    Guard guard;
    return garbage.Size();
}

} // namespace ulm
