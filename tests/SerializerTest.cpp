/*
 * Checks a byte buffer with a cursor, a fixed byte order and a size type of 32 or 64 bits. Typical
 * tests write values, compare the raw bytes or move the cursor back with SetOffset, then read in
 * the order of writing, because the bytes carry no type tags. Size, cursor and buffer pointer are
 * the state that reads, writes, copies and moves share, so checks often look at more than the
 * value returned. BytesOf and FromBytes convert between a serializer and a plain byte vector.
 * Failure cases expect a zero or empty value, or an unchanged serializer, rather than an
 * exception.
 */
#include "ulm/Serializer.h"
#include "ulm/DataType.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <vector>

using namespace ulm;

namespace
{

// Copies the whole content from the first byte up to Size(), wherever the cursor stands, so a
// check does not disturb later reads. An empty serializer gives a null pointer and size zero,
// which makes an empty vector.
std::vector<Byte> BytesOf(const Serializer<UInt_64>& ser)
{
    const Byte* p = ser;
    return std::vector<Byte>(p, p + ser.Size());
}

// Builds a serializer whose content is exactly these bytes. For an empty vector data() may be
// null, so the constructor also has to cope with a null pointer and size zero.
Serializer<UInt_64> FromBytes(Endianness e, const std::vector<Byte>& bytes)
{
    return Serializer<UInt_64>(e, bytes.data(), bytes.size(), 0);
}

struct LayoutCase
{
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing and work
    // only on the serializer passed in.
    void (*write)(Serializer<UInt_64>&);
    std::vector<Byte> le;
    std::vector<Byte> be;
};

} // namespace

TEST(Serializer, ByteExactLayoutsInBothOrders)
{
    // Multi-byte values appear in both orders: 1.0f has the bits 0x3F800000, so little endian
    // stores 00 00 80 3F. A version is three 32-bit numbers, each swapped on its own. Strings end
    // with one zero unit of their own width, so a single Str_32 character takes 4 + 4 = 8 bytes.
    const LayoutCase cases[] = {
        {"UInt_32", [](Serializer<UInt_64>& s) { s.Write<UInt_32>(0x01020304); }, {4, 3, 2, 1}, {1, 2, 3, 4}},
        {"UInt_16", [](Serializer<UInt_64>& s) { s.Write<UInt_16>(0xA1B2); }, {0xB2, 0xA1}, {0xA1, 0xB2}},
        {"SInt_16", [](Serializer<UInt_64>& s) { s.Write<SInt_16>(-2); }, {0xFE, 0xFF}, {0xFF, 0xFE}},
        {"UInt_64",
         [](Serializer<UInt_64>& s) { s.Write<UInt_64>(0x0102030405060708); },
         {8, 7, 6, 5, 4, 3, 2, 1},
         {1, 2, 3, 4, 5, 6, 7, 8}},
        {"SInt_64",
         [](Serializer<UInt_64>& s) { s.Write<SInt_64>(-1); },
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"float", [](Serializer<UInt_64>& s) { s.Write<float>(1.0f); }, {0, 0, 0x80, 0x3F}, {0x3F, 0x80, 0, 0}},
        {"double",
         [](Serializer<UInt_64>& s) { s.Write<double>(-2.0); },
         {0, 0, 0, 0, 0, 0, 0, 0xC0},
         {0xC0, 0, 0, 0, 0, 0, 0, 0}},
        {"1-byte values",
         [](Serializer<UInt_64>& s)
         {
             // Four one-byte values in a row have the same layout in both orders: swapping applies
             // within a value, never across neighbouring values.
             s.Write<UInt_8>(0x81);
             s.Write<SInt_8>(-1);
             s.Write<Char_8>('A');
             // The type tag takes one byte, and SINT_24 is stored as 7. Renumbering the enum would
             // change the stored bytes and fail here.
             s.Write<DataType>(DataType::SINT_24);
         },
         {0x81, 0xFF, 'A', 7},
         {0x81, 0xFF, 'A', 7}},
        {"Version 1.2.3",
         [](Serializer<UInt_64>& s) { s.WriteVersion(Version(1, 2, 3)); },
         {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0},
         {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3}},
        {"Str_8 abc", [](Serializer<UInt_64>& s) { s.WriteStr(Str_8("abc")); }, {'a', 'b', 'c', 0}, {'a', 'b', 'c', 0}},
        {"Str_32 wide units",
         [](Serializer<UInt_64>& s) { s.WriteStr(Str_32(U"\u00e9")); },
         {0xE9, 0, 0, 0, 0, 0, 0, 0},
         {0, 0, 0, 0xE9, 0, 0, 0, 0}},
    };
    for (const LayoutCase& c : cases)
    {
        for (Endianness e : {Endianness::LE, Endianness::BE})
        {
            SCOPED_TRACE(std::string(c.name) + (e == Endianness::LE ? " LE" : " BE"));
            // A new serializer for each order keeps the cursor at the start and the size at zero,
            // so the size checked below comes from this one write.
            Serializer<UInt_64> ser(e);
            c.write(ser);
            const std::vector<Byte>& want = e == Endianness::LE ? c.le : c.be;
            EXPECT_EQ(BytesOf(ser), want);
            EXPECT_EQ(ser.Size(), want.size());
            // Writing to an empty buffer moves the cursor as far as the buffer grew, so both equal
            // the expected length.
            EXPECT_EQ(ser.GetOffset(), want.size());
        }
    }
}

TEST(Serializer, WritesGrowToExactlyWhatTheyNeed)
{
    Serializer<UInt_64> ser(Endianness::LE);
    ser.Write<UInt_16>(1);
    EXPECT_EQ(ser.Size(), 2u);
    ser.Write<UInt_8>(2);
    EXPECT_EQ(ser.Size(), 3u);

    // Inside the buffer a write overwrites and does not grow.
    ser.SetOffset(0);
    // Only bytes 0 and 1 change, to EF BE; the 2 behind them must survive, and the size stays 3.
    ser.Write<UInt_16>(0xBEEF);
    EXPECT_EQ(ser.Size(), 3u);
    EXPECT_EQ(BytesOf(ser), (std::vector<Byte>{0xEF, 0xBE, 2}));

    // Straddling the end grows to cursor + width, keeping what was before.
    ser.SetOffset(2);
    // The write covers bytes 2 to 5, so the size becomes 2 + 4 = 6. The old byte at index 2 is
    // overwritten, while the two before it must be carried over when the buffer grows.
    ser.Write<UInt_32>(0x04030201);
    EXPECT_EQ(BytesOf(ser), (std::vector<Byte>{0xEF, 0xBE, 1, 2, 3, 4}));

    // A cursor beyond the end: the gap is covered and reads back as zeros.
    ser.SetOffset(8);
    // The size was 6 and the cursor is 8, so the new size is 8 + 1 = 9 and indexes 6 and 7 form
    // the gap.
    ser.Write<UInt_8>(9);
    EXPECT_EQ(BytesOf(ser), (std::vector<Byte>{0xEF, 0xBE, 1, 2, 3, 4, 0, 0, 9}));
    EXPECT_EQ(ser.GetOffset(), 9u);
}

// The reads below must mirror the writes in type and order. One value of the wrong width would
// shift everything after it.
TEST(Serializer, RoundTripsEveryValueTypeInBothOrders)
{
    // Only its address matters: the pointer is stored as a number and must come back equal, which
    // has meaning only while this object lives in this process.
    int anchor = 0;
    for (Endianness e : {Endianness::LE, Endianness::BE})
    {
        SCOPED_TRACE(e == Endianness::LE ? "LE" : "BE");
        Serializer<UInt_64> ser(e);
        ser.Write<UInt_8>(200);
        ser.Write<SInt_8>(-100);
        ser.Write<Char_8>('z');
        ser.Write<DataType>(DataType::UINT_8);
        ser.Write<UInt_16>(65000);
        ser.Write<SInt_16>(-32000);
        ser.Write<UInt_32>(4000000000u);
        ser.Write<SInt_32>(-2000000000);
        // The two 64-bit values lie near the ends of their ranges, so a path that narrowed them to
        // 32 bits would show.
        ser.Write<UInt_64>(std::numeric_limits<UInt_64>::max() - 5);
        ser.Write<SInt_64>(std::numeric_limits<SInt_64>::min() + 7);
        ser.Write<float>(-3.25e-12f);
        // The smallest subnormal float has just its lowest bit set, so it comes back only if the
        // bits are carried over unchanged.
        ser.Write<float>(std::numeric_limits<float>::denorm_min());
        ser.Write<double>(6.02214076e23);
        ser.Write<int*>(&anchor);
        ser.WriteVersion(Version(7, 0, 4000000000u));
        ser.WriteStr(Str_8("hello"));
        // An empty string must still leave a terminator behind. Without it the matching ReadStr
        // would run into the units of the wide string that follows.
        ser.WriteStr(Str_8());
        ser.WriteStr(Str_16(L"wide"));
        // A marker behind the strings: it reads back as 0xAA only if each string read consumed its
        // text and its terminator exactly.
        ser.Write<UInt_8>(0xAA);

        ser.SetOffset(0);
        EXPECT_EQ(ser.Read<UInt_8>(), 200);
        EXPECT_EQ(ser.Read<SInt_8>(), -100);
        EXPECT_EQ(ser.Read<Char_8>(), 'z');
        EXPECT_EQ(ser.Read<DataType>(), DataType::UINT_8);
        EXPECT_EQ(ser.Read<UInt_16>(), 65000);
        EXPECT_EQ(ser.Read<SInt_16>(), -32000);
        EXPECT_EQ(ser.Read<UInt_32>(), 4000000000u);
        EXPECT_EQ(ser.Read<SInt_32>(), -2000000000);
        EXPECT_EQ(ser.Read<UInt_64>(), std::numeric_limits<UInt_64>::max() - 5);
        EXPECT_EQ(ser.Read<SInt_64>(), std::numeric_limits<SInt_64>::min() + 7);
        EXPECT_EQ(ser.Read<float>(), -3.25e-12f);
        EXPECT_EQ(ser.Read<float>(), std::numeric_limits<float>::denorm_min());
        EXPECT_EQ(ser.Read<double>(), 6.02214076e23);
        EXPECT_EQ(ser.Read<int*>(), &anchor);
        EXPECT_EQ(ser.ReadVersion(), Version(7, 0, 4000000000u));
        EXPECT_TRUE(ser.ReadStr() == Str_8("hello"));
        EXPECT_EQ(ser.ReadStr().Size(), 0u);
        // The extra parentheses keep the comma between the template arguments from splitting the
        // macro's argument in two.
        EXPECT_TRUE((ser.ReadStr<Char_16, UInt_64>(0) == Str_16(L"wide")));
        EXPECT_EQ(ser.Read<UInt_8>(), 0xAA);
        // The reads have consumed exactly what the writes produced, with no padding or leftover
        // bytes.
        EXPECT_EQ(ser.GetOffset(), ser.Size());
        EXPECT_EQ(ser.Remaining(), 0u);
    }
}

TEST(Serializer, ReadStrTerminatedAndSized)
{
    Serializer<UInt_64> ser(Endianness::LE);
    // Puts the string at offset 1, so a read that wrongly started at the beginning of the buffer
    // would be noticed. The total is 1 + 3 + 1 = 5 bytes.
    ser.Write<UInt_8>(0x55);
    ser.WriteStr(Str_8("abc"));
    EXPECT_EQ(ser.Size(), 5u);

    ser.SetOffset(1);
    // Size 0 means read up to the terminator. The cursor steps over that zero, from 1 to 5, but
    // the zero is not counted in the string's size.
    Str_8 whole = ser.ReadStr(0);
    EXPECT_TRUE(whole == Str_8("abc"));
    EXPECT_EQ(whole.Size(), 3u);
    EXPECT_EQ(ser.GetOffset(), 5u);

    ser.SetOffset(1);
    // With a given size the cursor moves by just that many units, 1 + 2 = 3, and nothing is
    // skipped behind them.
    EXPECT_TRUE(ser.ReadStr(2) == Str_8("ab"));
    EXPECT_EQ(ser.GetOffset(), 3u);

    // A sized read takes zero bytes as they are and expects no terminator.
    ser.SetOffset(2);
    // Takes 'b', 'c' and the stored terminator, which here becomes an ordinary third character.
    Str_8 withZero = ser.ReadStr(3);
    EXPECT_EQ(withZero.Size(), 3u);
    EXPECT_EQ(withZero[2], '\0');
    EXPECT_EQ(ser.GetOffset(), 5u);
}

TEST(Serializer, ReadArrayBothForms)
{
    for (Endianness e : {Endianness::LE, Endianness::BE})
    {
        SCOPED_TRACE(e == Endianness::LE ? "LE" : "BE");
        Serializer<UInt_64> ser(e);
        // An array is stored as its element count followed by the elements. The count has the
        // width of the second template argument of ReadArray, here 8 bytes, so the data starts at
        // offset 8.
        ser.Write<UInt_64>(2);
        ser.Write<UInt_32>(0xDEADBEEF);
        ser.Write<UInt_32>(7);
        // An extra byte behind the elements, so the array ends before the buffer does and a read
        // that took everything left would fail.
        ser.Write<UInt_8>(1);

        ser.SetOffset(0);
        // Size 0 makes the call take the count from the buffer: 8 bytes of count plus 2 * 4 bytes
        // of elements leave the cursor at 16.
        Array<UInt_32, UInt_64> counted = ser.ReadArray<UInt_32, UInt_64>(0);
        ASSERT_EQ(counted.Size(), 2u);
        EXPECT_EQ(counted[0], 0xDEADBEEFu);
        EXPECT_EQ(counted[1], 7u);
        EXPECT_EQ(ser.GetOffset(), 16u);

        ser.SetOffset(8);
        // A given size reads that many elements straight from the cursor and expects no count in
        // front, so the cursor has to be moved past the stored one first. It ends at 8 + 3 = 11.
        Array<Byte, UInt_64> bytes = ser.ReadArray<Byte, UInt_64>(3);
        ASSERT_EQ(bytes.Size(), 3u);
        // The first element byte shows the order: 0xDEADBEEF starts with EF in little endian and
        // with DE in big endian.
        EXPECT_EQ(bytes[0], e == Endianness::LE ? 0xEF : 0xDE);
        EXPECT_EQ(ser.GetOffset(), 11u);

        ser.SetOffset(0);
        UInt_64 count = 0;
        // The two calls belong together. With a null destination only the count is read and the
        // cursor stops at the first element, so the caller can provide storage; the second call
        // then fills it with count elements.
        ser.ReadArray<UInt_32, UInt_64>(nullptr, &count);
        ASSERT_EQ(count, 2u);
        EXPECT_EQ(ser.GetOffset(), 8u);
        UInt_32 values[2] = {};
        ser.ReadArray(values, &count);
        EXPECT_EQ(values[0], 0xDEADBEEFu);
        EXPECT_EQ(values[1], 7u);
        EXPECT_EQ(ser.GetOffset(), 16u);
    }
}

// Every read that would reach past the end: a zero value, the cursor at Size(), nothing read outside
// the buffer (the sanitizer build checks the last part).
TEST(Serializer, ReadsPastTheEndYieldZeroAndStopAtTheEnd)
{
    struct Case
    {
        const char* name;
        std::vector<Byte> bytes;
        UInt_64 start;
        bool (*read)(Serializer<UInt_64>&); // true when the value came back zero or empty
    };
    // Several sizes here defeat a careless bounds check. The largest UInt_64 as string length plus
    // start 1 wraps to 0. The count 0x7FFFFFFFFFFFFFFF times 4 wraps to 2^64 - 4, and adding the
    // cursor at 8 wraps again to 4, which would seem to fit into 9 bytes. Lengths must therefore
    // be compared with what remains, without such sums.
    const Case cases[] = {
        {"UInt_32 with 3 left", {1, 2, 3, 4, 5}, 2, [](Serializer<UInt_64>& s) { return s.Read<UInt_32>() == 0; }},
        {"UInt_64 on empty", {}, 0, [](Serializer<UInt_64>& s) { return s.Read<UInt_64>() == 0; }},
        {"UInt_8 with cursor beyond", {1}, 9, [](Serializer<UInt_64>& s) { return s.Read<UInt_8>() == 0; }},
        {"float with 1 left", {1, 2}, 1, [](Serializer<UInt_64>& s) { return s.Read<float>() == 0.0f; }},
        {"pointer with 7 left",
         {1, 2, 3, 4, 5, 6, 7},
         0,
         [](Serializer<UInt_64>& s) { return s.Read<void*>() == nullptr; }},
        {"Version with 11 left", std::vector<Byte>(11, 1), 0,
         [](Serializer<UInt_64>& s) { return s.ReadVersion() == Version(); }},
        {"unterminated string", {'a', 'b', 'c'}, 0, [](Serializer<UInt_64>& s) { return s.ReadStr(0).Size() == 0; }},
        {"terminator beyond the start", {0, 'x'}, 1, [](Serializer<UInt_64>& s) { return s.ReadStr(0).Size() == 0; }},
        {"sized string too long", {'a', 'b'}, 0, [](Serializer<UInt_64>& s) { return s.ReadStr(3).Size() == 0; }},
        {"sized string huge",
         {'a', 'b'},
         1,
         [](Serializer<UInt_64>& s) { return s.ReadStr(std::numeric_limits<UInt_64>::max()).Size() == 0; }},
        {"wide string odd tail",
         {'a', 0, 0},
         0,
         [](Serializer<UInt_64>& s) { return (s.ReadStr<Char_32, UInt_64>(0).Size() == 0); }},
        {"array count beyond bytes",
         {3, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0},
         0,
         [](Serializer<UInt_64>& s) { return s.ReadArray<UInt_32, UInt_64>(0).Size() == 0; }},
        {"array count that overflows the width",
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 1},
         0,
         [](Serializer<UInt_64>& s) { return s.ReadArray<UInt_32, UInt_64>(0).Size() == 0; }},
        {"array count truncated",
         {2, 0, 0},
         0,
         [](Serializer<UInt_64>& s) { return s.ReadArray<UInt_32, UInt_64>(0).Size() == 0; }},
        {"caller's array too long",
         {1, 2, 3},
         0,
         [](Serializer<UInt_64>& s)
         {
             // Filled with nines so that the zeros checked below prove the failed read cleared the
             // caller's array instead of leaving it alone.
             UInt_32 values[2] = {9, 9};
             UInt_64 count = 2;
             s.ReadArray(values, &count);
             return values[0] == 0 && values[1] == 0;
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Serializer<UInt_64> ser = FromBytes(Endianness::LE, c.bytes);
        // The start may lie behind the end: one case puts the cursor at 9 in a one-byte buffer,
        // and the failed read must bring it back to 1.
        ser.SetOffset(c.start);
        EXPECT_TRUE(c.read(ser));
        // Parking the cursor at the end makes the reads after a failure fail too, instead of
        // returning values from a misaligned position.
        EXPECT_EQ(ser.GetOffset(), ser.Size());
        EXPECT_EQ(ser.Remaining(), 0u);
    }
}

TEST(Serializer, RemainingCountsFromTheCursor)
{
    // Giving a size instead of data creates a buffer of ten bytes with the cursor at the start.
    Serializer<UInt_32> ser(Endianness::BE, 10);
    EXPECT_EQ(ser.Remaining(), 10u);
    ser.SetOffset(4);
    EXPECT_EQ(ser.Remaining(), 6u);
    ser.SetOffset(10);
    EXPECT_EQ(ser.Remaining(), 0u);
    // The cursor may stand behind the end. A plain 10 - 11 in unsigned arithmetic would wrap to a
    // huge number, so the result has to be held at zero.
    ser.SetOffset(11);
    EXPECT_EQ(ser.Remaining(), 0u);
}

TEST(Serializer, NarrowSizeTypeRefusesWritesPastItsRange)
{
    Serializer<UInt_32> ser(Endianness::LE);
    // The cursor is at 2^32 - 3, so a four-byte write would end at 2^32 + 1, which a 32-bit size
    // holds as 1. Without a range check the buffer would be made far too small for the write.
    ser.SetOffset(std::numeric_limits<UInt_32>::max() - 2);
    ser.Write<UInt_32>(1);
    EXPECT_EQ(ser.Size(), 0u);
    EXPECT_EQ(ser.GetOffset(), std::numeric_limits<UInt_32>::max() - 2);
    // A refused write leaves size and cursor alone and returns nothing, so the log entry is how
    // the caller learns of it. It is fetched before other calls can log something newer.
    Log last = Log::GetLastLog();
    EXPECT_EQ(last.GetType(), LogType::ERR);

    // A 32-bit serializer works like the 64-bit one within its range.
    Serializer<UInt_32> small(Endianness::BE);
    small.Write<UInt_32>(0x01020304);
    small.SetOffset(0);
    // Reading half of the value takes its first two bytes, 01 02, which big endian puts together
    // as 0x0102.
    EXPECT_EQ(small.Read<UInt_16>(), 0x0102);
}

TEST(Serializer, ResizeKeepsThePrefixAndTheCursor)
{
    Serializer<UInt_64> ser = FromBytes(Endianness::LE, {1, 2, 3, 4});
    ser.SetOffset(3);
    Serializer<UInt_64> shrunk = ser;
    shrunk.Resize(2);
    EXPECT_EQ(BytesOf(shrunk), (std::vector<Byte>{1, 2}));
    // Shrinking does not pull the cursor back: it stays at 3 although only 2 bytes are left. Code
    // that resizes has to reposition it before relying on it.
    EXPECT_EQ(shrunk.GetOffset(), 3u);

    ser.Resize(6);
    EXPECT_EQ(ser.Size(), 6u);
    // Only the old bytes are checked after growing; the test makes no promise about the content of
    // the two new ones.
    EXPECT_EQ(BytesOf(ser)[3], 4);
    EXPECT_EQ(ser.GetOffset(), 3u);

    ser.Resize(0);
    EXPECT_EQ(ser.Size(), 0u);
    // Resizing to zero gives up the buffer itself, so the pointer becomes null.
    EXPECT_EQ(static_cast<const Byte*>(ser), nullptr);
}

TEST(Serializer, WriteSerAppendsWholeBuffersOfTheSameOrder)
{
    Serializer<UInt_64> head = FromBytes(Endianness::BE, {1, 2});
    Serializer<UInt_64> tail = FromBytes(Endianness::BE, {3, 4, 5});
    tail.SetOffset(2); // the other's cursor does not matter
    // The cursor goes behind the existing bytes so that the other buffer lands after them, which
    // gives 2 + 3 = 5 bytes.
    head.SetOffset(2);
    head.WriteSer(tail);
    EXPECT_EQ(BytesOf(head), (std::vector<Byte>{1, 2, 3, 4, 5}));
    EXPECT_EQ(head.GetOffset(), 5u);

    // Bytes of another order cannot be joined, since a single order applies to the whole buffer.
    // The call leaves the size and the cursor as they were.
    Serializer<UInt_64> other = FromBytes(Endianness::LE, {9});
    head.WriteSer(other);
    EXPECT_EQ(head.Size(), 5u);
    EXPECT_EQ(head.GetOffset(), 5u);

    // Source and target are the same object here, so the length must be fixed at 5 and the old
    // bytes must stay readable while the buffer grows to 10.
    head.WriteSer(head);
    EXPECT_EQ(BytesOf(head), (std::vector<Byte>{1, 2, 3, 4, 5, 1, 2, 3, 4, 5}));
}

TEST(Serializer, CopiesAreDeepAndMovesEmptyTheSource)
{
    Serializer<UInt_64> a = FromBytes(Endianness::LE, {1, 2, 3});
    a.SetOffset(1);
    Serializer<UInt_64> b(a);
    // Changes the copy through its raw pointer; if both shared one buffer, the first byte of the
    // original would change as well.
    static_cast<Byte*>(b)[0] = 9;
    EXPECT_EQ(BytesOf(a)[0], 1);
    EXPECT_EQ(b.GetOffset(), 1u);
    EXPECT_TRUE(b.HasType("Serializer"));

    // A move takes bytes and cursor along. The source stays usable as an empty serializer that
    // keeps its byte order, which is why it is examined afterwards.
    Serializer<UInt_64> c(std::move(a));
    EXPECT_EQ(BytesOf(c), (std::vector<Byte>{1, 2, 3}));
    EXPECT_EQ(c.GetOffset(), 1u);
    EXPECT_EQ(a.Size(), 0u);
    EXPECT_EQ(a.GetOffset(), 0u);
    EXPECT_EQ(a.GetEndianness(), Endianness::LE);
    EXPECT_EQ(static_cast<const Byte*>(a), nullptr);

    b = c;
    // The reference turns the next line into a self-assignment. An assignment that freed its own
    // buffer before copying would lose the bytes.
    Serializer<UInt_64>& self = b;
    b = self;
    EXPECT_EQ(BytesOf(b), (std::vector<Byte>{1, 2, 3}));

    Serializer<UInt_64> d;
    EXPECT_EQ(d.GetEndianness(), Endianness::BE);
    // Move assignment replaces the byte order too: the target starts with the default, big endian,
    // and ends up little endian.
    d = std::move(c);
    EXPECT_EQ(d.GetEndianness(), Endianness::LE);
    EXPECT_EQ(c.Size(), 0u);
}

TEST(Serializer, AdoptTakesOverABufferLargerThanItsBytes)
{
    // A writer's worst-case block: only the first bytes hold data, and they are the serializer's size.
    Byte* block = new Byte[64];
    const Byte written[] = {0x12, 0x34, 0x56, 0x78, 0x9A};
    std::copy(std::begin(written), std::end(written), block);
    Serializer<UInt_64> ser = Serializer<UInt_64>::Adopt(Endianness::BE, block, 5);
    // The same address shows that adopting does not copy. From here on the block belongs to the
    // serializer and must not be freed by the test.
    EXPECT_EQ(static_cast<const Byte*>(ser), block);
    EXPECT_EQ(ser.Size(), 5u);
    EXPECT_EQ(ser.GetOffset(), 0u);
    EXPECT_EQ(ser.GetEndianness(), Endianness::BE);
    EXPECT_TRUE(ser.HasType("Serializer"));
    EXPECT_EQ(ser.Read<UInt_32>(), 0x12345678u);
    // Reads stop at the size, not at the block's end.
    EXPECT_EQ(ser.Read<UInt_16>(), 0u);
    // One byte was left and two were needed, so the read gave zero and moved to the end without
    // using the 59 spare bytes of the block.
    EXPECT_EQ(ser.GetOffset(), 5u);
    // A write past the size grows the buffer and keeps the bytes.
    ser.Write<Byte>(0xBC);
    EXPECT_EQ(BytesOf(ser), (std::vector<Byte>{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}));

    // TakeBuffer hands the same block back; the serializer frees what it still owns with delete[].
    Byte* again = new Byte[8]();
    Serializer<UInt_32> small = Serializer<UInt_32>::Adopt(Endianness::LE, again, 8);
    // Taking the buffer passes ownership back to the caller and leaves the serializer empty, hence
    // the delete[] below.
    EXPECT_EQ(small.TakeBuffer(), again);
    EXPECT_EQ(small.Size(), 0u);
    delete[] again;

    // A null block counts as empty whatever size is claimed; keeping the 10 would let reads go
    // through a null pointer.
    Serializer<UInt_64> none = Serializer<UInt_64>::Adopt(Endianness::LE, nullptr, 10);
    EXPECT_EQ(none.Size(), 0u);
    EXPECT_EQ(static_cast<const Byte*>(none), nullptr);
}

TEST(Serializer, GeometryValuesAreTheirFieldsInOrder)
{
    for (Endianness e : {Endianness::LE, Endianness::BE})
    {
        SCOPED_TRACE(e == Endianness::LE ? "LE" : "BE");
        // The entries run from -7 to 15.5 in steps of 1.5 and all differ, so a swapped row or
        // column would be seen.
        Mat4_f m;
        for (int i = 0; i < 16; ++i)
            m.data[i] = static_cast<float>(i) * 1.5f - 7;
        Serializer<UInt_64> ser(e);
        ser.WriteVec2(Vec2_f(1.5f, -2));
        ser.WriteVec3(Vec3_f(3, 4, 5e-9f));
        ser.WriteVec4(Vec4<float>(6, 7, 8, 9));
        ser.WriteVec4(Vec4<UInt_8>(1, 2, 3, 255));
        ser.WriteQuat(Quat_f(0.5f, -0.5f, 0.25f, 1));
        ser.WriteMat4(m);
        ser.WriteColor3(Color3(0.1f, 0.2f, 0.3f));
        ser.WriteColor4(Color4(0.4f, 0.5f, 0.6f, 0.7f));
        // The sum has one term for each write above, 148 bytes in total, so no padding is stored
        // between fields or values.
        EXPECT_EQ(ser.Size(), 8u + 12 + 16 + 4 + 16 + 64 + 12 + 16);

        ser.SetOffset(0);
        EXPECT_EQ(ser.ReadVec2<float>(), Vec2_f(1.5f, -2));
        EXPECT_EQ(ser.ReadVec3<float>(), Vec3_f(3, 4, 5e-9f));
        EXPECT_EQ(ser.ReadVec4<float>(), Vec4<float>(6, 7, 8, 9));
        EXPECT_EQ(ser.ReadVec4<UInt_8>(), Vec4<UInt_8>(1, 2, 3, 255));
        EXPECT_EQ(ser.ReadQuat<float>(), Quat_f(0.5f, -0.5f, 0.25f, 1));
        const Mat4_f back = ser.ReadMat4<float>();
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(back.data[i], m.data[i]) << i;
        EXPECT_EQ(ser.ReadColor3(), Color3(0.1f, 0.2f, 0.3f));
        EXPECT_EQ(ser.ReadColor4(), Color4(0.4f, 0.5f, 0.6f, 0.7f));
        EXPECT_EQ(ser.Remaining(), 0u);

        // Each field is one float in the serializer's order: the quaternion's scalar part first.
        Serializer<UInt_64> quat(e);
        quat.WriteQuat(Quat_f(1, 0, 0, 0));
        const std::vector<Byte> one =
            e == Endianness::LE ? std::vector<Byte>{0, 0, 0x80, 0x3F} : std::vector<Byte>{0x3F, 0x80, 0, 0};
        std::vector<Byte> want = one;
        // The scalar 1 fills the first four bytes and the other three floats are zero in either
        // order, so filling up to 16 with zeros gives the full layout.
        want.resize(16, 0);
        EXPECT_EQ(BytesOf(quat), want);
    }

    // Short reads give the zero value of the whole type.
    Serializer<UInt_64> shortMat = FromBytes(Endianness::LE, std::vector<Byte>(63, 0x41));
    const Mat4_f zero = shortMat.ReadMat4<float>();
    for (float f : zero.data)
        EXPECT_EQ(f, 0.0f);
    EXPECT_EQ(shortMat.GetOffset(), 63u);
    Serializer<UInt_64> shortQuat = FromBytes(Endianness::BE, std::vector<Byte>(15, 0x41));
    // The expected value is the default quaternion, whatever its fields are, with 15 of the 16
    // needed bytes present.
    EXPECT_EQ(shortQuat.ReadQuat<float>(), Quat_f());
    Serializer<UInt_64> shortVec = FromBytes(Endianness::BE, std::vector<Byte>(3, 7));
    EXPECT_EQ(shortVec.ReadVec4<UInt_8>(), Vec4<UInt_8>(0));
}

// A holder that is done with its bytes marks them so a reader may take them over; no other holder's bytes
// may be taken: a copy is a buffer of its own, and taking the buffer ends the mark.
TEST(Serializer, OnlyTheMarkedBufferIsDisposable)
{
    const Byte bytes[] = {1, 2, 3};
    // The constructor copies these bytes into a buffer of its own; otherwise the delete[] at the
    // end would be applied to a local array.
    Serializer<UInt_64> marked(Endianness::LE, bytes, 3);
    EXPECT_FALSE(marked.IsDisposable());
    marked.SetDisposable(true);
    EXPECT_FALSE(Serializer<UInt_64>(marked).IsDisposable()) << "a copy";
    Serializer<UInt_64> assigned;
    // The target is marked beforehand, so the check shows that copy assignment clears an existing
    // mark and does not merely fail to copy one.
    assigned.SetDisposable(true);
    assigned = marked;
    EXPECT_FALSE(assigned.IsDisposable()) << "a copy assigned";

    // The mark follows the buffer: moving hands over both, and the source, which no longer holds
    // those bytes, loses it.
    Serializer<UInt_64> moved(std::move(marked));
    EXPECT_TRUE(moved.IsDisposable());
    EXPECT_FALSE(marked.IsDisposable()) << "the emptied source";
    Serializer<UInt_64> target;
    target = std::move(moved);
    EXPECT_TRUE(target.IsDisposable());
    EXPECT_FALSE(moved.IsDisposable());

    // The caller now owns the block, so the mark has nothing left to refer to and the test frees
    // the memory itself.
    Byte* taken = target.TakeBuffer();
    EXPECT_FALSE(target.IsDisposable());
    EXPECT_EQ(taken[2], 3);
    delete[] taken;
}
