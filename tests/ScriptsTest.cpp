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

// Runs a command and splits its output into lines. A non-zero exit marks the test as failed but
// does not stop it, so the caller still gets whatever was printed.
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

// Matches whole lines, so "clang" is not satisfied by "libclang-rt-14-dev". The scripts must
// therefore print each package name alone on its line.
bool Has(const std::vector<std::string>& list, const std::string& pkg)
{
    return std::find(list.begin(), list.end(), pkg) != list.end();
}

// What building and running the library and the test application need.
const char* const buildPackages[] = {
    "build-essential",          "cmake",          "ninja-build",    "pkg-config",        "zlib1g-dev",
    "libdeflate-dev",           "libwayland-dev", "libwayland-bin", "wayland-protocols", "libdecor-0-dev",
    "libdecor-0-plugin-1-cairo"};

// What only the tests, fuzzers, benchmarks and the API reference need: GoogleTest, clang, the peers.
const char* const testPackages[] = {
    "googletest",    "libgtest-dev", "libbenchmark-dev", "clang",    "libclang-rt-14-dev", "libpng-dev",
    "libspng-dev",   "libqoi-dev",   "imagemagick",      "sox",      "libsndfile1-dev",    "nlohmann-json3-dev",
    "rapidjson-dev", "sway",         "doxygen",          "libtsan2", "wl-clipboard"};

TEST(Scripts, RunInstallsOnlyWhatBuildingAndRunningNeed)
{
    // The pieces join as adjacent literals, which requires ULM_SOURCE_DIR to be a string literal
    // itself. The single quotes keep a path with spaces in one piece.
    const std::string run = "'" ULM_SOURCE_DIR "/scripts/run.sh' --list-deps";
    // Each env text is put in front of the command, so the outcome does not depend on whether the
    // tests themselves run inside a Wayland session.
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
    // The environment is left as it is, so weston must be listed here whether or not a compositor
    // is running.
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
        // rfind with position 0 is a prefix test. A "### " heading does not match, because its
        // third character is not a space, so subsections stay inside the section. Only the first
        // sh block is collected: its closing fence ends the loop.
        if (line.rfind("## ", 0) == 0)
            section = line == "## Build and install";
        else if (section && !block && line == "```sh")
            block = true;
        else if (block && line == "```")
            break;
        else if (block)
            commands += line + "\n";
    }
    // Empty when the README cannot be opened or has no such block; the caller checks for an
    // expected command before running anything.
    return commands;
}

TEST(Scripts, ReadmeBuildAndInstallRunsAsWritten)
{
    const std::string commands = BuildAndInstallCommands();
    // Stops early if the section was renamed or its block moved, instead of building from an empty
    // script.
    ASSERT_NE(commands.find("cmake --install"), std::string::npos) << commands;
    TempDir dir;
    const std::string clone = dir / "clone";
    // Copies tracked files as they stand in the working tree, uncommitted edits included, and
    // leaves untracked build output behind. NUL separators keep unusual file names whole, and
    // --ignore-failed-read lets tar go on past a tracked file that has been deleted locally.
    ProcessResult copy = RunCommand("mkdir '" + clone +
                                    "' && cd '" ULM_SOURCE_DIR "' && git ls-files -z | "
                                    "tar --null -T - --ignore-failed-read -cf - 2>/dev/null | tar -xf - -C '" +
                                    clone + "' 2>&1");
    // A pipeline's exit status is normally that of its last command, so a failing git need not
    // show in it. Looking for the copied README catches that case.
    if (copy.exitCode != 0 || !std::ifstream(clone + "/README.md").good())
        GTEST_SKIP() << "the source tree is no git checkout: " << copy.out;
    // With set -e the script stops at the first failing command, so the exit code checked below
    // stands for the whole block and not just its last line.
    std::ofstream(dir / "commands.sh") << "set -e\n" << commands;

    // Half the machine at most: other tests run beside this build.
    ProcessResult r =
        RunCommand("cd '" + clone + "' && CMAKE_BUILD_PARALLEL_LEVEL=4 bash '" + (dir / "commands.sh") + "' 2>&1");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const std::string hello = "Hello from Hello 1.0.0, built on Ulmarin Suite (ULM) 1.2.0.\n";
    // The same line has to appear twice, once for each program. Searching again from first + 1
    // cannot find the first occurrence a second time.
    size_t first = r.out.find(hello);
    ASSERT_NE(first, std::string::npos) << r.out;
    EXPECT_NE(r.out.find(hello, first + 1), std::string::npos) << "only one of the two programs ran:\n" << r.out;
}

// The benchmark table from Google Benchmark's output: one orientation (the peer's time over ours, above 1 when
// ours is faster), the medians of the repetitions, the goals, and a case that failed shown, not dropped.
TEST(Scripts, BenchTableGivesPeerTimeOverOursAgainstTheGoals)
{
    TempDir dir;
    // The 99.0 ms iteration entry must be ignored in favour of the 10.0 ms median. The qoi peer is
    // given in microseconds, so 20000 has to become 20 ms before dividing. The failed ulm case has
    // no median at all, only its error entry.
    std::ofstream(dir / "results.json") << R"({"context": {}, "benchmarks": [
        {"name": "Img/qoi_decode_photo/ulm", "run_name": "Img/qoi_decode_photo/ulm", "run_type": "iteration",
         "real_time": 99.0, "time_unit": "ms"},
        {"name": "Img/qoi_decode_photo/ulm_median", "run_name": "Img/qoi_decode_photo/ulm", "run_type": "aggregate",
         "aggregate_name": "median", "real_time": 10.0, "time_unit": "ms"},
        {"name": "Img/qoi_decode_photo/ulm_cv", "run_name": "Img/qoi_decode_photo/ulm", "run_type": "aggregate",
         "aggregate_name": "cv", "aggregate_unit": "percentage", "real_time": 0.05, "time_unit": "ms"},
        {"name": "Img/qoi_decode_photo/qoi_median", "run_name": "Img/qoi_decode_photo/qoi", "run_type": "aggregate",
         "aggregate_name": "median", "real_time": 20000.0, "time_unit": "us"},
        {"name": "Json/parse_large/ulm_median", "run_name": "Json/parse_large/ulm", "run_type": "aggregate",
         "aggregate_name": "median", "real_time": 10.0, "time_unit": "ms"},
        {"name": "Json/parse_large/nlohmann_median", "run_name": "Json/parse_large/nlohmann",
         "run_type": "aggregate", "aggregate_name": "median", "real_time": 15.0, "time_unit": "ms"},
        {"name": "Mdl/decode_1M/ulm", "run_name": "Mdl/decode_1M/ulm", "run_type": "iteration",
         "error_occurred": true, "error_message": "decode failed", "real_time": 0.0, "time_unit": "ms"},
        {"name": "Mdl/decode_1M/memcpy_median", "run_name": "Mdl/decode_1M/memcpy", "run_type": "aggregate",
         "aggregate_name": "median", "real_time": 5.0, "time_unit": "ms"}
    ]})";
    ProcessResult r =
        RunCommand("python3 '" ULM_SOURCE_DIR "/scripts/bench_table.py' '" + (dir / "results.json") + "'");
    EXPECT_EQ(r.exitCode, 1) << "a failed case makes the table fail\n" << r.out;
    // Finds the first table line that starts with the given work and also has a cell starting with
    // the peer's name. The space after each name stops a longer word from matching. An empty
    // string means there is no such row.
    auto row = [&](const std::string& work, const std::string& peer)
    {
        std::istringstream in(r.out);
        for (std::string line; std::getline(in, line);)
            if (line.find("| " + work + " ") == 0 && line.find("| " + peer + " ") != std::string::npos)
                return line;
        return std::string();
    };
    // Photo decoding gives 20 / 10 = 2.00, which meets 1.5, and its cv of 0.05 is shown as 5 %.
    // JSON gives 15 / 10 = 1.50, short of 2. The failed case keeps its row and shows its message.
    struct Case
    {
        const char* work;
        const char* peer;
        std::vector<std::string> cells;
    } cases[] = {
        {"QOI decode, photo, in memory", "qoi", {"10.0 ms", "20.0 ms", "2.00×", "5 %", "≥ 1.5×", "yes"}},
        {"JSON parse, 1 MB nested document", "nlohmann", {"1.50×", "≥ 2×", "no"}},
        {"UXM decode, 1M vertices, in memory", "memcpy", {"error: decode failed"}},
    };
    for (const Case& c : cases)
    {
        std::string line = row(c.work, c.peer);
        ASSERT_FALSE(line.empty()) << c.work << "\n" << r.out;
        // The spaces around the cell make it match as a whole: "5 %" is not found inside "15 %".
        for (const std::string& cell : c.cells)
            EXPECT_NE(line.find(" " + cell + " "), std::string::npos) << cell << "\n" << line;
    }
    // The failed case stays in the total, so one goal met, one missed and one error read as 1 of
    // 3.
    EXPECT_NE(r.out.find("Goals met: 1 of 3."), std::string::npos) << r.out;
}

} // namespace
