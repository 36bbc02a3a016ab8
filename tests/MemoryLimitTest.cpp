// Hostile files whose declared sizes the data cannot back, loaded by a real process under an address-space
// limit (no sanitizers: their shadow memory does not fit under such a limit, so the sanitizer runs leave
// this suite out). Each must end in an error log, never in an abort, a fault or an allocation that the
// limit refuses.

#include "support/Process.h"
#include "ulm/Types.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace
{

using namespace ulm;

struct HostileFile
{
    const char* name; // the extension picks the codec
    std::string bytes;
    const char* expected; // a part of the error log's text
};

test::ProcessResult LoadUnderLimit(const test::TempDir& dir, const HostileFile& file, unsigned limitMiB)
{
    std::string path = dir / file.name;
    std::ofstream(path, std::ios::binary) << file.bytes;
    return test::RunCommand("cd '" + dir.Path() + "' && '" + test::AppPath("limited_load") + "' " +
                            std::to_string(limitMiB) + " '" + path + "' 2>&1");
}

void ExpectRefused(const std::vector<HostileFile>& files, unsigned limitMiB)
{
    for (const HostileFile& file : files)
    {
        SCOPED_TRACE(file.name);
        test::TempDir dir;
        test::ProcessResult r = LoadUnderLimit(dir, file, limitMiB);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_NE(r.out.find("<Error>"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(file.expected), std::string::npos) << r.out;
    }
}

std::string BE32(UInt_32 v)
{
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

TEST(MemoryLimit, JsonIndentationThatCannotBeHadIsRefused)
{
    // Indentation grows with the square of the depth: a million levels would take 10^12 bytes, and 30,000
    // levels 900 MB, more than the limit; both parse within it.
    ExpectRefused(
        {{"million.json", std::string(1000000, '[') + std::string(1000000, ']'), "bytes for the indented JSON text."},
         {"deep.json", std::string(30000, '['), "bytes for the indented JSON text."}},
        512);

    // Indentation that fits is written.
    test::TempDir dir;
    test::ProcessResult r = LoadUnderLimit(dir, {"fits.json", std::string(3000, '['), ""}, 512);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("json 9014998 bytes indented"), std::string::npos) << r.out;
}

TEST(MemoryLimit, SmallImageLoadsUnderTheLimit)
{
    // A 1 x 1 QOI image: header, one RGBA op, the end marker.
    std::string qoi = "qoif" + BE32(1) + BE32(1) + std::string("\x04\x00", 2) + std::string("\xff\x0a\x14\x1e\x28", 5) +
                      std::string(7, '\0') + "\x01";
    test::TempDir dir;
    test::ProcessResult r = LoadUnderLimit(dir, {"one.qoi", qoi, ""}, 512);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("image 1x1"), std::string::npos) << r.out;
}

} // namespace
