// What a new user runs first: what each script would install, read from the scripts themselves, and the
// README's "Build and install" commands, run as written in a copy of the tracked files.
#include "support/Process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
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
const char* const buildPackages[] = {
    "build-essential", "cmake",          "ninja-build",       "pkg-config",     "zlib1g-dev",
    "libwayland-dev",  "libwayland-bin", "wayland-protocols", "libdecor-0-dev", "libdecor-0-plugin-1-cairo"};

// What only the tests, fuzzers, benchmarks and the API reference need: GoogleTest, clang, the peers.
const char* const testPackages[] = {
    "googletest",    "libgtest-dev", "libbenchmark-dev", "clang",    "libclang-rt-14-dev", "libpng-dev",
    "libspng-dev",   "libqoi-dev",   "imagemagick",      "sox",      "libsndfile1-dev",    "nlohmann-json3-dev",
    "rapidjson-dev", "sway",         "doxygen",          "libtsan2", "wl-clipboard"};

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

// The shell block of the README's "Build and install" section.
std::string BuildAndInstallCommands()
{
    std::ifstream in(ULM_SOURCE_DIR "/README.md");
    std::string commands;
    bool section = false;
    bool block = false;
    for (std::string line; std::getline(in, line);)
    {
        if (line.rfind("## ", 0) == 0)
            section = line == "## Build and install";
        else if (section && !block && line == "```sh")
            block = true;
        else if (block && line == "```")
            break;
        else if (block)
            commands += line + "\n";
    }
    return commands;
}

TEST(Scripts, ReadmeBuildAndInstallRunsAsWritten)
{
    const std::string commands = BuildAndInstallCommands();
    ASSERT_NE(commands.find("cmake --install"), std::string::npos) << commands;
    TempDir dir;
    const std::string clone = dir / "clone";
    ProcessResult copy = RunCommand("mkdir '" + clone +
                                    "' && cd '" ULM_SOURCE_DIR "' && git ls-files -z | "
                                    "tar --null -T - --ignore-failed-read -cf - 2>/dev/null | tar -xf - -C '" +
                                    clone + "' 2>&1");
    if (copy.exitCode != 0 || !std::ifstream(clone + "/README.md").good())
        GTEST_SKIP() << "the source tree is no git checkout: " << copy.out;
    std::ofstream(dir / "commands.sh") << "set -e\n" << commands;

    // Half the machine at most: other tests run beside this build.
    ProcessResult r =
        RunCommand("cd '" + clone + "' && CMAKE_BUILD_PARALLEL_LEVEL=4 bash '" + (dir / "commands.sh") + "' 2>&1");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const std::string hello = "Hello from Hello 1.0.0, built on Ulmarin Suite (ULM) 1.2.0.\n";
    size_t first = r.out.find(hello);
    ASSERT_NE(first, std::string::npos) << r.out;
    EXPECT_NE(r.out.find(hello, first + 1), std::string::npos) << "only one of the two programs ran:\n" << r.out;
}

} // namespace
