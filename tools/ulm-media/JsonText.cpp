/*
 * Prepares names and values for the framework's JSON writer. Text passes through Escape, which
 * uses Utf8Length to tell valid sequences from stray bytes, while numbers become floats, digit
 * strings or null depending on what a float can hold.
 */
#include "JsonText.h"

#include <cmath>

namespace ulm::media
{

namespace
{

constexpr UInt_64 exactLimit = 1ull << 24; // the largest whole number from which every smaller one is a float

// Length of the UTF-8 sequence at `p` (at most `left` bytes), or 0 when it is not one.
UInt_64 Utf8Length(const Byte* p, UInt_64 left)
{
    const Byte b = p[0];
    UInt_64 n;
    UInt_32 min;
    if (b < 0x80)
        return 1;
    // The lead byte gives the length; `min` is the smallest code point that needs that length.
    if ((b & 0xE0) == 0xC0)
        n = 2, min = 0x80;
    else if ((b & 0xF0) == 0xE0)
        n = 3, min = 0x800;
    else if ((b & 0xF8) == 0xF0)
        n = 4, min = 0x10000;
    else
        return 0;
    // Has to come before the loop, which reads up to p[n - 1].
    if (n > left)
        return 0;
    // Keeps the lead byte's payload bits: for n = 2 the mask is 0x1F.
    UInt_32 cp = b & (0x7F >> n);
    for (UInt_64 i = 1; i < n; ++i)
    {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        cp = cp << 6 | (p[i] & 0x3F);
    }
    // Rejects overlong forms, values past Unicode's end and surrogates. C0 80 decodes to 0, below
    // 0x80.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

} // namespace

Str_8 JsonText::Escape(const Str_8& text)
{
    static const char hex[] = "0123456789abcdef";
    Str_8 out;
    const Byte* p = text.ToBytes();
    const UInt_64 size = text.Size();
    for (UInt_64 i = 0; i < size;)
    {
        const Byte b = p[i];
        if (b == '"' || b == '\\')
        {
            const Char_8 esc[3] = {'\\', static_cast<Char_8>(b), 0};
            out += esc;
            ++i;
            continue;
        }
        if (b < 0x20 || b == 0x7F)
        {
            const Char_8 esc[7] = {'\\', 'u', '0', '0', hex[b >> 4], hex[b & 15], 0};
            out += esc;
            ++i;
            continue;
        }
        const UInt_64 n = Utf8Length(p + i, size - i);
        if (!n)
        {
            // Only one byte is skipped, so the following ones are tested afresh: E2 82 41 gives
            // two replacements, then "A".
            out += "\\ufffd";
            ++i;
            continue;
        }
        out.Push(reinterpret_cast<const Char_8*>(p + i), n);
        i += n;
    }
    return out;
}

JsonVar JsonText::Count(const Char_8* name, UInt_64 value)
{
    if (value <= exactLimit)
        return JsonVar(name, static_cast<float>(value));
    return JsonVar(name, Str_8::FromNum(value));
}

JsonVar JsonText::Count(const Char_8* name, SInt_64 value)
{
    if (value <= SInt_64(exactLimit) && value >= -SInt_64(exactLimit))
        return JsonVar(name, static_cast<float>(value));
    return JsonVar(name, Str_8::FromNum(value));
}

JsonVar JsonText::Real(const Char_8* name, double value)
{
    // The bound lies just under the largest float, so the cast cannot overflow.
    if (!std::isfinite(value) || std::fabs(value) > 3.4e38)
        return JsonVar(name, JsonBase());
    return JsonVar(name, static_cast<float>(value));
}

JsonVar JsonText::Text(const Char_8* name, const Str_8& value)
{
    return JsonVar(name, Escape(value));
}

} // namespace ulm::media
