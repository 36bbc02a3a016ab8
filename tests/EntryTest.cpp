#include "support/Process.h"

#include <gtest/gtest.h>

using namespace ulm::test;

TEST(Entry, ExitCodeAndIdentity)
{
    struct Case
    {
        const char* code;
        int exitCode;
        const char* log;
    } cases[] = {
        {"0", 0, nullptr},
        {"3", 3, "Executable exited with code #3."},
        {"-1", 255, "Executable exited with code #-1."},
    };
    for (const Case& c : cases)
    {
        ProcessResult r = RunCommand(std::string("ULM_TEST_EXIT=") + c.code + " " + AppPath("entry_app"));
        EXPECT_EQ(r.exitCode, c.exitCode) << c.code;
        EXPECT_NE(r.out.find("before [] [] 0.0.0\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("after [EntryApp] [Beta] 4.5.6\n"), std::string::npos) << r.out;
        if (!c.log)
        {
            EXPECT_EQ(r.out.find("LOG "), std::string::npos) << r.out;
            continue;
        }
        // One warning with the four standard tags, function tag "main".
        std::string prefix = "LOG <Warning>[ULM, ";
        size_t at = r.out.find(prefix);
        ASSERT_NE(at, std::string::npos) << r.out;
        std::string line = r.out.substr(at, r.out.find('\n', at) - at);
        EXPECT_NE(line.find("Entry.cpp, main, "), std::string::npos) << line;
        EXPECT_NE(line.find(std::string("](0): ") + c.log), std::string::npos) << line;
        EXPECT_EQ(r.out.find("LOG ", at + 1), std::string::npos) << "more than one log: " << r.out;
    }
}
