#pragma once

#include "JsonPool.h"

#include "ulm/json/Json.h"

#include <cstring>
#include <new>

namespace ulm
{

// A stack of plain values that doubles as it grows, for walking trees of any depth without recursion.
// The first entries live in the stack object itself, so shallow walks allocate nothing.
template <typename T>
class JsonStack
{
private:
    static constexpr UInt_64 inlineSize = 32;
    T inlineData[inlineSize];
    T* data;
    UInt_64 size;
    UInt_64 rawSize;

public:
    JsonStack() : data(inlineData), size(0), rawSize(inlineSize) {}
    JsonStack(const JsonStack&) = delete;
    JsonStack& operator=(const JsonStack&) = delete;
    ~JsonStack()
    {
        if (data != inlineData)
            delete[] data;
    }

    void Push(const T& value)
    {
        if (size == rawSize)
        {
            UInt_64 grown = rawSize * 2;
            T* buf = new T[grown];
            for (UInt_64 i = 0; i < size; ++i)
                buf[i] = data[i];
            if (data != inlineData)
                delete[] data;
            data = buf;
            rawSize = grown;
        }
        data[size++] = value;
    }

    T Pop() { return data[--size]; }
    T& Top() { return data[size - 1]; }
    const T& operator[](UInt_64 i) const { return data[i]; }
    bool IsEmpty() const { return size == 0; }
    UInt_64 Size() const { return size; }
};

// The sum a + b, or fallback when it does not fit 64 bits.
inline UInt_64 SumOr(UInt_64 a, UInt_64 b, UInt_64 fallback)
{
    UInt_64 sum;
    return __builtin_add_overflow(a, b, &sum) ? fallback : sum;
}

// Null slots for count element pointers, from the pool; null when count is 0, when their bytes do not fit
// 64 bits or when no memory holds them. Never throws: the counts come from callers and from the input's
// structure.
inline JsonBase** JsonSlots(UInt_64 count)
{
    if (!count || count > ~0ull / sizeof(JsonBase*))
        return nullptr;
    void* slots = JsonPool::Take(count * sizeof(JsonBase*));
    if (slots)
        std::memset(slots, 0, count * sizeof(JsonBase*));
    return static_cast<JsonBase**>(slots);
}

// Gives back slots that JsonSlots made for count pointers.
inline void FreeSlots(JsonBase** slots, UInt_64 count)
{
    JsonPool::Give(slots, count * sizeof(JsonBase*));
}

// Slots for want pointers or, when those cannot be had, for least; count says how many were allocated.
inline JsonBase** JsonSlots(UInt_64 want, UInt_64 least, UInt_64& count)
{
    JsonBase** slots = JsonSlots(want);
    count = want;
    if (!slots && want != least)
        slots = JsonSlots(count = least);
    if (!slots)
        count = 0;
    return slots;
}

// The message of the error log of a container that cannot hold the count values it was asked to hold.
inline Str_8 JsonNoRoom(UInt_64 count)
{
    return "Failed to allocate room for " + Str_8::FromNum(count) + " JSON values.";
}

// The operations that walk a whole tree, all without recursion so that nesting depth is not limited
// by the call stack.
class JsonTree
{
public:
    // The concrete class behind a value, or null when the value's type names a class it is not.
    template <typename T>
    static const T* As(const JsonBase* value, JsonType type)
    {
        return value && value->type == type && value->kind == type ? static_cast<const T*>(value) : nullptr;
    }

    template <typename T>
    static T* As(JsonBase* value, JsonType type)
    {
        return value && value->type == type && value->kind == type ? static_cast<T*>(value) : nullptr;
    }

    // Where an object's built members lie, to ask memory for them ahead of a walk.
    static const void* Members(const JsonObj* obj) { return obj->vars; }
    static UInt_64 MemberBytes(const JsonObj* obj) { return obj->built * sizeof(JsonVar); }

    static bool IsContainer(const JsonBase* value)
    {
        return As<JsonObj>(value, JsonType::OBJ) || As<JsonArray>(value, JsonType::ARRAY);
    }

    // A deep copy by type; null stays null.
    static JsonBase* Copy(const JsonBase* value);

    // Destroys every value below the container, leaving it without members' values or elements.
    static void Release(JsonObj& obj);
    static void Release(JsonArray& arr);

    // The text of a value or a member; indented text that cannot be allocated is refused with a log.
    static Str_8 ToStr(const JsonBase* value, UInt_64 level, bool compact);
    static Str_8 ToStr(const JsonVar& var, UInt_64 level, bool compact);

private:
    static JsonBase* Shell(const JsonBase* value);
    static void Release(JsonObj* rootObj, JsonArray* rootArr);

    // One writer for both sinks: the growing compact text, and indented text written into a string of the
    // size Measure gives.
    template <typename Out>
    static void Write(const JsonBase* value, UInt_64 level, bool compact, Out& out);
    template <typename Out>
    static void WriteVar(const JsonVar& var, UInt_64 level, bool compact, Out& out);
    template <typename Out>
    static void WriteScalar(const JsonBase* value, UInt_64 level, bool compact, Out& out);
    template <typename Out>
    static void WriteName(const JsonVar& var, UInt_64 level, bool compact, Out& out);
    template <typename Out>
    static void Open(const JsonBase* value, bool compact, Out& out);
    template <typename Out>
    static void Separate(bool last, bool compact, Out& out);
    template <typename Emit>
    static Str_8 Indented(bool fits, UInt_64 size, const Emit& emit);
    static UInt_64 ScalarSize(const JsonBase* value);
    // The size of Write's indented text; false when it does not fit 64 bits.
    static bool Measure(const JsonBase* value, UInt_64 level, UInt_64& size);
};

} // namespace ulm
