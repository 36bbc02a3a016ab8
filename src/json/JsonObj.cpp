#include "ulm/json/JsonObj.h"

#include "JsonPool.h"
#include "JsonTree.h"

#include "ulm/Log.h"

#include <new>
#include <utility>

namespace ulm
{

namespace
{

// Room for count members, none of them built, from the pool; null when none can be had. Never throws.
inline JsonVar* RawVars(UInt_64 count)
{
    if (!count || count > ~0ull / sizeof(JsonVar))
        return nullptr;
    return static_cast<JsonVar*>(JsonPool::Take(count * sizeof(JsonVar)));
}

// Gives back room that RawVars made for count members.
inline void FreeVars(JsonVar* vars, UInt_64 count)
{
    JsonPool::Give(vars, count * sizeof(JsonVar));
}

inline JsonVar* RawVars(UInt_64 want, UInt_64 least, UInt_64& count)
{
    JsonVar* slots = RawVars(want);
    count = want;
    if (!slots && want != least)
        slots = RawVars(count = least);
    if (!slots)
        count = 0;
    return slots;
}

} // namespace

JsonVar* JsonObj::AllocVars(UInt_64 want, UInt_64 least, UInt_64& count)
{
    return RawVars(want, least, count);
}

namespace
{

// Smaller objects are scanned: a few hashes side by side cost less than a table.
constexpr UInt_64 indexFrom = 16;

UInt_64 Home(UInt_64 hash, UInt_64 mask)
{
    return ((hash * 0x9e3779b97f4a7c15ull) >> 32) & mask;
}

} // namespace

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
    FreeVars(vars, capacity);
    delete[] index;
    vars = nullptr;
    built = 0;
    capacity = 0;
    index = nullptr;
    indexMask = 0;
    exposed = false;
}

// Takes every field but the type over, leaving the source with all counts 0 and no members.
void JsonObj::Take(JsonObj& obj)
{
    size = obj.size;
    extra = obj.extra;
    rawSize = obj.rawSize;
    vars = obj.vars;
    built = obj.built;
    capacity = obj.capacity;
    index = obj.index;
    indexMask = obj.indexMask;
    exposed = obj.exposed;
    obj.size = 0;
    obj.extra = 0;
    obj.rawSize = 0;
    obj.vars = nullptr;
    obj.built = 0;
    obj.capacity = 0;
    obj.index = nullptr;
    obj.indexMask = 0;
    obj.exposed = false;
}

inline UInt_64 JsonObj::Find(UInt_64 hashId) const
{
    if (index && !exposed)
    {
        for (UInt_64 at = Home(hashId, indexMask);; at = (at + 1) & indexMask)
        {
            UInt_64 slot = index[at];
            if (!slot)
                return size;
            if (vars[slot - 1].hashId == hashId)
                return slot - 1;
        }
    }
    for (UInt_64 i = 0; i < size; ++i)
        if (vars[i].hashId == hashId)
            return i;
    return size;
}

void JsonObj::Expose()
{
    exposed = true;
    delete[] index;
    index = nullptr;
    indexMask = 0;
}

// The first member of each name is entered, so a lookup finds what a scan from the front would.
inline void JsonObj::Enter(UInt_64 slot)
{
    UInt_64 hash = vars[slot].hashId;
    for (UInt_64 at = Home(hash, indexMask);; at = (at + 1) & indexMask)
    {
        if (!index[at])
        {
            index[at] = slot + 1;
            return;
        }
        if (vars[index[at] - 1].hashId == hash)
            return;
    }
}

// A table a quarter full, so that it is rebuilt only once the object has doubled; without memory for
// one, lookups scan.
void JsonObj::Reindex()
{
    delete[] index;
    index = nullptr;
    indexMask = 0;
    if (exposed || size < indexFrom)
        return;
    UInt_64 entries = 64;
    while (entries < size * 4)
        entries *= 2;
    index = new (std::nothrow) UInt_64[entries]();
    if (!index)
        return;
    indexMask = entries - 1;
    for (UInt_64 i = 0; i < size; ++i)
        Enter(i);
}

JsonObj::JsonObj()
    : JsonBase(JsonType::OBJ, Concrete()), size(0), extra(0), rawSize(0), vars(nullptr), built(0), capacity(0),
      index(nullptr), indexMask(0), exposed(false)
{
}

JsonObj::JsonObj(UInt_64 extra)
    : JsonBase(JsonType::OBJ, Concrete()), size(0), extra(extra), rawSize(0), vars(RawVars(extra, 0, rawSize)),
      built(0), capacity(rawSize), index(nullptr), indexMask(0), exposed(false)
{
}

// A step that cannot be had is dropped; the members still get their slots, or none are counted.
JsonObj::JsonObj(UInt_64 size, UInt_64 extra)
    : JsonBase(JsonType::OBJ, Concrete()), size(size), extra(extra), rawSize(0),
      vars(RawVars(SumOr(size, extra, size), size, rawSize)), built(0), capacity(rawSize), index(nullptr), indexMask(0),
      exposed(false)
{
    if (rawSize < size)
    {
        ULM_LOG(LogType::ERR, JsonError::NO_ROOM, "JsonObj", JsonNoRoom(size));
        this->size = 0;
    }
    for (; built < this->size; ++built)
        new (&vars[built]) JsonVar();
}

JsonObj::JsonObj(const JsonObj& obj)
    : JsonBase(JsonType::OBJ, Concrete()), size(obj.size), extra(obj.extra), rawSize(0),
      vars(RawVars(obj.rawSize, obj.size, rawSize)), built(0), capacity(rawSize), index(nullptr), indexMask(0),
      exposed(false)
{
    if (rawSize < size)
    {
        ULM_LOG(LogType::ERR, JsonError::NO_ROOM, "JsonObj", JsonNoRoom(size));
        size = 0;
    }
    for (; built < size; ++built)
        new (&vars[built]) JsonVar(obj.vars[built]);
    Reindex();
}

JsonObj::JsonObj(JsonObj&& obj) noexcept : JsonObj()
{
    Take(obj);
}

JsonObj& JsonObj::operator=(const JsonObj& obj)
{
    if (this == &obj)
        return *this;
    // The source may be a value inside this object, so all of it is read before anything here goes.
    JsonType srcType = obj.GetType();
    UInt_64 n = obj.size, step = obj.extra, raw;
    JsonVar* copy = RawVars(obj.rawSize, n, raw);
    if (raw < n)
    {
        ULM_LOG(LogType::ERR, JsonError::NO_ROOM, "operator=", JsonNoRoom(n));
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
    capacity = raw;
    Reindex();
    return *this;
}

JsonObj& JsonObj::operator=(JsonObj&& obj) noexcept
{
    if (this == &obj)
        return *this;
    // Taken over before this object's members go: the source may be one of their values.
    JsonType srcType = obj.type;
    JsonObj taken(std::move(obj));
    Destroy();
    Take(taken);
    type = srcType;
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
    Expose();
    return vars;
}

bool JsonObj::HasVar(UInt_64 hashId) const
{
    return Find(hashId) < size;
}

bool JsonObj::HasVar(const Str_8& id) const
{
    return HasVar(id.Hash_64());
}

// Room for at least count slots, grown geometrically behind the counts; false when none can be had. Members
// move into the new slots, only those already built.
inline bool JsonObj::Reserve(UInt_64 count)
{
    if (capacity >= count)
        return true;
    UInt_64 grown;
    JsonVar* buf = RawVars(capacity > count / 2 ? capacity * 2 : count, count, grown);
    if (!buf)
        return false;
    for (UInt_64 i = 0; i < built; ++i)
    {
        new (&buf[i]) JsonVar(std::move(vars[i]));
        vars[i].~JsonVar();
    }
    FreeVars(vars, capacity);
    vars = buf;
    capacity = grown;
    // Pointers to the old slots are void now, so no member can be renamed behind the index any more.
    if (exposed)
    {
        exposed = false;
        Reindex();
    }
    return true;
}

// The fixed step when it can be had, else one slot more.
inline bool JsonObj::Grow()
{
    UInt_64 want = SumOr(rawSize, extra ? extra : 1, rawSize + 1);
    if (!Reserve(want) && !Reserve(want = rawSize + 1))
        return false;
    rawSize = want;
    return true;
}

bool JsonObj::Append(JsonVar&& var)
{
    if (rawSize < size + 1 && !Grow())
    {
        ULM_LOG(LogType::ERR, JsonError::NO_ROOM, "AddVar", JsonNoRoom(size + 1));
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
    if (!exposed && size >= indexFrom)
    {
        if (index && size * 2 <= indexMask + 1)
            Enter(size - 1);
        else
            Reindex();
    }
    return true;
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
    UInt_64 slot = Find(hashId);
    return slot < size ? &vars[slot] : nullptr;
}

const JsonVar* JsonObj::GetVar(const Str_8& id) const
{
    return GetVar(id.Hash_64());
}

JsonVar* JsonObj::GetVar(UInt_64 hashId)
{
    UInt_64 slot = Find(hashId);
    if (slot == size)
        return nullptr;
    Expose();
    return &vars[slot];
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
