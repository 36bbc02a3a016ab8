/*
 * Pins down how RIFF splits a byte buffer or a file into chunks, and what lookups give when a
 * chunk or the whole container is absent. Most tests build container bytes by hand with U32, Chunk
 * and Riff, wrap them with Ser, construct a RIFF from the serializer and compare ids and data
 * through Text, Bytes and ExpectChunks. Construction does the parsing and moves the caller's
 * serializer, so the tests also check its offset afterwards. Failures come out through the last
 * log entry, which has to be read straight after construction. The file tests work in a temporary
 * directory and use sox as an independent reference.
 */
#include "ulm/io/RIFF.h"
#include "support/FuzzInputs.h"
#include "ulm/Log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

using namespace ulm;
namespace fs = std::filesystem;

// Bytes asked of operator new while a test counts: what a walk costs shows in what it allocates.
namespace
{
std::atomic<bool> counting{false};
// A running total of bytes requested while counting is on. Deletes do not lower it, so it measures
// all the memory a walk asked for, not its peak.
std::atomic<UInt_64> allocated{0};
} // namespace

// Replaces the global operator new for the program. Outside the counted stretch it costs one
// relaxed load on top of malloc. The memory comes from malloc, so both delete overloads below must
// hand it to free.
void* operator new(std::size_t size)
{
    if (counting.load(std::memory_order_relaxed))
        allocated.fetch_add(size, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like exhaustion here, so a request for zero
    // bytes asks for one.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace
{

std::string Text(const Str_8& str)
{
    // Passing the size keeps NUL bytes inside the text. An empty string never has its pointer
    // used.
    return str.Size() ? std::string(static_cast<const char*>(str), str.Size()) : std::string();
}

std::string Bytes(const Serializer<UInt_64>& ser)
{
    return ser.Size() ? std::string(reinterpret_cast<const char*>(static_cast<const Byte*>(ser)), ser.Size())
                      : std::string();
}

// Writes the four bytes by shifting, so the result does not depend on the host's byte order.
// U32(1000) gives E8 03 00 00, and U32(3, true) gives 00 00 00 03.
std::string U32(UInt_32 v, bool bigEndian = false)
{
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[bigEndian ? 3 - i : i] = static_cast<char>(v >> (8 * i));
    return out;
}

// The size field counts the body alone, without the pad byte: a five-byte body stores 5 but takes
// 4 + 4 + 5 + 1 = 14 bytes. Passing pad = false leaves an odd body unpadded. The size is
// little-endian, so big-endian input has to be put together by hand.
std::string Chunk(const std::string& id, const std::string& body, bool pad = true)
{
    return id + U32(static_cast<UInt_32>(body.size())) + body + (pad && body.size() % 2 ? std::string(1, '\0') : "");
}

// The outer size covers the four type bytes and the body, so an empty container stores 4 and is 12
// bytes long. It is taken from the bytes really present, even where a chunk inside claims more.
std::string Riff(const std::string& type, const std::string& body)
{
    return "RIFF" + U32(static_cast<UInt_32>(4 + body.size())) + type + body;
}

// Several callers pass a temporary string that is gone after the statement, so these tests rely on
// the serializer not needing the string's storage once it is built.
Serializer<UInt_64> Ser(const std::string& bytes, Endianness end = Endianness::LE)
{
    return Serializer<UInt_64>(end, reinterpret_cast<const Byte*>(bytes.data()), bytes.size(), 0);
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct Expect
{
    const char* id;
    std::string data;
};

// Compares the leading want.size() chunks, in file order. With an empty list the chunk pointer is
// not looked at, so a container without chunks passes whether it is null or not.
void ExpectChunks(const RIFF& riff, const std::vector<Expect>& want)
{
    const RIFF_Chunk* chunks = riff;
    for (size_t i = 0; i < want.size(); ++i)
    {
        SCOPED_TRACE(i);
        // A failed ASSERT returns from this helper only; the calling test carries on with its own
        // checks.
        ASSERT_NE(chunks, nullptr);
        EXPECT_EQ(Text(chunks[i].GetId()), want[i].id);
        EXPECT_EQ(chunks[i].GetHashId(), Str_8(want[i].id).Hash_64());
        Serializer<UInt_64> data = chunks[i].GetData();
        EXPECT_EQ(Bytes(data), want[i].data);
        EXPECT_EQ(data.GetOffset(), 0u);
        // Little-endian is expected even when the container was read as big-endian: a chunk's data
        // does not take over the container's byte order.
        EXPECT_EQ(data.GetEndianness(), Endianness::LE);
    }
}

TEST(RIFF, WalksTheChunksAndCutsALastOneThatRunsPastTheEnd)
{
    std::string sixteen(16, 's'), five("fives");
    // A chunk that claims more than is left is cut to what is there: a size of 1000 with 13 bytes
    // remaining yields 13 bytes, and 9 with 3 remaining yields 3. A tail too short for the
    // eight-byte chunk header yields no chunk at all.
    struct Case
    {
        const char* name;
        std::string bytes;
        std::vector<Expect> chunks;
    } cases[] = {
        {"header only", Riff("WAVE", ""), {}},
        {"odd chunk with its pad byte",
         Riff("WAVE", Chunk("fmt ", sixteen) + Chunk("odd ", five) + Chunk("data", "xyz1")),
         {{"fmt ", sixteen}, {"odd ", five}, {"data", "xyz1"}}},
        {"odd last chunk without its pad byte",
         Riff("WAVE", Chunk("fmt ", "ab") + Chunk("odd ", five, false)),
         {{"fmt ", "ab"}, {"odd ", five}}},
        {"empty chunk", Riff("WAVE", Chunk("none", "") + Chunk("data", "zz")), {{"none", ""}, {"data", "zz"}}},
        {"size past the end, as a cut recording leaves it",
         Riff("WAVE", Chunk("fmt ", "ab") + "data" + U32(1000) + "only a little"),
         {{"fmt ", "ab"}, {"data", "only a little"}}},
        {"size at the 32-bit limit, as a streaming writer leaves it",
         Riff("WAVE", Chunk("fmt ", "ab") + "data" + U32(0xffffffffu) + "x"),
         {{"fmt ", "ab"}, {"data", "x"}}},
        {"odd size past the end", Riff("WAVE", "data" + U32(9) + "abc"), {{"data", "abc"}}},
        {"header cut short", Riff("WAVE", Chunk("fmt ", "ab") + "dat"), {{"fmt ", "ab"}}},
        {"size field cut short", Riff("WAVE", Chunk("fmt ", "ab") + "data\x01\x00"), {{"fmt ", "ab"}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Serializer<UInt_64> data = Ser(c.bytes);
        RIFF riff(data);
        EXPECT_EQ(Text(riff.GetType()), "WAVE");
        ExpectChunks(riff, c.chunks);
        for (const Expect& e : c.chunks)
            EXPECT_TRUE(riff.HasChunk(Str_8(e.id)));
        // Checks the negative side too: where no "data" chunk is listed, as with the cut headers,
        // the lookup must fail.
        EXPECT_EQ(
            riff.HasChunk(Str_8("data")),
            std::any_of(c.chunks.begin(), c.chunks.end(), [](const Expect& e) { return e.id == std::string("data"); }));
        // The walk leaves the caller's offset at the end even when the last bytes were too few to
        // form a chunk.
        EXPECT_EQ(data.GetOffset(), data.Size());
    }
}

TEST(RIFF, ManySmallChunksCostWhatTheyHold)
{
    // Five thousand empty chunks: grown a few places at a time, the list moved every chunk again for each
    // few added, a quadratic cost that a file of a few hundred kilobytes turned into minutes.
    std::string body;
    for (int i = 0; i < 5000; ++i)
        body += Chunk("LIST", "");
    // The input is 12 + 5000 * 8 + 12 = 40024 bytes. It is built before counting starts, so only
    // the constructor's own allocations are measured.
    Serializer<UInt_64> data = Ser(Riff("WAVE", body + Chunk("data", "last")));
    allocated = 0;
    counting = true;
    RIFF riff(data);
    counting = false;
    EXPECT_EQ(Bytes(riff.GetChunk(Str_8("data")).GetData()), "last");
    // The limit is 40 * 40024 = 1600960 bytes, about 320 for each of the 5001 chunks. Linear
    // growth of the list fits in that.
    EXPECT_LT(allocated.load(), 40 * data.Size());
    EXPECT_EQ(data.GetOffset(), data.Size());
}

TEST(RIFF, ParsesFromTheCallersOffsetInItsByteOrder)
{
    std::string body = "fmt " + U32(3, true) + "abc" + std::string(1, '\0') + "data" + U32(2, true) + "xy";
    // The outer size is 0 here, yet both chunks must be found, so the walk cannot be bounded by
    // that field. The four bytes of "junk" in front are skipped by the offset set below.
    std::string bytes = "junk" + std::string("RIFF") + U32(0, true) + "AVI " + body;
    Serializer<UInt_64> data = Ser(bytes, Endianness::BE);
    data.SetOffset(4);
    RIFF riff(data);
    EXPECT_EQ(Text(riff.GetType()), "AVI ");
    ExpectChunks(riff, {{"fmt ", "abc"}, {"data", "xy"}});
    EXPECT_EQ(data.GetOffset(), data.Size());
}

// With duplicate ids the first in file order wins, by name and by hash alike. Lookup is
// case-sensitive, and an absent id gives an invalid chunk with empty id and data, so callers can
// chain GetData without a check.
TEST(RIFF, LookupFindsTheFirstChunkOrAnInvalidOne)
{
    Serializer<UInt_64> data = Ser(Riff("WAVE", Chunk("LIST", "one") + Chunk("LIST", "two")));
    RIFF riff(data);
    EXPECT_EQ(Bytes(riff.GetChunk(Str_8("LIST")).GetData()), "one");
    EXPECT_EQ(Bytes(riff.GetChunk(Str_8("LIST").Hash_64()).GetData()), "one");

    RIFF_Chunk absent = riff.GetChunk(Str_8("cue "));
    EXPECT_FALSE(absent.IsValid());
    EXPECT_EQ(absent.GetId().Size(), 0u);
    EXPECT_EQ(absent.GetData().Size(), 0u);
    EXPECT_FALSE(riff.HasChunk(Str_8("cue ")));
    EXPECT_FALSE(riff.HasChunk(Str_8("list")));

    RIFF copy(riff);
    EXPECT_EQ(Bytes(copy.GetChunk(Str_8("LIST")).GetData()), "one");
    RIFF_Chunk chunk = copy.GetChunk(Str_8("LIST"));
    RIFF_Chunk assigned;
    assigned = chunk;
    // Self-assignment must keep the contents; an operator that released its buffer before copying
    // would lose them.
    assigned = assigned;
    EXPECT_TRUE(assigned.IsValid());
    EXPECT_EQ(Text(assigned.GetId()), "LIST");
}

// FindChunk returns a pointer into the RIFF's own list, or null when nothing matches, unlike
// GetChunk, which gives an invalid chunk. Here the match is element 1, the first of the two "data"
// chunks.
TEST(RIFF, FindChunkLooksInPlace)
{
    Serializer<UInt_64> data = Ser(Riff("WAVE", Chunk("fmt ", "abcd") + Chunk("data", "one") + Chunk("data", "two")));
    RIFF riff(data);
    const RIFF_Chunk* chunk = riff.FindChunk(Str_8("data"));
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(chunk, riff.FindChunk(Str_8("data").Hash_64()));
    EXPECT_EQ(chunk, static_cast<const RIFF_Chunk*>(riff) + 1);
    EXPECT_EQ(Bytes(chunk->ViewData()), "one");
    EXPECT_EQ(riff.FindChunk(Str_8("cue ")), nullptr);
    EXPECT_EQ(RIFF().FindChunk(Str_8("data")), nullptr);

    // Taking a chunk's bytes moves its buffer out whole and leaves the chunk its id.
    RIFF_Chunk* mutableChunk = riff.FindChunk(Str_8("data"));
    ASSERT_EQ(mutableChunk, chunk);
    // The address is noted before the bytes are taken, so that the comparison below can tell a
    // moved buffer from a copied one.
    const Byte* buffer = mutableChunk->ViewData();
    Serializer<UInt_64> taken = mutableChunk->TakeData();
    EXPECT_EQ(static_cast<const Byte*>(taken), buffer);
    EXPECT_EQ(Bytes(taken), "one");
    EXPECT_EQ(chunk->ViewData().Size(), 0u);
    // Validity does not depend on holding data: the emptied chunk still counts as present.
    EXPECT_TRUE(chunk->IsValid());
}

TEST(RIFF, NonRiffInputIsReportedAndLeavesItEmpty)
{
    struct Case
    {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"three bytes", "RIF"},
        {"other signature", "RIFX" + U32(4) + "WAVE"},
        {"header cut short", "RIFF" + U32(4) + "WA"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Serializer<UInt_64> data = Ser(c.bytes);
        RIFF riff(data);
        // Read before anything else can log, since only the latest entry is available here.
        Log log = Log::GetLastLog();
        EXPECT_EQ(log.GetType(), LogType::ERR);
        EXPECT_EQ(Text(log.GetMsg()), "Data is not in RIFF format.");
        // A fatal check, because the next line indexes the tags.
        ASSERT_EQ(log.GetTags().Size(), 4u);
        EXPECT_EQ(Text(log.GetTags()[2]), "RIFF");
        EXPECT_EQ(riff.GetType().Size(), 0u);
        EXPECT_FALSE(riff.GetChunk(Str_8("data")).IsValid());
        EXPECT_EQ(static_cast<const RIFF_Chunk*>(riff), nullptr);
    }
}

class RIFFFile : public ::testing::Test
{
protected:
    fs::path dir;

    void SetUp() override
    {
        // mkdtemp overwrites the X characters in place, so the template must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/ulm-riff-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }

    void TearDown() override { fs::remove_all(dir); }
};

TEST_F(RIFFFile, MissingOrForeignFilesAreNotValid)
{
    // The temporary stream closes at the end of the statement, so the text is on disk before RIFF
    // opens the file.
    std::ofstream(dir / "text.wav") << "plain text, no container";
    for (const char* name : {"missing.wav", "text.wav"})
    {
        SCOPED_TRACE(name);
        Str_8 path((dir / name).c_str());
        RIFF riff(path);
        Log log = Log::GetLastLog();
        EXPECT_EQ(Text(log.GetMsg()), "File at file path, \"" + Text(path) + "\", is not a valid RIFF file.");
        EXPECT_EQ(riff.GetType().Size(), 0u);
        EXPECT_FALSE(riff.HasChunk(Str_8("data")));
    }
}

// Each chunk that sox wrote, compared with the samples sox itself decodes from the same file.
TEST_F(RIFFFile, ReadsTheChunksSoxWrote)
{
    struct Case
    {
        const char* name;
        const char* format;
        UInt_32 fmtSize;
        bool fact;
    } cases[] = {
        {"mono16", "-r 8000 -c 1 -b 16 -e signed-integer", 16, false},
        {"three24", "-r 8000 -c 3 -b 24 -e signed-integer", 40, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        fs::path wav = dir / (std::string(c.name) + ".wav"), raw = dir / (std::string(c.name) + ".raw");
        // 0.000625 s at 8000 Hz is 5 sample frames. That makes 5 * 1 * 2 = 10 data bytes for
        // mono16 and 5 * 3 * 3 = 45 for three24, whose odd length brings in a pad byte.
        std::string make = "sox -n " + std::string(c.format) + " '" + wav.string() + "' synth 0.000625 sine 440";
        ASSERT_EQ(std::system(make.c_str()), 0) << make;
        std::string decode = "sox '" + wav.string() + "' -t raw '" + raw.string() + "'";
        ASSERT_EQ(std::system(decode.c_str()), 0) << decode;

        RIFF riff(Str_8(wav.c_str()));
        EXPECT_EQ(Text(riff.GetType()), "WAVE");
        RIFF_Chunk fmt = riff.GetChunk(Str_8("fmt "));
        ASSERT_TRUE(fmt.IsValid());
        Serializer<UInt_64> f = fmt.GetData();
        EXPECT_EQ(f.Size(), c.fmtSize);
        f.Read<UInt_16>();
        // Reads advance through the chunk, so the format tag has to be consumed first. This second
        // field is the channel count; fact selects 3 because the case with a fact chunk is also
        // the three-channel one.
        EXPECT_EQ(f.Read<UInt_16>(), c.fact ? 3 : 1);
        EXPECT_EQ(f.Read<UInt_32>(), 8000u);
        EXPECT_EQ(riff.HasChunk(Str_8("fact")), c.fact);

        RIFF_Chunk data = riff.GetChunk(Str_8("data"));
        ASSERT_TRUE(data.IsValid());
        EXPECT_EQ(Bytes(data.GetData()), ReadFile(raw));

        // Every byte of the file belongs to the header, a chunk header, a chunk or a pad byte.
        UInt_64 covered = 12;
        for (const char* id : {"fmt ", "fact", "data"})
        {
            RIFF_Chunk chunk = riff.GetChunk(Str_8(id));
            if (chunk.IsValid())
                covered += 8 + chunk.GetData().Size() + chunk.GetData().Size() % 2;
        }
        // For mono16 the sum is 12 + (8 + 16) + (8 + 10) = 54. A chunk that was missed, or cut
        // short, would leave the sum below the file size.
        EXPECT_EQ(covered, fs::file_size(wav));
    }
}

TEST(RIFFRegress, FuzzFindingsStayFixed)
{
    for (const test::FuzzInput& input : test::FuzzInputs("regress/RIFF"))
    {
        SCOPED_TRACE(input.path);
        Serializer<UInt_64> data = Ser(input.bytes);
        RIFF riff(data);
        // The result is dropped on purpose: an input passes when parsing and lookup finish and the
        // offset stays within the data.
        riff.GetChunk(Str_8("data")).GetData();
        EXPECT_LE(data.GetOffset(), data.Size());
    }
}

} // namespace
