#pragma once

#include "ulm/json/JsonVar.h"

#include <utility>

namespace ulm
{

// A stack of plain values that doubles as it grows, for walking trees of any depth without recursion.
template <typename T>
class JsonStack
{
private:
    T* data;
    UInt_64 size;
    UInt_64 rawSize;

public:
    JsonStack() : data(nullptr), size(0), rawSize(0) {}
    JsonStack(const JsonStack&) = delete;
    JsonStack& operator=(const JsonStack&) = delete;
    ~JsonStack() { delete[] data; }

    void Push(const T& value)
    {
        if (size == rawSize)
        {
            UInt_64 grown = rawSize ? rawSize * 2 : 16;
            T* buf = new T[grown];
            for (UInt_64 i = 0; i < size; ++i)
                buf[i] = data[i];
            delete[] data;
            data = buf;
            rawSize = grown;
        }
        data[size++] = value;
    }

    T Pop() { return data[--size]; }
    T& Top() { return data[size - 1]; }
    bool IsEmpty() const { return size == 0; }
    UInt_64 Size() const { return size; }
};

// Text under construction; appends are amortised instead of reallocating the whole text each time.
class JsonText
{
private:
    Char_8* data;
    UInt_64 size;
    UInt_64 rawSize;

    void Reserve(UInt_64 more);

public:
    JsonText() : data(nullptr), size(0), rawSize(0) {}
    JsonText(const JsonText&) = delete;
    JsonText& operator=(const JsonText&) = delete;
    ~JsonText() { delete[] data; }

    void Append(const Char_8* str, UInt_64 count);
    void Append(Char_8 c);
    void Append(const Str_8& str) { Append(str, str.Size()); }
    void Tabs(UInt_64 count);
    Str_8 ToStr() const;
};

// The operations that walk a whole tree, all without recursion so that nesting depth is not limited
// by the call stack.
class JsonTree
{
public:
    // The concrete class behind a value, or null when the value's type names a class it is not.
    template <typename T>
    static const T* As(const JsonBase* value, JsonType type)
    {
        return value && value->GetType() == type ? dynamic_cast<const T*>(value) : nullptr;
    }

    template <typename T>
    static T* As(JsonBase* value, JsonType type)
    {
        return value && value->GetType() == type ? dynamic_cast<T*>(value) : nullptr;
    }

    static bool IsContainer(const JsonBase* value);

    // A deep copy by type; null stays null.
    static JsonBase* Copy(const JsonBase* value);

    // Destroys every value below the container, leaving it without members' values or elements.
    static void Release(JsonObj& obj);
    static void Release(JsonArray& arr);

    static void Write(const JsonBase* value, UInt_64 level, bool compact, JsonText& out);
    static void WriteVar(const JsonVar& var, UInt_64 level, bool compact, JsonText& out);

    static Str_8 ToStr(const JsonBase* value, UInt_64 level, bool compact);

private:
    static JsonBase* Shell(const JsonBase* value);
    static void Detach(JsonBase* value, JsonStack<JsonBase*>& out);
    static void WriteScalar(const JsonBase* value, UInt_64 level, bool compact, JsonText& out);
    static void Open(const JsonBase* value, bool compact, JsonText& out);
};

} // namespace ulm
