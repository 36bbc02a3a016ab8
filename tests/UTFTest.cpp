#include "ulm/UTF.h"
#include "ulm/Log.h"

#include <gtest/gtest.h>

#include <vector>

using namespace ulm;

namespace
{

template <typename T>
std::vector<UInt_32> Units(const Str<T, UInt_64>& s)
{
    std::vector<UInt_32> out;
    for (UInt_64 i = 0; i < s.Size(); ++i)
        out.push_back(static_cast<UInt_32>(static_cast<const T*>(s)[i]));
    return out;
}

std::vector<UInt_32> Bytes(const Str_8& s)
{
    std::vector<UInt_32> out;
    for (UInt_64 i = 0; i < s.Size(); ++i)
        out.push_back(static_cast<Byte>(static_cast<const Char_8*>(s)[i]));
    return out;
}

} // namespace

TEST(UTF, DecodesUtf8)
{
    struct Case
    {
        std::vector<UInt_32> bytes;
        std::vector<UInt_32> to32;
        std::vector<UInt_32> to16;
    } cases[] = {
        {{0x41, 0x42}, {0x41, 0x42}, {0x41, 0x42}},
        {{0xC3, 0xA9}, {0xE9}, {0xE9}},
        {{0xE2, 0x82, 0xAC}, {0x20AC}, {0x20AC}},
        {{0xF0, 0x9F, 0x98, 0x80}, {0x1F600}, {0xD83D, 0xDE00}},
        // A lead byte followed by ASCII, stray continuation bytes and truncated sequences stay byte by byte.
        {{0xC3, 0x41}, {0xC3, 0x41}, {0xC3, 0x41}},
        {{0x80, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF}},
        {{0xE2, 0x82}, {0xE2, 0x82}, {0xE2, 0x82}},
        {{0xF0, 0x9F, 0x98}, {0xF0, 0x9F, 0x98}, {0xF0, 0x9F, 0x98}},
        {{0x61, 0xF0}, {0x61, 0xF0}, {0x61, 0xF0}},
    };
    for (const Case& c : cases)
    {
        // The input is exactly as long as its bytes, with no terminator after it, so ASan sees over-reads.
        std::vector<Char_8> in(c.bytes.begin(), c.bytes.end());
        EXPECT_EQ(Units(UTF::To_32(in.data(), UInt_64(in.size()))), c.to32);
        EXPECT_EQ(Units(UTF::To_16(in.data(), UInt_64(in.size()))), c.to16);
    }
}

TEST(UTF, EncodesAndRoundTrips)
{
    Str_32 euro(1);
    static_cast<Char_32*>(euro)[0] = 0x20AC;
    EXPECT_EQ(Bytes(UTF::To_8(euro)), (std::vector<UInt_32>{0xE2, 0x82, 0xAC}));

    Str_16 pair(2);
    static_cast<Char_16*>(pair)[0] = 0xD83D;
    static_cast<Char_16*>(pair)[1] = 0xDE00;
    EXPECT_EQ(Bytes(UTF::To_8(pair)), (std::vector<UInt_32>{0xF0, 0x9F, 0x98, 0x80}));

    // An unpaired surrogate is written as a code point of its own value.
    Str_16 lone(1);
    static_cast<Char_16*>(lone)[0] = 0xD800;
    EXPECT_EQ(Bytes(UTF::To_8(lone)), (std::vector<UInt_32>{0xED, 0xA0, 0x80}));

    const char* text = "Gr\xC3\xBC\xC3\x9F"
                       "e \xE2\x82\xAC \xF0\x9F\x98\x80 x";
    EXPECT_TRUE(UTF::To_8(UTF::To_32(text)) == text);
    EXPECT_TRUE(UTF::To_8(UTF::To_16(text)) == text);
    EXPECT_EQ(UTF::To_32("").Size(), 0u);
}

// With a narrow size type, four bytes a unit up front wrapped to a small block that the text overran;
// the output is sized from its real length, and refused when that length does not fit the size type.
TEST(UTF, EncodingFitsTheSizeTypeOrIsRefused)
{
    struct Case
    {
        UInt_8 units;
        Char_32 unit;
        UInt_64 bytes; // 0: does not fit 255
    } cases[] = {{65, U'a', 65}, {85, 0x20AC, 255}, {86, 0x20AC, 0}, {200, 0x1F600, 0}, {127, 0xE9, 254}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(c.units));
        Str<Char_32, UInt_8> wide(c.units);
        Str<Char_16, UInt_8> pairs(c.units);
        for (UInt_8 i = 0; i < c.units; ++i)
        {
            static_cast<Char_32*>(wide)[i] = c.unit;
            static_cast<Char_16*>(pairs)[i] = static_cast<Char_16>(c.unit);
        }
        Str<Char_8, UInt_8> narrow = UTF::To_8(wide);
        EXPECT_EQ(narrow.Size(), c.bytes);
        if (c.bytes)
        {
            EXPECT_TRUE(UTF::To_32<UInt_8>(narrow, narrow.Size()) == wide);
        }
        else
        {
            EXPECT_EQ(Log::GetLastLog().GetType(), LogType::ERR);
        }
        if (c.unit <= 0xFFFF)
        {
            EXPECT_EQ(UTF::To_8(pairs).Size(), c.bytes);
        }
    }
}
