#include "support/CountingNew.h"
#include "support/Process.h"
#include "ulm/ULM.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace ulm;

namespace
{

std::vector<std::string> shown;
std::vector<std::string> output;

void Shown(const Log& log)
{
    shown.push_back(static_cast<const char*>(log.ToStr()));
}

void Output(const Array<Log, UInt_64>& logs)
{
    output.clear();
    for (UInt_64 i = 0; i < logs.Size(); ++i)
        output.push_back(static_cast<const char*>(logs[i].GetMsg()));
}

Log Make(LogType type, const char* msg)
{
    return Log(type, {"ULM", "file.cpp", "Func", "12"}, 0, msg);
}

// Each test starts from a drained state: OnExit leaves lastLog empty but keeps the collected list,
// so the tests compare only what they raised themselves.
class LogFacility : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Log::SetRaisedCallback(&Shown);
        Log::SetOutputCallback(&Output);
        Log::EnableImmediateMode(false);
        Log::OnExit();
        before = output.size();
        shown.clear();
        output.clear();
    }
    std::vector<std::string> OutputSinceSetUp()
    {
        Log::OnExit();
        return std::vector<std::string>(output.begin() + static_cast<long>(before), output.end());
    }
    size_t before = 0;
};

} // namespace

// The console and "Logs.txt" callbacks are defined apart from the log, yet they are its callbacks from
// the first raise on, also one made during static initialisation.
TEST(LogDefaults, ShowOnTheConsoleAndWriteLogsTxtFromStaticInitialisationOn)
{
    ulm::test::TempDir dir;
    ulm::test::ProcessResult r =
        ulm::test::RunCommand("cd '" + dir.Path() + "' && " + ulm::test::AppPath("static_log_app"));
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("<Information>[ULM, "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(", Main, "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("](0): Raised in Main.\n"), std::string::npos) << r.out;

    std::ifstream in(dir / "Logs.txt");
    std::stringstream text;
    text << in.rdbuf();
    const std::string logs = text.str();
    const size_t early = logs.find(", static, ");
    const size_t late = logs.find("](0): Raised in Main.\n");
    ASSERT_NE(early, std::string::npos) << logs;
    EXPECT_EQ(logs.rfind("<Warning>[ULM, ", early), 0u) << logs;
    EXPECT_NE(logs.find("](0): Raised before main.\n", early), std::string::npos) << logs;
    EXPECT_NE(late, std::string::npos) << logs;
    EXPECT_LT(early, late) << logs;
}

TEST_F(LogFacility, TextForm)
{
    EXPECT_STREQ(Log().ToStr(), "<Success>[](0): ");
    Log warn(LogType::WARN, {"ULM", "src/Entry.cpp", "main", "12"}, 0, "M");
    EXPECT_STREQ(warn.ToStr(), "<Warning>[ULM, src/Entry.cpp, main, 12](0): M");
    EXPECT_STREQ(Log(LogType::ERR, {"a"}, 42, "x").ToStr(), "<Error>[a](42): x");
    EXPECT_STREQ(Log(LogType::INFO, {"a", "b"}, 1, "i").ToStr(), "<Information>[a, b](1): i");
}

TEST_F(LogFacility, TagsAndValidity)
{
    Log log = Make(LogType::ERR, "msg");
    EXPECT_TRUE(log.HasTag("ulm"));
    EXPECT_TRUE(log.HasTag("FUNC"));
    EXPECT_FALSE(log.HasTag("other"));
    EXPECT_TRUE(log.HasTags({"ulm", "FILE.CPP"}));
    EXPECT_FALSE(log.HasTags({"file.cpp"}));
    EXPECT_FALSE(log.HasTags({"ULM", "file.cpp", "Func", "12", "extra"}));
    EXPECT_TRUE(log.HasTags(Array<Str_8>{"ULM"}));
    EXPECT_TRUE(log.IsValid());
    EXPECT_FALSE(Make(LogType::ERR, "").IsValid());
    EXPECT_FALSE(Log().IsValid());
}

TEST_F(LogFacility, HelperTagsAreAcronymFileFunctionAndLine)
{
    int line = __LINE__ + 1;
    ULM_LOG(LogType::ERR, 5, "operator[]", "Index out of range.");
    Log log = Log::GetLastLog();
    const Array<Str_8>& tags = log.GetTags();
    ASSERT_EQ(tags.Size(), 4u);
    EXPECT_TRUE(tags[0] == "ULM");
    EXPECT_TRUE(tags[1] == __FILE__);
    EXPECT_TRUE(tags[2] == "operator[]");
    EXPECT_TRUE(tags[3] == std::to_string(line).c_str());
    EXPECT_EQ(log.GetCode(), 5u);
    EXPECT_TRUE(log.GetMsg() == "Index out of range.");
}

TEST_F(LogFacility, RaiseShowsOnlyInfoUnlessImmediate)
{
    Log::Raise(Make(LogType::ERR, "quiet"));
    EXPECT_TRUE(shown.empty());
    Log::Raise(Make(LogType::INFO, "loud"));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "<Information>[ULM, file.cpp, Func, 12](0): loud");

    Log::EnableImmediateMode(true);
    Log::Raise(Make(LogType::WARN, "now"));
    Log::Raise(Make(LogType::SUCCESS, ""));
    EXPECT_EQ(shown.size(), 2u);

    Log::SetRaisedCallback(nullptr);
    Log::Raise(Make(LogType::INFO, "nobody"));
    EXPECT_EQ(shown.size(), 2u);
}

TEST_F(LogFacility, GetLastLogConsumes)
{
    Log::Raise(Make(LogType::ERR, "first"));
    Log last = Log::GetLastLog();
    EXPECT_TRUE(last.GetMsg() == "first");
    EXPECT_EQ(Log::GetLastLog().GetType(), LogType::SUCCESS);
    EXPECT_TRUE(OutputSinceSetUp().empty());
}

TEST_F(LogFacility, OnExitHandsAllOldestFirst)
{
    Log::Raise(Make(LogType::WARN, "one"));
    Log::Raise(Make(LogType::WARN, "two"));
    Log::Raise(Make(LogType::WARN, "three"));
    EXPECT_EQ(OutputSinceSetUp(), (std::vector<std::string>{"one", "two", "three"}));
}

TEST_F(LogFacility, SuccessNeverReachesTheList)
{
    Log::Raise(Make(LogType::SUCCESS, ""));
    Log::Raise(Make(LogType::WARN, "w"));
    Log::Raise(Make(LogType::SUCCESS, ""));
    EXPECT_TRUE(OutputSinceSetUp() == std::vector<std::string>{"w"});

    Log::SetOutputCallback(nullptr);
    Log::Raise(Make(LogType::WARN, "unseen"));
    output.clear();
    Log::OnExit();
    EXPECT_TRUE(output.empty());
}

namespace
{

// Bytes asked of the global allocator by this process, the library's allocations included.
std::atomic<UInt_64> allocatedBytes{0};

struct Turns
{
    std::atomic<int> step{0};

    void WaitFor(int wanted) const
    {
        while (step.load() != wanted)
            std::this_thread::yield();
    }
};

} // namespace

void NoteAllocation(std::size_t size) noexcept
{
    allocatedBytes.fetch_add(size, std::memory_order_relaxed);
}

TEST_F(LogFacility, LastLogBelongsToTheThreadThatRaisedIt)
{
    // The two threads take turns, so the raises interleave in a known order: mine, theirs, then both take.
    Turns turns;
    std::string theirs;
    std::thread other(
        [&]
        {
            turns.WaitFor(1);
            Log::Raise(Make(LogType::ERR, "theirs"));
            turns.step = 2;
            turns.WaitFor(3);
            theirs = static_cast<const char*>(Log::GetLastLog().GetMsg());
            turns.step = 4;
        });

    Log::Raise(Make(LogType::ERR, "mine"));
    turns.step = 1;
    turns.WaitFor(2);
    Log mine = Log::GetLastLog();
    turns.step = 3;
    turns.WaitFor(4);
    other.join();

    EXPECT_TRUE(mine.GetMsg() == "mine");
    EXPECT_EQ(theirs, "theirs");
    // Both were taken, so neither reaches the output.
    EXPECT_TRUE(OutputSinceSetUp().empty());
}

TEST_F(LogFacility, LogsOfEveryThreadReachTheOutputInTheOrderRaised)
{
    Turns turns;
    std::thread other(
        [&]
        {
            turns.WaitFor(1);
            Log::Raise(Make(LogType::WARN, "b1"));
            Log::Raise(Make(LogType::SUCCESS, ""));
            turns.step = 2;
            turns.WaitFor(3);
            Log::Raise(Make(LogType::WARN, "b2"));
            // Still this thread's last log when the thread ends: it must not be lost with the thread.
        });

    Log::Raise(Make(LogType::WARN, "a1"));
    turns.step = 1;
    turns.WaitFor(2);
    Log::Raise(Make(LogType::WARN, "a2"));
    turns.step = 3;
    other.join();
    Log::Raise(Make(LogType::WARN, "a3"));
    // The other thread's SUCCESS log was replaced there; it is nobody's to take here.
    EXPECT_TRUE(Log::GetLastLog().GetMsg() == "a3");

    EXPECT_EQ(OutputSinceSetUp(), (std::vector<std::string>{"a1", "b1", "a2", "b2"}));
    // The exit took the pending last logs of every thread into the list.
    EXPECT_EQ(Log::GetLastLog().GetType(), LogType::SUCCESS);
}

TEST_F(LogFacility, ConcurrentRaisesAreAllKeptAndTakenByTheirOwnThreads)
{
    const int threads = 8;
    const int perThread = 2000;
    std::atomic<int> foreign{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back(
            [&, t]
            {
                for (int i = 0; i < perThread; ++i)
                {
                    std::string msg = std::to_string(t) + ":" + std::to_string(i);
                    Log::Raise(Make(i % 2 ? LogType::ERR : LogType::WARN, msg.c_str()));
                    // Every fifth log is taken back at once, as a caller checking its own call would.
                    if (i % 5 == 0 && std::string(static_cast<const char*>(Log::GetLastLog().GetMsg())) != msg)
                        ++foreign;
                }
            });
    for (std::thread& w : workers)
        w.join();
    EXPECT_EQ(foreign.load(), 0);

    // Every log not taken arrives once, and each thread's logs keep their order.
    std::vector<int> next(threads, 0);
    std::vector<std::string> out = OutputSinceSetUp();
    for (const std::string& msg : out)
    {
        int t = std::stoi(msg.substr(0, msg.find(':')));
        int i = std::stoi(msg.substr(msg.find(':') + 1));
        ASSERT_TRUE(t >= 0 && t < threads) << msg;
        if (next[t] % 5 == 0)
            ++next[t];
        EXPECT_EQ(i, next[t]) << msg;
        next[t] = i + 1;
    }
    EXPECT_EQ(out.size(), static_cast<size_t>(threads * (perThread - perThread / 5)));
}

TEST_F(LogFacility, RaisingCostsTheSameForEveryLog)
{
    // One log's own strings, then many raises: storage that grows exactly would copy the whole list on
    // every raise, some hundred kilobytes per log here.
    UInt_64 start = allocatedBytes.load();
    {
        Log one = Make(LogType::WARN, "cost");
    }
    UInt_64 perLog = allocatedBytes.load() - start;

    const UInt_64 n = 3000;
    start = allocatedBytes.load();
    for (UInt_64 i = 0; i < n; ++i)
        Log::Raise(Make(LogType::WARN, "cost"));
    UInt_64 raising = allocatedBytes.load() - start;
    EXPECT_LT(raising, n * (perLog + 1024)) << "bytes allocated while raising " << n << " logs";

    // The exit hands over every log since the process began, earlier tests' too.
    start = allocatedBytes.load();
    EXPECT_EQ(OutputSinceSetUp().size(), n);
    EXPECT_LT(allocatedBytes.load() - start, output.size() * (perLog + 1024)) << "bytes allocated by the exit";
}
