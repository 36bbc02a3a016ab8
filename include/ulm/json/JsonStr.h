#pragma once

#include "ulm/json/JsonBase.h"

namespace ulm
{

/// A string written between quotes exactly as it is held: nothing is escaped.
class JsonStr : public JsonBase
{
private:
    Str_8 value;

    friend class JsonTree;

public:
    JsonStr();
    JsonStr(Str_8 value);
    /// Exactly size bytes; a size of 0 gives the empty string.
    JsonStr(const Char_8* value, UInt_64 size);
    JsonStr(const JsonStr& str);
    JsonStr(JsonStr&& str) noexcept;
    JsonStr& operator=(JsonStr&& str) noexcept;

    operator Str_8() const { return value; }
    operator Str_8&() { return value; }

    Str_8 ToStr(UInt_64 level, bool compact) const override;
};

} // namespace ulm
