#pragma once

#include "ulm/json/JsonBase.h"

namespace ulm
{

class JsonObj;
class JsonBool;
class JsonNum;
class JsonStr;

/// An array of owned values; the pointer array grows by the fixed step extra chosen by its creator.
class JsonArray : public JsonBase
{
private:
    UInt_64 size;
    UInt_64 extra;
    UInt_64 rawSize;
    JsonBase** data;
    /// Entries allocated behind data, at least rawSize: the counts follow the fixed step, but pushes
    /// reallocate only when this runs out, so long arrays are not copied over and over.
    UInt_64 capacity;

    friend class JsonTree;
    friend class Json;

    /// Takes an owned value over; the growth rule of Push. A value that finds no room is destroyed.
    void PushOwned(JsonBase* value);
    bool Reserve(UInt_64 count);

public:
    JsonArray();
    /// An empty array whose room grows by extra values at a time.
    explicit JsonArray(UInt_64 extra);
    /// Room for size + extra elements; a step that cannot be had is dropped, and elements that cannot be had
    /// leave the array empty with an error log. Growing and copying follow the same rule.
    JsonArray(UInt_64 size, UInt_64 extra);
    JsonArray(const JsonArray& arr);
    JsonArray(JsonArray&& arr) noexcept;
    JsonArray& operator=(const JsonArray& arr);
    JsonArray& operator=(JsonArray&& arr) noexcept;
    ~JsonArray() override;

    /// The entries, each an owned value; the array keeps owning them.
    operator JsonBase* const*() const { return data; }
    operator JsonBase**() { return data; }

    UInt_64 RawSize() const { return rawSize; }
    UInt_64 Extra() const { return extra; }
    UInt_64 Size() const { return size; }

    /// An index beyond the end changes nothing.
    void Insert(UInt_64 index, const JsonBase* value);

    /// Appends a copy of value (the other forms: a value made from the argument); a null pointer changes nothing.
    void Push(const JsonBase* value);
    void Push(const JsonBase& value);
    void Push(const JsonObj& value);
    void Push(const JsonArray& value);
    void Push(const JsonBool& value);
    void Push(bool value);
    void Push(const JsonNum& value);
    void Push(float value);
    void Push(const JsonStr& value);
    void Push(const Char_8* value, UInt_64 size);
    /// Without this a string literal would silently become a boolean.
    void Push(const Char_8* value);
    void Push(const Str_8& value);

    /// Removes and frees the last value; nothing when empty.
    void Pop();

    /// The JSON text, indented with tabs from level (lines ended by CR LF) unless compact.
    Str_8 ToStr(UInt_64 level, bool compact) const override;
};

} // namespace ulm
