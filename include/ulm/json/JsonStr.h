#pragma once

#include "ulm/json/JsonBase.h"

namespace ulm
{

/// A string written between quotes exactly as it is held: nothing is escaped.
class JsonStr : public JsonBase
{
private:
    Str_8 value;
    /// Text made from bytes, held in a small pooled block (its length, then its bytes) instead of a string of
    /// its own until the string is asked for; value is then empty. Null otherwise.
    Byte* held;

    friend class JsonTree;

public:
    JsonStr();
    JsonStr(Str_8 value);
    /// Exactly size bytes; a size of 0 gives the empty string.
    JsonStr(const Char_8* value, UInt_64 size);
    JsonStr(const JsonStr& str);
    JsonStr(JsonStr&& str) noexcept;
    JsonStr& operator=(JsonStr&& str) noexcept;
    ~JsonStr() override;

    /// A copy of the text.
    operator Str_8() const;
    /// The text itself, to read or change in place.
    operator Str_8&();

    Str_8 ToStr(UInt_64 level, bool compact) const override;

private:
    /// The text's bytes and their number, wherever they are held.
    const Char_8* Text() const;
    UInt_64 TextSize() const;
};

} // namespace ulm
