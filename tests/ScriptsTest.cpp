// The scripts a new user runs first: what each would install, read from the scripts themselves.
#include "support/Process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

using namespace ulm::test;

namespace
{

std::vector<std::string> Lines(const std::string& command)
{
    ProcessResult r = RunCommand(command);
    EXPECT_EQ(r.exitCode, 0) << command << "\n" << r.out;
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool Has(const std::vector<std::string>& list, const std::string& pkg)
{
    return std::find(list.begin(), list.end(), pkg) != list.end();
}

// What building and running the library and the test application need.
const char* const buildPackages[] = {"build-essential", "cmake",          "ninja-build",    "pkg-config",
                                     "zlib1g-dev",      "libwayland-dev", "libwayland-bin", "wayland-protocols"};

// What only the tests, fuzzers, benchmarks and the API reference need: GoogleTest, clang, the peers.
const char* const testPackages[] = {"googletest",         "libgtest-dev", "libbenchmark-dev", "clang",
                                    "libclang-rt-14-dev", "libpng-dev",   "libspng-dev",      "libqoi-dev",
                                    "imagemagick",        "sox",          "libsndfile1-dev",  "nlohmann-json3-dev",
                                    "rapidjson-dev",      "sway",         "doxygen",          "libtsan2"};

TEST(Scripts, RunInstallsOnlyWhatBuildingAndRunningNeed)
{
    const std::string run = "'" ULM_SOURCE_DIR "/scripts/run.sh' --list-deps";
    struct Case
    {
        const char* env;
        bool compositor;
    } cases[] = {{"env -u WAYLAND_DISPLAY ", true}, {"WAYLAND_DISPLAY=wayland-9 ", false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.env);
        std::vector<std::string> list = Lines(c.env + run);
        for (const char* pkg : buildPackages)
            EXPECT_TRUE(Has(list, pkg)) << pkg;
        for (const char* pkg : testPackages)
            EXPECT_FALSE(Has(list, pkg)) << pkg;
        // A desktop already has a compositor; without one the script starts weston.
        EXPECT_EQ(Has(list, "weston"), c.compositor);
    }
}

TEST(Scripts, TestInstallsEverything)
{
    std::vector<std::string> list = Lines("'" ULM_SOURCE_DIR "/scripts/test.sh' --list-deps");
    for (const char* pkg : buildPackages)
        EXPECT_TRUE(Has(list, pkg)) << pkg;
    for (const char* pkg : testPackages)
        EXPECT_TRUE(Has(list, pkg)) << pkg;
    EXPECT_TRUE(Has(list, "weston"));
}

} // namespace
