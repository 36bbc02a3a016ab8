/*
 * Checks a string class for several character widths: ownership of its buffer, text operations,
 * conversion to and from numbers, searching and hashing. Tests mostly build a string from a
 * literal, call one operation and turn the result into a std::string with S for comparison. Tables
 * of cases record the edge behaviour, which callers can depend on. An empty string may have a null
 * buffer or one holding just a terminator, so some checks look at the raw pointer as well as the
 * size.
 */
#include "ulm/Str.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

using namespace ulm;

namespace
{

// Builds from pointer and size, so embedded zeros are kept. The size test comes first because an
// empty string may have a null pointer, which must not reach the std::string constructor.
std::string S(const Str_8& s)
{
    return s.Size() ? std::string(static_cast<const char*>(s), s.Size()) : std::string();
}

} // namespace

TEST(Str, ConstructionAndSizes)
{
    Str_8 empty;
    EXPECT_EQ(empty.Size(), 0u);
    EXPECT_EQ(static_cast<Char_8*>(empty), nullptr);
    // Appending has to work from the null buffer of a default string, and the result must end with
    // a zero at index 3.
    empty += "abc";
    EXPECT_EQ(S(empty), "abc");
    EXPECT_EQ(static_cast<Char_8*>(empty)[3], 0);

    Str_8 abc("abc");
    EXPECT_EQ(abc.Size(true), 3u);
    Str_32 wide(U"abc");
    EXPECT_EQ(wide.Size(), 3u);
    // With true the size is in bytes instead of characters: three units of four bytes make 12,
    // without the terminator.
    EXPECT_EQ(wide.Size(true), 12u);

    // An explicit length keeps embedded zeros; 0 means the whole text.
    Str_8 withZero("a\0b", 3);
    EXPECT_EQ(withZero.Size(), 3u);
    EXPECT_EQ(Str_8("abc", 0).Size(), 3u);

    Str_8 copyOfNull(empty = Str_8());
    // Unlike a default string, this copy has a buffer although its size is 0, so a null pointer is
    // no reliable test for emptiness.
    EXPECT_NE(static_cast<Char_8*>(copyOfNull), nullptr);
    EXPECT_EQ(copyOfNull.Size(), 0u);
}

TEST(Str, CopiesAreDeepAndMovesEmpty)
{
    Str_8 a("hello");
    Str_8 b(a);
    static_cast<Char_8*>(b)[0] = 'j';
    EXPECT_EQ(S(a), "hello");
    Str_8 c(std::move(b));
    EXPECT_EQ(S(c), "jello");
    // The source of a move ends up like a default string, with size 0 and a null buffer.
    EXPECT_EQ(b.Size(), 0u);
    EXPECT_EQ(static_cast<Char_8*>(b), nullptr);
    // Copying a string onto itself must not free the text before it is read.
    c = c;
    EXPECT_EQ(S(c), "jello");
    a = std::move(c);
    EXPECT_EQ(S(a), "jello");
    EXPECT_EQ(static_cast<Char_8*>(c), nullptr);
}

TEST(Str, ConcatenateCompareAndCase)
{
    Str_8 abc("abc");
    EXPECT_TRUE(abc == "abc");
    EXPECT_TRUE(abc != "ab");
    EXPECT_TRUE(abc != "ABC");
    EXPECT_EQ(S(Str_8("ABC").GetLower()), "abc");
    // Only ASCII letters change. The bytes C3 89 are an upper-case accented letter in UTF-8 and
    // pass through, which also keeps the sequence valid.
    EXPECT_EQ(S(Str_8("Ab\xC3\x89z").GetLower()), "ab\xC3\x89z");
    EXPECT_EQ(S(abc + "def"), "abcdef");
    EXPECT_EQ(S("x" + abc), "xabc");
    EXPECT_EQ(S(abc + Str_8("!")), "abc!");
    EXPECT_TRUE(Str_8::Cmp("same", "same"));
    EXPECT_FALSE(Str_8::Cmp("same", "sam"));

    Str_8 r("abc");
    r.Reverse();
    EXPECT_EQ(S(r), "cba");
    EXPECT_EQ(S(Str_8("a").GetReverse()), "a");

    Str_8 grow("ab");
    // Shrinking writes a new terminator right behind the remaining text, so the buffer can still
    // be used as a C string.
    grow.Resize(1);
    EXPECT_EQ(S(grow), "a");
    EXPECT_EQ(static_cast<Char_8*>(grow)[1], 0);
}

TEST(Str, FromNumIntegers)
{
    // Zero has to be handled on its own terms: a loop that takes digits until nothing is left
    // would give an empty text.
    EXPECT_EQ(S(Str_8::FromNum(UInt_8(0))), "0");
    EXPECT_EQ(S(Str_8::FromNum(UInt_8(255))), "255");
    EXPECT_EQ(S(Str_8::FromNum(UInt_16(65535))), "65535");
    EXPECT_EQ(S(Str_8::FromNum(SInt_32(-45))), "-45");
    // The magnitude 2147483648 does not fit SInt_32, so simply negating the value before taking
    // its digits would overflow.
    EXPECT_EQ(S(Str_8::FromNum(std::numeric_limits<SInt_32>::min())), "-2147483648");
    EXPECT_EQ(S(Str_8::FromNum(std::numeric_limits<UInt_64>::max())), "18446744073709551615");
    EXPECT_EQ(S(Str_8::FromNum(std::numeric_limits<SInt_64>::min())), "-9223372036854775808");
    EXPECT_EQ(S(Str_8::FromNum(UInt_32(1000))), "1000");
}

TEST(Str, FromNumFloatTruncates)
{
    // Digits are cut off, not rounded: 0.25 with one place gives 0.2, and 3.05f, stored slightly
    // below 3.05, gives 3.04. A whole number drops its fraction entirely, so 4.0f is just 4, while
    // zeros after the point are kept as in 0.00100.
    struct Case
    {
        float value;
        UInt_8 decimals;
        const char* text;
    } cases[] = {
        {2.5f, 5, "2.50000"}, {4.0f, 5, "4"},     {-2.5f, 2, "-2.50"}, {0.25f, 1, "0.2"},      {3.5f, 3, "3.500"},
        {3.05f, 2, "3.04"},   {-0.5f, 1, "-0.5"}, {0.0f, 5, "0"},      {0.001f, 5, "0.00100"}, {123.0f, 2, "123"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(S(Str_8::FromNum(c.value, c.decimals)), c.text) << c.value;

    // Nineteen places, the most that fit 64 bits: the float power of ten shows its representation error.
    EXPECT_EQ(S(Str_8::FromNum(0.5f, 19)), "0.4999999990253223936");
    // More than nineteen places are capped at nineteen. The digits are half of the float nearest
    // to 10^19, which is 9999999980506447872.
    EXPECT_EQ(S(Str_8::FromNum(0.5f, 40)), "0.4999999990253223936");

    // Values the integer truncation cannot hold still give text, never undefined behaviour.
    EXPECT_EQ(S(Str_8::FromNum(1e20f, 2)), "100000002004087734272");
    // The value before was beyond 2^64, about 1.8e19. Infinity and NaN have no integer part at all
    // and come out as words.
    EXPECT_EQ(S(Str_8::FromNum(std::numeric_limits<float>::infinity(), 2)), "inf");
    EXPECT_EQ(S(Str_8::FromNum(std::numeric_limits<float>::quiet_NaN(), 2)), "nan");
}

TEST(Str, IsNumToDecimalToFloat)
{
    // The check looks at characters only: digits and points, with a minus allowed at the start. A
    // lone point or minus and repeated points therefore pass, while a plus, an exponent, a space
    // or empty text does not.
    struct Case
    {
        const char* text;
        bool isNum;
    } cases[] = {{"12", true}, {"-3.5", true}, {".", true},   {"-", true},    {"1.2.3", true}, {"-.5", true},
                 {"", false},  {"a1", false},  {"+1", false}, {"1e5", false}, {" 1", false},   {"1-", false}};
    for (const Case& c : cases)
        EXPECT_EQ(Str_8(c.text).IsNum(), c.isNum) << '"' << c.text << '"';

    EXPECT_EQ(Str_8("").ToDecimal<UInt_64>(), 0u);
    EXPECT_EQ(Str_8("1234").ToDecimal<UInt_64>(), 1234u);
    // The minus is applied in the target type, so an unsigned result wraps to 2^64 - 5.
    EXPECT_EQ(Str_8("-5").ToDecimal<UInt_64>(), static_cast<UInt_64>(-5));
    EXPECT_EQ(Str_8("-5").ToDecimal<SInt_32>(), -5);
    // The text is 2^64, one more than the type can hold.
    EXPECT_EQ(Str_8("18446744073709551616").ToDecimal<UInt_64>(), 0u); // wraps

    EXPECT_FLOAT_EQ(Str_8("3.25").ToFloat(), 3.25f);
    EXPECT_FLOAT_EQ(Str_8("7").ToFloat(), 7.0f);
    EXPECT_FLOAT_EQ(Str_8("-1.5").ToFloat(), -1.5f);
    EXPECT_FLOAT_EQ(Str_8(".5").ToFloat(), 0.5f);
    EXPECT_FLOAT_EQ(Str_8("").ToFloat(), 0.0f);
}

TEST(Str, ToFloatOfLongFractions)
{
    // Fractions longer than the float's scale can count once gave infinity over infinity.
    std::string pi = "3.14159265358979323846264338327950288419716939937510";
    struct Case
    {
        std::string text;
        float expected;
    };
    // A float ends near 3.4e38, so a scale of 10^39 is already infinite. Digits beyond that reach
    // are dropped: the case with 38 zeros before 12345 is expected to be 0 although a subnormal
    // float could hold it.
    const Case cases[] = {
        {pi, 3.14159265f},
        {"-" + pi, -3.14159265f},
        {"0." + std::string(39, '9'), 1.0f},
        {"2." + std::string(400, '5'), 2.5555556f},
        {"0." + std::string(45, '0') + "1", 0.0f},
        {"." + std::string(38, '0') + "12345", 0.0f},
        {"7." + std::string(1000, '0'), 7.0f},
    };
    for (const Case& c : cases)
    {
        float got = Str_8(c.text.c_str()).ToFloat();
        EXPECT_FALSE(std::isnan(got)) << c.text;
        // The tolerance is relative, so where 0 is expected it is 0 too and the result must be
        // exactly zero.
        EXPECT_NEAR(got, c.expected, 1e-6f * std::fabs(c.expected)) << c.text;
    }

    // Against the C library, for digit strings of every length up to well past the float's reach.
    unsigned seed = 7;
    // Whole parts run from 0 to 999 and fractions from 0 to 79 digits. The fixed seed gives the
    // same texts on every run.
    for (int n = 0; n < 3000; ++n)
    {
        std::string text = std::to_string(n % 1000) + ".";
        for (int i = 0; i < n % 80; ++i)
        {
            // Unsigned arithmetic wraps by definition, and the digit is taken from the upper bits
            // because the low bits of such a generator repeat quickly.
            seed = seed * 1103515245u + 12345u;
            text += char('0' + (seed >> 16) % 10);
        }
        float got = Str_8(text.c_str()).ToFloat();
        double want = std::strtod(text.c_str(), nullptr);
        // The small absolute part covers results at or near zero, where a purely relative
        // tolerance would vanish.
        EXPECT_NEAR(got, want, 1e-6 * std::fabs(want) + 1e-7) << text;
    }
}

TEST(Str, SubAndFind)
{
    Str_8 hello("hello");
    struct SubCase
    {
        UInt_64 index, size;
        const char* text;
    } subs[] = {{2, 0, "llo"}, {5, 0, ""}, {3, 4, ""}, {1, 3, "ell"}, {0, 5, "hello"}, {4, 1, "o"}, {9, 1, ""}};
    // Size 0 means everything from the index on. A range that does not fit gives an empty string
    // instead of a shortened one: index 3 with size 4 would end at 7 in a text of 5.
    for (const SubCase& c : subs)
        EXPECT_EQ(S(hello.Sub(c.index, c.size)), c.text) << c.index << "," << c.size;
    EXPECT_EQ(static_cast<Char_8*>(hello.Sub(5, 0)), nullptr);
    // The largest index plus 2 wraps to 1, which would pass a check that only compares the sum
    // with the size.
    EXPECT_EQ(static_cast<Char_8*>(hello.Sub(UInt_64(-1), 2)), nullptr);

    Str_8 path("a/b/c.txt");
    struct FindCase
    {
        const char* pattern;
        SearchPattern dir;
        IndexResult res;
        bool found;
        UInt_64 index;
    } finds[] = {
        {"/", SearchPattern::RIGHT_LEFT, IndexResult::BEGINNING, true, 4},
        {"/", SearchPattern::RIGHT_LEFT, IndexResult::ENDING, true, 4},
        {".", SearchPattern::RIGHT_LEFT, IndexResult::BEGINNING, true, 6},
        {"/", SearchPattern::LEFT_RIGHT, IndexResult::BEGINNING, true, 1},
        {"/", SearchPattern::LEFT_RIGHT, IndexResult::ENDING, true, 1},
        {"\\", SearchPattern::RIGHT_LEFT, IndexResult::BEGINNING, false, 99},
        {"b/c", SearchPattern::LEFT_RIGHT, IndexResult::BEGINNING, true, 2},
        {"b/c", SearchPattern::LEFT_RIGHT, IndexResult::ENDING, true, 4},
        {"/", static_cast<SearchPattern>(7), IndexResult::BEGINNING, false, 99},
    };
    for (const FindCase& c : finds)
    {
        // A value that cannot be a result, so the failing cases prove the index is left untouched.
        // ENDING gives the last matched character: "b/c" starts at 2 and ends at 4.
        UInt_64 index = 99;
        EXPECT_EQ(path.Find(c.pattern, &index, c.dir, c.res), c.found) << c.pattern;
        EXPECT_EQ(index, c.index) << c.pattern;
    }
    // A caller that only wants to know whether the text occurs may pass null for the index; an
    // empty string without a buffer must simply report nothing found.
    EXPECT_TRUE(path.Find("c", nullptr));
    EXPECT_FALSE(Str_8().Find("c", nullptr));
}

TEST(Str, HashesAreFnv1a)
{
    // Published FNV-1a test vectors, 32 and 64 bits.
    struct Case
    {
        const char* text;
        UInt_32 h32;
        UInt_64 h64;
    } cases[] = {
        {"a", 0xe40c292cu, 0xaf63dc4c8601ec8cull},
        {"foobar", 0xbf9cf968u, 0x85944171f73967e8ull},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Str_8(c.text).Hash_32(), c.h32) << c.text;
        EXPECT_EQ(Str_8(c.text).Hash_64(), c.h64) << c.text;
    }
    // Empty text hashes to 0 instead of FNV's usual starting value, with or without a buffer
    // behind it.
    EXPECT_EQ(Str_8().Hash_64(), 0u);
    EXPECT_EQ(Str_8("").Hash_32(), 0u);
    // Both functions must agree on the same characters, so a hash taken from a string can be
    // compared with one made by Type::GenHash.
    EXPECT_EQ(Str_8("png").Hash_64(), Type::GenHash("png", 3));
}
