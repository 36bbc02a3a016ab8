/*
 * Builds, copies, moves and frees one named JSON member: a name with its 64-bit hash, and a value
 * the member owns. The name lies either in a pool block, held, or in the string id, and a non-null
 * held decides which one is read. Constructors and setters put a freshly built value in place,
 * containers and values of unknown type through JsonTree::Copy, and Replace or the destructor
 * deletes the old one. Since a value can itself contain members, assignment finishes reading its
 * source before it deletes anything.
 */
#include "ulm/json/JsonVar.h"

#include "JsonPool.h"
#include "JsonTree.h"

#include <utility>

namespace ulm
{

JsonVar::JsonVar() : hashId(0), value(nullptr), held(nullptr) {}

// The hash has to be read before the name is moved out, and members initialise in declaration
// order, so hashId must stay declared ahead of id.
JsonVar::JsonVar(Str_8 id) : hashId(id.Hash_64()), id(std::move(id)), value(nullptr), held(nullptr) {}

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
    // A scalar has no children to walk, so its own copy constructor does; containers go through
    // JsonTree::Copy, which does not recurse.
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
    // Len is not called on a null pointer; null is passed on with size 0.
    this->value = new JsonStr(value, value ? Str_8::Len(value) : 0);
}

JsonVar::JsonVar(Str_8 id, Str_8 value) : JsonVar(std::move(id))
{
    this->value = new JsonStr(std::move(value));
}

// Takes ownership of value and trusts hashId to match the name; nothing is hashed here.
JsonVar::JsonVar(UInt_64 hashId, Str_8&& id, JsonBase* value)
    : hashId(hashId), id(std::move(id)), value(value), held(nullptr)
{
}

// A name the pool cannot hold gets a string of its own.
JsonVar::JsonVar(UInt_64 hashId, const Char_8* name, UInt_64 size, JsonBase* value)
    : hashId(hashId), value(value), held(nullptr)
{
    if (!Hold(name, size))
        id = Str_8(name, size);
}

JsonVar::JsonVar(const JsonVar& var) : hashId(var.hashId), value(nullptr), held(nullptr)
{
    // A pooled name gets a block of its own, since each member gives back its block on
    // destruction; if the pool refuses, the text goes into id instead.
    if (!var.held || !Hold(var.NameData(), var.NameSize()))
        id = var.held ? Str_8(var.NameData(), var.NameSize()) : var.id;
    value = JsonTree::Copy(var.value);
}

JsonVar::JsonVar(JsonVar&& var) noexcept : hashId(var.hashId), id(std::move(var.id)), value(var.value), held(var.held)
{
    var.hashId = 0;
    var.value = nullptr;
    var.held = nullptr;
}

JsonVar& JsonVar::operator=(const JsonVar& var)
{
    if (this == &var)
        return *this;
    // The source may be a member inside this one's value, which goes below.
    JsonBase* copy = JsonTree::Copy(var.value);
    // The name always arrives as a string, even from a pooled source, so held stays null after
    // this assignment.
    Str_8 name = var.held ? Str_8(var.NameData(), var.NameSize()) : Str_8(var.id);
    UInt_64 hash = var.hashId;
    delete value;
    // Clears held as well; otherwise the old pooled name would hide the new id.
    Unhold();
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
    Byte* block = var.held;
    // The source is emptied before the delete below, which may destroy it: in v = std::move(m),
    // with m inside v's value, m's destructor would otherwise free the value and block just taken.
    var.hashId = 0;
    var.value = nullptr;
    var.held = nullptr;
    delete value;
    Unhold();
    hashId = hash;
    id = std::move(name);
    value = taken;
    held = block;
    return *this;
}

JsonVar::~JsonVar()
{
    delete value;
    Unhold();
}

// Overwrites held without releasing it, so call this only while held is null, as the constructors
// do.
bool JsonVar::Hold(const Char_8* name, UInt_64 size)
{
    held = JsonPool::Hold(name, size);
    return held != nullptr;
}

void JsonVar::Unhold()
{
    JsonPool::Unhold(held);
    held = nullptr;
}

const Char_8* JsonVar::NameData() const
{
    return held ? JsonPool::HeldText(held) : static_cast<const Char_8*>(id);
}

UInt_64 JsonVar::NameSize() const
{
    return held ? JsonPool::HeldSize(held) : id.Size();
}

Str_8 JsonVar::GetId() const
{
    return held ? Str_8(NameData(), NameSize()) : id;
}

// Takes ownership of owned. Callers build it before the old value is deleted, so a setter may be
// given something inside the current value; owned itself must not be part of that value.
void JsonVar::Replace(JsonBase* owned)
{
    delete value;
    value = owned;
}

void JsonVar::SetValue(const JsonBase* newValue)
{
    // A null pointer leaves the current value in place, whereas the constructor taking a pointer
    // stores null.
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
    // Null still replaces the old value here, with a JsonStr built from size 0.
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
