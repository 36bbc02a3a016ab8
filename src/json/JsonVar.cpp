#include "ulm/json/JsonVar.h"

#include "JsonTree.h"

#include <utility>

namespace ulm
{

JsonVar::JsonVar() : hashId(0), value(nullptr) {}

JsonVar::JsonVar(Str_8 id) : hashId(id.Hash_64()), id(std::move(id)), value(nullptr) {}

JsonVar::JsonVar(Str_8 id, const JsonBase* value) : JsonVar(std::move(id))
{
    this->value = JsonTree::Copy(value);
}

JsonVar::JsonVar(Str_8 id, const JsonBase& value) : JsonVar(std::move(id))
{
    this->value = JsonTree::Copy(&value);
}

JsonVar::JsonVar(Str_8 id, const JsonObj& value) : JsonVar(std::move(id))
{
    this->value = JsonTree::Copy(&value);
}

JsonVar::JsonVar(Str_8 id, const JsonArray& value) : JsonVar(std::move(id))
{
    this->value = JsonTree::Copy(&value);
}

JsonVar::JsonVar(Str_8 id, const JsonBool& value) : JsonVar(std::move(id))
{
    this->value = new JsonBool(value);
}

JsonVar::JsonVar(Str_8 id, bool value) : JsonVar(std::move(id))
{
    this->value = new JsonBool(value);
}

JsonVar::JsonVar(Str_8 id, const JsonNum& value) : JsonVar(std::move(id))
{
    this->value = new JsonNum(value);
}

JsonVar::JsonVar(Str_8 id, SInt_64 value) : JsonVar(std::move(id))
{
    this->value = new JsonNum(value);
}

JsonVar::JsonVar(Str_8 id, UInt_64 value) : JsonVar(std::move(id))
{
    this->value = new JsonNum(value);
}

JsonVar::JsonVar(Str_8 id, SInt_32 value) : JsonVar(std::move(id))
{
    this->value = new JsonNum(value);
}

JsonVar::JsonVar(Str_8 id, UInt_32 value) : JsonVar(std::move(id))
{
    this->value = new JsonNum(value);
}

JsonVar::JsonVar(Str_8 id, SInt_16 value) : JsonVar(std::move(id))
{
    this->value = new JsonNum(value);
}

JsonVar::JsonVar(Str_8 id, UInt_16 value) : JsonVar(std::move(id))
{
    this->value = new JsonNum(value);
}

JsonVar::JsonVar(Str_8 id, SInt_8 value) : JsonVar(std::move(id))
{
    this->value = new JsonNum(value);
}

JsonVar::JsonVar(Str_8 id, UInt_8 value) : JsonVar(std::move(id))
{
    this->value = new JsonNum(value);
}

JsonVar::JsonVar(Str_8 id, double value) : JsonVar(std::move(id))
{
    this->value = new JsonNum(value);
}

JsonVar::JsonVar(Str_8 id, float value) : JsonVar(std::move(id))
{
    this->value = new JsonNum(value);
}

JsonVar::JsonVar(Str_8 id, const JsonStr& value) : JsonVar(std::move(id))
{
    this->value = new JsonStr(value);
}

JsonVar::JsonVar(Str_8 id, const Char_8* value, UInt_64 size) : JsonVar(std::move(id))
{
    this->value = new JsonStr(value, size);
}

JsonVar::JsonVar(Str_8 id, const Char_8* value) : JsonVar(std::move(id))
{
    this->value = new JsonStr(value, value ? Str_8::Len(value) : 0);
}

JsonVar::JsonVar(Str_8 id, Str_8 value) : JsonVar(std::move(id))
{
    this->value = new JsonStr(std::move(value));
}

JsonVar::JsonVar(UInt_64 hashId, Str_8&& id, JsonBase* value) : hashId(hashId), id(std::move(id)), value(value) {}

JsonVar::JsonVar(const JsonVar& var) : hashId(var.hashId), id(var.id), value(JsonTree::Copy(var.value)) {}

JsonVar::JsonVar(JsonVar&& var) noexcept : hashId(var.hashId), id(std::move(var.id)), value(var.value)
{
    var.hashId = 0;
    var.value = nullptr;
}

JsonVar& JsonVar::operator=(const JsonVar& var)
{
    if (this == &var)
        return *this;
    // The source may be a member inside this one's value, which goes below.
    JsonBase* copy = JsonTree::Copy(var.value);
    Str_8 name(var.id);
    UInt_64 hash = var.hashId;
    delete value;
    hashId = hash;
    id = std::move(name);
    value = copy;
    return *this;
}

JsonVar& JsonVar::operator=(JsonVar&& var) noexcept
{
    if (this == &var)
        return *this;
    // Taken over before the old value goes: the source may be a member inside it.
    UInt_64 hash = var.hashId;
    Str_8 name(std::move(var.id));
    JsonBase* taken = var.value;
    var.hashId = 0;
    var.value = nullptr;
    delete value;
    hashId = hash;
    id = std::move(name);
    value = taken;
    return *this;
}

JsonVar::~JsonVar()
{
    delete value;
}

void JsonVar::Replace(JsonBase* owned)
{
    delete value;
    value = owned;
}

void JsonVar::SetValue(const JsonBase* newValue)
{
    if (newValue)
        Replace(JsonTree::Copy(newValue));
}

void JsonVar::SetValue(const JsonBase& newValue)
{
    Replace(JsonTree::Copy(&newValue));
}

void JsonVar::SetValue(const JsonObj& newValue)
{
    Replace(JsonTree::Copy(&newValue));
}

void JsonVar::SetValue(const JsonArray& newValue)
{
    Replace(JsonTree::Copy(&newValue));
}

void JsonVar::SetValue(const JsonBool& newValue)
{
    Replace(new JsonBool(newValue));
}

void JsonVar::SetValue(bool newValue)
{
    Replace(new JsonBool(newValue));
}

void JsonVar::SetValue(const JsonNum& newValue)
{
    Replace(new JsonNum(newValue));
}

void JsonVar::SetValue(float newValue)
{
    Replace(new JsonNum(newValue));
}

void JsonVar::SetValue(const JsonStr& newValue)
{
    Replace(new JsonStr(newValue));
}

void JsonVar::SetValue(const Char_8* newValue, UInt_64 size)
{
    Replace(new JsonStr(newValue, size));
}

void JsonVar::SetValue(const Char_8* newValue)
{
    Replace(new JsonStr(newValue, newValue ? Str_8::Len(newValue) : 0));
}

void JsonVar::SetValue(const Str_8& newValue)
{
    Replace(new JsonStr(newValue));
}

Str_8 JsonVar::ToStr(UInt_64 level, bool compact) const
{
    return JsonTree::ToStr(*this, level, compact);
}

} // namespace ulm
