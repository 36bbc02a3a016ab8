/*
 * Exercises Array, Vector and Str through their public calls: growth and shrinking, deep copies,
 * moves, assignment from an element's own members, and sizes that cannot be allocated. The tests
 * run in one fixture that sets a shared instance counter to zero before the body and expects zero
 * again after it, so containers of the counting type are checked for ownership as a side effect.
 * Refused allocations are recognised by the newest log, which a helper reads straight after the
 * call under test.
 */
#include "ulm/Array.h"
#include "ulm/Log.h"
#include "ulm/Str.h"
#include "ulm/Vector.h"

#include <gtest/gtest.h>

#include <string>

using namespace ulm;

namespace
{

// Counts live instances so each test can prove every element is destroyed exactly once.
struct Counted
{
    // Signed, so one destruction too many shows as a negative count and a leak as a positive one.
    static int live;
    int value = 0;
    Counted() { ++live; }
    Counted(int v) : value(v) { ++live; }
    // Declaring this copy constructor suppresses the implicit move constructor, so an element
    // moved inside a container also comes through here and is counted.
    Counted(const Counted& c) : value(c.value) { ++live; }
    Counted& operator=(const Counted&) = default;
    ~Counted() { --live; }
};
int Counted::live = 0;

class Containers : public ::testing::Test
{
protected:
    void SetUp() override { Counted::live = 0; }
    // Runs after the test body has returned, when its local containers are already destroyed.
    void TearDown() override { EXPECT_EQ(Counted::live, 0) << "elements leaked or destroyed twice"; }
};

} // namespace

TEST_F(Containers, ArrayPushResizeClear)
{
    Array<Str_8> empty;
    EXPECT_EQ(empty.Size(), 0u);
    // An array without elements owns no buffer, and Clear() must cope with that too.
    EXPECT_EQ(static_cast<Str_8*>(empty), nullptr);
    empty.Clear();

    Array<Str_8> arr;
    arr.Push("one");
    arr.Push("two");
    arr.Push("three");
    ASSERT_EQ(arr.Size(), 3u);
    EXPECT_TRUE(arr[0] == "one" && arr[1] == "two" && arr[2] == "three");

    Array<Str_8> grown(arr);
    // Growing from 3 to 5 keeps the first three strings and adds places 3 and 4 as empty ones;
    // shrinking to 2 below keeps the front.
    grown.Resize(5);
    EXPECT_EQ(grown.Size(), 5u);
    EXPECT_TRUE(grown[2] == "three");
    EXPECT_EQ(grown[4].Size(), 0u);
    arr.Resize(2);
    EXPECT_EQ(arr.Size(), 2u);
    EXPECT_TRUE(arr[1] == "two");
    arr.Clear();
    EXPECT_EQ(static_cast<Str_8*>(arr), nullptr);

    Array<int> list = {4, 5, 6};
    EXPECT_EQ(list.Size(), 3u);
    EXPECT_EQ(list[2], 6);
    EXPECT_EQ(list.Pop(), 6);
    EXPECT_EQ(list.Size(), 2u);
}

TEST_F(Containers, ArrayCopiesDeepMovesEmptyAndCountsDestruction)
{
    {
        Array<Counted> a(3);
        a[1].value = 7;
        Array<Counted> copy(a);
        copy[1].value = 8;
        EXPECT_EQ(a[1].value, 7);
        Array<Counted> moved(std::move(copy));
        EXPECT_EQ(copy.Size(), 0u);
        EXPECT_EQ(static_cast<Counted*>(copy), nullptr);
        EXPECT_EQ(moved[1].value, 8);
        // Makes the target one element longer than the source, so the assignment has to replace 4
        // elements with 3.
        moved.Push(Counted(9));
        moved = a;
        EXPECT_EQ(moved.Size(), 3u);
        // Three in a and three in moved; copy was emptied by the move, and the temporaries are
        // gone.
        EXPECT_EQ(Counted::live, 6);
    }

    Array<Str_8> strs = {"a", "b"};
    Array<Str_8> copy(strs);
    copy[0] = "changed";
    EXPECT_TRUE(strs[0] == "a");

    Byte x[] = {1, 2, 3};
    Byte y[] = {1, 2, 4};
    EXPECT_FALSE(Array<Byte>(x, 3) != Array<Byte>(x, 3));
    EXPECT_TRUE(Array<Byte>(x, 3) != Array<Byte>(y, 3));
    // The first two bytes agree, so only the lengths 3 and 2 tell these apart.
    EXPECT_TRUE(Array<Byte>(x, 3) != Array<Byte>(x, 2));
}

TEST_F(Containers, VectorGrowsAndShrinksByStride)
{
    Vector<int> v;
    EXPECT_EQ(v.Stride(), 5u);
    EXPECT_EQ(v.RawSize(), 0u);
    v.Push(0);
    EXPECT_EQ(v.RawSize(), 5u);
    // Expected capacity after each of pushes 2..11: a free place always remains after a push.
    const UInt_64 raw[] = {5, 5, 5, 10, 10, 10, 10, 10, 15, 15};
    // Pass i makes push i + 1. At i = 4 the size reaches 5, which would fill the buffer, so the
    // capacity is already 10; at i = 9 the size reaches 10 and it becomes 15.
    for (int i = 1; i <= 10; ++i)
    {
        v.Push(i);
        EXPECT_EQ(v.RawSize(), raw[i - 1]) << "after push " << i + 1;
    }
    ASSERT_EQ(v.Size(), 11u);
    EXPECT_EQ(v.Pop(), 10);
    EXPECT_EQ(v.Size(), 10u);
    EXPECT_EQ(v.RawSize(), 15u);
    // Size 10 kept capacity 15 because 10 places would leave none free; at size 9 the smaller
    // buffer has room again, so a stride is given back.
    EXPECT_EQ(v.Pop(), 9);
    EXPECT_EQ(v.RawSize(), 10u);
    EXPECT_EQ(v[8], 8);

    v.Resize(7);
    EXPECT_EQ(v.Size(), 7u);
    EXPECT_EQ(v.RawSize(), 10u);
    // Resize rounds up to a multiple of the stride without insisting on a free place: 7 gives 10,
    // and so does 10. The next push then needs 15.
    v.Resize(10);
    EXPECT_EQ(v.RawSize(), 10u);
    v.Push(1);
    EXPECT_EQ(v.RawSize(), 15u);

    // With a stride, Clear returns to one stride of places, not to a missing buffer.
    v.Clear();
    EXPECT_EQ(v.Size(), 0u);
    EXPECT_EQ(v.RawSize(), 5u);
    Vector<int> e(0, 5);
    e.Clear();
    EXPECT_EQ(e.RawSize(), 5u);
    EXPECT_EQ(e.Pop(), 0);
    EXPECT_EQ(e.RawSize(), 5u);
    // End() is the index of the last element, yet it is 0 both for an empty vector and for one
    // element, so it cannot serve as a test for emptiness.
    EXPECT_EQ(e.End(), 0u);
    e.Push(3);
    EXPECT_EQ(e.End(), 0u);
}

// Shrinking keeps only the elements still in use; the spare places past the new size are default values.
TEST_F(Containers, VectorResizeMovesOnlyKeptElements)
{
    Vector<Str_8> v;
    for (int i = 0; i < 9; ++i)
        v.Push(Str_8::FromNum(SInt_32(i)));
    ASSERT_EQ(v.RawSize(), 10u);
    v.Resize(7);
    EXPECT_EQ(v.Size(), 7u);
    EXPECT_EQ(v.RawSize(), 10u);
    EXPECT_TRUE(v[6] == "6");
    // Indexes past Size() but below RawSize() reach the spare places, where "7" and "8" stood
    // before the shrink.
    for (UInt_64 i = 7; i < v.RawSize(); ++i)
        EXPECT_EQ(v[i].Size(), 0u) << i;
    // Growing inside the same buffer must expose empty strings, not the old values.
    v.Resize(9);
    EXPECT_TRUE(v[6] == "6");
    EXPECT_EQ(v[7].Size(), 0u);
    EXPECT_EQ(v[8].Size(), 0u);
}

TEST_F(Containers, VectorStrideZeroIsExact)
{
    Vector<int> v(0, 0);
    for (UInt_64 i = 1; i <= 4; ++i)
    {
        v.Push(int(i));
        EXPECT_EQ(v.RawSize(), i);
    }
    // The test compares before it decrements, so the body sees 3, 2, 1, 0: the size left after
    // each pop.
    for (UInt_64 i = 4; i-- > 0;)
    {
        v.Pop();
        EXPECT_EQ(v.RawSize(), i);
    }
    v.Push(1);
    v.Clear();
    // With stride zero no place is kept in reserve, so clearing gives up the buffer itself.
    EXPECT_EQ(static_cast<int*>(v), nullptr);
}

TEST_F(Containers, VectorBulkPushMatchesSinglePushes)
{
    for (UInt_64 stride : {0u, 1u, 5u, 7u})
    {
        for (UInt_64 count : {1u, 4u, 5u, 6u, 23u})
        {
            // Starting with 2 elements puts capacities off the multiples of the stride. With
            // stride 5 both start at 7 places; four pushes reach size 6 and fit, the fifth reaches
            // 7 and raises the capacity to 12.
            Vector<int> one(2, stride), bulk(2, stride);
            int values[23];
            for (UInt_64 i = 0; i < count; ++i)
            {
                values[i] = int(i);
                one.Push(int(i));
            }
            bulk.Push(values, count);
            EXPECT_EQ(bulk.RawSize(), one.RawSize()) << stride << "/" << count;
            EXPECT_EQ(bulk.Size(), one.Size());
            EXPECT_EQ(bulk[2 + count - 1], int(count - 1));
        }
    }
}

TEST_F(Containers, VectorOwnsElementsAndMovesEmpty)
{
    {
        Vector<Counted> v;
        for (int i = 0; i < 12; ++i)
            v.Push(Counted(i));
        Vector<Counted> copy(v);
        copy[0].value = 100;
        EXPECT_EQ(v[0].value, 0);
        v.Swap(0, v.End());
        EXPECT_EQ(v[0].value, 11);
        Vector<Counted> moved(std::move(v));
        EXPECT_EQ(v.Size(), 0u);
        EXPECT_EQ(v.RawSize(), 0u);
        // A moved-from vector loses its stride as well, unlike a new one, which starts with 5.
        EXPECT_EQ(v.Stride(), 0u);
        EXPECT_EQ(moved.Size(), 12u);
        moved.Pop();
        moved.Clear();
        // The twelve elements that copy held must be destroyed here, although the source brings
        // none.
        copy = std::move(moved);
        EXPECT_EQ(copy.Size(), 0u);
    }
}

namespace
{

struct Node
{
    int value = 0;
    // Node is still incomplete here, so both containers must accept an incomplete element type as
    // members.
    Array<Node> kids;
    Vector<Node> more;
};

} // namespace

// A tree replaced by one of its own subtrees: the source lives inside the buffer being replaced.
TEST_F(Containers, AssigningFromOwnElementIsSafe)
{
    Array<Node> tree(1);
    tree[0].kids = Array<Node>(2);
    tree[0].kids[1].value = 5;
    // Releasing the old buffer destroys the node that owns the source, so the new elements must be
    // copied before that happens.
    tree = tree[0].kids;
    ASSERT_EQ(tree.Size(), 2u);
    EXPECT_EQ(tree[1].value, 5);

    tree[1].kids = Array<Node>(3);
    tree[1].kids[2].value = 6;
    // The move has the same hazard: the source's buffer must be detached before its owner is
    // destroyed.
    tree = std::move(tree[1].kids);
    ASSERT_EQ(tree.Size(), 3u);
    EXPECT_EQ(tree[2].value, 6);

    Vector<Node> vec(1, 5);
    vec[0].more.Push(Node{7, {}, {}});
    vec = vec[0].more;
    ASSERT_EQ(vec.Size(), 1u);
    EXPECT_EQ(vec[0].value, 7);
    vec[0].more.Push(Node{8, {}, {}});
    vec = std::move(vec[0].more);
    ASSERT_EQ(vec.Size(), 1u);
    EXPECT_EQ(vec[0].value, 8);
}

namespace
{

// The newest log is the refusal of an allocation, raised under `func`.
void ExpectAllocRefused(const char* func)
{
    Log log = Log::GetLastLog();
    EXPECT_EQ(log.GetType(), LogType::ERR);
    EXPECT_TRUE(log.HasTag(func)) << log.ToStr();
    std::string msg(static_cast<const char*>(log.GetMsg()), log.GetMsg().Size());
    // Searching backwards from position 0 can only match at the start, which makes this a prefix
    // test.
    EXPECT_EQ(msg.rfind("Failed to allocate ", 0), 0u) << msg;
}

} // namespace

// A vector built with fewer places than its stride: popping must not compute a capacity below zero.
TEST_F(Containers, VectorPopBelowOneStrideShrinksNoFurther)
{
    Vector<int> v(2, 5);
    v[0] = 1;
    v[1] = 2;
    EXPECT_EQ(v.Pop(), 2);
    // Capacity goes from 2 + 5 = 7 to 2. Taking off another stride at the next pop would wrap
    // below zero, so it stays 2.
    EXPECT_EQ(v.RawSize(), 2u);
    EXPECT_EQ(v.Pop(), 1);
    EXPECT_EQ(v.Size(), 0u);
    EXPECT_EQ(v.RawSize(), 2u);
    EXPECT_EQ(v.Pop(), 0);
    v.Push(3);
    v.Push(4);
    EXPECT_EQ(v.RawSize(), 7u);
    EXPECT_EQ(v[1], 4);
}

// Values taken from the vector's own buffer, once with a growth that frees that buffer and once without.
TEST_F(Containers, VectorBulkPushFromItsOwnBuffer)
{
    Vector<Byte> bytes(4, 1);
    for (Byte i = 0; i < 4; ++i)
        bytes[i] = Byte(i + 1);
    ASSERT_EQ(bytes.RawSize(), 5u);
    // Five elements would fill the 5 places, so the buffer is replaced by one of 6 while the
    // argument still points into the old one.
    bytes.Push(bytes, 1);
    ASSERT_EQ(bytes.Size(), 5u);
    EXPECT_EQ(bytes.RawSize(), 6u);
    EXPECT_EQ(bytes[4], 1);

    struct Case
    {
        UInt_64 stride;
        UInt_64 from;
        UInt_64 count;
    } cases[] = {{1, 0, 3}, {0, 1, 2}, {10, 0, 3}, {10, 2, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.stride) + "/" + std::to_string(c.from));
        Vector<Str_8> v(0, c.stride);
        v.Push("a");
        v.Push("b");
        v.Push("c");
        UInt_64 raw = v.RawSize();
        v.Push(static_cast<Str_8*>(v) + c.from, c.count);
        ASSERT_EQ(v.Size(), 3 + c.count);
        EXPECT_GE(v.RawSize(), raw);
        const char* abc[] = {"a", "b", "c"};
        // The first three stay as they were, then the source range repeats: from = 1 and count = 2
        // give a, b, c, b, c.
        for (UInt_64 i = 0; i < 3 + c.count; ++i)
            EXPECT_TRUE(v[i] == abc[i < 3 ? i : c.from + i - 3]) << i;
    }
}

// Sums and roundings of sizes and strides that pass the largest size are clamped, so the buffer always
// holds every element in use; what still cannot be held is refused with a log and nothing changes.
TEST_F(Containers, VectorCapacityNeverFallsBelowItsSize)
{
    Vector<Byte, UInt_8> built(4, 254);
    // 4 + 254 is 258, which would wrap to 2 in eight bits, fewer places than elements.
    EXPECT_EQ(built.Size(), 4u);
    EXPECT_EQ(built.RawSize(), 255u);

    Vector<Byte, UInt_8> pushed(250, 10);
    EXPECT_EQ(pushed.RawSize(), 255u);
    for (int i = 0; i < 5; ++i)
        pushed.Push(Byte(i));
    // At the largest size the rule of one free place gives way, and all 255 places may be used.
    EXPECT_EQ(pushed.Size(), 255u);
    EXPECT_EQ(pushed.RawSize(), 255u);
    EXPECT_EQ(pushed[254], 4);
    pushed.Push(9);
    EXPECT_EQ(pushed.Size(), 255u);
    ExpectAllocRefused("Push");

    Vector<Byte, UInt_8> bulk(0, 100);
    Byte values[200] = {};
    values[199] = 7;
    bulk.Push(values, 200);
    EXPECT_EQ(bulk.Size(), 200u);
    EXPECT_EQ(bulk.RawSize(), 255u);
    EXPECT_EQ(bulk[199], 7);
    // 200 + 56 is 256, one too many, so the whole block is refused rather than stored in part.
    bulk.Push(values, 56);
    EXPECT_EQ(bulk.Size(), 200u);
    ExpectAllocRefused("Push");

    Vector<Byte, UInt_8> resized(0, 7);
    resized.Resize(255);
    // Rounding 255 up to a multiple of 7 gives 259, which would wrap to 3.
    EXPECT_EQ(resized.Size(), 255u);
    EXPECT_EQ(resized.RawSize(), 255u);
    resized[254] = 3;
    resized.Push(1);
    EXPECT_EQ(resized.Size(), 255u);

    // In 64 bits the clamped sizes are more than any system can give: refused, and nothing is promised.
    Vector<Byte> huge(4, ~0ull - 1);
    EXPECT_EQ(huge.Size(), 0u);
    EXPECT_EQ(huge.RawSize(), 0u);
    EXPECT_EQ(static_cast<Byte*>(huge), nullptr);
    ExpectAllocRefused("Vector");
    Vector<Byte> kept(3, 7);
    kept[2] = 5;
    kept.Resize(~0ull);
    ExpectAllocRefused("Resize");
    EXPECT_EQ(kept.Size(), 3u);
    EXPECT_EQ(kept.RawSize(), 10u);
    EXPECT_EQ(kept[2], 5);
}

// Room that is not constructed is an array like any other once written: copied, moved, grown and freed.
TEST_F(Containers, UnconstructedArrayBehavesOnceWritten)
{
    struct Point
    {
        // Defaults other than zero let the test tell a constructed place from a merely zeroed one.
        float x = 1.0f, y = 2.0f;
    };
    Array<Point> points = Array<Point>::Unconstructed(3);
    ASSERT_EQ(points.Size(), 3u);
    for (UInt_64 i = 0; i < 3; ++i)
        points[i] = Point{float(i), -float(i)};
    Array<Point> copy = points;
    points.Resize(4);
    ASSERT_EQ(points.Size(), 4u);
    EXPECT_EQ(points[2].x, 2.0f);
    EXPECT_EQ(points[3].y, 2.0f) << "a place added later is constructed";
    Array<Point> moved = std::move(copy);
    EXPECT_EQ(moved[1].y, -1.0f);
    EXPECT_EQ(Array<Point>::Unconstructed(0).Size(), 0u);
    EXPECT_EQ(Log::GetLastLog().GetType(), LogType::SUCCESS);
}

TEST_F(Containers, ArrayAndStrRefuseSizesNoSystemCanGive)
{
    // 2^61 elements of 8 bytes are 2^64 bytes, a product that wraps to zero.
    Array<UInt_64> arr(UInt_64(1) << 61);
    EXPECT_EQ(arr.Size(), 0u);
    EXPECT_EQ(static_cast<UInt_64*>(arr), nullptr);
    ExpectAllocRefused("Array");
    for (UInt_64 count : {UInt_64(1) << 61, ~UInt_64(0)})
    {
        Array<UInt_64> raw = Array<UInt_64>::Unconstructed(count);
        EXPECT_EQ(raw.Size(), 0u);
        EXPECT_EQ(static_cast<UInt_64*>(raw), nullptr);
        ExpectAllocRefused("Array");
    }
    Array<Byte, UInt_8> full(255);
    full.Push(1);
    EXPECT_EQ(full.Size(), 255u);
    ExpectAllocRefused("Push");

    // Units plus the terminator would wrap to an empty block.
    for (UInt_64 units : {~0ull, ~0ull >> 2})
    {
        // The second count is 2^62 - 1: with the terminator it makes 2^62 units of 4 bytes, again
        // 2^64 bytes.
        Str_32 str(units);
        EXPECT_EQ(str.Size(), 0u);
        EXPECT_EQ(static_cast<Char_32*>(str), nullptr);
        ExpectAllocRefused("Str");
    }
    Str_8 text("abc");
    text.Resize(~0ull);
    ExpectAllocRefused("Resize");
    EXPECT_TRUE(text == "abc");
}
