#include "ulm/json/Json.h"
#include "support/FuzzInputs.h"
#include "ulm/Log.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace ulm;

// ---- Counting allocations ------------------------------------------------------------------------------
// Costs that grew without bound are tested by the work they do, not by time: the number of large
// allocations made while a counter lives. Sanitizer builds count through the sanitizer's allocation hook,
// so that its own checks of new and delete stay in place; plain builds replace the global allocator.

namespace
{

std::atomic<bool> counting{false};
std::atomic<UInt_64> largeAllocs{0};
std::atomic<UInt_64> largestAlloc{0};
std::atomic<UInt_64> largeBytes{0};
constexpr std::size_t largeAlloc = 4096;

void Note(std::size_t bytes)
{
    if (!counting.load(std::memory_order_relaxed) || bytes < largeAlloc)
        return;
    largeAllocs.fetch_add(1, std::memory_order_relaxed);
    largeBytes.fetch_add(bytes, std::memory_order_relaxed);
    UInt_64 seen = largestAlloc.load(std::memory_order_relaxed);
    while (bytes > seen && !largestAlloc.compare_exchange_weak(seen, bytes, std::memory_order_relaxed))
    {
    }
}

// Counts the allocations of at least 4 KiB made while it lives.
class LargeAllocs
{
public:
    LargeAllocs()
    {
        largeAllocs = 0;
        largestAlloc = 0;
        largeBytes = 0;
        counting = true;
    }
    ~LargeAllocs() { counting = false; }
    UInt_64 Count() const { return largeAllocs; }
    UInt_64 Largest() const { return largestAlloc; }
    UInt_64 Bytes() const { return largeBytes; }
};

} // namespace

#if defined(__SANITIZE_ADDRESS__)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, std::size_t),
                                                         void (*)(const volatile void*));
namespace
{
void OnMalloc(const volatile void*, std::size_t bytes)
{
    Note(bytes);
}
void OnFree(const volatile void*) {}
[[maybe_unused]] const int hooked = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);
} // namespace
#else
void NoteAllocation(std::size_t bytes) noexcept
{
    Note(bytes);
}
#include "support/CountingNew.h"
#endif

namespace
{

std::string S(const Str_8& str)
{
    return str.Size() ? std::string(static_cast<const Char_8*>(str), str.Size()) : std::string();
}

Json Parse(const std::string& text, UInt_64 extra = 5)
{
    return Json(text.data(), text.size(), extra);
}

// The compact text of what the parser built: a whole tree in one comparable string.
std::string Compact(const std::string& text, UInt_64 extra = 5)
{
    Json json = Parse(text, extra);
    return json.GetValue() ? S(json.ToStr(true)) : std::string("<none>");
}

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

const JsonObj& AsObj(const JsonBase* value)
{
    return *static_cast<const JsonObj*>(value);
}

const JsonArray& AsArray(const JsonBase* value)
{
    return *static_cast<const JsonArray*>(value);
}

} // namespace

// ---- Value model -------------------------------------------------------------------------------------

TEST(JsonValue, AddVarRefusesNamelessAndRepeatedMembers)
{
    JsonObj obj(2);
    EXPECT_FALSE(obj.AddVar(JsonVar("", 1)));
    EXPECT_FALSE(obj.AddVar(JsonVar()));
    EXPECT_TRUE(obj.AddVar(JsonVar("a", 1)));
    EXPECT_FALSE(obj.AddVar(JsonVar("a", 2)));
    ASSERT_EQ(obj.Size(), 1u);
    EXPECT_EQ(static_cast<float>(*static_cast<const JsonNum*>(obj.GetVar("a")->GetValue())), 1.0f);
    EXPECT_TRUE(obj.HasVar("a"));
    EXPECT_TRUE(obj.HasVar(Str_8("a").Hash_64()));
    EXPECT_FALSE(obj.HasVar("b"));
    EXPECT_EQ(obj.GetVar("b"), nullptr);
}

TEST(JsonValue, GrowthSteps)
{
    JsonObj obj(0);
    for (const char* name : {"a", "b", "c"})
        EXPECT_TRUE(obj.AddVar(JsonVar(name, true)));
    EXPECT_EQ(obj.RawSize(), 3u);

    JsonObj stepped(2);
    UInt_64 expected[] = {2, 2, 4, 4, 6};
    const char* names[] = {"a", "b", "c", "d", "e"};
    for (int i = 0; i < 5; ++i)
    {
        stepped.AddVar(JsonVar(names[i], i));
        EXPECT_EQ(stepped.RawSize(), expected[i]) << i;
        // Spare slots hold default members.
        for (UInt_64 s = stepped.Size(); s < stepped.RawSize(); ++s)
            EXPECT_TRUE(static_cast<JsonVar*>(stepped)[s].GetHashId() == 0 &&
                        !static_cast<JsonVar*>(stepped)[s].GetValue());
    }

    JsonArray arr(2);
    UInt_64 raws[] = {2, 2, 5, 5, 5, 8};
    for (int i = 0; i < 6; ++i)
    {
        arr.Push(static_cast<float>(i));
        EXPECT_EQ(arr.RawSize(), raws[i]) << i;
    }
    EXPECT_EQ(arr.Size(), 6u);
}

TEST(JsonValue, MembersStoredThroughTheMemberArray)
{
    // Objects made with their size up front are filled by assigning to the slots.
    JsonObj obj(1, 2);
    static_cast<JsonVar*>(obj)[0] = JsonVar("brand", JsonNum(UInt_64(3000000000ull)));
    EXPECT_EQ(S(obj.ToStr(0, true)), "{\"brand\":3000000000}");
    EXPECT_TRUE(obj.HasVar("brand"));

    // A value a caller leaves in a spare slot is still owned and destroyed (the leak checker watches).
    JsonArray nested(1);
    nested.Push(JsonObj());
    static_cast<JsonVar*>(obj)[2] = JsonVar("spare", nested);
    EXPECT_EQ(obj.Size(), 1u);
    EXPECT_TRUE(obj.AddVar(JsonVar("next", true)));
    EXPECT_EQ(S(obj.ToStr(0, true)), "{\"brand\":3000000000,\"next\":true}");
    JsonObj copy(obj);
    EXPECT_EQ(S(copy.ToStr(0, true)), S(obj.ToStr(0, true)));
    // The next member takes the spare slot, replacing what was left there; the one after grows the object.
    obj.AddVar(JsonVar("fills", 1));
    EXPECT_EQ(obj.RawSize(), 3u);
    obj.AddVar(JsonVar("grows", 2));
    EXPECT_EQ(obj.RawSize(), 5u);
    EXPECT_EQ(S(obj.ToStr(0, true)), "{\"brand\":3000000000,\"next\":true,\"fills\":1,\"grows\":2}");
}

TEST(JsonValue, PopShrinksByStepWhenEnoughIsSpare)
{
    struct Step
    {
        UInt_64 size;
        UInt_64 rawSize;
    };
    // From rawSize 10, extra 2, size 8: the rule compares rawSize - oldSize + 1 with 2 * extra.
    JsonArray arr(8, 2);
    for (UInt_64 i = 0; i < 8; ++i)
        static_cast<JsonBase**>(arr)[i] = new JsonNum(static_cast<float>(i));
    const Step steps[] = {{7, 10}, {6, 8}, {5, 8}, {4, 6}, {3, 6}, {2, 4}, {1, 4}, {0, 2}, {0, 2}};
    for (const Step& s : steps)
    {
        arr.Pop();
        EXPECT_EQ(arr.Size(), s.size);
        EXPECT_EQ(arr.RawSize(), s.rawSize);
    }
    for (UInt_64 i = 0; i < arr.Size(); ++i)
        EXPECT_EQ(static_cast<float>(*static_cast<JsonNum*>(static_cast<JsonBase**>(arr)[i])), i);
}

TEST(JsonValue, InsertShiftsAndGrows)
{
    JsonArray arr(1);
    arr.Push(1.0f);
    JsonNum zero(0.0f), two(2.0f), three(3.0f);
    arr.Insert(0, &zero); // size 1 + 1 >= rawSize 1: rawSize becomes 1 + 1
    EXPECT_EQ(arr.RawSize(), 2u);
    arr.Insert(2, &two);
    EXPECT_EQ(arr.RawSize(), 3u);
    arr.Insert(9, &three); // beyond the end: nothing
    EXPECT_EQ(S(arr.ToStr(0, true)), "[0,1,2]");

    // A growth step of 0 still leaves room for the inserted value.
    JsonArray tight(0);
    for (int i = 0; i < 4; ++i)
        tight.Insert(0, &three);
    EXPECT_EQ(tight.Size(), 4u);
    EXPECT_GE(tight.RawSize(), 4u);
    EXPECT_EQ(S(tight.ToStr(0, true)), "[3,3,3,3]");
}

TEST(JsonValue, ScalarText)
{
    struct Case
    {
        const JsonBase* value;
        const char* text;
    };
    JsonNum half(2.5f), three(3), neg(-0.25), big(UInt_64(16777216));
    JsonBool yes(true), no;
    JsonStr quoted(Str_8("say \"hi\"\\n"));
    JsonStr empty;
    JsonBase null;
    const Case cases[] = {
        {&half, "2.50000"}, {&three, "3"},    {&neg, "-0.25000"},
        {&big, "16777216"}, {&yes, "true"},   {&no, "false"},
        {&null, "null"},    {&empty, "\"\""}, {&quoted, "\"say \"hi\"\\n\""},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(S(c.value->ToStr(0, false)), c.text);
        EXPECT_EQ(S(c.value->ToStr(2, true)), c.text);
        EXPECT_EQ(S(c.value->ToStr(2, false)), std::string("\t\t") + c.text);
    }
}

// What the C library writes with five places, which it rounds correctly (to even on a tie), without the
// decimal point and zeros when all five are 0; a number without a JSON form is null.
std::string FivePlaces(float f)
{
    if (std::isnan(f) || std::isinf(f))
        return "null";
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%.5f", static_cast<double>(f));
    std::string text = buf;
    if (text.size() > 6 && text.compare(text.size() - 6, 6, ".00000") == 0)
        text.resize(text.size() - 6);
    // Negative zero is written without its sign, as the string class writes it.
    if (text == "-0" && !(f < 0.0f))
        text = "0";
    return text;
}

TEST(JsonValue, NumbersAreWrittenRoundedAtFivePlaces)
{
    std::vector<float> values = {0.0f,        -0.0f,       1.0f,          -1.0f,     0.1f,          3.05f,
                                 1e-6f,       -1e-6f,      99999.99f,     1e18f,     9.2233715e18f, -9.2233715e18f,
                                 1e19f,       -3e38f,      3.4028235e38f, INFINITY,  -INFINITY,     NAN,
                                 16777217.0f, 0.99999994f, 2.5f,          2.3f,      0.015625f,     0.046875f,
                                 -0.000004f,  -0.000006f,  9.999996f,     -9.999996f};
    // And a spread over every exponent, from bit patterns.
    UInt_32 bits = 0x12345678u;
    for (int i = 0; i < 20000; ++i)
    {
        bits = bits * 1664525u + 1013904223u;
        float f;
        std::memcpy(&f, &bits, sizeof(f));
        values.push_back(f);
    }
    for (float f : values)
        ASSERT_EQ(S(JsonNum(f).ToStr(0, true)), FivePlaces(f)) << f;

    // Values that five places hold exactly are written as the string class writes them.
    for (int i = -4000; i <= 4000; ++i)
    {
        float f = static_cast<float>(i) / 32.0f;
        ASSERT_EQ(S(JsonNum(f).ToStr(0, true)), S(Str_8::FromNum(f, 5))) << f;
    }
}

TEST(JsonValue, NumbersKeepTheirTextThroughReadAndWrite)
{
    // Truncating wrote 2.3 as 2.29999, which read back below that and was written 2.29998, and so on.
    std::string text = "{\"x\": 2.3}";
    for (int i = 0; i < 20; ++i)
        text = S(Parse(text).ToStr(true));
    EXPECT_EQ(text, "{\"x\":2.30000}");

    // Once written, a number's text stays the same on every further read and write.
    UInt_32 seed = 99;
    for (int i = 0; i < 20000; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        float f = static_cast<float>(static_cast<SInt_32>(seed)) / 1000.0f; // |f| below 2.2 million
        std::string once = S(JsonNum(f).ToStr(0, true));
        std::string twice = S(Parse(once).ToStr(true));
        ASSERT_EQ(twice, once) << f;
    }

    // Numbers without a JSON form are written as null, so the member keeps a value that reads back.
    JsonObj obj;
    obj.AddVar(JsonVar("n", NAN));
    obj.AddVar(JsonVar("i", INFINITY));
    obj.AddVar(JsonVar("m", -INFINITY));
    EXPECT_EQ(S(obj.ToStr(0, true)), "{\"n\":null,\"i\":null,\"m\":null}");
    EXPECT_EQ(S(Parse(S(obj.ToStr(0, false))).ToStr(true)), "{\"n\":null,\"i\":null,\"m\":null}");
}

TEST(JsonValue, ConversionsAndNumberForms)
{
    JsonNum num(SInt_8(-7));
    static_cast<float&>(num) = 1.5f;
    EXPECT_EQ(static_cast<float>(num), 1.5f);
    JsonBool b;
    static_cast<bool&>(b) = true;
    EXPECT_TRUE(static_cast<bool>(b));
    JsonStr str("abcdef", 3);
    EXPECT_EQ(S(static_cast<Str_8>(str)), "abc");
    EXPECT_EQ(S(static_cast<Str_8>(JsonStr("abc", 0))), "");

    JsonObj obj;
    obj.AddVar(JsonVar("i", SInt_64(-3)));
    obj.AddVar(JsonVar("u", UInt_16(9)));
    obj.AddVar(JsonVar("d", 0.5));
    obj.AddVar(JsonVar("s", "text"));
    obj.AddVar(JsonVar("p", "part of this", 4));
    obj.AddVar(JsonVar("n", Str_8("name")));
    obj.AddVar(JsonVar("none"));
    EXPECT_EQ(S(obj.ToStr(0, true)), "{\"i\":-3,\"u\":9,\"d\":0.50000,\"s\":\"text\",\"p\":\"part\",\"n\":\"name\","
                                     "\"none\":null}");
    EXPECT_EQ(obj.GetVar("s")->GetValue()->GetType(), JsonType::STR);
}

TEST(JsonValue, ExampleDocumentText)
{
    JsonArray b(5);
    b.Push(true);
    b.Push("x");
    JsonObj root(5);
    root.AddVar(JsonVar("a", 1));
    root.AddVar(JsonVar("b", b));
    EXPECT_EQ(S(root.ToStr(0, false)), "{\r\n"
                                       "\t\"a\": 1,\r\n"
                                       "\t\"b\": [\r\n"
                                       "\t\ttrue,\r\n"
                                       "\t\t\"x\"\r\n"
                                       "\t]\r\n"
                                       "}");
    EXPECT_EQ(S(root.ToStr(0, true)), "{\"a\":1,\"b\":[true,\"x\"]}");
    EXPECT_EQ(S(Json(root).ToStr(false)), S(root.ToStr(0, false)));

    // Nested containers inside arrays, empty containers, and a member written on its own.
    JsonArray outer(1);
    outer.Push(JsonObj());
    outer.Push(JsonArray());
    outer.Push(2.0f);
    EXPECT_EQ(S(outer.ToStr(1, false)), "[\r\n\t\t{\r\n\t\t},\r\n\t\t[\r\n\t\t],\r\n\t\t2\r\n\t]");
    EXPECT_EQ(S(JsonVar("k", outer).ToStr(1, true)), "\"k\":[{},[],2]");
    EXPECT_EQ(S(JsonVar("k", 4).ToStr(1, false)), "\t\"k\": 4");
    EXPECT_EQ(S(Json().ToStr(false)), "");
}

TEST(JsonValue, CopiesAreDeepAndIndependent)
{
    JsonArray inner(1);
    inner.Push(1.0f);
    JsonObj src(1);
    src.AddVar(JsonVar("list", inner));

    JsonObj copy(src);
    static_cast<JsonArray*>(copy.GetVar("list")->GetValue())->Push(2.0f);
    EXPECT_EQ(S(src.ToStr(0, true)), "{\"list\":[1]}");
    EXPECT_EQ(S(copy.ToStr(0, true)), "{\"list\":[1,2]}");

    JsonObj assigned(7);
    assigned.AddVar(JsonVar("old", true));
    assigned = src;
    static_cast<JsonArray*>(assigned.GetVar("list")->GetValue())->Pop();
    EXPECT_EQ(S(assigned.ToStr(0, true)), "{\"list\":[]}");
    EXPECT_EQ(S(src.ToStr(0, true)), "{\"list\":[1]}");
    EXPECT_EQ(assigned.Extra(), 1u);

    Json doc(src);
    Json docCopy(doc);
    static_cast<JsonObj*>(docCopy.GetValue())->AddVar(JsonVar("more", 1));
    EXPECT_EQ(S(doc.ToStr(true)), "{\"list\":[1]}");
    EXPECT_EQ(S(docCopy.ToStr(true)), "{\"list\":[1],\"more\":1}");

    JsonObj moved(std::move(copy));
    EXPECT_EQ(copy.Size(), 0u);
    EXPECT_EQ(copy.RawSize(), 0u);
    EXPECT_EQ(S(moved.ToStr(0, true)), "{\"list\":[1,2]}");

    JsonVar var("v", src);
    JsonVar varCopy(var);
    varCopy.SetValue(3.0f);
    EXPECT_EQ(S(var.ToStr(0, true)), "\"v\":{\"list\":[1]}");
    EXPECT_EQ(S(varCopy.ToStr(0, true)), "\"v\":3");
    varCopy.SetValue(static_cast<const JsonBase*>(nullptr));
    EXPECT_EQ(S(varCopy.ToStr(0, true)), "\"v\":3");
    varCopy.SetValue(varCopy.GetValue()); // replacing a value by a copy of itself
    EXPECT_EQ(S(varCopy.ToStr(0, true)), "\"v\":3");
}

TEST(JsonValue, CopyAssigningAnArrayKeepsTheSourcesCounts)
{
    JsonArray src(1);
    src.Push(1.0f);
    src.Push(2.0f);
    JsonArray dst(9);
    dst.Push(true);
    dst = src;
    EXPECT_EQ(dst.Extra(), 1u);
    EXPECT_EQ(dst.Size(), 2u);
    EXPECT_EQ(dst.RawSize(), src.RawSize());
    dst.Push(3.0f);
    EXPECT_EQ(src.Size(), 2u);
}

TEST(JsonValue, AssigningAPartOfTheTargetReadsItFirst)
{
    // The source lives inside the target, so the target's old contents must not go before it is read
    // (the sanitizers see a read of freed memory).
    auto parsed = [](const char* text) { return Json(text, Str_8::Len(text), 2); };
    struct Case
    {
        const char* name;
        std::string (*assign)(Json& doc);
        const char* expected;
    };
    const Case cases[] = {
        {"object copy",
         [](Json& doc)
         {
             JsonObj& root = *static_cast<JsonObj*>(doc.GetValue());
             root = *static_cast<const JsonObj*>(root.GetVar("a")->GetValue());
             return S(root.ToStr(0, true));
         },
         "{\"b\":[1,2],\"c\":3}"},
        {"object move",
         [](Json& doc)
         {
             JsonObj& root = *static_cast<JsonObj*>(doc.GetValue());
             root = std::move(*static_cast<JsonObj*>(root.GetVar("a")->GetValue()));
             return S(root.ToStr(0, true));
         },
         "{\"b\":[1,2],\"c\":3}"},
        {"array copy",
         [](Json& doc)
         {
             JsonObj& root = *static_cast<JsonObj*>(doc.GetValue());
             JsonArray& arr = *static_cast<JsonArray*>(root.GetVar("list")->GetValue());
             arr = *static_cast<const JsonArray*>(static_cast<JsonBase**>(arr)[1]);
             return S(arr.ToStr(0, true));
         },
         "[4,{\"d\":5}]"},
        {"array move",
         [](Json& doc)
         {
             JsonObj& root = *static_cast<JsonObj*>(doc.GetValue());
             JsonArray& arr = *static_cast<JsonArray*>(root.GetVar("list")->GetValue());
             arr = std::move(*static_cast<JsonArray*>(static_cast<JsonBase**>(arr)[1]));
             return S(arr.ToStr(0, true));
         },
         "[4,{\"d\":5}]"},
        {"member copy",
         [](Json& doc)
         {
             JsonVar& a = *static_cast<JsonObj*>(doc.GetValue())->GetVar("a");
             a = *static_cast<JsonObj*>(a.GetValue())->GetVar("b");
             return S(doc.ToStr(true));
         },
         "{\"b\":[1,2],\"list\":[0,[4,{\"d\":5}]]}"},
        {"member move",
         [](Json& doc)
         {
             JsonVar& a = *static_cast<JsonObj*>(doc.GetValue())->GetVar("a");
             a = std::move(*static_cast<JsonObj*>(a.GetValue())->GetVar("c"));
             return S(doc.ToStr(true));
         },
         "{\"c\":3,\"list\":[0,[4,{\"d\":5}]]}"},
    };
    for (const Case& c : cases)
    {
        Json doc = parsed("{\"a\": {\"b\": [1, 2], \"c\": 3}, \"list\": [0, [4, {\"d\": 5}]]}");
        EXPECT_EQ(c.assign(doc), c.expected) << c.name;
    }
}

TEST(JsonValue, CountsThatCannotBeHadKeepRoomForEveryElement)
{
    const UInt_64 max = ~0ull;
    struct Case
    {
        UInt_64 size;
        UInt_64 extra;
        UInt_64 expectedSize; // 0 with a log when the elements themselves cannot be had
    };
    // Sums that wrap, steps no memory holds (twice 2^63 wraps to 0), and sizes whose bytes do not fit 64 bits.
    const Case cases[] = {
        {4, max - 1, 4},    {4, max, 4},        {0, max, 0}, {3, 1ull << 62, 3},
        {3, 1ull << 63, 3}, {1ull << 61, 0, 0}, {max, 1, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.size) + " + " + std::to_string(c.extra));
        Log::GetLastLog();
        JsonArray arr(c.size, c.extra);
        JsonObj obj(c.size, c.extra);
        Log log = Log::GetLastLog();
        if (c.expectedSize || !c.size)
            EXPECT_NE(log.GetType(), LogType::ERR);
        else
            EXPECT_EQ(log.GetType(), LogType::ERR);
        ASSERT_EQ(arr.Size(), c.expectedSize);
        ASSERT_EQ(obj.Size(), c.expectedSize);
        EXPECT_GE(arr.RawSize(), arr.Size());
        EXPECT_GE(obj.RawSize(), obj.Size());
        EXPECT_EQ(arr.Extra(), c.extra);
        EXPECT_EQ(obj.Extra(), c.extra);

        // Every slot counted is there to be written and read (the sanitizers watch).
        for (UInt_64 i = 0; i < arr.Size(); ++i)
            static_cast<JsonBase**>(arr)[i] = new JsonNum(static_cast<float>(i));
        for (UInt_64 i = 0; i < obj.Size(); ++i)
            static_cast<JsonVar*>(obj)[i] = JsonVar(std::string(1, char('a' + i)).c_str(), i);
        std::string elements, members;
        for (UInt_64 i = 0; i < c.expectedSize; ++i)
        {
            elements += (i ? "," : "") + std::to_string(i);
            members += std::string(i ? "," : "") + "\"" + char('a' + i) + "\":" + std::to_string(i);
        }
        EXPECT_EQ(S(arr.ToStr(0, true)), "[" + elements + "]");
        EXPECT_EQ(S(obj.ToStr(0, true)), "{" + members + "}");

        // Growing by a step that cannot be had still makes room for what is added.
        for (int i = 0; i < 3; ++i)
        {
            arr.Push(true);
            EXPECT_TRUE(obj.AddVar(JsonVar(std::string(1, char('x' + i)).c_str(), true)));
            EXPECT_GE(arr.RawSize(), arr.Size());
            EXPECT_GE(obj.RawSize(), obj.Size());
        }
        JsonNum zero(0.0f);
        arr.Insert(0, &zero);
        EXPECT_EQ(arr.Size(), c.expectedSize + 4);
        EXPECT_EQ(obj.Size(), c.expectedSize + 3);
        EXPECT_EQ(S(arr.ToStr(0, true)), "[0" + (elements.empty() ? "" : "," + elements) + ",true,true,true]");
        while (arr.Size())
        {
            UInt_64 before = arr.RawSize();
            arr.Pop();
            EXPECT_GE(arr.RawSize(), arr.Size());
            EXPECT_LE(arr.RawSize(), before);
        }
        JsonArray arrCopy(arr);
        JsonObj objCopy(obj);
        EXPECT_EQ(S(objCopy.ToStr(0, true)), S(obj.ToStr(0, true)));
    }

    // A step alone, without elements, that no memory holds.
    for (UInt_64 extra : {max, max - 1, UInt_64(1) << 62})
    {
        JsonArray arr(extra);
        JsonObj obj(extra);
        arr.Push(1.0f);
        obj.AddVar(JsonVar("a", 1));
        EXPECT_EQ(S(arr.ToStr(0, true)), "[1]");
        EXPECT_EQ(S(obj.ToStr(0, true)), "{\"a\":1}");
    }
}

TEST(JsonValue, ValueWhoseTypeNamesAnotherClassIsWrittenAsNull)
{
    // A container whose type was overwritten still frees what it holds (the leak checker watches).
    {
        JsonArray arr(1);
        arr.Push(JsonObj());
        arr.Push("text");
        static_cast<JsonBase&>(arr) = JsonBase();
        EXPECT_EQ(S(arr.ToStr(0, true)), "null");
    }

    // Only the concrete classes are read as what their type says; anything else counts as null.
    JsonBase fake(JsonType::OBJ);
    EXPECT_EQ(S(fake.ToStr(0, true)), "null");
    JsonArray arr;
    arr.Push(fake);
    EXPECT_EQ(S(arr.ToStr(0, true)), "[null]");
}

// ---- Costs ---------------------------------------------------------------------------------------------

namespace
{

// An object of count members named k0, k1, ... holding their own numbers.
std::string NumberedObject(UInt_64 count)
{
    std::string text = "{";
    for (UInt_64 i = 0; i < count; ++i)
        text += (i ? ", \"k" : "\"k") + std::to_string(i) + "\": " + std::to_string(i);
    return text + "}";
}

} // namespace

TEST(JsonCost, ObjectsGrowGeometricallyBehindTheirSteps)
{
    // Each growth by the step once copied every member: a large allocation per step.
    const UInt_64 n = 20000;
    std::vector<JsonVar> members;
    for (UInt_64 i = 0; i < n; ++i)
        members.emplace_back(("k" + std::to_string(i)).c_str(), i);
    JsonObj built(1);
    {
        LargeAllocs allocs;
        for (const JsonVar& m : members)
            ASSERT_TRUE(built.AddVar(m));
        EXPECT_LE(allocs.Count(), 64u);
    }
    EXPECT_EQ(built.Size(), n);
    EXPECT_EQ(built.RawSize(), n); // a step of 1

    std::string text = NumberedObject(n);
    LargeAllocs allocs;
    Json parsed = Parse(text, 7);
    EXPECT_LE(allocs.Count(), 64u);
    const JsonObj& obj = AsObj(parsed.GetValue());
    EXPECT_EQ(obj.Size(), n);
    EXPECT_EQ(obj.RawSize(), (n + 6) / 7 * 7); // whole steps of 7
    EXPECT_EQ(S(obj.ToStr(0, true)), S(built.ToStr(0, true)));
}

TEST(JsonCost, LargeObjectsFindMembersWithoutScanning)
{
    // Six million lookups in an object of 100,000 members once compared 3 * 10^11 hashes (many minutes);
    // through the object's index they take a fraction of a second.
    const UInt_64 n = 100000;
    Json json = Parse(NumberedObject(n));
    JsonObj& obj = *static_cast<JsonObj*>(json.GetValue());
    ASSERT_EQ(obj.Size(), n);
    std::vector<UInt_64> hashes;
    for (UInt_64 i = 0; i < n; ++i)
        hashes.push_back(Str_8(("k" + std::to_string(i)).c_str()).Hash_64());
    const JsonObj& found = obj;
    UInt_64 missed = 0;
    for (int round = 0; round < 60; ++round)
        for (UInt_64 hash : hashes)
            missed += !found.HasVar(hash);
    EXPECT_EQ(missed, 0u);
    for (UInt_64 i = 0; i < n; ++i)
    {
        const JsonVar* var = found.GetVar(hashes[i]);
        ASSERT_NE(var, nullptr) << i;
        ASSERT_EQ(static_cast<float>(*static_cast<const JsonNum*>(var->GetValue())), static_cast<float>(i));
    }
    for (UInt_64 i = 0; i < n; i += 97)
        EXPECT_FALSE(obj.AddVar(JsonVar(("k" + std::to_string(i)).c_str(), -1))) << i;
    EXPECT_FALSE(obj.HasVar("k100000"));
    EXPECT_TRUE(obj.AddVar(JsonVar("k100000", 1)));

    // The duplicate rule of the parser holds for large objects too: the repeated member ends the object.
    std::string text = NumberedObject(1000);
    text.insert(text.size() - 1, ", \"k7\": -1, \"after\": 2");
    Json repeated = Parse(text);
    const JsonObj& cut = AsObj(repeated.GetValue());
    EXPECT_EQ(cut.Size(), 1000u);
    EXPECT_EQ(static_cast<float>(*static_cast<const JsonNum*>(cut.GetVar("k7")->GetValue())), 7.0f);
    EXPECT_FALSE(cut.HasVar("after"));
}

TEST(JsonValue, LargeObjectsSeeMembersRenamedThroughPointers)
{
    // Names changed through the mutable member access are found by every later lookup, before and after the
    // members move.
    struct Case
    {
        const char* name;
        void (*rename)(JsonObj& obj);
    };
    const Case cases[] = {
        {"through GetVar", [](JsonObj& obj) { *obj.GetVar("k5") = JsonVar("renamed", 1); }},
        {"through the member array", [](JsonObj& obj) { static_cast<JsonVar*>(obj)[5] = JsonVar("renamed", 1); }},
        {"onto an earlier name", [](JsonObj& obj) { static_cast<JsonVar*>(obj)[5] = JsonVar("k9", 1); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Json json = Parse(NumberedObject(100), 1);
        JsonObj& obj = *static_cast<JsonObj*>(json.GetValue());
        c.rename(obj);
        bool onto = std::string(c.name) == "onto an earlier name";
        for (int round = 0; round < 2; ++round)
        {
            const JsonObj& view = obj;
            EXPECT_FALSE(view.HasVar("k5"));
            EXPECT_EQ(view.HasVar("renamed"), !onto);
            EXPECT_EQ(view.GetVar("k9"), &static_cast<const JsonVar*>(view)[onto ? 5 : 9]);
            // Enough members to move all of them to new slots.
            for (int i = 0; i < 200; ++i)
                obj.AddVar(JsonVar(("more" + std::string(1, char('a' + round)) + std::to_string(i)).c_str(), i));
        }
        EXPECT_TRUE(obj.AddVar(JsonVar("k5", 5)));
        EXPECT_EQ(obj.AddVar(JsonVar("renamed", 5)), onto);
        JsonObj copy(obj);
        EXPECT_EQ(S(copy.ToStr(0, true)), S(obj.ToStr(0, true)));
        EXPECT_TRUE(copy.HasVar("k5"));
        EXPECT_EQ(copy.GetVar("k9"), &static_cast<const JsonVar*>(static_cast<const JsonObj&>(copy))[onto ? 5 : 9]);
    }
}

TEST(JsonCost, AccessPathsAreSplitIntoOneVector)
{
    // The keys once went into a vector that grew by five, moving every key each time: 8,000 moves of a
    // growing buffer for these 40,000 keys.
    const UInt_64 n = 40000;
    std::string path;
    for (UInt_64 i = 0; i < n; ++i)
        path += i % 2 ? "[" + std::to_string(i) + "]" : std::string(i ? "." : "") + "key";
    Str_8 access(path.c_str());
    LargeAllocs allocs;
    Vector<Str_8, UInt_64> keys = Json::ParseAccess(access);
    EXPECT_LE(allocs.Count(), 32u);
    ASSERT_EQ(keys.Size(), n);
    for (UInt_64 i = 0; i < n; ++i)
        ASSERT_EQ(S(keys[i]), i % 2 ? std::to_string(i) : "key") << i;
    EXPECT_EQ(keys.Stride(), 5u);
    keys.Push(Str_8("more"));
    EXPECT_EQ(S(keys[n]), "more");
}

TEST(JsonCost, IndentedTextIsSizedBeforeItIsWritten)
{
    // Indentation grows with the square of the depth; the text was doubled into ever larger buffers and then
    // copied once more. Sized first, it takes one allocation of its own size.
    const UInt_64 n = 3000;
    Json json = Parse(std::string(n, '[') + std::string(n, ']'));
    Str_8 compact = json.ToStr(true);
    LargeAllocs allocs;
    Str_8 text = json.ToStr(false);
    UInt_64 expected = 4 * n + n * (n - 1) + 2 * (n - 1);
    ASSERT_EQ(text.Size(), expected);
    EXPECT_EQ(allocs.Largest(), expected + 1);
    EXPECT_LE(allocs.Bytes(), expected + 1 + (1u << 20));
    EXPECT_EQ(S(Parse(S(text)).ToStr(true)), S(compact));
}

TEST(JsonCost, IndentedTextThatCannotBeHadIsRefusedWithALog)
{
    // Levels whose tabs no memory holds, or whose sizes do not even fit 64 bits.
    JsonArray arr;
    arr.Push(1.0f);
    arr.Push(JsonObj());
    JsonVar var("v", arr);
    JsonNum num(1.0f);
    struct Case
    {
        const char* name;
        Str_8 (*write)(const JsonBase& num, const JsonArray& arr, const JsonVar& var);
    };
    const Case cases[] = {
        {"number at level 2^63",
         [](const JsonBase& n, const JsonArray&, const JsonVar&) { return n.ToStr(UInt_64(1) << 63, false); }},
        {"array at level 2^63",
         [](const JsonBase&, const JsonArray& a, const JsonVar&) { return a.ToStr(UInt_64(1) << 63, false); }},
        {"array at the last level",
         [](const JsonBase&, const JsonArray& a, const JsonVar&) { return a.ToStr(~0ull, false); }},
        {"member at level 2^62",
         [](const JsonBase&, const JsonArray&, const JsonVar& v) { return v.ToStr(UInt_64(1) << 62, false); }},
    };
    for (const Case& c : cases)
    {
        Log::GetLastLog();
        Str_8 text = c.write(num, arr, var);
        Log log = Log::GetLastLog();
        EXPECT_EQ(text.Size(), 0u) << c.name;
        EXPECT_EQ(log.GetType(), LogType::ERR) << c.name;
        EXPECT_EQ(S(log.GetTags()[2]), "ToStr") << c.name;
    }
    // Compact text has no indentation, so the level does not matter.
    EXPECT_EQ(S(arr.ToStr(~0ull, true)), "[1,{}]");
    EXPECT_EQ(S(var.ToStr(~0ull, true)), "\"v\":[1,{}]");
}

// ---- Parsing -----------------------------------------------------------------------------------------

TEST(JsonParse, Documents)
{
    struct Case
    {
        const char* text;
        const char* compact;
    };
    const Case cases[] = {
        {"{\"a\": 1, \"b\": [true, \"x\"], \"c\": {\"d\": null}}", "{\"a\":1,\"b\":[true,\"x\"],\"c\":{\"d\":null}}"},
        {"[1,2,3]", "[1,2,3]"},
        {"{\"v\": 1e5, \"w\": 2}", "{\"v\":null,\"w\":2}"},
        {"{\"a\": 1, \"a\": 2, \"b\": 3}", "{\"a\":1}"},
        // The rest of a repeated member's object is read by the level above.
        {"{\"x\": {\"a\": 1, \"a\": 2, \"b\": 3}, \"y\": 4}", "{\"x\":{\"a\":1},\"b\":3}"},
        {"{\"s\": \"x\\\"y\"}", "{\"s\":\"x\\\"}"},
        {"", "<none>"},
        {"   \r\n\t ", "<none>"},
        {",,, ", "<none>"},
        {"}", "<none>"},
        {"42", "42"},
        {" -1.5 ", "-1.50000"},
        {"true", "true"},
        {"null", "null"},
        {"\"hi\" tail", "\"hi\""},
        {"\"\"", "<none>"},
        {"\"open", "<none>"},
        {"12]", "<none>"},
        {"nope", "<none>"},
        {"[1] [2]", "[1]"},
        {"[+1, True, nan, 1e5, -, ., 7]", "[0,0,7]"},
        {"[\"\", \"a\", []]", "[\"a\",[]]"},
        {"[1,2", "[1]"},
        {"[\"ab", "[]"},
        {"{\"a\": \"\"}", "{\"a\":\"\"}"},
        {"{\"a\": \"open", "{\"a\":\"\"}"},
        {"{\"a\": 12", "{\"a\":null}"},
        {"{\"a\"}", "{\"a\":null}"},
        {"{\"a\": 1", "{\"a\":null}"},
        {"{\"\": 1, \"b\": 2}", "{\"b\":2}"},
        {"{\"a}b\": 1}", "{}"},
        {"{\"a\": 1 \"b\": 2}", "{\"a\":1,\"b\":2}"},
        {"{\"a\": 12\"b\": 3}", "{\"a\":null}"},
        {"{\"a\": [1, {\"b\": [2, [3]]}], \"c\": {}}", "{\"a\":[1,{\"b\":[2,[3]]}],\"c\":{}}"},
        {"{\"a\": 1]", "{\"a\":1}"},
        {"{\"k\": true, \"l\": false, \"m\": null}", "{\"k\":true,\"l\":false,\"m\":null}"},
        {"{\"a\":{\"b\":1}}\"tail", "{\"a\":{\"b\":1}}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Compact(c.text), c.compact) << c.text;
}

TEST(JsonParse, MembersWithoutValueAndBackslash)
{
    Json v = Parse("{\"v\": 1e5, \"w\": 2}");
    const JsonObj& obj = AsObj(v.GetValue());
    ASSERT_EQ(obj.Size(), 2u);
    ASSERT_TRUE(obj.GetVar("v"));
    EXPECT_EQ(obj.GetVar("v")->GetValue(), nullptr);

    Json s = Parse("{\"s\": \"x\\\"y\"}");
    const JsonBase* value = AsObj(s.GetValue()).GetVar("s")->GetValue();
    ASSERT_EQ(value->GetType(), JsonType::STR);
    EXPECT_EQ(S(static_cast<Str_8>(*static_cast<const JsonStr*>(value))), "x\\");
}

// The parser keeps member names apart from strings; every way a member leaves or changes its object must
// still carry its name: copies of members, objects and documents, moves, assignments both ways, an object's
// growth, writing and lookups.
TEST(JsonParse, ParsedNamesTravelWithTheirMembers)
{
    std::string text = "{";
    for (int i = 0; i < 40; ++i)
        text += (i ? ", \"name" : "\"name") + std::to_string(i) + "\": " + std::to_string(i);
    text += ", \"inner\": {\"deep\": [1, {\"deeper\": true}]}}";
    Json json = Parse(text, 1);
    const JsonObj& root = AsObj(json.GetValue());
    ASSERT_EQ(root.Size(), 41u);

    auto names = [](const JsonObj& obj)
    {
        std::string all;
        const JsonVar* vars = obj;
        for (UInt_64 i = 0; i < obj.Size(); ++i)
            all += S(vars[i].GetId()) + ",";
        return all;
    };
    std::string want = names(root);
    EXPECT_EQ(want.substr(0, 13), "name0,name1,n");
    EXPECT_NE(want.find("name39,inner,"), std::string::npos);

    Json copied(json);
    JsonObj obj(root);
    JsonObj assigned;
    assigned = root;
    JsonObj moved(std::move(obj));
    for (const JsonObj* o :
         {&AsObj(copied.GetValue()), static_cast<const JsonObj*>(&assigned), static_cast<const JsonObj*>(&moved)})
    {
        EXPECT_EQ(names(*o), want);
        ASSERT_NE(o->GetVar("name7"), nullptr);
        EXPECT_EQ(S(o->GetVar("name7")->ToStr(0, true)), "\"name7\":7");
    }
    EXPECT_EQ(S(copied.ToStr(true)), S(json.ToStr(true)));
    EXPECT_EQ(S(moved.ToStr(0, false)), S(json.ToStr(false)));

    // Members copied and moved one by one, into new members and over old ones, and the object grown after.
    const JsonVar* vars = root;
    JsonVar one(vars[3]);
    JsonVar two("placeholder", 1);
    two = vars[4];
    JsonVar three(std::move(one));
    JsonVar four("placeholder", 2);
    four = std::move(two);
    EXPECT_EQ(S(three.GetId()), "name3");
    EXPECT_EQ(S(four.GetId()), "name4");
    EXPECT_EQ(S(one.GetId()), "");
    EXPECT_EQ(four.GetHashId(), Str_8("name4").Hash_64());
    JsonObj grown(0);
    grown.AddVar(three);
    grown.AddVar(four);
    for (int i = 0; i < 20; ++i)
        grown.AddVar(JsonVar(Str_8(("more" + std::to_string(i)).c_str()), i));
    EXPECT_EQ(S(grown.GetVar("name3")->GetId()), "name3");
    EXPECT_EQ(S(static_cast<const JsonVar*>(grown)[1].GetId()), "name4");

    // A member renamed through the member array is read by its new name.
    JsonObj renamed(AsObj(json.GetValue()));
    static_cast<JsonVar*>(renamed)[0] = JsonVar("first", 9);
    EXPECT_EQ(S(renamed.GetVar("first")->ToStr(0, true)), "\"first\":9");
    EXPECT_EQ(renamed.GetVar("name0"), nullptr);
    EXPECT_EQ(S(json.RetrieveValue("inner.deep[1].deeper")->ToStr(0, true)), "true");
}

// Strings made from bytes keep their text apart from a string object until one is asked for; copies, moves,
// changes through the string reference and writing must all see the same text.
TEST(JsonParse, StringsMadeFromBytesKeepTheirText)
{
    Json json = Parse("{\"s\": \"short\", \"list\": [\"a\", \"bc\"]}");
    const JsonStr& parsed = *static_cast<const JsonStr*>(json.RetrieveValue("s"));
    EXPECT_EQ(S(static_cast<Str_8>(parsed)), "short");

    JsonStr copy(parsed);
    JsonStr moved(std::move(copy));
    EXPECT_EQ(S(static_cast<Str_8>(copy)), "");
    EXPECT_EQ(S(static_cast<Str_8>(moved)), "short");
    JsonStr target("old", 3);
    target = std::move(moved);
    EXPECT_EQ(S(target.ToStr(0, true)), "\"short\"");

    // Changed in place through the reference, then copied and written.
    Str_8& text = static_cast<Str_8&>(*static_cast<JsonStr*>(json.RetrieveValue("s")));
    EXPECT_EQ(S(text), "short");
    text = Str_8("longer text");
    EXPECT_EQ(S(json.ToStr(true)), "{\"s\":\"longer text\",\"list\":[\"a\",\"bc\"]}");
    Json again(json);
    EXPECT_EQ(S(again.ToStr(false)), S(json.ToStr(false)));
    EXPECT_EQ(S(target.ToStr(0, true)), "\"short\"");

    JsonArray arr(1);
    arr.Push("xyz", 3);
    arr.Push("", 0);
    arr.Push(static_cast<const Char_8*>(nullptr), 4);
    EXPECT_EQ(S(arr.ToStr(0, true)), "[\"xyz\",\"\",\"\"]");
}

// Values come from per-thread chunks of memory; a document made on one thread is read, copied and freed on
// others after its thread is gone, and values freed while their chunk is still handed out come back too.
// The sanitizer build sees any block given back twice, read after it went, or a chunk never freed.
TEST(JsonParse, DocumentsOutliveTheThreadsThatMadeThem)
{
    std::string text = "[";
    for (int i = 0; i < 5000; ++i)
        text += (i ? ", {\"id\": " : "{\"id\": ") + std::to_string(i) + ", \"name\": \"n" + std::to_string(i) + "\"}";
    text += "]";

    Json made;
    std::thread([&] { made = Parse(text); }).join();
    Json copied;
    std::thread([&] { copied = made; }).join();
    EXPECT_EQ(S(made.ToStr(true)), S(copied.ToStr(true)));
    std::thread([&] { made = Json(); }).join();
    ASSERT_NE(copied.RetrieveValue("[4999].name"), nullptr);
    EXPECT_EQ(S(copied.RetrieveValue("[4999].name")->ToStr(0, true)), "\"n4999\"");

    // Made and freed in turns on this thread, so that blocks go back to the chunk still being handed out.
    for (int round = 0; round < 3; ++round)
    {
        JsonArray arr(0);
        for (int i = 0; i < 2000; ++i)
        {
            arr.Push(static_cast<float>(i));
            if (i % 3 == 0)
                arr.Pop();
        }
        EXPECT_EQ(arr.Size(), 1333u);
    }
}

TEST(JsonParse, ExtraIsTheGrowthStepOfEveryContainer)
{
    Json json = Parse("{\"a\": [1, 2, 3, 4], \"b\": {\"c\": 1}, \"d\": 1, \"e\": 2, \"f\": 3}", 3);
    const JsonObj& root = AsObj(json.GetValue());
    EXPECT_EQ(root.Extra(), 3u);
    EXPECT_EQ(root.RawSize(), 6u);
    const JsonArray& a = AsArray(root.GetVar("a")->GetValue());
    EXPECT_EQ(a.Extra(), 3u);
    EXPECT_EQ(a.RawSize(), 7u); // 3, then 3 + 3 + 1 at the fourth
    EXPECT_EQ(AsObj(root.GetVar("b")->GetValue()).RawSize(), 3u);

    Json none = Parse("[[], {}]", 0);
    EXPECT_EQ(AsArray(none.GetValue()).RawSize(), 2u); // 0 + 0 + 1, then 1 + 0 + 1
}

// The parser gives each container its room once, when it closes: the room and the members must be what
// adding them one by one with the same step gives, for every count around the step boundaries and past
// the size where repeated names are found through a table.
TEST(JsonParse, ContainersGetTheRoomTheirStepsGive)
{
    for (UInt_64 extra : {0u, 1u, 2u, 3u, 5u, 16u})
    {
        for (UInt_64 n : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 11u, 15u, 16u, 17u, 18u, 33u, 34u, 100u, 257u})
        {
            JsonObj byHand(extra);
            JsonArray pushed(extra);
            std::string obj = "{", arr = "[";
            for (UInt_64 i = 0; i < n; ++i)
            {
                obj += (i ? ", \"k" : "\"k") + std::to_string(i) + "\": " + std::to_string(i);
                arr += (i ? ", " : "") + std::to_string(i);
                ASSERT_TRUE(byHand.AddVar(JsonVar(("k" + std::to_string(i)).c_str(), i)));
                pushed.Push(static_cast<float>(i));
            }
            Json parsedObj = Parse(obj + "}", extra);
            Json parsedArr = Parse(arr + "]", extra);
            const JsonObj& o = AsObj(parsedObj.GetValue());
            const JsonArray& a = AsArray(parsedArr.GetValue());
            SCOPED_TRACE("extra " + std::to_string(extra) + ", " + std::to_string(n) + " entries");
            EXPECT_EQ(o.Size(), n);
            EXPECT_EQ(o.RawSize(), byHand.RawSize());
            EXPECT_EQ(o.Extra(), extra);
            EXPECT_EQ(a.Size(), n);
            EXPECT_EQ(a.RawSize(), pushed.RawSize());
            EXPECT_EQ(a.Extra(), extra);
            EXPECT_EQ(S(o.ToStr(0, true)), S(byHand.ToStr(0, true)));
            EXPECT_EQ(S(a.ToStr(0, true)), S(pushed.ToStr(0, true)));
            // Spare slots of a parsed object are default members.
            const JsonVar* vars = o;
            for (UInt_64 i = n; i < o.RawSize(); ++i)
                EXPECT_EQ(vars[i].GetHashId(), 0u);
            EXPECT_EQ(o.GetVar(("k" + std::to_string(n ? n - 1 : 0)).c_str()) != nullptr, n > 0);

            // A repeat of the first or the last name ends the object there, and the level above reads on.
            for (UInt_64 repeat : {UInt_64(0), n ? n - 1 : 0})
            {
                if (!n)
                    break;
                Json cut = Parse("[" + obj + ", \"k" + std::to_string(repeat) + "\": -1, \"x\": 1}, 7]", extra);
                const JsonArray& outer = AsArray(cut.GetValue());
                ASSERT_GE(outer.Size(), 1u);
                const JsonObj& first = AsObj(static_cast<JsonBase* const*>(outer)[0]);
                EXPECT_EQ(first.Size(), n);
                EXPECT_EQ(first.RawSize(), byHand.RawSize());
                EXPECT_FALSE(first.HasVar("x"));
                EXPECT_EQ(S(first.ToStr(0, true)), S(byHand.ToStr(0, true)));
            }
        }
    }
}

// Values are made on one thread and freed on another while the thread that made them goes on taking
// blocks from the same chunk, and threads end while their values live on elsewhere. Run under the thread
// sanitizer too, which sees any unsynchronised count of a chunk's blocks.
TEST(JsonParse, ValuesAreFreedOnOtherThreadsWhileTheirChunkIsInUse)
{
    std::string text = "[";
    for (int i = 0; i < 3000; ++i)
        text += (i ? ", {\"id\": " : "{\"id\": ") + std::to_string(i) + ", \"name\": \"n" + std::to_string(i) +
                "\", \"tags\": [\"a\", \"b\"]}";
    text += "]";
    const std::string expected = S(Parse(text).ToStr(true));

    constexpr int makers = 3, rounds = 20;
    std::vector<std::vector<Json>> made(makers);
    std::vector<std::atomic<int>> ready(makers);
    std::vector<std::string> seen(makers);
    std::vector<std::thread> threads;
    for (int m = 0; m < makers; ++m)
    {
        made[m].resize(rounds);
        threads.emplace_back(
            [&, m]
            {
                for (int r = 0; r < rounds; ++r)
                {
                    made[m][r] = Parse(text);
                    ready[m].store(r + 1, std::memory_order_release);
                }
            });
        // Frees each document as soon as it is made, while its maker parses the next into the same chunks.
        threads.emplace_back(
            [&, m]
            {
                for (int r = 0; r < rounds; ++r)
                {
                    while (ready[m].load(std::memory_order_acquire) <= r)
                        std::this_thread::yield();
                    if (r == rounds - 1)
                        seen[m] = S(made[m][r].ToStr(true));
                    made[m][r] = Json();
                }
            });
    }
    for (std::thread& t : threads)
        t.join();
    for (int m = 0; m < makers; ++m)
        EXPECT_EQ(seen[m], expected) << m;

    // Documents whose makers have all ended, each freed by another thread that ends too.
    std::vector<Json> orphans(makers);
    std::vector<std::thread> parsers;
    for (int m = 0; m < makers; ++m)
        parsers.emplace_back([&, m] { orphans[m] = Parse(text); });
    for (std::thread& t : parsers)
        t.join();
    std::vector<std::thread> freers;
    for (int m = 0; m < makers; ++m)
        freers.emplace_back(
            [&, m]
            {
                EXPECT_EQ(S(orphans[m].ToStr(true)), expected);
                Json copy = orphans[m];
                orphans[m] = Json();
                EXPECT_EQ(S(copy.ToStr(true)), expected);
            });
    for (std::thread& t : freers)
        t.join();
}

TEST(JsonParse, WritesTheParsedNumberExample)
{
    EXPECT_EQ(S(Parse("{\"n\": 2.5}").ToStr(false)), "{\r\n\t\"n\": 2.50000\r\n}");
    EXPECT_EQ(S(Parse("{\"n\": 2.5}").ToStr(true)), "{\"n\":2.50000}");
}

// A token is a number exactly when the string class takes it for one, and then has its value to the bit.
TEST(JsonParse, NumbersMatchTheStringConversion)
{
    for (const char* t : {"0",
                          "7",
                          "-1.5",
                          "3.25",
                          "0.1",
                          "123456789",
                          "1.2.3",
                          "-",
                          ".",
                          "-.5",
                          "00012.50",
                          "99999999999999999999999999999999999999999999",
                          "0.0000000000000000000000000000000001",
                          "340282356779733661637539395458142568448",
                          "1..5",
                          ".5.",
                          "-.",
                          "5.",
                          "-0",
                          "0.12345678901234567890123456789012345678.9012",
                          "1.00000000000000000000000000000000000001",
                          "1-2",
                          "--1",
                          "-x",
                          "1.2a",
                          "1a",
                          "a1",
                          "+1",
                          "1e5",
                          ".-1",
                          "nul",
                          "truex",
                          "fals"})
    {
        Str_8 text(t);
        std::string doc = std::string("[") + t + "]";
        Json json = Parse(doc);
        const JsonArray& arr = AsArray(json.GetValue());
        if (!text.IsNum())
        {
            EXPECT_EQ(arr.Size(), 0u) << t;
            continue;
        }
        ASSERT_EQ(arr.Size(), 1u) << t;
        ASSERT_EQ(static_cast<JsonBase* const*>(arr)[0]->GetType(), JsonType::NUM) << t;
        float got = *static_cast<const JsonNum*>(static_cast<JsonBase* const*>(arr)[0]);
        float want = text.ToFloat();
        EXPECT_EQ(std::memcmp(&got, &want, sizeof(float)), 0) << t << ": " << got << " against " << want;
    }
}

// Member names are hashed as the parser reads them; they must hash as the strings do, bytes above 127 and
// names given again included, or lookups by name miss.
TEST(JsonParse, NamesAreFoundByTheStringsHash)
{
    const char* names[] = {"a", "caf\xc3\xa9", "\xff\x80", "with space", "x:y", "a,b", "{"};
    for (const char* name : names)
    {
        std::string doc = std::string("{\"") + name + "\": 1, \"z\": 2}";
        Json json = Parse(doc);
        const JsonObj& obj = AsObj(json.GetValue());
        ASSERT_EQ(obj.Size(), 2u) << name;
        const JsonVar* var = obj.GetVar(Str_8(name));
        ASSERT_NE(var, nullptr) << name;
        EXPECT_EQ(var->GetHashId(), Str_8(name).Hash_64()) << name;
        EXPECT_EQ(S(var->GetId()), name);
    }
    // The last quoted name before the colon names the member.
    Json twice = Parse("{\"a\" \"b\": 1}");
    ASSERT_NE(AsObj(twice.GetValue()).GetVar("b"), nullptr);
    EXPECT_EQ(AsObj(twice.GetValue()).GetVar("a"), nullptr);
}

TEST(JsonParse, LongFractionsAreNumbers)
{
    Json json = Parse("{\"pi\": 3.14159265358979323846264338327950288419716939937510, \"e\": 2.7}");
    const JsonBase* pi = json.RetrieveValue("pi");
    ASSERT_NE(pi, nullptr);
    ASSERT_EQ(pi->GetType(), JsonType::NUM);
    EXPECT_FLOAT_EQ(static_cast<float>(*static_cast<const JsonNum*>(pi)), 3.14159265f);
}

TEST(JsonParse, NeverReadsPastTheGivenSize)
{
    // Every prefix of a document, each copied into a buffer of exactly its size (the sanitizers see overreads).
    std::string doc = "{\"a\": [1, \"two\", {\"b\": null}], \"c\": \"d\", \"e\": -3.5, \"f\": true}";
    for (size_t n = 0; n <= doc.size(); ++n)
    {
        std::vector<char> buf(doc.begin(), doc.begin() + static_cast<long>(n));
        Json json(buf.data(), n, 1);
        json.ToStr(false);
        Json copy(json);
    }
    Json none(nullptr, 10, 5);
    EXPECT_EQ(none.GetValue(), nullptr);
}

TEST(JsonParse, DeepNestingNeedsNoCallStack)
{
    struct Case
    {
        size_t depth;
        std::string open;
        std::string close;
        size_t grows; // the innermost member has no value and is written with null
    };
    const Case cases[] = {{1000000, "[", "]", 0}, {200000, "{\"a\":", "}", 4}, {200000, "[{\"a\":", "}]", 4}};
    for (const Case& c : cases)
    {
        std::string text;
        for (size_t i = 0; i < c.depth; ++i)
            text += c.open;
        std::string unclosed = text;
        for (size_t i = 0; i < c.depth; ++i)
            text += c.close;

        Json json = Parse(text, 1);
        ASSERT_TRUE(json.GetValue());
        EXPECT_EQ(json.ToStr(true).Size(), text.size() + c.grows);
        Json copy(json);
        Json assigned;
        assigned = copy;
        EXPECT_EQ(S(assigned.ToStr(true)), S(json.ToStr(true)));

        // Cut off before any bracket closes: everything stays open until the end of the text.
        Json cut = Parse(unclosed, 1);
        EXPECT_TRUE(cut.GetValue());
    }

    // The indented form of deep trees, too; its size grows with the square of the depth, so less deep. Each
    // level has its brackets and two line breaks, its indentation before both brackets (none before the
    // outermost opening one) and the line break after it in its parent.
    const UInt_64 n = 3000;
    std::string text(n, '[');
    text += std::string(n, ']');
    EXPECT_EQ(Parse(text).ToStr(false).Size(), 4 * n + n * (n - 1) + 2 * (n - 1));
}

// ---- Access paths ------------------------------------------------------------------------------------

TEST(JsonAccess, RetrieveValueOnTheExample)
{
    Json json = Parse("{\"a\": 1, \"b\": [true, \"x\"], \"c\": {\"d\": null}, \"e-f_g\": {\"h\": [[5, 6]]}}");
    struct Case
    {
        const char* path;
        const char* compact; // null: nothing found
    };
    const Case cases[] = {
        {"b[1]", "\"x\""},  {"c.d", "null"},       {"b[5]", nullptr},
        {"a", "1"},         {"b[0]", "true"},      {"c", "{\"d\":null}"},
        {"", nullptr},      {"a.b", nullptr},      {"b.x", nullptr},
        {"c[0]", nullptr},  {"zz", nullptr},       {"e-f_g.h[0][1]", "6"},
        {".c..d.", "null"}, {"b[00001]", "\"x\""}, {"b[18446744073709551617]", nullptr},
        {"b[1", "\"x\""},
    };
    for (const Case& c : cases)
    {
        const JsonBase* got = static_cast<const Json&>(json).RetrieveValue(c.path);
        if (!c.compact)
            EXPECT_EQ(got, nullptr) << c.path;
        else
        {
            ASSERT_NE(got, nullptr) << c.path;
            EXPECT_EQ(S(got->ToStr(0, true)), c.compact) << c.path;
        }
    }
    EXPECT_EQ(Json().RetrieveValue("a"), nullptr);
    EXPECT_EQ(json.RetrieveValue("c.d")->GetType(), JsonType::NULLOBJ);

    // A member without a value is not found; a root scalar is reached by no path.
    Json v = Parse("{\"v\": 1e5}");
    EXPECT_EQ(v.RetrieveValue("v"), nullptr);
    EXPECT_EQ(Parse("3").RetrieveValue("a"), nullptr);
}

TEST(JsonAccess, IndexAtTheArraysSizeFindsNothing)
{
    // The index is checked against the elements, not the room behind them: one slot past the last element
    // holds a value a caller left there, or lies outside an array without spare room (the sanitizers see it).
    Json spare = Parse("{\"b\": [true, \"x\"]}", 5);
    JsonBase** slots = *static_cast<JsonArray*>(spare.RetrieveValue("b"));
    JsonNum left(9.0f);
    slots[2] = &left;
    EXPECT_EQ(spare.RetrieveValue("b[2]"), nullptr);
    EXPECT_EQ(S(spare.RetrieveValue("b[1]")->ToStr(0, true)), "\"x\"");
    slots[2] = nullptr;

    Json exact = Parse("{\"b\": [true, \"x\"]}", 0);
    EXPECT_EQ(exact.RetrieveValue("b[2]"), nullptr);
    EXPECT_EQ(S(exact.RetrieveValue("b[1]")->ToStr(0, true)), "\"x\"");
}

TEST(JsonAccess, ParseAccessKeysAndLogs)
{
    struct Case
    {
        const char* path;
        std::vector<std::string> keys;
        int code; // -1: no log
        const char* message;
    };
    const Case cases[] = {
        {"a.b[3].c", {"a", "b", "3", "c"}, -1, ""},
        {"list[0][1]", {"list", "0", "1"}, -1, ""},
        {"..a..b.", {"a", "b"}, -1, ""},
        {"a[12", {"a", "12"}, -1, ""},
        {"list[x]", {"list"}, 2, "Index has an invalid character, \"x\". Index must be a whole number."},
        {"a[1[2]]", {"a"}, 2, "Index has an invalid character, \"[\". Index must be a whole number."},
        {"a]", {}, 0, "Index has ended, but never started."},
        {"a[]", {"a"}, 1, "Index has no value."},
        {"a[1]]", {"a", "1"}, 0, "Index has ended, but never started."},
        {"a.b2", {"a"}, 3, "Member variable has an invalid character, \"2\"."},
        {"x y", {}, 3, "Member variable has an invalid character, \" \"."},
    };
    for (const Case& c : cases)
    {
        Log::GetLastLog();
        Vector<Str_8, UInt_64> keys = Json::ParseAccess(c.path);
        Log log = Log::GetLastLog();
        EXPECT_EQ(keys.Stride(), 5u);
        ASSERT_EQ(keys.Size(), c.keys.size()) << c.path;
        for (UInt_64 i = 0; i < keys.Size(); ++i)
            EXPECT_EQ(S(keys[i]), c.keys[i]) << c.path;
        if (c.code < 0)
        {
            EXPECT_NE(log.GetType(), LogType::ERR) << c.path;
            continue;
        }
        EXPECT_EQ(log.GetType(), LogType::ERR) << c.path;
        EXPECT_EQ(log.GetCode(), static_cast<UInt_64>(c.code)) << c.path;
        EXPECT_EQ(S(log.GetMsg()), c.message) << c.path;
        ASSERT_EQ(log.GetTags().Size(), 4u);
        EXPECT_EQ(S(log.GetTags()[0]), "ULM");
        EXPECT_EQ(S(log.GetTags()[2]), "ParseAccess");
    }
}

TEST(JsonAccess, RetrieveValueUsesTheKeysBeforeAnError)
{
    Json json = Parse("{\"a\": {\"b\": 5}, \"list\": [7]}");
    Log::GetLastLog();
    const JsonBase* got = json.RetrieveValue("a.b2");
    Log log = Log::GetLastLog();
    EXPECT_EQ(log.GetCode(), 3u);
    EXPECT_EQ(S(log.GetMsg()), "Member variable has an invalid character, \"2\".");
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(S(got->ToStr(0, true)), "{\"b\":5}");
    EXPECT_EQ(S(json.RetrieveValue("list[x]")->ToStr(0, true)), "[7]");
}

// ---- Inputs a fuzzer once crashed on --------------------------------------------------------------------

// Each input is replayed as its target runs it.
TEST(JsonFuzzRegress, CrashInputsStaySound)
{
    // The first byte picks the growth step; the tree is written both ways and copied.
    for (const test::FuzzInput& input : test::FuzzInputs("regress/JsonParse"))
    {
        SCOPED_TRACE(input.path);
        const std::string& bytes = input.bytes;
        Json json = Parse(bytes, bytes.empty() ? 5 : static_cast<unsigned char>(bytes[0]) % 8);
        EXPECT_TRUE(json.ToStr(false).Size() || !json.GetValue());
        Json copy(json);
        EXPECT_EQ(S(copy.ToStr(true)), S(json.ToStr(true)));
    }

    // The first line is an access path, the rest the document it is applied to.
    for (const test::FuzzInput& input : test::FuzzInputs("regress/JsonAccess"))
    {
        SCOPED_TRACE(input.path);
        const std::string& bytes = input.bytes;
        size_t newline = bytes.find('\n');
        std::string path = bytes.substr(0, newline);
        std::string rest = newline == std::string::npos ? std::string() : bytes.substr(newline + 1);
        Json json = Parse(rest, 2);
        Json::ParseAccess(Str_8(path.data(), path.size()));
        Log::GetLastLog();
        if (const JsonBase* value = json.RetrieveValue(path.empty() ? Str_8() : Str_8(path.data(), path.size())))
        {
            EXPECT_NE(value->ToStr(0, false).Size(), 0u);
        }
        Log::GetLastLog();
    }
}

// ---- Real documents written by other programs ----------------------------------------------------------

namespace
{

std::vector<std::filesystem::path> ShippedJson()
{
    std::vector<std::filesystem::path> files;
    for (const char* root : {"/usr/share/nodejs", "/usr/share/iso-codes/json", "/usr/lib/node_modules", "/usr/share"})
    {
        std::error_code ec;
        std::filesystem::recursive_directory_iterator it(
            root, std::filesystem::directory_options::skip_permission_denied, ec);
        for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        {
            if (files.size() >= 400)
                return files;
            if (it->is_regular_file(ec) && it->path().extension() == ".json" && it->file_size(ec) < (4u << 20))
                files.push_back(it->path());
        }
    }
    return files;
}

} // namespace

TEST(JsonReal, ShippedDocumentsAgreeWithAStandardParser)
{
    std::vector<std::filesystem::path> files = ShippedJson();
    if (files.empty())
        GTEST_SKIP() << "no JSON files found on this machine";

    std::filesystem::path list =
        std::filesystem::temp_directory_path() / ("ulm_json_files_" + std::to_string(getpid()) + ".txt");
    {
        std::ofstream out(list);
        for (const auto& f : files)
            out << f.string() << "\n";
    }
    // The reference lists, per document inside the subset this parser reads, every scalar with its path.
    std::string cmd = std::string("python3 ") + ULM_SOURCE_DIR + "/tests/json_reference.py " + list.string();
    FILE* pipe = popen(cmd.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string reference;
    char chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof(chunk), pipe)) > 0)
        reference.append(chunk, n);
    ASSERT_EQ(pclose(pipe), 0);
    std::filesystem::remove(list);

    size_t documents = 0, scalars = 0;
    std::istringstream lines(reference);
    std::string line;
    Json json;
    std::string file;
    while (std::getline(lines, line))
    {
        if (line.rfind("F\t", 0) == 0)
        {
            file = line.substr(2);
            json = Parse(ReadFile(file));
            ++documents;
            continue;
        }
        // P <path> <type> <value>
        std::istringstream fields(line);
        std::string tag, path, type, value;
        std::getline(fields, tag, '\t');
        std::getline(fields, path, '\t');
        std::getline(fields, type, '\t');
        std::getline(fields, value);
        const JsonBase* got = json.RetrieveValue(Str_8(path.data(), path.size()));
        ASSERT_NE(got, nullptr) << file << " " << path;
        ++scalars;
        if (type == "null")
            EXPECT_EQ(got->GetType(), JsonType::NULLOBJ) << file << " " << path;
        else if (type == "bool")
        {
            ASSERT_EQ(got->GetType(), JsonType::BOOL) << file << " " << path;
            EXPECT_EQ(static_cast<bool>(*static_cast<const JsonBool*>(got)), value == "1") << file << " " << path;
        }
        else if (type == "num")
        {
            ASSERT_EQ(got->GetType(), JsonType::NUM) << file << " " << path;
            double want = std::stod(value);
            double have = static_cast<float>(*static_cast<const JsonNum*>(got));
            EXPECT_LE(std::fabs(have - want), 1e-5 * std::fabs(want) + 1e-6) << file << " " << path;
        }
        else
        {
            ASSERT_EQ(got->GetType(), JsonType::STR) << file << " " << path;
            std::string bytes;
            for (size_t i = 0; i + 1 < value.size(); i += 2)
                bytes += static_cast<char>(std::stoi(value.substr(i, 2), nullptr, 16));
            EXPECT_EQ(S(static_cast<Str_8>(*static_cast<const JsonStr*>(got))), bytes) << file << " " << path;
        }
    }
    EXPECT_GT(documents, 0u);
    std::printf("%zu files parsed, %zu inside the subset, %zu scalars compared\n", files.size(), documents, scalars);

    // Every file, in the subset or not, parses, copies and writes without fault.
    for (const auto& f : files)
    {
        Json any = Parse(ReadFile(f));
        Json copy(any);
        copy.ToStr(false);
    }
}
