// Every installed public header compiles on its own, before and after <sys/sysmacros.h> (whose major() and
// minor() macros meet Version's members), against the installed tree only: a header that needs one the
// install leaves out, such as the generated Wayland glue, fails here.
#include "support/Install.h"
#include "support/Process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace ulm::test;

namespace
{

// The headers under root/ulm, as include names ("ulm/io/img/Img.h"), sorted.
std::vector<std::string> HeadersBelow(const std::string& root)
{
    std::vector<std::string> headers;
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root + "/ulm", ec))
        if (entry.is_regular_file() && entry.path().extension() == ".h")
            headers.push_back(std::filesystem::relative(entry.path(), root).string());
    std::sort(headers.begin(), headers.end());
    return headers;
}

TEST(Headers, InstalledSetIsTheSourceHeadersAndTheVersionHeader)
{
    TempDir dir;
    ProcessResult install = InstallTo(ULM_BINARY_DIR, dir / "prefix");
    ASSERT_EQ(install.exitCode, 0) << install.out;
    std::vector<std::string> expected = HeadersBelow(ULM_SOURCE_DIR "/include");
    ASSERT_FALSE(expected.empty());
    // Those of the optional libraries that this build left out ("a.h,b.h").
    std::istringstream leftOut(ULM_HEADERS_LEFT_OUT);
    for (std::string header; std::getline(leftOut, header, ',');)
        expected.erase(std::remove(expected.begin(), expected.end(), header), expected.end());
    expected.push_back("ulm/Config.h");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(HeadersBelow(FolderOf(dir / "prefix", "ULM.h") + "/.."), expected);
}

TEST(Headers, EachCompilesAloneAndAroundSysMacros)
{
    TempDir dir;
    ProcessResult install = InstallTo(ULM_BINARY_DIR, dir / "prefix");
    ASSERT_EQ(install.exitCode, 0) << install.out;
    const std::string include = FolderOf(dir / "prefix", "ULM.h") + "/..";
    std::vector<std::string> headers = HeadersBelow(include);
    ASSERT_GT(headers.size(), 10u);

    // Two units per header: it first, then the macros (C++20); the macros first, then it (C++23).
    std::ofstream list(dir / "units");
    for (size_t i = 0; i < headers.size(); ++i)
    {
        const std::string alone = dir / ("alone" + std::to_string(i) + ".cpp");
        const std::string after = dir / ("after" + std::to_string(i) + ".cpp");
        std::ofstream(alone) << "#include <" << headers[i] << ">\n#include <sys/sysmacros.h>\n";
        std::ofstream(after) << "#include <sys/sysmacros.h>\n#include <" << headers[i] << ">\n";
        list << "-std=c++20 " << alone << "\n-std=c++23 " << after << "\n";
    }
    list.close();

    // Four compilers at a time; each failure prints its unit's header and the compiler's message.
    ProcessResult r = RunCommand(
        "xargs -P 4 -L 1 sh -c '\"" ULM_CXX_COMPILER "\" -fsyntax-only -Wall -Wextra -Werror -I\"" + include +
        "\" \"$0\" \"$1\" 2>&1 || { echo FAILED: \"$1\"; head -n 2 \"$1\"; }' < " + (dir / "units"));
    EXPECT_EQ(r.out.find("FAILED"), std::string::npos) << r.out;
    EXPECT_EQ(r.exitCode, 0) << r.out;
}

} // namespace
