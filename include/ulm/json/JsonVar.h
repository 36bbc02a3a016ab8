#pragma once

#include "ulm/json/JsonArray.h"
#include "ulm/json/JsonBool.h"
#include "ulm/json/JsonNum.h"
#include "ulm/json/JsonObj.h"
#include "ulm/json/JsonStr.h"

namespace ulm
{

/// A named member of an object; it owns its value, which may be absent.
class JsonVar
{
private:
    UInt_64 hashId;
    Str_8 id;
    JsonBase* value;
    /// A name the parser read, held in a small pooled block (its length, then its bytes) instead of a string
    /// of its own until one is asked for; id is then empty. Null for every other member.
    Byte* held;

    friend class JsonObj;
    friend class JsonTree;
    friend class Json;

public:
    JsonVar();
    /// A member named id without a value (written as null).
    JsonVar(Str_8 id);
    /// A member named id holding a copy of value (the other forms: a value made from the argument).
    JsonVar(Str_8 id, const JsonBase* value);
    JsonVar(Str_8 id, const JsonBase& value);
    JsonVar(Str_8 id, const JsonObj& value);
    JsonVar(Str_8 id, const JsonArray& value);
    JsonVar(Str_8 id, const JsonBool& value);
    JsonVar(Str_8 id, bool value);
    JsonVar(Str_8 id, const JsonNum& value);
    JsonVar(Str_8 id, SInt_64 value);
    JsonVar(Str_8 id, UInt_64 value);
    JsonVar(Str_8 id, SInt_32 value);
    JsonVar(Str_8 id, UInt_32 value);
    JsonVar(Str_8 id, SInt_16 value);
    JsonVar(Str_8 id, UInt_16 value);
    JsonVar(Str_8 id, SInt_8 value);
    JsonVar(Str_8 id, UInt_8 value);
    JsonVar(Str_8 id, double value);
    JsonVar(Str_8 id, float value);
    JsonVar(Str_8 id, const JsonStr& value);
    JsonVar(Str_8 id, const Char_8* value, UInt_64 size);
    /// Without this a string literal would silently become a boolean.
    JsonVar(Str_8 id, const Char_8* value);
    JsonVar(Str_8 id, Str_8 value);
    JsonVar(const JsonVar& var);
    JsonVar(JsonVar&& var) noexcept;
    JsonVar& operator=(const JsonVar& var);
    JsonVar& operator=(JsonVar&& var) noexcept;
    virtual ~JsonVar();

    UInt_64 GetHashId() const { return hashId; }
    Str_8 GetId() const;
    /// The value, null when the member has none; the member owns it.
    const JsonBase* GetValue() const { return value; }
    JsonBase* GetValue() { return value; }

    /// A null pointer leaves the value as it is.
    void SetValue(const JsonBase* newValue);
    void SetValue(const JsonBase& newValue);
    void SetValue(const JsonObj& newValue);
    void SetValue(const JsonArray& newValue);
    void SetValue(const JsonBool& newValue);
    void SetValue(bool newValue);
    void SetValue(const JsonNum& newValue);
    void SetValue(float newValue);
    void SetValue(const JsonStr& newValue);
    void SetValue(const Char_8* newValue, UInt_64 size);
    void SetValue(const Char_8* newValue);
    void SetValue(const Str_8& newValue);

    /// A member without a value is written with the value null.
    Str_8 ToStr(UInt_64 level, bool compact) const;

private:
    /// A member made of parts already at hand: the hash of id and an owned value.
    JsonVar(UInt_64 hashId, Str_8&& id, JsonBase* value);
    /// The same with the name's size bytes, held without a string of their own.
    JsonVar(UInt_64 hashId, const Char_8* name, UInt_64 size, JsonBase* value);
    void Replace(JsonBase* owned);
    /// The name's bytes and their number, wherever they are held.
    const Char_8* NameData() const;
    UInt_64 NameSize() const;
    /// Holds a copy of size bytes of name; false, holding nothing, when the pool has no room.
    bool Hold(const Char_8* name, UInt_64 size);
    void Unhold();
};

} // namespace ulm
