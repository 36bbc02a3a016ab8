#pragma once

#include "ulm/BaseObj.h"
#include "ulm/Types.h"
#include "ulm/Util.h"

#include <cstdio>
#include <limits>
#include <type_traits>

namespace ulm
{

/// The direction of Str::Find.
enum class SearchPattern : UInt_32
{
    LEFT_RIGHT = 0,
    RIGHT_LEFT = 1
};

/// Which index Str::Find reports: the match's first unit or its last.
enum class IndexResult : UInt_32
{
    BEGINNING = 0,
    ENDING = 1
};

/// Owned, length-counted string of code units T, always terminated by a 0 unit when it has a buffer.
template <typename T, typename N>
class Str : public BaseObj
{
private:
    N size;
    T* data;

    // A buffer of `units` plus the terminating 0. Null, with an ERR log, when that cannot be had: the
    // count plus one would wrap, its bytes would not fit 64 bits, or the system refuses them.
    static T* Alloc(UInt_64 units, const Char_8* func)
    {
        if (units == std::numeric_limits<UInt_64>::max())
        {
            Util::AllocFailed(units, sizeof(T), func);
            return nullptr;
        }
        T* buf = Util::NewArray<T>(units + 1, func);
        if (buf)
            buf[units] = 0;
        return buf;
    }

    // The byte count in 64 bits: Size(true) answers in N, which a narrow size type can wrap.
    UInt_64 Bytes() const { return static_cast<UInt_64>(size) * sizeof(T); }

    // Constructors that cannot get a buffer leave the string empty, so `size` never promises more units
    // than `data` holds.
    void Take(T* buf, N units)
    {
        data = buf;
        size = buf ? units : 0;
    }

public:
    Str() : size(0), data(nullptr) { AddType("Str"); }

    /// A copy of the 0-terminated text str; null gives the empty string.
    Str(const T* str) : size(0), data(nullptr)
    {
        AddType("Str");
        N n = str ? Len(str) : 0;
        Take(Alloc(n, "Str"), n);
        if (size)
            Util::Copy(data, str, Bytes());
    }

    /// A size of 0 means the whole NUL-terminated text.
    Str(const T* str, N size) : size(0), data(nullptr)
    {
        AddType("Str");
        N n = size ? size : (str ? Len(str) : 0);
        Take(Alloc(n, "Str"), n);
        if (this->size)
            Util::Copy(data, str, Bytes());
    }

    /// `size` units, not initialised; an empty string (with an ERR log) when they cannot be allocated.
    explicit Str(N size) : size(0), data(nullptr)
    {
        AddType("Str");
        Take(Alloc(size, "Str"), size);
    }

    Str(const Str& str) : BaseObj(str), size(0), data(nullptr)
    {
        Take(Alloc(str.size, "Str"), str.size);
        if (size && str.data)
            Util::Copy(data, str.data, Bytes());
    }

    Str(Str&& str) noexcept : BaseObj(static_cast<BaseObj&&>(str)), size(str.size), data(str.data)
    {
        str.size = 0;
        str.data = nullptr;
    }

    ~Str() override { delete[] data; }

    // Assignments, Resize and Push that cannot get their buffer leave the string as it was (logged).
    Str& operator=(const T* str)
    {
        N n = str ? Len(str) : 0;
        T* buf = Alloc(n, "operator=");
        if (!buf)
            return *this;
        Util::Copy(buf, str, static_cast<UInt_64>(n) * sizeof(T));
        delete[] data;
        data = buf;
        size = n;
        return *this;
    }

    Str& operator=(const Str& str)
    {
        if (this == &str)
            return *this;
        T* buf = Alloc(str.size, "operator=");
        if (!buf)
            return *this;
        BaseObj::operator=(str);
        if (str.data)
            Util::Copy(buf, str.data, str.Bytes());
        delete[] data;
        data = buf;
        size = str.size;
        return *this;
    }

    Str& operator=(Str&& str) noexcept
    {
        if (this == &str)
            return *this;
        BaseObj::operator=(static_cast<BaseObj&&>(str));
        delete[] data;
        size = str.size;
        data = str.data;
        str.size = 0;
        str.data = nullptr;
        return *this;
    }

    /// The length in units, or in bytes when inBytes is set; the terminator is not counted.
    N Size(bool inBytes = false) const { return inBytes ? static_cast<N>(size * sizeof(T)) : size; }

    /// The units, 0-terminated; null for a string that never had a buffer. The string keeps owning them.
    operator T*() const { return data; }
    const Byte* ToBytes() const { return reinterpret_cast<const Byte*>(data); }
    Byte* ToBytes() { return reinterpret_cast<Byte*>(data); }

    /// The number of units before the first 0 unit.
    static N Len(const T* str)
    {
        N n = 0;
        while (str[n])
            ++n;
        return n;
    }

    /// Keeps the first newSize units; units added are default-initialised.
    void Resize(N newSize)
    {
        if (newSize == size)
            return;
        T* buf = Alloc(newSize, "Resize");
        if (!buf)
            return;
        if (data)
            Util::Copy(buf, data, static_cast<UInt_64>(newSize < size ? newSize : size) * sizeof(T));
        delete[] data;
        data = buf;
        size = newSize;
    }

    /// Appends count units from value.
    void Push(const T* value, N count)
    {
        if (!count)
        {
            if (!data)
                data = Alloc(0, "Push");
            return;
        }
        if (count > std::numeric_limits<N>::max() - size)
        {
            Util::AllocFailed(static_cast<UInt_64>(size) + count, sizeof(T), "Push");
            return;
        }
        // `value` may lie in this string's own buffer, which stays until the copy is made.
        T* buf = Alloc(static_cast<UInt_64>(size) + count, "Push");
        if (!buf)
            return;
        if (data)
            Util::Copy(buf, data, Bytes());
        Util::Copy(buf + size, value, static_cast<UInt_64>(count) * sizeof(T));
        delete[] data;
        data = buf;
        size += count;
    }

    Str& operator+=(const T* str)
    {
        Push(str, str ? Len(str) : 0);
        return *this;
    }

    Str& operator+=(const Str& str)
    {
        Push(str.data, str.size);
        return *this;
    }

    Str operator+(const T* str) const
    {
        Str result(*this);
        result += str;
        return result;
    }

    Str operator+(const Str& str) const
    {
        Str result(*this);
        result += str;
        return result;
    }

    bool operator==(const Str& str) const { return size == str.size && Util::Compare(data, str.data, Bytes()); }

    bool operator!=(const Str& str) const { return !(*this == str); }

    bool operator==(const T* str) const { return str && size == Len(str) && Util::Compare(data, str, Bytes()); }

    bool operator!=(const T* str) const { return !(*this == str); }

    /// Equality only; it does not order.
    static bool Cmp(const T* a, const T* b)
    {
        N n = Len(a);
        return n == Len(b) && Util::Compare(a, b, static_cast<UInt_64>(n) * sizeof(T));
    }

    /// A size of 0 means up to the end; a piece that does not lie within the string gives an empty string.
    Str Sub(N index, N count = 0) const
    {
        if (index >= size)
            return Str();
        if (!count)
            count = size - index;
        if (count > size - index)
            return Str();
        return Str(data + index, count);
    }

    /// True when ide occurs; *index (when given) gets where, as pattern and res ask. Right to left reports the
    /// index just after the match, so callers take the text from there on.
    bool Find(const Str& ide, N* index = nullptr, SearchPattern pattern = SearchPattern::LEFT_RIGHT,
              IndexResult res = IndexResult::BEGINNING) const
    {
        N len = ide.size;
        if (!len || len > size || !data)
            return false;
        if (pattern == SearchPattern::LEFT_RIGHT)
        {
            for (N s = 0; s + len <= size; ++s)
            {
                if (Util::Compare(data + s, ide.data, static_cast<UInt_64>(len) * sizeof(T)))
                {
                    if (index)
                        *index = res == IndexResult::BEGINNING ? s : s + len - 1;
                    return true;
                }
            }
            return false;
        }
        if (pattern == SearchPattern::RIGHT_LEFT)
        {
            for (N s = size - len + 1; s-- > 0;)
            {
                if (Util::Compare(data + s, ide.data, static_cast<UInt_64>(len) * sizeof(T)))
                {
                    N e = s + len - 1;
                    if (index)
                        *index = res == IndexResult::BEGINNING ? e + 2 - len : e + 1;
                    return true;
                }
            }
        }
        return false;
    }

    void Reverse()
    {
        if (size <= 1 || !data)
            return;
        T* buf = Alloc(size, "Reverse");
        if (!buf)
            return;
        for (N i = 0; i < size; ++i)
            buf[i] = data[size - 1 - i];
        delete[] data;
        data = buf;
    }

    Str GetReverse() const
    {
        Str result(*this);
        result.Reverse();
        return result;
    }

    /// ASCII only: every other unit, non-ASCII included, is kept.
    Str GetLower() const
    {
        Str result(*this);
        for (N i = 0; i < result.size; ++i)
            if (result.data[i] >= 'A' && result.data[i] <= 'Z')
                result.data[i] = static_cast<T>(result.data[i] - 'A' + 'a');
        return result;
    }

    /// A copy with ASCII letters upper-cased; every other unit is kept.
    Str GetUpper() const
    {
        Str result(*this);
        for (N i = 0; i < result.size; ++i)
            if (result.data[i] >= 'a' && result.data[i] <= 'z')
                result.data[i] = static_cast<T>(result.data[i] - 'a' + 'A');
        return result;
    }

    /// Decimal text of num.
    static Str FromNum(UInt_8 num) { return FromUnsigned(num); }
    static Str FromNum(UInt_16 num) { return FromUnsigned(num); }
    static Str FromNum(UInt_32 num) { return FromUnsigned(num); }
    static Str FromNum(UInt_64 num) { return FromUnsigned(num); }
    static Str FromNum(SInt_32 num) { return FromSigned(num); }
    static Str FromNum(SInt_64 num) { return FromSigned(num); }

    /// Decimal text with at most maxDecimals (up to 19) fraction digits, cut rather than rounded; "nan", "inf"
    /// or "-inf" where there are no digits to write.
    static Str FromNum(float num, UInt_8 maxDecimals)
    {
        // Out of the range of SInt_64 the truncation below would be undefined.
        if (num != num)
            return Str(Lit("nan"));
        if (num > 9.2233715e18f || num < -9.2233715e18f)
        {
            if (num > 3.4028235e38f || num < -3.4028235e38f)
                return Str(Lit(num < 0 ? "-inf" : "inf"));
            return Str(Lit(num < 0 ? "-" : "")) + WholeFloat(num < 0 ? -num : num);
        }
        // Nineteen places are the most whose scaled fraction (below 10^19) still fits 64 unsigned bits.
        if (maxDecimals > 19)
            maxDecimals = 19;

        SInt_64 whole = static_cast<SInt_64>(num);
        bool negative = num < 0.0f;
        float magnitude = negative ? -num : num;
        UInt_64 absWhole = whole < 0 ? static_cast<UInt_64>(-whole) : static_cast<UInt_64>(whole);

        float power = 1.0f;
        for (UInt_8 i = 0; i < maxDecimals; ++i)
            power *= 10.0f;
        float scaled = power * (magnitude - static_cast<float>(absWhole));
        UInt_64 fraction = scaled < 18446744073709551616.0f ? static_cast<UInt_64>(scaled) : 0;

        Str result;
        if (negative)
            result += Lit("-");
        result += FromUnsigned(absWhole);
        if (fraction == 0)
            return result;

        Str digits = FromUnsigned(fraction);
        result += Lit(".");
        for (N i = digits.size; i < maxDecimals; ++i)
            result += Lit("0");
        result += digits;
        return result;
    }

    /// True for digits with an optional leading '-' or '.', and dots anywhere after: the check made before ToDecimal or
    /// ToFloat.
    bool IsNum() const { return IsNum(data, size); }

    /// The same test on raw units, for parsers that hold a token without making a string of it.
    static bool IsNum(const T* text, N count)
    {
        if (!count)
            return false;
        if (!((text[0] >= '0' && text[0] <= '9') || text[0] == '-' || text[0] == '.'))
            return false;
        for (N i = 1; i < count; ++i)
            if (!((text[i] >= '0' && text[i] <= '9') || text[i] == '.'))
                return false;
        return true;
    }

    /// No validation: callers test IsNum first. Wraps in the arithmetic of M.
    template <typename M>
    M ToDecimal() const
    {
        using U = std::make_unsigned_t<M>;
        if (!size)
            return 0;
        N i = 0;
        bool negative = data[0] == '-';
        if (negative)
            i = 1;
        U result = 0;
        for (; i < size; ++i)
            result = static_cast<U>(result * 10u + static_cast<U>(data[i] - '0'));
        if (negative)
            result = static_cast<U>(0u - result);
        return static_cast<M>(result);
    }

    /// The number the text writes, in single precision; see the raw-units form.
    float ToFloat() const { return ToFloat(data, size); }

    /// No exponent and no validation; single precision throughout, as the text form of numbers expects.
    static float ToFloat(const T* text, N count)
    {
        N point = count;
        for (N i = 0; i < count; ++i)
        {
            if (text[i] == '.')
            {
                point = i;
                break;
            }
        }
        N i = 0;
        bool negative = count && text[0] == '-';
        if (negative)
            i = 1;
        float result = 0.0f;
        for (; i < point; ++i)
            result = result * 10.0f + static_cast<float>(text[i] - '0');
        float fraction = 0.0f;
        float scale = 1.0f;
        // A float's scale counts 38 fraction digits: a 39th would take scale and fraction to infinity,
        // whose quotient is nan, and what later digits add lies below a float's reach.
        N last = count - point > 39 ? point + 39 : count;
        for (N j = point + 1; j < last; ++j)
        {
            fraction = fraction * 10.0f + static_cast<float>(text[j] - '0');
            scale *= 10.0f;
        }
        result += fraction / scale;
        return negative ? -result : result;
    }

    /// The 32-bit FNV-1a hash of the string's bytes; 0 for the empty string.
    UInt_32 Hash_32() const
    {
        if (!size)
            return 0;
        const Byte* b = ToBytes();
        UInt_64 n = Bytes();
        UInt_32 h = 0x811c9dc5u;
        for (UInt_64 i = 0; i < n; ++i)
        {
            h ^= b[i];
            h *= 0x01000193u;
        }
        return h;
    }

    /// The 64-bit FNV-1a hash of the string's bytes; 0 for the empty string, the key of every lookup by name.
    UInt_64 Hash_64() const { return Hash_64(ToBytes(), Bytes()); }

    /// The same hash of `size` bytes that no string holds (type names, parsed member names); 0 when size is 0.
    static UInt_64 Hash_64(const void* bytes, UInt_64 size)
    {
        if (!size)
            return 0;
        const Byte* b = static_cast<const Byte*>(bytes);
        UInt_64 h = 0xcbf29ce484222325ull;
        for (UInt_64 i = 0; i < size; ++i)
        {
            h ^= b[i];
            h *= 0x100000001b3ull;
        }
        return h;
    }

private:
    /// An ASCII literal widened to this string's units.
    static Str Lit(const char* ascii)
    {
        UInt_64 n = 0;
        while (ascii[n])
            ++n;
        Str result(static_cast<N>(n));
        for (N i = 0; i < result.size; ++i)
            result.data[i] = static_cast<T>(ascii[i]);
        return result;
    }

    static Str FromUnsigned(UInt_64 num)
    {
        if (num == 0)
            return Lit("0");
        T digits[21];
        N count = 0;
        while (num)
        {
            digits[count++] = static_cast<T>('0' + num % 10);
            num /= 10;
        }
        Str result(count);
        for (N i = 0; i < result.size; ++i)
            result.data[i] = digits[count - 1 - i];
        return result;
    }

    static Str FromSigned(SInt_64 num)
    {
        if (num >= 0)
            return FromUnsigned(static_cast<UInt_64>(num));
        // Negating in unsigned arithmetic keeps the most negative value exact.
        return Lit("-") + FromUnsigned(0ull - static_cast<UInt_64>(num));
    }

    /// Floats at or beyond 2^63 are whole numbers; the C library prints their digits exactly.
    static Str WholeFloat(float magnitude)
    {
        char digits[64];
        int n = std::snprintf(digits, sizeof(digits), "%.0f", static_cast<double>(magnitude));
        if (n < 0)
            n = 0;
        digits[n < 63 ? n : 63] = 0;
        return Lit(digits);
    }
};

template <typename T, typename N>
Str<T, N> operator+(const T* first, const Str<T, N>& second)
{
    Str<T, N> result(first);
    result += second;
    return result;
}

using Str_8 = Str<Char_8, UInt_64>;
using Str_16 = Str<Char_16, UInt_64>;
using Str_32 = Str<Char_32, UInt_64>;

} // namespace ulm
