#include "ulm/ULM.h"

#include <gtest/gtest.h>

#include <string>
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
