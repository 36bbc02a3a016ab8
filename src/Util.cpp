/*
 * Works on raw memory blocks: it tests two for equality, copies, repeats a pattern, zeroes, and
 * logs a failed allocation. The walks take the widest step that still fits, from 8 bytes down to
 * 1, so 15 bytes go as 8, 4, 2 and 1; Copy puts 64-byte steps before these. A size of 0 touches no
 * memory.
 */
#include "ulm/Util.h"

#include "support/Endian.h"
#include "ulm/Log.h"

#include <emmintrin.h>

namespace ulm
{

using endian::Load;
using endian::Store;

bool Util::Compare(const void* a, const void* b, UInt_64 size)
{
    const Byte* x = static_cast<const Byte*>(a);
    const Byte* y = static_cast<const Byte*>(b);
    UInt_64 i = 0;
    while (i < size)
    {
        UInt_64 left = size - i;
        if (left >= 8)
        {
            if (Load<UInt_64>(x + i) != Load<UInt_64>(y + i))
                return false;
            i += 8;
        }
        else if (left >= 4)
        {
            if (Load<UInt_32>(x + i) != Load<UInt_32>(y + i))
                return false;
            i += 4;
        }
        else if (left >= 2)
        {
            if (Load<UInt_16>(x + i) != Load<UInt_16>(y + i))
                return false;
            i += 2;
        }
        else
        {
            if (x[i] != y[i])
                return false;
            i += 1;
        }
    }
    return true;
}

// The walk runs forward and loads a step in full before storing it, so overlapping blocks come out
// right when out starts at or below in; above it, a later step may read bytes already overwritten.
void Util::Copy(void* out, const void* in, UInt_64 size)
{
    Byte* o = static_cast<Byte*>(out);
    const Byte* s = static_cast<const Byte*>(in);
    UInt_64 i = 0;
    // Large blocks move eight 8-byte units per step through two-unit registers; the result is the same walk.
    for (; size - i >= 64; i += 64)
    {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 16));
        __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 32));
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 48));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i), a);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i + 16), b);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i + 32), c);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i + 48), d);
    }
    // With 100 bytes, one large step leaves 36: four steps of 8 reach 96, and the single 4-byte
    // step ends the copy.
    for (; size - i >= 8; i += 8)
        Store<UInt_64>(o + i, Load<UInt_64>(s + i));
    if (size - i >= 4)
    {
        Store<UInt_32>(o + i, Load<UInt_32>(s + i));
        i += 4;
    }
    if (size - i >= 2)
    {
        Store<UInt_16>(o + i, Load<UInt_16>(s + i));
        i += 2;
    }
    if (size - i >= 1)
        o[i] = s[i];
}

void Util::Fill(void* out, UInt_64 outSize, const void* in, UInt_64 inSize)
{
    // The first test also guards the division. An outSize of 10 with an inSize of 4 writes nothing
    // at all, while 12 gets three copies.
    if (inSize == 0 || outSize % inSize != 0)
        return;
    Byte* o = static_cast<Byte*>(out);
    for (UInt_64 i = 0; i < outSize; i += inSize)
        Copy(o + i, in, inSize);
}

void Util::Zero(void* in, UInt_64 size)
{
    Byte* o = static_cast<Byte*>(in);
    UInt_64 i = 0;
    for (; size - i >= 8; i += 8)
        Store<UInt_64>(o + i, 0);
    // At most 7 bytes are left here, so one step of each smaller width is enough.
    if (size - i >= 4)
    {
        Store<UInt_32>(o + i, 0);
        i += 4;
    }
    if (size - i >= 2)
    {
        Store<UInt_16>(o + i, 0);
        i += 2;
    }
    if (size - i >= 1)
        o[i] = 0;
}

void Util::AllocFailed(UInt_64 count, UInt_64 unitBytes, const Char_8* func)
{
    // Raising the log allocates too; when memory is that short, its own failures are not reported again.
    thread_local bool reporting = false;
    // The flag is per thread, so one thread's report does not silence another's.
    if (reporting)
        return;
    reporting = true;
    ULM_LOG(LogType::ERR, 0, func,
            "Failed to allocate " + Str_8::FromNum(count) + " elements of " + Str_8::FromNum(unitBytes) + " bytes.");
    reporting = false;
}

} // namespace ulm
