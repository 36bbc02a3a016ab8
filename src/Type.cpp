/*
 * Identifies a class by its name, the name's length and a hash of it. The constructor derives
 * length and hash once, so comparing two Types or a Type with a hash costs one integer comparison.
 * Comparison with a string looks at the characters instead.
 */
#include "ulm/Type.h"

#include "ulm/Str.h"
#include "ulm/Util.h"

namespace ulm
{

Type::Type() : size(0), id(nullptr), hashId(0) {}

// Keeps the caller's pointer, so the name must outlive this Type and its copies.
Type::Type(const Char_8* id) : size(CalcSize(id)), id(id), hashId(GenHash(id, size)) {}

Type::Type(Type&& type) noexcept : size(type.size), id(type.id), hashId(type.hashId)
{
    type.size = 0;
    type.id = nullptr;
    type.hashId = 0;
}

Type::Type(const Type& type) = default;

Type& Type::operator=(Type&& type) noexcept
{
    // Without this check, a self-move would clear the name it has just assigned.
    if (this == &type)
        return *this;
    size = type.size;
    id = type.id;
    hashId = type.hashId;
    type.size = 0;
    type.id = nullptr;
    type.hashId = 0;
    return *this;
}

Type& Type::operator=(const Type& type) = default;

bool Type::operator==(const Type& type) const
{
    return hashId == type.hashId;
}

bool Type::operator!=(const Type& type) const
{
    return hashId != type.hashId;
}

bool Type::operator==(UInt_64 hash) const
{
    return hashId == hash;
}

bool Type::operator!=(UInt_64 hash) const
{
    return hashId != hash;
}

bool Type::operator==(const Char_8* str) const
{
    // Lengths are compared first: "Log" against "Logs" is 3 against 4 and never reaches Compare.
    return size == CalcSize(str) && Util::Compare(id, str, size);
}

bool Type::operator!=(const Char_8* str) const
{
    return !(*this == str);
}

UInt_64 Type::CalcSize(const Char_8* id)
{
    if (!id)
        return 0;
    UInt_64 n = 0;
    while (id[n])
        ++n;
    return n;
}

UInt_64 Type::GenHash(const Char_8* id, UInt_64 size)
{
    // Type names and strings are looked up by the same hash, so there is one loop: the strings'.
    return Str_8::Hash_64(id, size);
}

} // namespace ulm
