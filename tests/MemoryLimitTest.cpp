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

[[maybe_unused]] void ExpectRefused(const std::vector<HostileFile>& files, unsigned limitMiB)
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

// Reads of up to a tebibyte from a 40-byte file and from a console line take only what arrives.
TEST(MemoryLimit, UpToReadsOfHugeCountsTakeOnlyWhatArrives)
{
    test::TempDir dir;
    std::ofstream(dir / "forty.txt", std::ios::binary) << std::string(40, 'x');
    test::ProcessResult r = test::RunCommand("cd '" + dir.Path() + "' && printf 'hello\\n' | '" +
                                             test::AppPath("limited_read") + "' 512 forty.txt 2>&1");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out, "40 10 40 40 40 5 3\n");
}

// Model files handed to ulm-media under a 512 MiB address-space limit: each is refused with one log line
// (exit code 1), never by an abort or a refused allocation.
TEST(MemoryLimit, MediaToolRefusesHostileModelsUnderTheLimit)
{
    const std::string tool = std::string(ULM_BINARY_DIR) + "/bin/ulm-media";
    if (!std::ifstream(tool))
        GTEST_SKIP() << "built without the tool";
    struct Case
    {
        const char* name;
        std::string bytes;
        const char* expected;
    };
    const std::string le32max = std::string("\xf0\xff\xff\x7f", 4);
    const Case cases[] = {
        // A binary glTF that declares 2 GiB for its first chunk.
        {"chunk.glb", "glTF" + std::string("\x02\0\0\0\x16\0\0\0", 8) + le32max + "JSON{}", "Binary glTF"},
        // An accessor of two billion positions over a 12-byte buffer.
        {"accessor.gltf",
         "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"mesh\":0}],"
         "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0}}]}],\"buffers\":[{\"byteLength\":12,"
         "\"uri\":\"data:application/octet-stream;base64,AAAAAAAAAAAAAAAA\"}],\"bufferViews\":[{\"buffer\":0,"
         "\"byteLength\":12}],\"accessors\":[{\"bufferView\":0,\"componentType\":5126,\"count\":2000000000,"
         "\"type\":\"VEC3\"}]}",
         "Assimp could not read"},
        // A UXM that declares 2^40 meshes in a few bytes.
        {"meshes.uxm", std::string("\x01\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x01\0\0", 20), "UXM"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        std::ofstream(dir / c.name, std::ios::binary) << c.bytes;
        const test::ProcessResult r =
            test::RunCommand("cd '" + dir.Path() + "' && ulimit -v 524288 && '" + tool + "' info " + c.name + " 2>&1");
        EXPECT_EQ(r.exitCode, 1) << r.out;
        EXPECT_NE(r.out.find(std::string("ulm-media: ") + c.name + ": "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.expected), std::string::npos) << r.out;
    }
}

} // namespace
