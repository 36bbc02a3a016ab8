#pragma once

#include "ulm/Str.h"
#include "ulm/json/JsonVar.h"

namespace ulm::media
{

// What the framework's JSON writer needs from the tool to make valid JSON: it writes strings byte for byte
// and numbers as single-precision floats with five decimals.
class JsonText
{
public:
    JsonText() = delete;

    /// The string's text as it must stand between quotes: quote, backslash and control characters escaped,
    /// bytes that are not UTF-8 replaced by U+FFFD.
    static Str_8 Escape(const Str_8& text);

    /// A member holding `value` as a number when a float holds it exactly (up to 2^24), else as a string of
    /// its decimal digits, so that no count or size is ever rounded.
    static JsonVar Count(const Char_8* name, UInt_64 value);
    static JsonVar Count(const Char_8* name, SInt_64 value);

    /// A member holding a float, or null when the value is not finite (JSON has no NaN or infinity).
    static JsonVar Real(const Char_8* name, double value);

    static JsonVar Text(const Char_8* name, const Str_8& value);
};

} // namespace ulm::media
