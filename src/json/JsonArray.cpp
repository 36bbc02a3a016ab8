#include "ulm/json/JsonArray.h"

#include "JsonTree.h"

namespace ulm
{

JsonArray::JsonArray()
    : JsonBase(JsonType::ARRAY, Concrete()), size(0), extra(0), rawSize(0), data(nullptr), capacity(0)
{
}

JsonArray::JsonArray(UInt_64 extra)
    : JsonBase(JsonType::ARRAY, Concrete()), size(0), extra(extra), rawSize(extra),
      data(extra ? new JsonBase*[extra]() : nullptr), capacity(extra)
{
}

JsonArray::JsonArray(UInt_64 size, UInt_64 extra)
    : JsonBase(JsonType::ARRAY, Concrete()), size(size), extra(extra), rawSize(size + extra),
      data(rawSize ? new JsonBase*[rawSize]() : nullptr), capacity(rawSize)
{
}

JsonArray::JsonArray(const JsonArray& arr)
    : JsonBase(JsonType::ARRAY, Concrete()), size(arr.size), extra(arr.extra), rawSize(arr.rawSize),
      data(arr.rawSize ? new JsonBase*[arr.rawSize]() : nullptr), capacity(arr.rawSize)
{
    for (UInt_64 i = 0; i < size; ++i)
        data[i] = JsonTree::Copy(arr.data[i]);
}

JsonArray::JsonArray(JsonArray&& arr) noexcept
    : JsonBase(JsonType::ARRAY, Concrete()), size(arr.size), extra(arr.extra), rawSize(arr.rawSize), data(arr.data),
      capacity(arr.capacity)
{
    arr.size = 0;
    arr.extra = 0;
    arr.rawSize = 0;
    arr.data = nullptr;
    arr.capacity = 0;
}

JsonArray& JsonArray::operator=(const JsonArray& arr)
{
    if (this == &arr)
        return *this;
    // The source may be an element inside this array, so all of it is read before anything here goes.
    JsonType srcType = arr.GetType();
    UInt_64 n = arr.size, step = arr.extra, raw = arr.rawSize;
    JsonBase** copy = raw ? new JsonBase*[raw]() : nullptr;
    for (UInt_64 i = 0; i < n; ++i)
        copy[i] = JsonTree::Copy(arr.data[i]);
    JsonTree::Release(*this);
    delete[] data;
    type = srcType;
    size = n;
    extra = step;
    rawSize = raw;
    data = copy;
    capacity = raw;
    return *this;
}

JsonArray& JsonArray::operator=(JsonArray&& arr) noexcept
{
    if (this == &arr)
        return *this;
    // Taken over before this array's elements go: the source may be one of them.
    JsonType srcType = arr.GetType();
    UInt_64 n = arr.size, step = arr.extra, raw = arr.rawSize, room = arr.capacity;
    JsonBase** taken = arr.data;
    arr.size = 0;
    arr.extra = 0;
    arr.rawSize = 0;
    arr.data = nullptr;
    arr.capacity = 0;
    JsonTree::Release(*this);
    delete[] data;
    type = srcType;
    size = n;
    extra = step;
    rawSize = raw;
    data = taken;
    capacity = room;
    return *this;
}

JsonArray::~JsonArray()
{
    JsonTree::Release(*this);
    delete[] data;
}

void JsonArray::PushOwned(JsonBase* value)
{
    if (rawSize < size + 1)
    {
        rawSize = size + extra + 1;
        if (capacity < rawSize)
        {
            UInt_64 grown = capacity * 2 > rawSize ? capacity * 2 : rawSize;
            JsonBase** buf = new JsonBase*[grown]();
            for (UInt_64 i = 0; i < size; ++i)
                buf[i] = data[i];
            delete[] data;
            data = buf;
            capacity = grown;
        }
    }
    data[size++] = value;
}

void JsonArray::Insert(UInt_64 index, const JsonBase* value)
{
    if (index > size || !value)
        return;
    JsonBase* copy = JsonTree::Copy(value);
    // With a growth step of 0 the new array still needs room for the inserted value.
    if (size + 1 >= rawSize)
        rawSize = size + (extra ? extra : 1);
    JsonBase** buf = new JsonBase*[rawSize]();
    for (UInt_64 i = 0; i < index; ++i)
        buf[i] = data[i];
    buf[index] = copy;
    for (UInt_64 i = index; i < size; ++i)
        buf[i + 1] = data[i];
    delete[] data;
    data = buf;
    capacity = rawSize;
    ++size;
}

void JsonArray::Push(const JsonBase* value)
{
    if (value)
        PushOwned(JsonTree::Copy(value));
}

void JsonArray::Push(const JsonBase& value)
{
    PushOwned(JsonTree::Copy(&value));
}

void JsonArray::Push(const JsonObj& value)
{
    PushOwned(JsonTree::Copy(&value));
}

void JsonArray::Push(const JsonArray& value)
{
    PushOwned(JsonTree::Copy(&value));
}

void JsonArray::Push(const JsonBool& value)
{
    PushOwned(new JsonBool(value));
}

void JsonArray::Push(bool value)
{
    PushOwned(new JsonBool(value));
}

void JsonArray::Push(const JsonNum& value)
{
    PushOwned(new JsonNum(value));
}

void JsonArray::Push(float value)
{
    PushOwned(new JsonNum(value));
}

void JsonArray::Push(const JsonStr& value)
{
    PushOwned(new JsonStr(value));
}

void JsonArray::Push(const Char_8* value, UInt_64 size)
{
    PushOwned(new JsonStr(value, size));
}

void JsonArray::Push(const Char_8* value)
{
    PushOwned(new JsonStr(value, value ? Str_8::Len(value) : 0));
}

void JsonArray::Push(const Str_8& value)
{
    PushOwned(new JsonStr(value));
}

void JsonArray::Pop()
{
    if (!size)
        return;
    UInt_64 oldSize = size--;
    delete data[size];
    data[size] = nullptr;
    if (rawSize - oldSize + 1 >= 2 * extra)
        rawSize -= extra;
    JsonBase** buf = rawSize ? new JsonBase*[rawSize]() : nullptr;
    for (UInt_64 i = 0; i < size; ++i)
        buf[i] = data[i];
    delete[] data;
    data = buf;
    capacity = rawSize;
}

Str_8 JsonArray::ToStr(UInt_64 level, bool compact) const
{
    return JsonTree::ToStr(this, level, compact);
}

} // namespace ulm
