// Hostile files whose declared sizes the data cannot back, loaded by a real process under an address-space
// limit (no sanitizers: their shadow memory does not fit under such a limit, so the sanitizer runs leave
// this suite out). Each must end in an error log, never in an abort, a fault or an allocation that the
// limit refuses.

#include "support/Process.h"
#include "ulm/Types.h"

#include <gtest/gtest.h>

#include <zlib.h>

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

// A limit of this much above what the loader holds when it starts, for cases that must not depend on how
// much the framework's own threads have reserved by then.
struct Headroom
{
    unsigned mib;
};

// A thread's first allocation reserves a heap arena of 64 MiB, briefly 128, at a moment of its own: one
// counted in the size the headroom is added to, or taken after the limit, would move the limit by that much.
// With one arena no thread reserves one.
const std::string oneArena = "MALLOC_ARENA_MAX=1 ";

test::ProcessResult LoadUnderLimit(const test::TempDir& dir, const HostileFile& file, const std::string& limit,
                                   const std::string& env = "", const std::string& exportName = "")
{
    std::string path = dir / file.name;
    std::ofstream(path, std::ios::binary) << file.bytes;
    return test::RunCommand("cd '" + dir.Path() + "' && " + env + "'" + test::AppPath("limited_load") + "' " + limit +
                            " '" + path + "'" + (exportName.empty() ? "" : " '" + (dir / exportName) + "'") + " 2>&1");
}

test::ProcessResult LoadUnderLimit(const test::TempDir& dir, const HostileFile& file, unsigned limitMiB,
                                   const std::string& exportName = "")
{
    return LoadUnderLimit(dir, file, std::to_string(limitMiB), "", exportName);
}

test::ProcessResult LoadUnderLimit(const test::TempDir& dir, const HostileFile& file, Headroom headroom)
{
    return LoadUnderLimit(dir, file, "+" + std::to_string(headroom.mib), oneArena);
}

template <typename Limit>
void ExpectRefused(const std::vector<HostileFile>& files, Limit limit)
{
    for (const HostileFile& file : files)
    {
        SCOPED_TRACE(file.name);
        test::TempDir dir;
        test::ProcessResult r = LoadUnderLimit(dir, file, limit);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_NE(r.out.find("<Error>"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(file.expected), std::string::npos) << r.out;
    }
}

std::string BE32(UInt_32 v)
{
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

std::string Chunk(const char* type, const std::string& data)
{
    std::string body = type + data;
    return BE32(UInt_32(data.size())) + body +
           BE32(UInt_32(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

// A zlib stream of `size` zero bytes, as tightly packed as deflate gets (about 1030 : 1), made without
// compressing gigabytes: one block of zeros is compressed once and repeated. A full flush ends each block
// on a byte with no reference back, so every copy inflates alone.
std::string ZeroStream(UInt_64 size)
{
    const UInt_64 block = 16ull << 20;
    z_stream zs = {};
    deflateInit2(&zs, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    std::string zeros(block, '\0');
    std::string out(deflateBound(&zs, block) + 64, '\0');
    auto compress = [&](UInt_64 n, int flush)
    {
        zs.next_in = reinterpret_cast<Bytef*>(zeros.data());
        zs.avail_in = uInt(n);
        zs.next_out = reinterpret_cast<Bytef*>(out.data());
        zs.avail_out = uInt(out.size());
        deflate(&zs, flush);
        return out.substr(0, out.size() - zs.avail_out);
    };
    std::string stream = "\x78\xda";
    std::string piece = size >= block ? compress(block, Z_FULL_FLUSH) : "";
    for (UInt_64 i = 0; i < size / block; ++i)
        stream += piece;
    stream += compress(size % block, Z_FINISH);
    deflateEnd(&zs);
    // Adler-32 of n zero bytes: the byte sum stays 1, the sum of sums is n.
    return stream + BE32(UInt_32((size % 65521) << 16 | 1));
}

// A PNG of zero pixels, every row filtered with None: a true image of any size in a small file.
std::string ZeroPNG(UInt_32 w, UInt_32 h, Byte bitDepth, Byte colorType, Byte compression = 0)
{
    UInt_64 channels = colorType == 2 ? 3 : colorType == 4 ? 2 : colorType == 6 ? 4 : 1;
    UInt_64 row = 1 + UInt_64(w) * channels * (bitDepth / 8);
    std::string ihdr = BE32(w) + BE32(h) + std::string{char(bitDepth), char(colorType), char(compression), 0, 0};
    return "\x89PNG\r\n\x1a\n" + Chunk("IHDR", ihdr) + Chunk("IDAT", ZeroStream(row * h)) + Chunk("IEND", "");
}

std::string ZeroQOI(UInt_32 w, UInt_32 h)
{
    return "qoif" + BE32(w) + BE32(h) + std::string("\x04\x01", 2) + std::string(7, '\0') + "\x01";
}

TEST(MemoryLimit, HostileImagesAreRefused)
{
    // 22-byte files whose declared pixels wrap 64 bits or, repeating the last pixel, would fill 4 GiB.
    ExpectRefused({{"wrap-to-zero.qoi", ZeroQOI(1u << 31, 1u << 31), "pixels reaches 4 GiB of pixel data."},
                   {"wrap-past-buffer.qoi", ZeroQOI(2147516417u, 2147450880u), "pixels reaches 4 GiB of pixel data."},
                   {"fills-4GiB.qoi", ZeroQOI(32767, 32767), "exceeds the pixel limit of 268435456."}},
                  512);
    // 3.6 GB of grey in a 3.5 MB file, within deflate's ratio: once as it is, once with a compression
    // method the decoder refuses, which must be refused before anything the size asks for.
    ExpectRefused({{"huge-grey.png", ZeroPNG(60000, 60000, 8, 0), "exceeds the pixel limit of 268435456."},
                   {"huge-method-1.png", ZeroPNG(60000, 60000, 8, 0, 1), "Compression method of 1 is unsupported."}},
                  3072);
    // A true 1.6 GB image, below the pixel limit, that the address space cannot hold.
    ExpectRefused({{"too-big-for-memory.png", ZeroPNG(14142, 14142, 16, 6), "Failed to allocate 1599983454 bytes"}},
                  1536);
}

TEST(MemoryLimit, ImageBuffersThatCannotBeHadAreLogs)
{
    // 128 MiB of image data: the file's bytes fit under the limit, a second copy of them, joined from the
    // chunks, does not.
    std::string ihdr = BE32(8) + BE32(8) + std::string{8, 6, 0, 0, 0};
    std::string bigData =
        "\x89PNG\r\n\x1a\n" + Chunk("IHDR", ihdr) + Chunk("IDAT", std::string(128u << 20, '\0')) + Chunk("IEND", "");
    ExpectRefused({{"big-data.png", bigData, "Failed to allocate memory for the 134217741 bytes of PNG chunk data."}},
                  Headroom{200});

    // A 4096 x 8192 image from 23 bytes (128 MiB of pixels) fits; the encoder's stream, sized for the
    // worst case (160 MiB), does not fit beside it.
    test::TempDir dir;
    test::ProcessResult r = LoadUnderLimit(dir, {"tall.qoi", ZeroQOI(4096, 8192), ""}, "+200", oneArena, "copy.qoi");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("image 4096x8192\nexport false\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Failed to allocate 167772182 bytes for the QOI stream of an image of 4096 by 8192 pixels."),
              std::string::npos)
        << r.out;
}

TEST(MemoryLimit, ImageThatFitsOnceDecodesUnderTheLimit)
{
    // 144 MB of grey: one copy fits under the limit, the image and a second full-size buffer would not.
    test::TempDir dir;
    test::ProcessResult r = LoadUnderLimit(dir, {"fits-once.png", ZeroPNG(12000, 12000, 8, 0), ""}, Headroom{220});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("image 12000x12000"), std::string::npos) << r.out;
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
    EXPECT_NE(r.out.find("json 6000 bytes compact"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("json 9014998 bytes indented"), std::string::npos) << r.out;
}

TEST(MemoryLimit, JsonCompactTextThatCannotBeHadIsRefused)
{
    // One string of 17 MB: the loader holds the file's text (in a 32 MB string) and the parsed string while
    // it writes, and the compact text grows past them to twice its size. Parsing needs at most 49 MB of the
    // 70 MB allowed, writing at least 99 MB.
    const std::size_t size = 17000000;
    ExpectRefused({{"string.json", "\"" + std::string(size, 'x') + "\"", "bytes for the compact JSON text."}},
                  Headroom{70});

    // A smaller string is written both ways.
    test::TempDir dir;
    test::ProcessResult r =
        LoadUnderLimit(dir, {"small.json", "\"" + std::string(size / 8, 'x') + "\"", ""}, Headroom{70});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("json 2125002 bytes compact"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("json 2125002 bytes indented"), std::string::npos) << r.out;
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

std::string LE(UInt_64 v, int bytes)
{
    std::string out;
    for (int i = 0; i < bytes; ++i)
        out.push_back(char(v >> (8 * i)));
    return out;
}

std::string Uxa(UInt_8 type, UInt_8 depth, UInt_8 channels, UInt_64 frames, size_t tail)
{
    return LE(1, 4) + LE(0, 4) + LE(0, 4) + LE(8000, 8) + char(type) + char(depth) + char(channels) + LE(frames, 8) +
           std::string(tail, '\0');
}

std::string Wav(const std::string& chunks)
{
    return "RIFF" + LE(4 + chunks.size(), 4) + "WAVE" + chunks;
}

std::string Fmt(UInt_16 channels, UInt_16 bits)
{
    return "fmt " + LE(16, 4) + LE(1, 2) + LE(channels, 2) + LE(8000, 4) + LE(8000 * channels * 2, 4) +
           LE(channels * 2, 2) + LE(bits, 2);
}

std::string UxmHeader(UInt_64 meshCount)
{
    return LE(1, 4) + LE(0, 4) + LE(0, 4) + LE(meshCount, 8);
}

TEST(MemoryLimit, HostileAudioAndModelSizesAreRefused)
{
    // Counts that the bytes back on disk but not in memory: a mesh takes 26 bytes at least in the file and
    // 152 in memory, an animation 6 and 96. Sized from the count up front, 24 MiB of the first and 12 MiB of
    // the second took more than the headroom before the first record failed.
    const UInt_64 meshes = (24u << 20) / 26, animations = (12u << 20) / 6;
    const std::string vertex = std::string(32, '\0') + std::string(20, '\0');
    ExpectRefused(
        {
            {"no_channels.uxa", Uxa(0, 16, 0, ~0ull, 16), "frames but no channels"},
            {"many_frames.uxa", Uxa(9, 2, 2, 1ull << 40, 64), "ends before its samples and peak are complete"},
            {"wide.wav", Wav(Fmt(1, 2056) + "data" + LE(4, 4) + "abcd"), "2056 bits per sample"},
            {"endless_fmt.wav", Wav("fmt " + LE(0xFFFFFFFF, 4) + std::string(14, '\1')), "does not have a data chunk"},
            {"meshes.uxm", UxmHeader(meshes) + std::string(meshes * 26, '\xff'), "terminating zero"},
            {"animations.uxm",
             UxmHeader(1) + "q" + std::string(1, '\0') + LE(1, 8) + vertex + LE(1, 8) + LE(0, 4) +
                 std::string(1, '\0') + LE(animations, 8) + std::string(animations * 6, '\xff'),
             "terminating zero"},
        },
        Headroom{96});
}

// Files whose sizes the data backs but whose content takes more in memory than on disk: the buffers come back
// empty from the containers, and each must end in a log that says so, never in a write through them.
TEST(MemoryLimit, MediaThatMemoryCannotHoldIsRefused)
{
    // Under a headroom of 64 MiB each file fits, what it decodes to beside it does not: a vertex takes 52
    // bytes on disk and 76 in memory, a key frame 48 and 112, an empty RIFF chunk 8 and 104 in the container's
    // list, and the PNG
    // reader's tables some 64 bytes for every 12-byte chunk.
    const UInt_64 vertices = (32u << 20) / 52, keyFrames = (24u << 20) / 48;
    const std::string mesh = "m" + std::string(1, '\0');
    const std::string noIndicesNoBones = LE(0, 8) + std::string(1, '\0');
    std::string emptyChunks, bigChunks, pngChunks;
    for (UInt_32 i = 0; i < (1u << 20); ++i)
        emptyChunks += "abcd" + LE(0, 4);
    for (int i = 0; i < 4; ++i)
        bigChunks += "data" + LE(12u << 20, 4) + std::string(12u << 20, '\0');
    for (UInt_32 i = 1; i <= (1u << 20); ++i)
        pngChunks += BE32(0) + BE32(i) + BE32(0);
    const std::string png = "\x89PNG\r\n\x1a\n" + Chunk("IHDR", BE32(1) + BE32(1) + std::string("\x08\0\0\0\0", 5));
    ExpectRefused(
        {
            {"vertices.uxm",
             UxmHeader(1) + mesh + LE(vertices, 8) + std::string(vertices * 52, '\0') + noIndicesNoBones + LE(0, 8),
             "bytes does not fit in memory."},
            {"keyframes.uxm",
             UxmHeader(1) + mesh + LE(0, 8) + noIndicesNoBones + LE(1, 8) + "a" + std::string(1, '\0') + LE(0, 4) +
                 "\x01" + std::string(1, '\0') + LE(keyFrames, 8) + std::string(keyFrames * 48, '\0'),
             "bytes does not fit in memory."},
            {"chunks.riff", Wav(emptyChunks), "chunks does not fit in memory."},
            {"copies.riff", Wav(bigChunks), "chunks does not fit in memory."},
            {"tables.png", png + pngChunks, "bytes of PNG chunk data."},
        },
        Headroom{64});
    // Files that do not fit at all are not decoded from what part of them could be read. Audio is read
    // straight into its samples, which are refused whole before any is read.
    const std::string big(24u << 20, '\0');
    ExpectRefused({{"whole.uxa", Uxa(11, 1, 1, 24u << 20, (24u << 20) + 1), "bytes for audio samples."},
                   {"whole.qoi", big, "could not be read into memory whole."},
                   {"whole.uxm", big, "could not be read into memory whole."},
                   {"whole.riff", big, "could not be read into memory whole."}},
                  Headroom{16});
}

// A file read to be decoded becomes the audio: the samples stay in the buffer they were read into (moved to
// its front where the header leaves 16-bit ones out of line), and no chunk is copied. So each of these loads
// where memory holds the file once but not twice, and the container's list of a million chunks not at all.
TEST(MemoryLimit, AudioFilesLoadWhereMemoryHoldsThemOnce)
{
    const UInt_64 bytes = 40u << 20;
    std::string emptyChunks;
    for (UInt_32 i = 0; i < (1u << 20); ++i)
        emptyChunks += "abcd" + LE(0, 4);
    const HostileFile files[] = {
        {"bytes.uxa", Uxa(11, 1, 1, bytes, bytes + 1), "audio 41943040 frames"},
        {"shorts.uxa", Uxa(9, 2, 1, bytes / 2, bytes + 2), "audio 20971520 frames"},
        {"shorts.wav", Wav(Fmt(1, 16) + "data" + LE(bytes, 4) + std::string(bytes, '\0')), "audio 20971520 frames"},
        {"chunks.wav", Wav(Fmt(1, 16) + emptyChunks + "data" + LE(4, 4) + "abcd"), "audio 2 frames"},
    };
    for (const HostileFile& file : files)
    {
        SCOPED_TRACE(file.name);
        test::TempDir dir;
        test::ProcessResult r = LoadUnderLimit(dir, file, Headroom{64});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(r.out.find("<Error>"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(file.expected), std::string::npos) << r.out;
    }
}

TEST(MemoryLimit, StreamedWavLoadsWhatItHolds)
{
    // A writer that cannot seek back leaves the data size at its largest; the samples that are there load.
    test::TempDir dir;
    test::ProcessResult r = LoadUnderLimit(
        dir, {"streamed.wav", Wav(Fmt(1, 16) + "data" + LE(0xFFFFFFFF, 4) + "abcdef"), ""}, Headroom{160});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("audio 3 frames"), std::string::npos) << r.out;
}

TEST(MemoryLimit, AudioAndModelsThatCannotBeHadAreLogs)
{
    struct Step
    {
        const char* line; // the start of the step's line and a part of its log
        const char* log;
    };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"audio",
         {{"made 268435456: <Success>", ""},
          {"copy 0: <Error>", "Failed to allocate 268435456 bytes for audio samples."},
          {"assigned 4: <Error>", "operator="},
          {"type 1: <Error>", "ToDataType"},
          {"channels 1: <Error>", "ToChannels"},
          {"as type 0: <Error>", "GetAsDataType"},
          {"as channels 0: <Error>", "GetAsChannels"},
          {"encoded 0: <Error>", "bytes for an Ulmarin Audio file."},
          {"remixed 0: <Error>", "Failed to allocate 536870912 bytes for audio samples."},
          {"mixer 0: <Error>", "Failed to allocate a mixer of 4294967295 voices."},
          {"played 0: <Error>", "Failed to allocate 268435456 bytes for audio samples."}}},
        {"uxm", {{"encoded 0: <Error>", "bytes for model \"large\" cannot be allocated."}}},
        {"img",
         {{"made 1: <Success>", ""},
          {"encoded 0: <Error>", "Failed to allocate 335544342 bytes for the QOI stream of an image"}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        test::ProcessResult r =
            test::RunCommand(oneArena + "'" + test::AppPath("limited_media") + "' 384 " + c.name + " 2>&1");
        EXPECT_EQ(r.exitCode, 0) << r.out;
        for (const Step& s : c.steps)
        {
            const size_t at = r.out.find(s.line);
            ASSERT_NE(at, std::string::npos) << s.line << "\n" << r.out;
            const std::string line = r.out.substr(at, r.out.find('\n', at) - at);
            EXPECT_NE(line.find(s.log), std::string::npos) << line;
        }
    }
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
