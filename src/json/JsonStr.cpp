#include "ulm/json/JsonStr.h"

#include "JsonPool.h"
#include "JsonTree.h"

#include <utility>

namespace ulm
{

JsonStr::JsonStr() : JsonBase(JsonType::STR, Concrete()), held(nullptr) {}

JsonStr::JsonStr(Str_8 value) : JsonBase(JsonType::STR, Concrete()), value(std::move(value)), held(nullptr) {}

// The string class reads a size of 0 as "up to the terminator", which this text need not have. Text the
// pool cannot hold gets a string of its own.
JsonStr::JsonStr(const Char_8* value, UInt_64 size)
    : JsonBase(JsonType::STR, Concrete()), held(value ? JsonPool::Hold(value, size) : nullptr)
{
    if (!held && value && size)
        this->value = Str_8(value, size);
}

JsonStr::JsonStr(const JsonStr& str) : JsonBase(JsonType::STR, Concrete()), held(nullptr)
{
    if (str.held)
        held = JsonPool::Hold(str.Text(), str.TextSize());
    if (!held)
        value = str.held ? Str_8(str.Text(), str.TextSize()) : str.value;
}

JsonStr::JsonStr(JsonStr&& str) noexcept
    : JsonBase(JsonType::STR, Concrete()), value(std::move(str.value)), held(str.held)
{
    str.held = nullptr;
}

JsonStr& JsonStr::operator=(JsonStr&& str) noexcept
{
    if (this == &str)
        return *this;
    JsonBase::operator=(str);
    value = std::move(str.value);
    JsonPool::Unhold(held);
    held = str.held;
    str.held = nullptr;
    return *this;
}

JsonStr::~JsonStr()
{
    JsonPool::Unhold(held);
}

JsonStr::operator Str_8() const
{
    return held ? Str_8(Text(), TextSize()) : value;
}

// Made a string of its own here, since the caller may change it. Without memory for that string the text
// stays held, and the caller gets the empty string.
JsonStr::operator Str_8&()
{
    if (held)
    {
        Str_8 made(Text(), TextSize());
        if (made.Size() == TextSize())
        {
            value = std::move(made);
            JsonPool::Unhold(held);
            held = nullptr;
        }
    }
    return value;
}

const Char_8* JsonStr::Text() const
{
    return held ? JsonPool::HeldText(held) : static_cast<const Char_8*>(value);
}

UInt_64 JsonStr::TextSize() const
{
    return held ? JsonPool::HeldSize(held) : value.Size();
}

Str_8 JsonStr::ToStr(UInt_64 level, bool compact) const
{
    return JsonTree::ToStr(this, level, compact);
}

} // namespace ulm
