// The private helpers that the library's sources share: byte-order loads and stores, and the growable
// byte buffer.

#include "support/ByteBuffer.h"
#include "support/Endian.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

using namespace ulm;

namespace
{

using Bytes = std::vector<Byte>;

// All eight bytes differ, so a byte put in the wrong place changes the value. From 0x89 on the top
// bit is set, so a load that sign-extends a byte would show as well.
const Byte sample[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};

} // namespace

TEST(Endian, FieldsReadInTheirOwnOrderAtAnyAlignment)
{
    // One byte in front, so that every wider access is unaligned.
    Byte buf[9] = {0xFF};
    std::memcpy(buf + 1, sample, 8);
    const Byte* p = buf + 1;
    EXPECT_EQ(endian::LoadBE<UInt_16>(p), 0x0123u);
    EXPECT_EQ(endian::LoadBE<UInt_32>(p), 0x01234567u);
    EXPECT_EQ(endian::LoadBE<UInt_64>(p), 0x0123456789ABCDEFull);
    EXPECT_EQ(endian::LoadLE<UInt_16>(p), 0x2301u);
    EXPECT_EQ(endian::LoadLE<UInt_32>(p), 0x67452301u);
    EXPECT_EQ(endian::LoadLE<UInt_64>(p), 0xEFCDAB8967452301ull);
    // 0x89AB is 35243, and less 65536 it is -30293, which is what the same two bytes mean as a
    // signed 16-bit value.
    EXPECT_EQ(endian::LoadBE<SInt_16>(p + 4), SInt_16(0x89AB - 0x10000));
    EXPECT_EQ(endian::LoadBE<UInt_8>(p + 7), 0xEFu);
    EXPECT_EQ(endian::Swap<UInt_32>(0x01234567u), 0x67452301u);

    // 1.5f is 0x3FC00000.
    const Byte oneAndAHalf[4] = {0x3F, 0xC0, 0x00, 0x00};
    EXPECT_EQ(endian::LoadBE<float>(oneAndAHalf), 1.5f);
    Byte out[9] = {};
    endian::StoreBE(out + 1, 1.5f);
    EXPECT_EQ(Bytes(out + 1, out + 5), Bytes(oneAndAHalf, oneAndAHalf + 4));
    // 1.5 without the f is a double, so this store fills all eight bytes from out[1] to the end of
    // the array.
    endian::StoreLE(out + 1, 1.5);
    EXPECT_EQ(endian::LoadLE<double>(out + 1), 1.5);
}

TEST(Endian, StoresWriteTheirOrderAndNothingBeside)
{
    Byte buf[10];
    std::memset(buf, 0xEE, sizeof(buf));
    endian::StoreBE<UInt_64>(buf + 1, 0x0123456789ABCDEFull);
    EXPECT_EQ(Bytes(buf, buf + 10), Bytes({0xEE, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xEE}));
    // Only buf[1] to buf[4] change: the 0x89 in buf[5] is left from the 8-byte store before and
    // must survive.
    endian::StoreLE<UInt_32>(buf + 1, 0x01234567u);
    EXPECT_EQ(Bytes(buf, buf + 6), Bytes({0xEE, 0x67, 0x45, 0x23, 0x01, 0x89}));
    // This lands on buf[7] and buf[8], between the 0xAB of the first store and the 0xEE guard in
    // buf[9].
    endian::StoreBE<UInt_16>(buf + 7, 0xBEEF);
    EXPECT_EQ(Bytes(buf + 6, buf + 10), Bytes({0xAB, 0xBE, 0xEF, 0xEE}));
}

// Checks the N-byte little-endian load and store for one width, from 1 to 8. Widths such as 3 or 7
// have no integer type of their own, so an implementation could easily touch a neighbouring byte.
template <UInt_32 N>
void CheckBytes()
{
    SCOPED_TRACE(N);
    // Bytes past the N must neither be read nor written.
    Byte in[16];
    std::memset(in, 0xA5, sizeof(in));
    std::memcpy(in, sample, N);
    // Built by shifts alone, so it does not depend on the host's byte order. For N = 3 it is
    // 0x452301.
    UInt_64 expected = 0;
    for (UInt_32 i = 0; i < N; ++i)
        expected |= UInt_64(sample[i]) << (8 * i);
    EXPECT_EQ(endian::LoadLEBytes<N>(in), expected);

    Byte out[16];
    std::memset(out, 0xEE, sizeof(out));
    // The bits above the N bytes are set, and the store must drop them: for N = 3 the value passed
    // is 0xFFFFFFFFFF452301. N = 8 has no such bits and takes the other branch, because a shift by
    // 64 is undefined.
    endian::StoreLEBytes<N>(out + 1, expected | (N < 8 ? ~0ull << (8 * N) : 0));
    EXPECT_EQ(out[0], 0xEE);
    EXPECT_EQ(Bytes(out + 1, out + 1 + N), Bytes(sample, sample + N));
    EXPECT_EQ(Bytes(out + 1 + N, out + 16), Bytes(15 - N, 0xEE));
}

TEST(Endian, PartialWidthsMoveExactlyTheirBytes)
{
    CheckBytes<1>();
    CheckBytes<2>();
    CheckBytes<3>();
    CheckBytes<4>();
    CheckBytes<5>();
    CheckBytes<6>();
    CheckBytes<7>();
    CheckBytes<8>();
}

// Mixes the three ways to add bytes and mirrors each one in a std::vector, which serves as the
// reference.
TEST(ByteBuffer, AppendsKeepEveryByteAcrossGrowth)
{
    ByteBuffer buf;
    EXPECT_TRUE(buf.IsEmpty());
    EXPECT_EQ(buf.Data(), nullptr);
    Bytes expected;
    UInt_64 growths = 0;
    // Starts at 0, so the first allocation counts as a growth too. The loop adds 5500 bytes in
    // all; doubling from a single byte would reach 8192 at the 14th allocation, within the limit
    // of 16.
    UInt_64 capacity = 0;
    for (int i = 0; i < 3000; ++i)
    {
        Byte piece[5] = {Byte(i), Byte(i >> 8), Byte(i * 7), 1, 2};
        int kind = i % 3;
        // Append takes 1 to 5 bytes and Fill 0 to 3, so fills of length zero are covered as well.
        bool ok = kind == 0 ? buf.Append(piece, 1 + i % 5) : kind == 1 ? buf.Push(piece[0]) : buf.Fill(piece[2], i % 4);
        ASSERT_TRUE(ok);
        if (kind == 0)
            expected.insert(expected.end(), piece, piece + 1 + i % 5);
        else if (kind == 1)
            expected.push_back(piece[0]);
        else
            expected.insert(expected.end(), i % 4, piece[2]);
        growths += buf.Capacity() != capacity;
        capacity = buf.Capacity();
        ASSERT_GE(buf.Capacity(), buf.Size());
    }
    ASSERT_EQ(buf.Size(), expected.size());
    EXPECT_EQ(Bytes(buf.Data(), buf.Data() + buf.Size()), expected);
    // Doubling: a few dozen growths for thousands of appends, not one each.
    EXPECT_LE(growths, 16u);
    EXPECT_TRUE(buf.Append(nullptr, 0));
}

TEST(ByteBuffer, KnownTotalIsAllocatedOnceAndWrittenInPlace)
{
    ByteBuffer buf;
    ASSERT_TRUE(buf.Reserve(100));
    EXPECT_EQ(buf.Capacity(), 100u);
    // Taken after Reserve, since growing may move the block and leave an older pointer dangling.
    Byte* at = buf.End();
    for (int i = 0; i < 60; ++i)
        *at++ = Byte(i);
    // Writing through the pointer does not move End(), so the difference is the 60 bytes written.
    // Commit is what makes them count towards Size().
    buf.Commit(UInt_64(at - buf.End()));
    EXPECT_EQ(buf.Size(), 60u);
    // Room that is there already costs nothing; more than is there doubles at least.
    const Byte* before = buf.Data();
    // 60 of 100 bytes are used, so 40 more fit exactly and the block must stay where it is. One
    // more byte needs 101, which brings the doubling to 200.
    EXPECT_TRUE(buf.Reserve(40));
    EXPECT_EQ(buf.Data(), before);
    EXPECT_TRUE(buf.Reserve(41));
    EXPECT_EQ(buf.Capacity(), 200u);
    for (int i = 0; i < 60; ++i)
        ASSERT_EQ(buf.Data()[i], Byte(i));
    buf.Clear();
    EXPECT_EQ(buf.Size(), 0u);
    EXPECT_EQ(buf.Capacity(), 200u);
}

TEST(ByteBuffer, RoomThatCannotBeHadLeavesTheBufferAsItWas)
{
    ByteBuffer buf;
    ASSERT_TRUE(buf.Append("abc", 3));
    const Byte* before = buf.Data();
    // Sizes that cannot be counted are refused before any allocation is tried.
    EXPECT_FALSE(buf.Reserve(~0ull));
    // With 3 bytes held, this sum is exactly 2^64 and wraps to 0, so an unchecked addition would
    // seem to fit.
    EXPECT_FALSE(buf.Reserve(~0ull - 2));
    EXPECT_FALSE(buf.Fill(0, ~0ull));
    // The source holds far fewer bytes than the length claims, so the refusal must come before
    // anything is read from it.
    EXPECT_FALSE(buf.Append("x", ~0ull - 1));
    EXPECT_EQ(buf.Data(), before);
    EXPECT_EQ(buf.Size(), 3u);
    EXPECT_EQ(Bytes(buf.Data(), buf.Data() + 3), Bytes({'a', 'b', 'c'}));
}

TEST(ByteBuffer, ReleaseAndMoveHandTheBlockOn)
{
    ByteBuffer buf;
    ASSERT_TRUE(buf.Append("pixels", 6));
    ByteBuffer moved(std::move(buf));
    EXPECT_EQ(buf.Data(), nullptr);
    EXPECT_EQ(buf.Size(), 0u);
    EXPECT_EQ(buf.Capacity(), 0u);
    ByteBuffer assigned;
    // The target owns a block already, so the assignment has to replace one and not merely fill an
    // empty buffer.
    ASSERT_TRUE(assigned.Append("old", 3));
    assigned = std::move(moved);
    EXPECT_EQ(moved.Data(), nullptr);
    ASSERT_EQ(assigned.Size(), 6u);

    // From here the caller owns the block and must free it with delete[]; the buffer no longer
    // refers to it.
    Byte* block = assigned.Release();
    EXPECT_EQ(assigned.Data(), nullptr);
    EXPECT_EQ(assigned.Size(), 0u);
    EXPECT_EQ(Bytes(block, block + 6), Bytes({'p', 'i', 'x', 'e', 'l', 's'}));
    delete[] block;
    // Usable again after the block has gone.
    EXPECT_TRUE(assigned.Push(7));
    EXPECT_EQ(assigned.Data()[0], 7);
}
