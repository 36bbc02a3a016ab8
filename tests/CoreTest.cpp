/*
 * Checks what the containers are built on: type names and their hashes, the record of class names
 * in each BaseObj, raw memory helpers, versions and the framework's identity constants. The helper
 * classes here derive from BaseObj and add names in their constructors, each new name going in
 * front of the earlier ones. Because objects with the same chain share one list, the tests also
 * cover who owns the names and what happens when many threads build chains at once.
 */
#include "ulm/ULM.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace ulm;

TEST(Type, HashIsFnv1a64WithZeroForEmpty)
{
    // Published 64-bit FNV-1a test vectors.
    struct Case
    {
        const char* text;
        UInt_64 hash;
    } cases[] = {
        {"a", 0xaf63dc4c8601ec8cull},
        {"foobar", 0x85944171f73967e8ull},
        {"chongo was here!\n", 0x46810940eff5f915ull},
        // Bytes above 0x7f enter as unsigned bytes, not as sign-extended characters.
        {"\xff\x80", 0x0a9a2607b6f6e56aull},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Type::GenHash(c.text, Type::CalcSize(c.text)), c.hash) << c.text;
    // Empty input gives 0 instead of the FNV starting value, and the length alone decides: "abc"
    // with length 0 counts as empty.
    EXPECT_EQ(Type::GenHash("", 0), 0u);
    EXPECT_EQ(Type::GenHash("abc", 0), 0u);
}

TEST(Type, ComparesByNameAndHash)
{
    Type str("Str");
    EXPECT_TRUE(str == "Str");
    EXPECT_FALSE(str == "Mesh");
    // Same length and same first two letters, so the comparison has to reach the last one.
    EXPECT_FALSE(str == "Sts");
    EXPECT_TRUE(str == Type("Str"));
    EXPECT_TRUE(str == Type::GenHash("Str", 3));
    EXPECT_FALSE(Type().IsValid());

    Type moved(std::move(str));
    EXPECT_TRUE(moved == "Str");
    EXPECT_FALSE(str.IsValid());
    EXPECT_EQ(str.GetId(), nullptr);
}

TEST(BaseObj, HierarchyMostDerivedFirst)
{
    BaseObj base;
    ASSERT_EQ(base.GetHierarchySize(), 1u);
    EXPECT_STREQ(base.GetTypeId(), "BaseObj");

    Str_8 s("x");
    ASSERT_EQ(s.GetHierarchySize(), 2u);
    EXPECT_STREQ(s.GetHierarchy()[0].GetId(), "Str");
    EXPECT_STREQ(s.GetHierarchy()[1].GetId(), "BaseObj");
    EXPECT_TRUE(s.HasType("Str"));
    EXPECT_TRUE(s.HasType("BaseObj"));
    EXPECT_FALSE(Array<int>().HasType("Str"));
    EXPECT_TRUE(Array<int>().HasType("Array"));
    EXPECT_TRUE(Vector<int>().HasType("Vector"));

    Str_8 copy(s);
    // The casts pick the comparison of type records; without them the strings' own operator could
    // be chosen.
    EXPECT_TRUE(static_cast<BaseObj&>(copy) == static_cast<BaseObj&>(s));
    EXPECT_TRUE(static_cast<BaseObj&>(copy) != base);

    Str_8 moved(std::move(copy));
    // A moved-from object loses even "BaseObj", so its record is shorter than that of a new
    // BaseObj.
    EXPECT_EQ(copy.GetHierarchySize(), 0u);
    EXPECT_EQ(copy.GetTypeId(), nullptr);
    EXPECT_EQ(moved.GetHierarchySize(), 2u);
}

struct Twice : BaseObj
{
    Twice()
    {
        AddType("Twice");
        AddType("Twice");
    }
};

TEST(BaseObj, AddTypeIgnoresRepeatsAndCloneKeepsOnlyTheRecord)
{
    Twice t;
    // "BaseObj" and a single "Twice"; the repeated call adds nothing.
    EXPECT_EQ(t.GetHierarchySize(), 2u);

    Str_8 s("payload");
    BaseObj* clone = s.Clone();
    EXPECT_STREQ(clone->GetTypeId(), "Str");
    // The clone is a plain BaseObj carrying the string's type names, so its type id says "Str"
    // while the cast fails. The caller owns it and must delete it.
    EXPECT_EQ(dynamic_cast<Str_8*>(clone), nullptr);
    delete clone;
}

// A class whose name is built at run time, in a buffer that is gone once the object is built.
struct Named : BaseObj
{
    explicit Named(const std::string& name)
    {
        std::vector<Char_8> buffer(name.begin(), name.end());
        buffer.push_back(0);
        AddType(buffer.data());
        // Overwrites the name before the buffer is freed, so a list that kept only the pointer
        // would show X's instead of passing by luck.
        std::fill(buffer.begin(), buffer.end(), 'X');
    }
};

TEST(BaseObj, SharedTypeListsKeepTheirOwnCopyOfEachName)
{
    Named first(std::string("Runtime") + "Named");
    Named second("RuntimeNamed");
    for (const Named* obj : {&first, &second})
    {
        ASSERT_EQ(obj->GetHierarchySize(), 2u);
        EXPECT_STREQ(obj->GetTypeId(), "RuntimeNamed");
        EXPECT_TRUE(obj->GetType() == "RuntimeNamed");
        EXPECT_TRUE(obj->HasType("RuntimeNamed"));
    }
    // The same chain serves both objects.
    EXPECT_EQ(first.GetHierarchy(), second.GetHierarchy());
}

TEST(Util, WalksEveryWidthAndTail)
{
    // Sizes that exercise the 8, 4, 2 and 1 byte steps and their combinations.
    for (UInt_64 size : {0u, 1u, 2u, 3u, 7u, 8u, 11u, 15u, 16u, 23u, 63u, 64u, 65u, 71u, 130u, 200u})
    {
        Byte a[256], b[256];
        // The step 7 is odd, so all 256 bytes differ and a copy from a wrong offset cannot go
        // unnoticed.
        for (UInt_64 i = 0; i < 256; ++i)
            a[i] = static_cast<Byte>(i * 7 + 1);
        Util::Zero(b, sizeof(b));
        Util::Copy(b + 1, a + 3, size); // unaligned on both sides
        for (UInt_64 i = 0; i < size; ++i)
            ASSERT_EQ(b[1 + i], a[3 + i]) << size;
        // b was zeroed first, so the byte after the copied range must still be 0.
        EXPECT_EQ(b[1 + size], 0) << "copied past the end at size " << size;
        EXPECT_TRUE(Util::Compare(b + 1, a + 3, size));
        if (size)
        {
            // The copy began at b + 1, which makes b[size] its last byte; flipping every bit is
            // sure to change it.
            b[size] ^= 0xFF; // the last byte differs
            EXPECT_FALSE(Util::Compare(b + 1, a + 3, size)) << size;
        }
        Util::Zero(a + 1, size);
        for (UInt_64 i = 0; i < size; ++i)
            ASSERT_EQ(a[1 + i], 0);
        // Only the byte just past the cleared range is checked, against the value the pattern gave
        // it.
        EXPECT_EQ(a[1 + size], static_cast<Byte>((1 + size) * 7 + 1));
    }
}

TEST(Util, FillOnlyWholeMultiples)
{
    UInt_16 pattern = 0xBEEF;
    UInt_16 out[4] = {};
    Util::Fill(out, sizeof(out), &pattern, sizeof(pattern));
    for (UInt_16 v : out)
        EXPECT_EQ(v, 0xBEEF);

    Byte bytes[5] = {};
    // Five bytes are not a multiple of two, so nothing is written, not even the four that would
    // fit.
    Util::Fill(bytes, sizeof(bytes), &pattern, sizeof(pattern));
    for (Byte v : bytes)
        EXPECT_EQ(v, 0);
}

TEST(Version, FieldsIndexAndCompare)
{
    Version v(1, 2, 3);
    EXPECT_EQ(v[0], 1u);
    EXPECT_EQ(v[1], 2u);
    EXPECT_EQ(v[2], 3u);
    // An index past the last field yields the first one. Wrapping by remainder would give 5 % 3 =
    // 2 and so the value 3.
    EXPECT_EQ(v[5], 1u);
    v[2] = 9;
    EXPECT_EQ(v.patch, 9u);
    EXPECT_TRUE(Version(1, 2, 3) != Version(1, 2, 4));
    EXPECT_TRUE(Version() == Version(0, 0, 0));
}

TEST(Identity, FrameworkConstantsInEveryWidth)
{
    EXPECT_STREQ(GetName_8(), "Ulmarin Suite");
    EXPECT_STREQ(GetAcronym_8(), "ULM");
    EXPECT_STREQ(GetVersionId_8(), "Release");
    EXPECT_EQ(Str_16(GetName_16()), Str_16(L"Ulmarin Suite"));
    // The wider constants are converted to 8-bit text so that they can be compared with plain
    // literals.
    EXPECT_EQ(UTF::To_8(Str_32(GetAcronym_32())), "ULM");
    EXPECT_EQ(UTF::To_8(Str_16(GetVersionId_16())), "Release");
    EXPECT_TRUE(GetVersion() == Version(1, 2, 0));
}

namespace
{

// Each N makes a separate class with its own two-name chain: "BaseObj" and the name at that index,
// which must stay below 8.
template <int N>
struct Level : BaseObj
{
    Level() { AddType(Names()[N]); }
    static const char* const* Names()
    {
        static const char* const names[] = {"L0", "L1", "L2", "L3", "L4", "L5", "L6", "L7"};
        return names;
    }
};

struct Deep : Level<0>
{
    Deep()
    {
        // The base constructor has already added "L0", so with "BaseObj" the chain ends at nine
        // names: "L7" at index 0, "L0" at 7 and "BaseObj" at 8.
        for (int i = 1; i < 8; ++i)
            AddType(Level<0>::Names()[i]);
    }
};

} // namespace

// Objects built as the same classes share one list of names; building them on many threads at once,
// while new chains are first made, must give every object its own correct hierarchy.
TEST(BaseObj, HierarchiesBuiltOnManyThreads)
{
    std::vector<std::thread> threads;
    // The threads only count mismatches here; the one assertion on the total runs after all of
    // them are joined.
    std::atomic<int> wrong{0};
    for (int t = 0; t < 8; ++t)
    {
        threads.emplace_back(
            [&wrong]()
            {
                for (int i = 0; i < 2000; ++i)
                {
                    Deep deep;
                    Str_8 s("x");
                    Level<3> level;
                    if (deep.GetHierarchySize() != 9 || !(deep.GetType() == "L7") ||
                        !(deep.GetHierarchy()[7] == "L0") || !(deep.GetHierarchy()[8] == "BaseObj"))
                        ++wrong;
                    if (!s.HasType("Str") || s.GetHierarchySize() != 2 || level.GetHierarchySize() != 2 ||
                        !(level.GetType() == "L3"))
                        ++wrong;
                    // Copying and moving are repeated under load because they pass on the shared
                    // list as well.
                    Str_8 copy(s);
                    Str_8 moved(std::move(copy));
                    if (!(static_cast<BaseObj&>(moved) == static_cast<BaseObj&>(s)) || copy.GetHierarchySize())
                        ++wrong;
                }
            });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}
