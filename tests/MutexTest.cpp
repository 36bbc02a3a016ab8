/*
 * Checks the mutex's initialized and locked flags, what copying does to them, and real exclusion
 * between threads. Worker functions receive a struct from the test's stack through a void pointer,
 * so a test that starts threads joins them before that struct goes away. Initialize comes before
 * the first Lock in each test that locks.
 */
#include "ulm/system/Mutex_PT.h"
#include "ulm/system/Thread.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace ulm;

namespace
{

struct Counter
{
    Mutex mutex;
    // Deliberately not atomic: the mutex alone keeps the two threads' increments from being lost.
    UInt_64 count = 0;
};

UInt_32 CountToMillion(void* args)
{
    Counter* c = static_cast<Counter*>(args);
    for (int i = 0; i < 1000000; ++i)
    {
        c->mutex.Lock();
        ++c->count;
        c->mutex.Unlock();
    }
    return 0;
}

struct Contender
{
    Mutex* mutex;
    std::atomic<bool> acquired{false};
};

UInt_32 LockOnce(void* args)
{
    Contender* c = static_cast<Contender*>(args);
    c->mutex->Lock();
    // Set while the lock is still held, so a true value proves that Lock has returned.
    c->acquired = true;
    c->mutex->Unlock();
    return 0;
}

} // namespace

TEST(MutexTest, FlagsFollowSetUpAndTearDown)
{
    Mutex mutex;
    EXPECT_FALSE(mutex.IsInitialized());
    EXPECT_FALSE(mutex.IsLocked());

    mutex.UnInitialize();
    EXPECT_FALSE(mutex.IsInitialized());

    mutex.Initialize();
    mutex.Initialize();
    EXPECT_TRUE(mutex.IsInitialized());

    mutex.Unlock();
    EXPECT_FALSE(mutex.IsLocked());
    mutex.Lock();
    EXPECT_TRUE(mutex.IsLocked());
    mutex.Unlock();
    EXPECT_FALSE(mutex.IsLocked());
    // A second unlock must not release a lock that is no longer held.
    mutex.Unlock();
    EXPECT_FALSE(mutex.IsLocked());

    mutex.UnInitialize();
    EXPECT_FALSE(mutex.IsInitialized());
    // Set up again after tear-down, and still usable.
    mutex.Initialize();
    mutex.Lock();
    mutex.Unlock();
    EXPECT_TRUE(mutex.IsInitialized());
}

TEST(MutexTest, CopiesNeverShareTheSystemLock)
{
    Mutex mutex;
    mutex.Initialize();

    Mutex copy(mutex);
    EXPECT_FALSE(copy.IsInitialized());
    EXPECT_FALSE(copy.IsLocked());

    Mutex assigned;
    assigned = mutex;
    EXPECT_FALSE(assigned.IsInitialized());

    // The base record alone copies its flags on assignment.
    BaseMutex base;
    base = static_cast<const BaseMutex&>(mutex);
    EXPECT_TRUE(base.IsInitialized());
    // Unlike the assignment above, copy construction leaves the flags clear.
    BaseMutex baseCopy(mutex);
    EXPECT_FALSE(baseCopy.IsInitialized());
}

TEST(MutexTest, TwoThreadsCountToTwoMillion)
{
    Counter counter;
    counter.mutex.Initialize();
    {
        Thread a(0), b(0);
        a.Start(CountToMillion, &counter);
        b.Start(CountToMillion, &counter);
        // Both joins must come before the count is read, since the read itself takes no lock.
        a.Join();
        b.Join();
    }
    EXPECT_EQ(counter.count, 2000000u);
    EXPECT_FALSE(counter.mutex.IsLocked());
}

TEST(MutexTest, SecondLockWaitsForUnlock)
{
    Mutex mutex;
    mutex.Initialize();
    Contender contender{&mutex};

    // Taken before the thread starts, so the contender cannot get the lock first.
    mutex.Lock();
    Thread thread(0);
    thread.Start(LockOnce, &contender);
    // Gives the thread time to reach Lock. A thread that starts late can make the next check pass,
    // never fail.
    Thread::SleepFor(100);
    EXPECT_FALSE(contender.acquired.load());
    mutex.Unlock();
    thread.Join();
    EXPECT_TRUE(contender.acquired.load());
}

namespace
{

struct Holder
{
    Mutex mutex;
    std::atomic<bool> release{false};
};

UInt_32 HoldUntilReleased(void* args)
{
    Holder* h = static_cast<Holder*>(args);
    h->mutex.Lock();
    while (!h->release.load())
        Thread::SleepFor(1);
    h->mutex.Unlock();
    return 0;
}

} // namespace

TEST(MutexTest, AnyThreadMayAskWhetherItIsLocked)
{
    Holder holder;
    holder.mutex.Initialize();
    Thread thread(0);
    thread.Start(HoldUntilReleased, &holder);
    // Asked from a thread that does not hold the lock while the holder sets and clears the flag.
    while (!holder.mutex.IsLocked())
        Thread::SleepFor(1);
    // Set after the locked flag has been seen. Released earlier, the holder could lock and unlock
    // between two polls, and the loop above would never end.
    holder.release = true;
    thread.Join();
    EXPECT_FALSE(holder.mutex.IsLocked());
    EXPECT_TRUE(holder.mutex.IsInitialized());
}
