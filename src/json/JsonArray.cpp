#include "ulm/json/JsonArray.h"

#include "JsonTree.h"

#include "ulm/Log.h"

namespace ulm
{

JsonArray::JsonArray()
    : JsonBase(JsonType::ARRAY, Concrete()), size(0), extra(0), rawSize(0), data(nullptr), capacity(0)
{
}

JsonArray::JsonArray(UInt_64 extra) : JsonArray(0, extra) {}

// A step that cannot be had is dropped; the elements still get their room, or none are counted.
JsonArray::JsonArray(UInt_64 size, UInt_64 extra)
    : JsonBase(JsonType::ARRAY, Concrete()), size(size), extra(extra), rawSize(0),
      data(JsonSlots(SumOr(size, extra, size), size, rawSize)), capacity(rawSize)
{
    if (rawSize < size)
    {
        ULM_LOG(LogType::ERR, JsonError::NO_ROOM, "JsonArray", JsonNoRoom(size));
        this->size = 0;
    }
}

JsonArray::JsonArray(const JsonArray& arr)
    : JsonBase(JsonType::ARRAY, Concrete()), size(arr.size), extra(arr.extra), rawSize(0),
      data(JsonSlots(arr.rawSize, arr.size, rawSize)), capacity(rawSize)
{
    if (rawSize < size)
    {
        ULM_LOG(LogType::ERR, JsonError::NO_ROOM, "JsonArray", JsonNoRoom(size));
        size = 0;
    }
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
    UInt_64 n = arr.size, step = arr.extra, raw;
    JsonBase** copy = JsonSlots(arr.rawSize, n, raw);
    if (raw < n)
    {
        ULM_LOG(LogType::ERR, JsonError::NO_ROOM, "operator=", JsonNoRoom(n));
        return *this;
    }
    for (UInt_64 i = 0; i < n; ++i)
        copy[i] = JsonTree::Copy(arr.data[i]);
    JsonTree::Release(*this);
    FreeSlots(data, capacity);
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
    FreeSlots(data, capacity);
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
    FreeSlots(data, capacity);
}

// Room for at least count pointers, grown geometrically behind the counts; false when none can be had.
inline bool JsonArray::Reserve(UInt_64 count)
{
    if (capacity >= count)
        return true;
    UInt_64 grown;
    JsonBase** buf = JsonSlots(capacity > count / 2 ? capacity * 2 : count, count, grown);
    if (!buf)
        return false;
    for (UInt_64 i = 0; i < size; ++i)
        buf[i] = data[i];
    FreeSlots(data, capacity);
    data = buf;
    capacity = grown;
    return true;
}

void JsonArray::PushOwned(JsonBase* value)
{
    if (rawSize < size + 1)
    {
        // The fixed step when it can be had, else room for this one value.
        UInt_64 want = SumOr(SumOr(size, extra, size), 1, size + 1);
        if (!Reserve(want) && !Reserve(want = size + 1))
        {
            ULM_LOG(LogType::ERR, JsonError::NO_ROOM, "Push", JsonNoRoom(size + 1));
            delete value;
            return;
        }
        rawSize = want;
    }
    data[size++] = value;
}

void JsonArray::Insert(UInt_64 index, const JsonBase* value)
{
    if (index > size || !value)
        return;
    // With a growth step of 0 the new array still needs room for the inserted value.
    UInt_64 want = rawSize;
    if (size + 1 >= rawSize)
        want = SumOr(size, extra ? extra : 1, size + 1);
    UInt_64 raw;
    JsonBase** buf = JsonSlots(want, size + 1, raw);
    if (!buf)
    {
        ULM_LOG(LogType::ERR, JsonError::NO_ROOM, "Insert", JsonNoRoom(size + 1));
        return;
    }
    for (UInt_64 i = 0; i < index; ++i)
        buf[i] = data[i];
    buf[index] = JsonTree::Copy(value);
    for (UInt_64 i = index; i < size; ++i)
        buf[i + 1] = data[i];
    FreeSlots(data, capacity);
    data = buf;
    rawSize = raw;
    capacity = raw;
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
    // Halved rather than doubled: twice a large step would wrap.
    if ((rawSize - oldSize + 1) / 2 >= extra)
        rawSize -= extra;
    // Without memory for the smaller array the larger one serves.
    if (JsonBase** buf = JsonSlots(rawSize))
    {
        for (UInt_64 i = 0; i < size; ++i)
            buf[i] = data[i];
        FreeSlots(data, capacity);
        data = buf;
        capacity = rawSize;
    }
    else if (!rawSize)
    {
        FreeSlots(data, capacity);
        data = nullptr;
        capacity = 0;
    }
}

Str_8 JsonArray::ToStr(UInt_64 level, bool compact) const
{
    return JsonTree::ToStr(this, level, compact);
}

} // namespace ulm
