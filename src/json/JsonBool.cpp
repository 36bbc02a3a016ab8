/*
 * Holds one JSON truth value as a tree node and leaves its printing to JsonTree.
 */
#include "ulm/json/JsonBool.h"

#include "JsonTree.h"

namespace ulm
{

JsonBool::JsonBool() : JsonBase(JsonType::BOOL, Concrete()), value(false) {}

JsonBool::JsonBool(bool value) : JsonBase(JsonType::BOOL, Concrete()), value(value) {}

JsonBool::JsonBool(const JsonBool& b) : JsonBase(JsonType::BOOL, Concrete()), value(b.value) {}

JsonBool& JsonBool::operator=(const JsonBool& b)
{
    // Takes over the source's type but leaves kind as the constructor set it.
    JsonBase::operator=(b);
    value = b.value;
    return *this;
}

Str_8 JsonBool::ToStr(UInt_64 level, bool compact) const
{
    return JsonTree::ToStr(this, level, compact);
}

} // namespace ulm
