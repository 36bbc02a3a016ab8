#include "ulm/json/JsonStr.h"

#include "JsonTree.h"

#include <utility>

namespace ulm
{

JsonStr::JsonStr() : JsonBase(JsonType::STR, Concrete()) {}

JsonStr::JsonStr(Str_8 value) : JsonBase(JsonType::STR, Concrete()), value(std::move(value)) {}

// The string class reads a size of 0 as "up to the terminator", which this text need not have.
JsonStr::JsonStr(const Char_8* value, UInt_64 size)
    : JsonBase(JsonType::STR, Concrete()), value(value && size ? Str_8(value, size) : Str_8())
{
}

JsonStr::JsonStr(const JsonStr& str) : JsonBase(JsonType::STR, Concrete()), value(str.value) {}

JsonStr::JsonStr(JsonStr&& str) noexcept : JsonBase(JsonType::STR, Concrete()), value(std::move(str.value)) {}

JsonStr& JsonStr::operator=(JsonStr&& str) noexcept
{
    JsonBase::operator=(str);
    value = std::move(str.value);
    return *this;
}

Str_8 JsonStr::ToStr(UInt_64 level, bool compact) const
{
    return JsonTree::ToStr(this, level, compact);
}

} // namespace ulm
