#include "ulm/system/Thread.h"
#include "ulm/Log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <pthread.h>
#include <set>

using namespace ulm;

namespace
{

using Clock = std::chrono::steady_clock;

// Spins (sleeping briefly) until flag is set or the limit passes; true when the flag was seen.
bool WaitFor(const std::atomic<bool>& flag, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    Clock::time_point end = Clock::now() + limit;
    while (!flag.load())
    {
        if (Clock::now() > end)
            return false;
        Thread::SleepFor(1);
    }
    return true;
}

struct Shared
{
    std::atomic<bool> go{false};
    std::atomic<bool> done{false};
    std::atomic<UInt_64> seenId{0};
    std::atomic<bool> seenCurrent{false};
    Thread* self = nullptr;
    int value = 0;
};

UInt_32 SetValue(void* args)
{
    Shared* s = static_cast<Shared*>(args);
    s->value = 42;
    s->seenId = Thread::GetCurrentId();
    return 7;
}

UInt_32 WaitForGo(void* args)
{
    Shared* s = static_cast<Shared*>(args);
    WaitFor(s->go);
    s->done = true;
    return 0;
}

UInt_32 SleepThenFinish(void* args)
{
    Shared* s = static_cast<Shared*>(args);
    Thread::SleepFor(100);
    s->done = true;
    return 0;
}

UInt_32 AskIdentity(void* args)
{
    Shared* s = static_cast<Shared*>(args);
    WaitFor(s->go);
    s->seenId = Thread::GetCurrentId();
    s->seenCurrent = s->self->IsCurrent();
    return 0;
}

} // namespace

TEST(ThreadTest, JoinWithoutThreadReturnsFalseSilently)
{
    Log::GetLastLog();
    Thread thread(0);
    EXPECT_FALSE(thread.IsValid());
    EXPECT_FALSE(thread.Join());
    EXPECT_EQ(Log::GetLastLog().GetType(), LogType::SUCCESS);
}

TEST(ThreadTest, StartRunsCallbackAndJoinDetachesHandle)
{
    Shared s;
    Thread thread(0);
    thread.Start(SetValue, &s);
    EXPECT_TRUE(thread.IsValid());
    THandle handle = thread.GetHandle();
    EXPECT_NE(handle, 0u);
    EXPECT_EQ(thread.GetId(), static_cast<UInt_32>(handle));

    EXPECT_TRUE(thread.Join());
    EXPECT_EQ(s.value, 42);
    EXPECT_EQ(s.seenId.load(), handle);
    EXPECT_NE(s.seenId.load(), Thread::GetCurrentId());
    EXPECT_FALSE(thread.IsValid());
    EXPECT_EQ(thread.GetId(), 0u);
    EXPECT_FALSE(thread.Join());
}

TEST(ThreadTest, IsCurrentOnlyOnTheStartedThread)
{
    Shared s;
    Thread thread(0);
    s.self = &thread;
    thread.Start(AskIdentity, &s);
    THandle handle = thread.GetHandle();
    EXPECT_FALSE(thread.IsCurrent());
    s.go = true;
    thread.Join();
    EXPECT_EQ(s.seenId.load(), handle);
    EXPECT_TRUE(s.seenCurrent.load());
}

TEST(ThreadTest, DestructorWaitsForAttachedThread)
{
    Shared s;
    {
        Thread thread(0);
        thread.Start(SleepThenFinish, &s);
    }
    EXPECT_TRUE(s.done.load());
}

TEST(ThreadTest, DetachedThreadIsNotWaitedFor)
{
    Shared s;
    {
        Thread thread(0);
        thread.Start(WaitForGo, &s);
        thread.Detach();
        EXPECT_FALSE(thread.IsValid());
        EXPECT_FALSE(thread.Join());
    }
    // Had the destructor waited, the thread would still be blocked on go and this point never reached.
    EXPECT_FALSE(s.done.load());
    s.go = true;
    EXPECT_TRUE(WaitFor(s.done));
}

TEST(ThreadTest, CopiesTakeOnlyTheStackSize)
{
    Shared s;
    Thread started(1u << 20);
    started.Start(WaitForGo, &s);

    Thread copy(started);
    EXPECT_EQ(copy.GetStackSize(), 1u << 20);
    EXPECT_FALSE(copy.IsValid());
    EXPECT_EQ(copy.GetId(), 0u);

    Thread assigned(5);
    assigned = started;
    EXPECT_EQ(assigned.GetStackSize(), 1u << 20);
    EXPECT_FALSE(assigned.IsValid());

    assigned = assigned;
    EXPECT_EQ(assigned.GetStackSize(), 1u << 20);

    s.go = true;
    EXPECT_TRUE(started.Join());
}

TEST(ThreadTest, AssigningOverAttachedThreadWaitsForIt)
{
    Shared s;
    Thread thread(0);
    thread.Start(SleepThenFinish, &s);
    thread = Thread(64);
    EXPECT_TRUE(s.done.load());
    EXPECT_FALSE(thread.IsValid());
    EXPECT_EQ(thread.GetStackSize(), 64u);
}

namespace
{

UInt_32 ReadStackSize(void* args)
{
    pthread_attr_t attr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0)
    {
        pthread_attr_getstacksize(&attr, &size);
        pthread_attr_destroy(&attr);
    }
    *static_cast<size_t*>(args) = size;
    return 0;
}

} // namespace

TEST(ThreadTest, StackSizeIsAppliedWhenGiven)
{
    // Larger than the usual 8 MiB default, so a thread started with default attributes would fall short.
    const UInt_64 wanted = 32u << 20;
    size_t size = 0;
    Thread thread(wanted);
    thread.Start(ReadStackSize, &size);
    thread.Join();
    EXPECT_GE(size, wanted);
}

TEST(ThreadTest, FailedJoinIsLoggedAndDetachesAnyway)
{
    // Detached behind the Thread's back, the handle can no longer be waited for: a real pthread_join error.
    Log::GetLastLog();
    Shared s;
    Thread thread(0);
    thread.Start(WaitForGo, &s);
    ASSERT_EQ(pthread_detach(static_cast<pthread_t>(thread.GetHandle())), 0);

    EXPECT_TRUE(thread.Join());
    EXPECT_FALSE(thread.IsValid());
    Log log = Log::GetLastLog();
    EXPECT_EQ(log.GetType(), LogType::ERR);
    EXPECT_EQ(log.GetCode(), 1u);
    ASSERT_EQ(log.GetTags().Size(), 4u);
    EXPECT_EQ(log.GetTags()[2], "Join");
    EXPECT_EQ(log.GetMsg(), "Failed to wait for thread with error #" + Str_8::FromNum(SInt_32(EINVAL)) + ".");

    s.go = true;
    EXPECT_TRUE(WaitFor(s.done));
}

TEST(ThreadTest, MainIdIsTheStaticInitialisationThread)
{
    // GoogleTest runs the tests on the main thread.
    EXPECT_EQ(Thread::GetMainId(), static_cast<UInt_32>(pthread_self()));
    EXPECT_EQ(Thread::GetCurrentId(), static_cast<UInt_64>(pthread_self()));
}

TEST(ThreadTest, SleepForSplitsSecondsAndNanoseconds)
{
    struct Case
    {
        UInt_32 ms;
        std::chrono::milliseconds atLeast;
        std::chrono::milliseconds below;
    } cases[] = {{0, std::chrono::milliseconds(0), std::chrono::milliseconds(500)},
                 {1500, std::chrono::milliseconds(1500), std::chrono::milliseconds(10000)}};

    for (const Case& c : cases)
    {
        Clock::time_point start = Clock::now();
        Thread::SleepFor(c.ms);
        auto elapsed = Clock::now() - start;
        EXPECT_GE(elapsed, c.atLeast) << c.ms;
        EXPECT_LT(elapsed, c.below) << c.ms;
    }
}

namespace
{

struct Asker
{
    Thread thread{0};
    std::atomic<bool> current{false};
};

UInt_32 AskAtOnce(void* args)
{
    Asker* a = static_cast<Asker*>(args);
    a->current = a->thread.IsCurrent();
    return 0;
}

struct SelfOwned
{
    Thread* thread = nullptr;
    bool byJoin = false;
    std::atomic<bool> done{false};
    std::atomic<bool> joined{false};
    Str_8 logged;
    void* stack = nullptr;
};

// Waits for its own thread, or destroys its own Thread, as a worker that owns its handle would.
UInt_32 EndOwnThread(void* args)
{
    SelfOwned* s = static_cast<SelfOwned*>(args);
    pthread_attr_t attr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0)
    {
        pthread_attr_getstack(&attr, &s->stack, &size);
        pthread_attr_destroy(&attr);
    }
    Log::GetLastLog();
    if (s->byJoin)
        s->joined = s->thread->Join();
    else
        delete s->thread;
    s->logged = Log::GetLastLog().GetMsg();
    s->done = true;
    return 0;
}

size_t TaskCount()
{
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

// A detached thread ends a moment after its callback: waits (within a generous limit) until it has.
void WaitForTasks(size_t count)
{
    Clock::time_point end = Clock::now() + std::chrono::seconds(10);
    while (TaskCount() > count && Clock::now() < end)
        Thread::SleepFor(1);
}

} // namespace

TEST(ThreadTest, TheNewThreadIsCurrentFromItsFirstInstruction)
{
    // The handle is stored by the starting thread; the callback must not run before it is.
    int notCurrent = 0;
    for (int i = 0; i < 2000; ++i)
    {
        Asker a;
        a.thread.Start(AskAtOnce, &a);
        a.thread.Join();
        notCurrent += !a.current.load();
    }
    EXPECT_EQ(notCurrent, 0);
}

TEST(ThreadTest, AThreadThatEndsItsOwnThreadIsDetached)
{
    // A join from the thread itself fails; left neither joined nor detached, each thread keeps its stack.
    // Each thread here starts only once the one before it has ended.
    struct Case
    {
        bool byJoin;
        const char* log;
    } cases[] = {
        {false, ""},
        {true, "Failed to wait for thread with error #35."},
    };
    static_assert(EDEADLK == 35);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.byJoin ? "Join" : "destructor");
        // A joined thread first, so that helper threads which tools start with the first thread exist.
        Shared first;
        Thread joined(0);
        joined.Start(SetValue, &first);
        joined.Join();
        size_t tasks = TaskCount();
        SelfOwned warmUp;
        warmUp.thread = new Thread(0);
        warmUp.byJoin = c.byJoin;
        warmUp.thread->Start(EndOwnThread, &warmUp);
        ASSERT_TRUE(WaitFor(warmUp.done));
        WaitForTasks(tasks);
        if (c.byJoin)
            delete warmUp.thread;

        std::set<void*> stacks;
        for (int i = 0; i < 100; ++i)
        {
            SelfOwned s;
            s.thread = new Thread(0);
            s.byJoin = c.byJoin;
            s.thread->Start(EndOwnThread, &s);
            ASSERT_TRUE(WaitFor(s.done));
            WaitForTasks(tasks);
            stacks.insert(s.stack);
            EXPECT_EQ(s.logged, c.log);
            EXPECT_EQ(s.joined.load(), c.byJoin);
            if (c.byJoin)
            {
                EXPECT_FALSE(s.thread->IsValid());
                delete s.thread;
            }
        }
        // An ended thread's stack is cached and handed to the next one; a stack never freed is never reused.
        EXPECT_LT(stacks.size(), 50u);
    }
}
