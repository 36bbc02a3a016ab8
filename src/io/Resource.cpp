/*
 * Gives an object an identity made of an id text and its hash, which are set together so that they
 * agree. Comparison and validity use the hash alone, with 0 meaning no resource.
 */
#include "ulm/io/Resource.h"

#include <utility>

namespace ulm
{

Resource::Resource() : hashId(0)
{
    AddType("Resource");
}

// The hash has to be read before the move empties the parameter, so hashId must be declared ahead
// of id in the class.
Resource::Resource(Str_8 id) : hashId(id.Hash_64()), id(std::move(id))
{
    AddType("Resource");
}

Resource::Resource(const Resource& res) : BaseObj(res), hashId(res.hashId), id(res.id) {}

Resource::Resource(Resource&& res) noexcept
    : BaseObj(static_cast<BaseObj&&>(res)), hashId(res.hashId), id(std::move(res.id))
{
    res.hashId = 0;
}

Resource& Resource::operator=(const Resource& res)
{
    if (this == &res)
        return *this;
    BaseObj::operator=(res);
    hashId = res.hashId;
    id = res.id;
    return *this;
}

Resource& Resource::operator=(Resource&& res) noexcept
{
    if (this == &res)
        return *this;
    BaseObj::operator=(static_cast<BaseObj&&>(res));
    hashId = res.hashId;
    id = std::move(res.id);
    res.hashId = 0;
    return *this;
}

// The caller owns the new object.
Resource* Resource::Clone() const
{
    return new Resource(*this);
}

void Resource::Release() {}

bool Resource::IsValid() const
{
    return hashId != 0;
}

bool Resource::operator==(UInt_64 otherHashId) const
{
    return hashId == otherHashId;
}

bool Resource::operator!=(UInt_64 otherHashId) const
{
    return hashId != otherHashId;
}

void Resource::SetId(Str_8 newId)
{
    // Hashed first, because the next line moves the text away.
    hashId = newId.Hash_64();
    id = std::move(newId);
}

UInt_64 Resource::GetHashId() const
{
    return hashId;
}

Str_8 Resource::GetId() const
{
    return id;
}

} // namespace ulm
