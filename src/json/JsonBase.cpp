#include "ulm/json/JsonBase.h"

#include "JsonPool.h"
#include "JsonTree.h"

namespace ulm
{

JsonBase::JsonBase() : type(JsonType::NULLOBJ), kind(JsonType::NULLOBJ) {}

JsonBase::JsonBase(JsonType type) : type(type), kind(JsonType::NULLOBJ) {}

JsonBase::JsonBase(JsonType type, Concrete) : type(type), kind(type) {}

// A copy made as a plain JsonBase is a plain JsonBase, whatever it was copied from.
JsonBase::JsonBase(const JsonBase& base) : type(base.type), kind(JsonType::NULLOBJ) {}

JsonBase& JsonBase::operator=(const JsonBase& base)
{
    type = base.type;
    return *this;
}

JsonBase::~JsonBase() = default;

void* JsonBase::operator new(std::size_t size) noexcept
{
    return JsonPool::Take(size);
}

void JsonBase::operator delete(void* block, std::size_t size) noexcept
{
    JsonPool::Give(block, size);
}

Str_8 JsonBase::ToStr(UInt_64 level, bool compact) const
{
    return JsonTree::ToStr(this, level, compact);
}

} // namespace ulm
