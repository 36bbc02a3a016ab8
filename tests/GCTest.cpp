#include "support/Process.h"

#include "ulm/GC.h"
#include "ulm/Log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

using namespace ulm;

namespace
{

std::atomic<int> destroyed{0};

class Counted : public BaseObj
{
public:
    int tag;

    explicit Counted(int tag = 0) : tag(tag) { AddType("Counted"); }
    ~Counted() override { destroyed.fetch_add(1); }
};

// Registered once per process; a test chooses what it keeps through this pointer.
std::atomic<const BaseObj*> kept{nullptr};

bool KeepChosen(BaseObj* obj)
{
    return obj != kept.load();
}

bool AlwaysDelete(BaseObj*)
{
    return true;
}

int ThreadCount()
{
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

class GCTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GC::Stop();
        GC::Dump();
        GC::SetMax(10);
        GC::AddLogic(KeepChosen);
        kept = nullptr;
        destroyed = 0;
        Log::GetLastLog();
    }

    void TearDown() override
    {
        GC::Stop();
        kept = nullptr;
        GC::Dump();
    }

    std::vector<Counted*> AddMany(int n)
    {
        std::vector<Counted*> objs;
        for (int i = 0; i < n; ++i)
        {
            objs.push_back(new Counted(i));
            GC::Add(objs.back());
        }
        return objs;
    }
};

} // namespace

TEST_F(GCTest, AddIgnoresNullAndRefusesDuplicates)
{
    GC::Add(nullptr);
    EXPECT_EQ(GC::Size(), 0u);
    EXPECT_EQ(Log::GetLastLog().GetType(), LogType::SUCCESS);

    Counted* obj = new Counted();
    GC::Add(obj);
    GC::Add(obj);
    EXPECT_EQ(GC::Size(), 1u);
    EXPECT_TRUE(GC::Has(obj));

    Log log = Log::GetLastLog();
    EXPECT_EQ(log.GetType(), LogType::ERR);
    EXPECT_EQ(log.GetCode(), 1u);
    ASSERT_EQ(log.GetTags().Size(), 4u);
    EXPECT_EQ(log.GetTags()[2], "Add");
    EXPECT_EQ(log.GetMsg(), "Counted object with address of, \"" + Str_8::FromNum(reinterpret_cast<UInt_64>(obj)) +
                                "\" is already in garbage.");
    EXPECT_EQ(Log::GetLastLog().GetType(), LogType::SUCCESS);

    // Held once, so deleted once.
    GC::Dump();
    EXPECT_EQ(destroyed.load(), 1);
}

TEST_F(GCTest, PollDeletesUpToTheLimitMovingTheLastIntoTheGap)
{
    std::vector<Counted*> objs = AddMany(25);
    GC::Poll();
    EXPECT_EQ(destroyed.load(), 10);
    EXPECT_EQ(GC::Size(), 15u);

    // Position 0 is freed again and again and refilled from the end: 0, 24, 23 ... 16 go, 1 to 15 stay.
    for (int i = 1; i <= 15; ++i)
        EXPECT_TRUE(GC::Has(objs[i])) << i;

    GC::SetMax(3);
    GC::Poll();
    EXPECT_EQ(GC::Size(), 12u);
    GC::SetMax(0);
    GC::Poll();
    EXPECT_EQ(GC::Size(), 12u);
    EXPECT_EQ(GC::GetMax(), 0u);
}

TEST_F(GCTest, PredicateKeepsItsObjectUntilDump)
{
    std::vector<Counted*> objs = AddMany(5);
    kept = objs[2];
    for (int pass = 0; pass < 4; ++pass)
    {
        GC::Poll();
        EXPECT_EQ(GC::Size(), 1u);
        EXPECT_TRUE(GC::Has(objs[2]));
        EXPECT_FALSE(GC::ShouldDelete(objs[2]));
    }
    EXPECT_EQ(destroyed.load(), 4);

    GC::Dump();
    EXPECT_EQ(destroyed.load(), 5);
    EXPECT_EQ(GC::Size(), 0u);
}

TEST_F(GCTest, LogicIsRegisteredOnce)
{
    EXPECT_FALSE(GC::HasLogic(AlwaysDelete));
    EXPECT_TRUE(GC::AddLogic(AlwaysDelete));
    EXPECT_FALSE(GC::AddLogic(AlwaysDelete));
    EXPECT_TRUE(GC::HasLogic(AlwaysDelete));
    EXPECT_TRUE(GC::HasLogic(KeepChosen));
}

TEST_F(GCTest, SetStrideDeletesEverythingHeld)
{
    AddMany(7);
    GC::SetStride(64);
    EXPECT_EQ(destroyed.load(), 7);
    EXPECT_EQ(GC::GetStride(), 64u);
    EXPECT_EQ(GC::Size(), 0u);

    AddMany(100);
    EXPECT_EQ(GC::Size(), 100u);
    GC::SetStride(1000);
    EXPECT_EQ(destroyed.load(), 107);
}

TEST_F(GCTest, StopDeletesEverythingBeforeItReturns)
{
    GC::SetMax(0); // no pass deletes anything, so only Stop can
    GC::Start();
    EXPECT_TRUE(GC::IsRunning());
    AddMany(40);
    GC::Stop();
    EXPECT_FALSE(GC::IsRunning());
    EXPECT_EQ(destroyed.load(), 40);
    EXPECT_EQ(GC::Size(), 0u);
}

TEST_F(GCTest, RunningCollectorDeletesInTheBackground)
{
    Counted* keep = new Counted();
    kept = keep;
    GC::Start();
    GC::Add(keep);
    AddMany(29);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (destroyed.load() < 29 && std::chrono::steady_clock::now() < end)
        Thread::SleepFor(10);
    EXPECT_EQ(destroyed.load(), 29);
    EXPECT_TRUE(GC::Has(keep));
    EXPECT_EQ(GC::Size(), 1u);

    // Handing over from this thread while passes run on the collector's.
    for (int round = 0; round < 20; ++round)
    {
        AddMany(25);
        GC::Size();
        GC::SetMax(5 + round);
    }
    GC::SetStride(200);
    AddMany(10);
    GC::Stop();
    EXPECT_EQ(destroyed.load(), 30 + 500 + 10);
    GC::SetStride(1000);
}

TEST_F(GCTest, StartTwiceStartsOneThreadAndStopWithoutStartDoesNothing)
{
    GC::Stop();
    EXPECT_FALSE(GC::IsRunning());

    // A first run, so that helper threads which tools start with the first thread already exist.
    GC::Start();
    GC::Stop();
    int before = ThreadCount();
    GC::Start();
    GC::Start();
    EXPECT_EQ(ThreadCount(), before + 1);
    GC::Stop();
    EXPECT_FALSE(GC::IsRunning());
    EXPECT_EQ(ThreadCount(), before);

    // Objects handed over after Stop wait for a Dump.
    AddMany(3);
    Thread::SleepFor(120);
    EXPECT_EQ(destroyed.load(), 0);
    EXPECT_EQ(GC::Size(), 3u);
}

TEST(GCAppTest, MainHandsObjectsOverAndAllAreDeletedByExit)
{
    ulm::test::TempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    ulm::test::ProcessResult result =
        ulm::test::RunCommand("cd '" + dir.Path() + "' && '" + ulm::test::AppPath("gc_app") + "'");
    ASSERT_EQ(result.exitCode, 0) << result.out;
    EXPECT_EQ(result.out, "running\n");

    std::ifstream in(dir / "deleted.txt", std::ios::binary);
    std::string deleted((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // One byte per destructor, 'c' when it ran off the main thread, that is on the collector.
    EXPECT_EQ(deleted, std::string(30, 'c'));
}

namespace
{

// Hands a new object over from its own destructor, as an owner of handed-over parts would. The part has
// the parent's size, so the allocator may give it the address of a parent deleted just before.
class Parent : public BaseObj
{
public:
    explicit Parent(bool handsOver) : handsOver(handsOver) { AddType("Parent"); }
    ~Parent() override
    {
        destroyed.fetch_add(1);
        if (handsOver)
            GC::Add(new Parent(false));
    }

private:
    bool handsOver;
};

} // namespace

TEST_F(GCTest, TheFinalPassTakesTheLockAgainstAddsFromOtherThreads)
{
    // Passes delete everything they find, so the list stays short until Stop; the worker's adds are
    // bounded, since each one scans the whole list.
    GC::SetMax(1000000);
    for (int round = 0; round < 5; ++round)
    {
        destroyed = 0;
        std::atomic<int> added{0};
        GC::Start();
        std::thread worker(
            [&]
            {
                for (int i = 0; i < 5000; ++i)
                {
                    GC::Add(new Counted());
                    ++added;
                }
            });
        while (added.load() < 200)
            std::this_thread::yield();
        // The collector's last pass runs after running is cleared, while the worker still adds.
        GC::Stop();
        worker.join();
        GC::Dump();
        ASSERT_EQ(destroyed.load(), 5000) << "round " << round;
    }
}

TEST_F(GCTest, DestructorsMayHandOverMoreObjects)
{
    struct Case
    {
        const char* name;
        void (*collect)();
    } cases[] = {
        {"Poll", [] { GC::Poll(); }},
        {"Dump", [] { GC::Dump(); }},
        {"Stop",
         []
         {
             GC::Start();
             GC::Stop();
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        destroyed = 0;
        for (int i = 0; i < 3; ++i)
            GC::Add(new Parent(true));
        c.collect();
        GC::Dump();
        EXPECT_EQ(destroyed.load(), 6);
        EXPECT_EQ(GC::Size(), 0u);
    }
}
