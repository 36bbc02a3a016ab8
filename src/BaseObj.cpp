#include "ulm/BaseObj.h"

namespace ulm
{

namespace
{

// Type lists are allocated with room to spare, so that each constructor level adds its name in place: a
// string is then built with one allocation instead of two and a free. The room follows from the size.
UInt_64 Room(UInt_64 size)
{
    UInt_64 room = 2;
    while (room < size)
        room *= 2;
    return room;
}

} // namespace

BaseObj::BaseObj() : hierarchy(nullptr), hierarchySize(0)
{
    AddType("BaseObj");
}

BaseObj::BaseObj(const BaseObj& base) : hierarchy(nullptr), hierarchySize(base.hierarchySize)
{
    if (hierarchySize)
    {
        hierarchy = new Type[Room(hierarchySize)];
        for (UInt_64 i = 0; i < hierarchySize; ++i)
            hierarchy[i] = base.hierarchy[i];
    }
}

BaseObj::BaseObj(BaseObj&& base) noexcept : hierarchy(base.hierarchy), hierarchySize(base.hierarchySize)
{
    base.hierarchy = nullptr;
    base.hierarchySize = 0;
}

BaseObj& BaseObj::operator=(const BaseObj& base)
{
    if (this == &base)
        return *this;
    delete[] hierarchy;
    hierarchy = nullptr;
    hierarchySize = base.hierarchySize;
    if (hierarchySize)
    {
        hierarchy = new Type[Room(hierarchySize)];
        for (UInt_64 i = 0; i < hierarchySize; ++i)
            hierarchy[i] = base.hierarchy[i];
    }
    return *this;
}

BaseObj& BaseObj::operator=(BaseObj&& base) noexcept
{
    if (this == &base)
        return *this;
    delete[] hierarchy;
    hierarchy = base.hierarchy;
    hierarchySize = base.hierarchySize;
    base.hierarchy = nullptr;
    base.hierarchySize = 0;
    return *this;
}

BaseObj::~BaseObj()
{
    delete[] hierarchy;
}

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
    if (hierarchy && hierarchySize < Room(hierarchySize))
    {
        for (UInt_64 i = hierarchySize; i > 0; --i)
            hierarchy[i] = hierarchy[i - 1];
        hierarchy[0] = type;
        ++hierarchySize;
        return;
    }
    Type* grown = new Type[Room(hierarchySize + 1)];
    grown[0] = type;
    for (UInt_64 i = 0; i < hierarchySize; ++i)
        grown[i + 1] = hierarchy[i];
    delete[] hierarchy;
    hierarchy = grown;
    ++hierarchySize;
}

} // namespace ulm
