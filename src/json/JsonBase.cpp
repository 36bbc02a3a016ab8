#include "ulm/json/JsonBase.h"

#include "JsonTree.h"

namespace ulm
{

JsonBase::JsonBase() : type(JsonType::NULLOBJ) {}

JsonBase::JsonBase(JsonType type) : type(type) {}

JsonBase::JsonBase(const JsonBase& base) : type(base.type) {}

JsonBase& JsonBase::operator=(const JsonBase& base)
{
    type = base.type;
    return *this;
}

JsonBase::~JsonBase() = default;

Str_8 JsonBase::ToStr(UInt_64 level, bool compact) const
{
    return JsonTree::ToStr(this, level, compact);
}

} // namespace ulm
