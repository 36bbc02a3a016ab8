#pragma once

#include "ulm/Str.h"

namespace ulm
{

/// Conversions between the three string widths. Malformed UTF-8 is kept byte by byte, never rejected.
class UTF
{
public:
    /// UTF-8 to UTF-16 (surrogate pairs above U+FFFF); a size of 0 reads up to the terminator, null gives "".
    template <typename N = UInt_64>
    static Str<Char_16, N> To_16(const Char_8* from, N size = 0)
    {
        if (!from)
            return Str<Char_16, N>();
        if (!size)
            size = Str<Char_8, N>::Len(from);
        Str<Char_16, N> out(size);
        if (out.Size() != size)
            return Str<Char_16, N>();
        N count = 0;
        for (N i = 0; i < size;)
        {
            UInt_32 cp = Decode(reinterpret_cast<const Byte*>(from), size, i);
            if (cp >= 0x10000)
            {
                out[count++] = static_cast<Char_16>(0xD800 + ((cp - 0x10000) >> 10));
                out[count++] = static_cast<Char_16>(0xDC00 + ((cp - 0x10000) & 0x3FF));
            }
            else
                out[count++] = static_cast<Char_16>(cp);
        }
        out.Resize(count);
        return out;
    }

    /// UTF-8 to code points; a size of 0 reads up to the terminator, null gives "".
    template <typename N = UInt_64>
    static Str<Char_32, N> To_32(const Char_8* from, N size = 0)
    {
        if (!from)
            return Str<Char_32, N>();
        if (!size)
            size = Str<Char_8, N>::Len(from);
        Str<Char_32, N> out(size);
        if (out.Size() != size)
            return Str<Char_32, N>();
        N count = 0;
        for (N i = 0; i < size;)
            out[count++] = static_cast<Char_32>(Decode(reinterpret_cast<const Byte*>(from), size, i));
        out.Resize(count);
        return out;
    }

    /// UTF-16 to UTF-8; a surrogate without its pair is written as it stands.
    template <typename N>
    static Str<Char_8, N> To_8(const Str<Char_16, N>& from)
    {
        N size = from.Size();
        const Char_16* in = from;
        UInt_64 bytes = 0;
        for (N i = 0; i < size; ++i)
            bytes += EncodedSize(Pair(in, size, i));
        Str<Char_8, N> out;
        if (!Output(bytes, out))
            return out;
        N count = 0;
        for (N i = 0; i < size; ++i)
            count = Encode(out, count, Pair(in, size, i));
        return out;
    }

    /// Code points to UTF-8; values beyond U+10FFFF become U+FFFD.
    template <typename N>
    static Str<Char_8, N> To_8(const Str<Char_32, N>& from)
    {
        N size = from.Size();
        const Char_32* in = from;
        UInt_64 bytes = 0;
        for (N i = 0; i < size; ++i)
            bytes += EncodedSize(static_cast<UInt_32>(in[i]));
        Str<Char_8, N> out;
        if (!Output(bytes, out))
            return out;
        N count = 0;
        for (N i = 0; i < size; ++i)
            count = Encode(out, count, static_cast<UInt_32>(in[i]));
        return out;
    }

private:
    static bool IsCont(Byte b) { return (b & 0xC0) == 0x80; }

    // The code point at i, a surrogate pair combined (i then moves past its low half).
    template <typename N>
    static UInt_32 Pair(const Char_16* in, N size, N& i)
    {
        UInt_32 unit = static_cast<UInt_32>(in[i]);
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < size)
        {
            UInt_32 low = static_cast<UInt_32>(in[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF)
            {
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        return unit;
    }

    static UInt_64 EncodedSize(UInt_32 cp)
    {
        if (cp > 0x10FFFF)
            cp = 0xFFFD;
        return cp <= 0x7F ? 1 : cp <= 0x7FF ? 2 : cp <= 0xFFFF ? 3 : 4;
    }

    // Sized exactly from a first pass: four bytes a unit up front could pass what a narrow N counts.
    // False, with `out` empty, when the text does not fit N or its buffer cannot be had.
    template <typename N>
    static bool Output(UInt_64 bytes, Str<Char_8, N>& out);

    // Reads one code point at i and advances i past it. Each lead byte takes only its own sequence length,
    // so a truncated sequence falls back to single bytes instead of decoding as a shorter one.
    template <typename N>
    static UInt_32 Decode(const Byte* in, N size, N& i)
    {
        Byte a = in[i];
        N left = size - i - 1;
        if (a >= 0xF0 && left >= 3 && IsCont(in[i + 1]) && IsCont(in[i + 2]) && IsCont(in[i + 3]))
        {
            UInt_32 cp = (UInt_32)(a & 0x07) << 18 | (UInt_32)(in[i + 1] & 0x3F) << 12 |
                         (UInt_32)(in[i + 2] & 0x3F) << 6 | (UInt_32)(in[i + 3] & 0x3F);
            i += 4;
            return cp;
        }
        if (a >= 0xE0 && a < 0xF0 && left >= 2 && IsCont(in[i + 1]) && IsCont(in[i + 2]))
        {
            UInt_32 cp = (UInt_32)(a & 0x0F) << 12 | (UInt_32)(in[i + 1] & 0x3F) << 6 | (UInt_32)(in[i + 2] & 0x3F);
            i += 3;
            return cp;
        }
        if (a >= 0xC0 && a < 0xE0 && left >= 1 && IsCont(in[i + 1]))
        {
            UInt_32 cp = (UInt_32)(a & 0x1F) << 6 | (UInt_32)(in[i + 1] & 0x3F);
            i += 2;
            return cp;
        }
        i += 1;
        return a;
    }

    /// Units past the last code point become U+FFFD: they have no UTF-8 form.
    template <typename N>
    static N Encode(Str<Char_8, N>& out, N at, UInt_32 cp)
    {
        Char_8* o = out;
        if (cp > 0x10FFFF)
            cp = 0xFFFD;
        if (cp <= 0x7F)
            o[at++] = static_cast<Char_8>(cp);
        else if (cp <= 0x7FF)
        {
            o[at++] = static_cast<Char_8>(0xC0 | cp >> 6);
            o[at++] = static_cast<Char_8>(0x80 | (cp & 0x3F));
        }
        else if (cp <= 0xFFFF)
        {
            o[at++] = static_cast<Char_8>(0xE0 | cp >> 12);
            o[at++] = static_cast<Char_8>(0x80 | ((cp >> 6) & 0x3F));
            o[at++] = static_cast<Char_8>(0x80 | (cp & 0x3F));
        }
        else
        {
            o[at++] = static_cast<Char_8>(0xF0 | cp >> 18);
            o[at++] = static_cast<Char_8>(0x80 | ((cp >> 12) & 0x3F));
            o[at++] = static_cast<Char_8>(0x80 | ((cp >> 6) & 0x3F));
            o[at++] = static_cast<Char_8>(0x80 | (cp & 0x3F));
        }
        return at;
    }
};

template <typename N>
bool UTF::Output(UInt_64 bytes, Str<Char_8, N>& out)
{
    if (bytes > std::numeric_limits<N>::max())
    {
        Util::AllocFailed(bytes, 1, "To_8");
        return false;
    }
    out = Str<Char_8, N>(static_cast<N>(bytes));
    return out.Size() == bytes;
}

} // namespace ulm
