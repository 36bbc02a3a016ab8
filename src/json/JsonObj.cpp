#include "ulm/json/JsonObj.h"

#include "JsonTree.h"

#include <utility>

namespace ulm
{

JsonObj::JsonObj() : JsonBase(JsonType::OBJ), size(0), extra(0), rawSize(0), vars(nullptr) {}

JsonObj::JsonObj(UInt_64 extra)
    : JsonBase(JsonType::OBJ), size(0), extra(extra), rawSize(extra), vars(extra ? new JsonVar[extra] : nullptr)
{
}

JsonObj::JsonObj(UInt_64 size, UInt_64 extra)
    : JsonBase(JsonType::OBJ), size(size), extra(extra), rawSize(size + extra),
      vars(rawSize ? new JsonVar[rawSize] : nullptr)
{
}

JsonObj::JsonObj(const JsonObj& obj)
    : JsonBase(obj), size(obj.size), extra(obj.extra), rawSize(obj.rawSize),
      vars(obj.rawSize ? new JsonVar[obj.rawSize] : nullptr)
{
    for (UInt_64 i = 0; i < size; ++i)
        vars[i] = obj.vars[i];
}

JsonObj::JsonObj(JsonObj&& obj) noexcept
    : JsonBase(obj), size(obj.size), extra(obj.extra), rawSize(obj.rawSize), vars(obj.vars)
{
    obj.size = 0;
    obj.extra = 0;
    obj.rawSize = 0;
    obj.vars = nullptr;
}

JsonObj& JsonObj::operator=(const JsonObj& obj)
{
    if (this == &obj)
        return *this;
    JsonVar* copy = obj.rawSize ? new JsonVar[obj.rawSize] : nullptr;
    for (UInt_64 i = 0; i < obj.size; ++i)
        copy[i] = obj.vars[i];
    JsonTree::Release(*this);
    delete[] vars;
    JsonBase::operator=(obj);
    size = obj.size;
    extra = obj.extra;
    rawSize = obj.rawSize;
    vars = copy;
    return *this;
}

JsonObj& JsonObj::operator=(JsonObj&& obj) noexcept
{
    if (this == &obj)
        return *this;
    JsonTree::Release(*this);
    delete[] vars;
    JsonBase::operator=(obj);
    size = obj.size;
    extra = obj.extra;
    rawSize = obj.rawSize;
    vars = obj.vars;
    obj.size = 0;
    obj.extra = 0;
    obj.rawSize = 0;
    obj.vars = nullptr;
    return *this;
}

JsonObj::~JsonObj()
{
    JsonTree::Release(*this);
    delete[] vars;
}

bool JsonObj::HasVar(UInt_64 hashId) const
{
    return GetVar(hashId) != nullptr;
}

bool JsonObj::HasVar(const Str_8& id) const
{
    return GetVar(id.Hash_64()) != nullptr;
}

void JsonObj::Grow()
{
    UInt_64 grown = rawSize + (extra ? extra : 1);
    JsonVar* buf = new JsonVar[grown];
    for (UInt_64 i = 0; i < rawSize; ++i)
        buf[i] = std::move(vars[i]);
    delete[] vars;
    vars = buf;
    rawSize = grown;
}

bool JsonObj::AddVarMove(JsonVar&& var)
{
    if (!var.hashId || HasVar(var.hashId))
        return false;
    if (rawSize < size + 1)
        Grow();
    vars[size++] = std::move(var);
    return true;
}

bool JsonObj::AddVar(const JsonVar& var)
{
    if (!var.hashId || HasVar(var.hashId))
        return false;
    // Copied before growing: var may live in this object's own spare slots.
    JsonVar copy(var);
    return AddVarMove(std::move(copy));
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
