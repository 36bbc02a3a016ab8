#include "ulm/BaseObj.h"

#include "ulm/Util.h"

#include <mutex>

namespace ulm
{

namespace
{

// One list of class names, extended by one name at a time as constructors run. Lists are made once per
// distinct chain and kept for the life of the process (a program has a handful of them).
struct Chain
{
    const Type* parent;
    UInt_64 hash;
    const Type* types;
    Chain* next;
};

std::mutex& ChainLock()
{
    static std::mutex* lock = new std::mutex();
    return *lock;
}

Chain*& Chains()
{
    static Chain* chains = nullptr;
    return chains;
}

// The list that puts `type` in front of `parent` (of `size` names), found or made under the lock.
const Type* Extend(const Type* parent, UInt_64 size, const Type& type)
{
    // Each thread remembers recent answers, so the lock is taken only the first time a chain is seen.
    struct Recent
    {
        const Type* parent;
        UInt_64 hash;
        const Type* types;
    };
    thread_local Recent recent[16] = {};
    Recent& slot = recent[(reinterpret_cast<UInt_64>(parent) >> 4 ^ type.GetHashId()) & 15];
    if (slot.types && slot.parent == parent && slot.hash == type.GetHashId())
        return slot.types;

    std::lock_guard<std::mutex> guard(ChainLock());
    const Type* found = nullptr;
    for (Chain* c = Chains(); c; c = c->next)
    {
        if (c->parent == parent && c->hash == type.GetHashId())
        {
            found = c->types;
            break;
        }
    }
    if (!found)
    {
        // The list outlives every object, so it keeps its own copy of the name: a caller's name need not
        // be a literal.
        UInt_64 length = type.GetSize();
        Char_8* name = new Char_8[length + 1];
        Util::Copy(name, type.GetId(), length);
        name[length] = 0;
        Type* types = new Type[size + 1];
        types[0] = Type(name);
        for (UInt_64 i = 0; i < size; ++i)
            types[i + 1] = parent[i];
        Chains() = new Chain{parent, type.GetHashId(), types, Chains()};
        found = types;
    }
    slot = {parent, type.GetHashId(), found};
    return found;
}

} // namespace

BaseObj::BaseObj() : hierarchy(nullptr), hierarchySize(0)
{
    AddType("BaseObj");
}

BaseObj::BaseObj(const BaseObj& base) = default;

BaseObj::BaseObj(BaseObj&& base) noexcept : hierarchy(base.hierarchy), hierarchySize(base.hierarchySize)
{
    base.hierarchy = nullptr;
    base.hierarchySize = 0;
}

BaseObj& BaseObj::operator=(const BaseObj& base) = default;

BaseObj& BaseObj::operator=(BaseObj&& base) noexcept
{
    if (this == &base)
        return *this;
    hierarchy = base.hierarchy;
    hierarchySize = base.hierarchySize;
    base.hierarchy = nullptr;
    base.hierarchySize = 0;
    return *this;
}

BaseObj::~BaseObj() = default;

BaseObj* BaseObj::Clone() const
{
    return new BaseObj(*this);
}

bool BaseObj::operator==(const BaseObj& base) const
{
    if (hierarchySize != base.hierarchySize)
        return false;
    for (UInt_64 i = 0; i < hierarchySize; ++i)
        if (hierarchy[i] != base.hierarchy[i])
            return false;
    return true;
}

bool BaseObj::operator!=(const BaseObj& base) const
{
    return !(*this == base);
}

bool BaseObj::HasType(UInt_64 typeHashId) const
{
    for (UInt_64 i = 0; i < hierarchySize; ++i)
        if (hierarchy[i] == typeHashId)
            return true;
    return false;
}

bool BaseObj::HasType(const Char_8* typeId) const
{
    return HasType(Type::GenHash(typeId, Type::CalcSize(typeId)));
}

Type BaseObj::GetType() const
{
    return hierarchySize ? hierarchy[0] : Type();
}

UInt_64 BaseObj::GetTypeIdSize() const
{
    return hierarchySize ? hierarchy[0].GetSize() : 0;
}

const Char_8* BaseObj::GetTypeId() const
{
    return hierarchySize ? hierarchy[0].GetId() : nullptr;
}

UInt_64 BaseObj::GetTypeHashId() const
{
    return hierarchySize ? hierarchy[0].GetHashId() : 0;
}

void BaseObj::AddType(const Char_8* id)
{
    Type type(id);
    if (HasType(type.GetHashId()))
        return;
    hierarchy = Extend(hierarchy, hierarchySize, type);
    ++hierarchySize;
}

} // namespace ulm
