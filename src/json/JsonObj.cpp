#include "ulm/json/JsonObj.h"

#include "JsonTree.h"

#include "ulm/Log.h"

#include <new>
#include <utility>

namespace ulm
{

JsonVar* JsonObj::AllocVars(UInt_64 count)
{
    if (!count || count > ~0ull / sizeof(JsonVar))
        return nullptr;
    return static_cast<JsonVar*>(::operator new(count * sizeof(JsonVar), std::nothrow));
}

JsonVar* JsonObj::AllocVars(UInt_64 want, UInt_64 least, UInt_64& count)
{
    JsonVar* slots = AllocVars(want);
    count = want;
    if (!slots && want != least)
        slots = AllocVars(count = least);
    if (!slots)
        count = 0;
    return slots;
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

JsonObj::JsonObj(UInt_64 extra) : JsonObj(0, extra) {}

// A step that cannot be had is dropped; the members still get their slots, or none are counted.
JsonObj::JsonObj(UInt_64 size, UInt_64 extra)
    : JsonBase(JsonType::OBJ, Concrete()), size(size), extra(extra), rawSize(0),
      vars(AllocVars(SumOr(size, extra, size), size, rawSize)), built(0)
{
    if (rawSize < size)
    {
        ULM_LOG(LogType::ERR, 0, "JsonObj", JsonNoRoom(size));
        this->size = 0;
    }
    for (; built < this->size; ++built)
        new (&vars[built]) JsonVar();
}

JsonObj::JsonObj(const JsonObj& obj)
    : JsonBase(JsonType::OBJ, Concrete()), size(obj.size), extra(obj.extra), rawSize(0),
      vars(AllocVars(obj.rawSize, obj.size, rawSize)), built(0)
{
    if (rawSize < size)
    {
        ULM_LOG(LogType::ERR, 0, "JsonObj", JsonNoRoom(size));
        size = 0;
    }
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
    UInt_64 n = obj.size, step = obj.extra, raw;
    JsonVar* copy = AllocVars(obj.rawSize, n, raw);
    if (raw < n)
    {
        ULM_LOG(LogType::ERR, 0, "operator=", JsonNoRoom(n));
        return *this;
    }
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

// Members move into the new slots; only those already built are carried over. A step that cannot be had
// is dropped for one slot more.
bool JsonObj::Grow()
{
    UInt_64 grown;
    JsonVar* buf = AllocVars(SumOr(rawSize, extra ? extra : 1, rawSize + 1), rawSize + 1, grown);
    if (!buf)
        return false;
    for (UInt_64 i = 0; i < built; ++i)
    {
        new (&buf[i]) JsonVar(std::move(vars[i]));
        vars[i].~JsonVar();
    }
    ::operator delete(vars);
    vars = buf;
    rawSize = grown;
    return true;
}

bool JsonObj::Append(JsonVar&& var)
{
    if (rawSize < size + 1 && !Grow())
    {
        ULM_LOG(LogType::ERR, 0, "AddVar", JsonNoRoom(size + 1));
        return false;
    }
    if (size < built)
        vars[size] = std::move(var);
    else
    {
        new (&vars[size]) JsonVar(std::move(var));
        built = size + 1;
    }
    ++size;
    return true;
}

bool JsonObj::AddVarMove(JsonVar&& var)
{
    if (!var.hashId || HasVar(var.hashId))
        return false;
    return Append(std::move(var));
}

bool JsonObj::AddVar(const JsonVar& var)
{
    if (!var.hashId || HasVar(var.hashId))
        return false;
    // Copied before growing: var may live in this object's own spare slots.
    JsonVar copy(var);
    return Append(std::move(copy));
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
