#include "ulm/json/JsonObj.h"

#include "JsonTree.h"

#include <memory>
#include <new>
#include <utility>

namespace ulm
{

JsonVar* JsonObj::AllocVars(UInt_64 count)
{
    // The allocator refuses a count whose byte size would not fit, as an array new would.
    return count ? std::allocator<JsonVar>().allocate(count) : nullptr;
}

void JsonObj::BuildSpare() const
{
    for (; built < rawSize; ++built)
        new (&vars[built]) JsonVar();
}

// Destroys the built members and frees the slots; every value below goes first, without recursion.
void JsonObj::Destroy()
{
    JsonTree::Release(*this);
    for (UInt_64 i = 0; i < built; ++i)
        vars[i].~JsonVar();
    ::operator delete(vars);
    vars = nullptr;
    built = 0;
}

JsonObj::JsonObj() : JsonBase(JsonType::OBJ, Concrete()), size(0), extra(0), rawSize(0), vars(nullptr), built(0) {}

JsonObj::JsonObj(UInt_64 extra)
    : JsonBase(JsonType::OBJ, Concrete()), size(0), extra(extra), rawSize(extra), vars(AllocVars(extra)), built(0)
{
}

JsonObj::JsonObj(UInt_64 size, UInt_64 extra)
    : JsonBase(JsonType::OBJ, Concrete()), size(size), extra(extra), rawSize(size + extra), vars(AllocVars(rawSize)),
      built(0)
{
    for (; built < size; ++built)
        new (&vars[built]) JsonVar();
}

JsonObj::JsonObj(const JsonObj& obj)
    : JsonBase(JsonType::OBJ, Concrete()), size(obj.size), extra(obj.extra), rawSize(obj.rawSize),
      vars(AllocVars(obj.rawSize)), built(0)
{
    for (; built < size; ++built)
        new (&vars[built]) JsonVar(obj.vars[built]);
}

JsonObj::JsonObj(JsonObj&& obj) noexcept
    : JsonBase(JsonType::OBJ, Concrete()), size(obj.size), extra(obj.extra), rawSize(obj.rawSize), vars(obj.vars),
      built(obj.built)
{
    obj.size = 0;
    obj.extra = 0;
    obj.rawSize = 0;
    obj.vars = nullptr;
    obj.built = 0;
}

JsonObj& JsonObj::operator=(const JsonObj& obj)
{
    if (this == &obj)
        return *this;
    // The source may be a value inside this object, so all of it is read before anything here goes.
    JsonType srcType = obj.GetType();
    UInt_64 n = obj.size, step = obj.extra, raw = obj.rawSize;
    JsonVar* copy = AllocVars(raw);
    for (UInt_64 i = 0; i < n; ++i)
        new (&copy[i]) JsonVar(obj.vars[i]);
    Destroy();
    type = srcType;
    size = n;
    extra = step;
    rawSize = raw;
    vars = copy;
    built = n;
    return *this;
}

JsonObj& JsonObj::operator=(JsonObj&& obj) noexcept
{
    if (this == &obj)
        return *this;
    // Taken over before this object's members go: the source may be one of their values.
    JsonType srcType = obj.GetType();
    UInt_64 n = obj.size, step = obj.extra, raw = obj.rawSize, made = obj.built;
    JsonVar* taken = obj.vars;
    obj.size = 0;
    obj.extra = 0;
    obj.rawSize = 0;
    obj.vars = nullptr;
    obj.built = 0;
    Destroy();
    type = srcType;
    size = n;
    extra = step;
    rawSize = raw;
    vars = taken;
    built = made;
    return *this;
}

JsonObj::~JsonObj()
{
    Destroy();
}

JsonObj::operator const JsonVar*() const
{
    BuildSpare();
    return vars;
}

JsonObj::operator JsonVar*()
{
    BuildSpare();
    return vars;
}

bool JsonObj::HasVar(UInt_64 hashId) const
{
    return GetVar(hashId) != nullptr;
}

bool JsonObj::HasVar(const Str_8& id) const
{
    return GetVar(id.Hash_64()) != nullptr;
}

// Members move into the new slots; only those already built are carried over.
void JsonObj::Grow()
{
    UInt_64 grown = rawSize + (extra ? extra : 1);
    JsonVar* buf = AllocVars(grown);
    for (UInt_64 i = 0; i < built; ++i)
    {
        new (&buf[i]) JsonVar(std::move(vars[i]));
        vars[i].~JsonVar();
    }
    ::operator delete(vars);
    vars = buf;
    rawSize = grown;
}

void JsonObj::Append(JsonVar&& var)
{
    if (rawSize < size + 1)
        Grow();
    if (size < built)
        vars[size] = std::move(var);
    else
    {
        new (&vars[size]) JsonVar(std::move(var));
        built = size + 1;
    }
    ++size;
}

bool JsonObj::AddVarMove(JsonVar&& var)
{
    if (!var.hashId || HasVar(var.hashId))
        return false;
    Append(std::move(var));
    return true;
}

bool JsonObj::AddVar(const JsonVar& var)
{
    if (!var.hashId || HasVar(var.hashId))
        return false;
    // Copied before growing: var may live in this object's own spare slots.
    JsonVar copy(var);
    Append(std::move(copy));
    return true;
}

const JsonVar* JsonObj::GetVar(UInt_64 hashId) const
{
    for (UInt_64 i = 0; i < size; ++i)
        if (vars[i].hashId == hashId)
            return &vars[i];
    return nullptr;
}

const JsonVar* JsonObj::GetVar(const Str_8& id) const
{
    return GetVar(id.Hash_64());
}

JsonVar* JsonObj::GetVar(UInt_64 hashId)
{
    for (UInt_64 i = 0; i < size; ++i)
        if (vars[i].hashId == hashId)
            return &vars[i];
    return nullptr;
}

JsonVar* JsonObj::GetVar(const Str_8& id)
{
    return GetVar(id.Hash_64());
}

Str_8 JsonObj::ToStr(UInt_64 level, bool compact) const
{
    return JsonTree::ToStr(this, level, compact);
}

} // namespace ulm
