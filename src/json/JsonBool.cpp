#include "ulm/json/JsonBool.h"

#include "JsonTree.h"

namespace ulm
{

JsonBool::JsonBool() : JsonBase(JsonType::BOOL), value(false) {}

JsonBool::JsonBool(bool value) : JsonBase(JsonType::BOOL), value(value) {}

JsonBool::JsonBool(const JsonBool& b) : JsonBase(b), value(b.value) {}

JsonBool& JsonBool::operator=(const JsonBool& b)
{
    JsonBase::operator=(b);
    value = b.value;
    return *this;
}

Str_8 JsonBool::ToStr(UInt_64 level, bool compact) const
{
    return JsonTree::ToStr(this, level, compact);
}

} // namespace ulm
