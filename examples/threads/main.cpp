// A worker pool: four Threads take jobs from one counter guarded by a Mutex and count the primes in each
// job's range. Each result is an object allocated with new and handed to the collector (GC) at once; the
// collector deletes it on its own thread, a few per pass, but only once every predicate agrees, and the
// one predicate here waits until the main thread has added the result to the total. Mutex is not
// recursive and must be initialised before use; GC predicates run with the collector's lock held.
//
//   example_threads      16 jobs on 4 threads: 14683 primes below 160000.
#include <ulm/GC.h>
#include <ulm/ULM.h>
#include <ulm/io/Console.h>
#include <ulm/system/Mutex_PT.h>
#include <ulm/system/Thread.h>

#include <atomic>

using namespace ulm;

namespace
{

constexpr UInt_64 jobCount = 16;
constexpr UInt_64 jobSpan = 10000;
constexpr UInt_64 workerCount = 4;

std::atomic<UInt_64> deleted(0);

// One job's answer; the collector owns it from GC::Add on.
class Result : public BaseObj
{
public:
    UInt_64 first;
    UInt_64 primes;
    std::atomic<bool> counted;

    Result(UInt_64 first, UInt_64 primes) : first(first), primes(primes), counted(false) { AddType("Result"); }
    ~Result() override { deleted.fetch_add(1); }
};

bool CountedYet(BaseObj* obj)
{
    return !obj->HasType("Result") || static_cast<Result*>(obj)->counted.load();
}

struct Pool
{
    Mutex mutex;
    UInt_64 nextJob = 0;
    Vector<Result*, UInt_64> results;
};

bool IsPrime(UInt_64 n)
{
    if (n < 2)
        return false;
    for (UInt_64 d = 2; d * d <= n; ++d)
        if (n % d == 0)
            return false;
    return true;
}

UInt_32 Worker(void* arg)
{
    Pool* pool = static_cast<Pool*>(arg);
    for (;;)
    {
        pool->mutex.Lock();
        const UInt_64 job = pool->nextJob < jobCount ? pool->nextJob++ : jobCount;
        pool->mutex.Unlock();
        if (job == jobCount)
            return 0;

        UInt_64 primes = 0;
        for (UInt_64 n = job * jobSpan; n < (job + 1) * jobSpan; ++n)
            primes += IsPrime(n);

        Result* result = new Result(job * jobSpan, primes);
        pool->mutex.Lock();
        pool->results.Push(result);
        pool->mutex.Unlock();
        GC::Add(result);
    }
}

} // namespace

SInt_32 Main(Str_8* appName, Str_8* appVerId, Version* appVer)
{
    *appName = "threads";
    *appVerId = "Release";
    *appVer = Version(1, 0, 0);

    GC::AddLogic(CountedYet);

    Pool pool;
    pool.mutex.Initialize();
    Thread workers[workerCount];
    for (Thread& worker : workers)
        worker.Start(Worker, &pool);
    for (Thread& worker : workers)
        worker.Join();

    // Every worker has ended, so the list is complete; the collector may delete each result from here on.
    UInt_64 total = 0;
    for (UInt_64 i = 0; i < pool.results.Size(); ++i)
    {
        total += pool.results[i]->primes;
        pool.results[i]->counted.store(true);
    }
    const UInt_64 handed = pool.results.Size();
    pool.results.Clear();

    Console::Write_8(Str_8::FromNum(jobCount) + " jobs on " + Str_8::FromNum(workerCount) + " threads: " +
                     Str_8::FromNum(total) + " primes below " + Str_8::FromNum(jobCount * jobSpan) + ".");

    // The collector deletes up to GC::GetMax() objects every 50 ms; whatever is left when Main returns, the
    // framework's GC::Stop deletes.
    while (GC::Size())
        Thread::SleepFor(10);
    Console::Write_8("The collector deleted " + Str_8::FromNum(deleted.load()) + " of " + Str_8::FromNum(handed) +
                     " results.");
    pool.mutex.UnInitialize();
    return 0;
}
