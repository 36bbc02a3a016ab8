#include "PNG_Unfilter.h"

#include "ulm/Util.h"
#include "ulm/system/CPU.h"

#include "support/Endian.h"

#include <array>
#include <emmintrin.h>
#include <smmintrin.h>
#include <tmmintrin.h>

namespace ulm::png
{

namespace
{

// Whole rows of None and Up move 16 bytes at a time; with `Swap` the bytes of each 16-bit lane trade places.
template <bool Swap>
__m128i Load16(const Byte* in)
{
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    if constexpr (Swap)
        x = _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
    return x;
}

template <bool Swap>
void NoneWide(const Byte* in, Byte* cur, UInt_32 n)
{
    UInt_32 i = 0;
    for (; i + 16 <= n; i += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cur + i), Load16<Swap>(in + i));
    for (; i < n; ++i)
        cur[i] = in[Swap ? (i ^ 1u) : i];
}

template <bool Swap>
void UpWide(const Byte* in, const Byte* prev, Byte* cur, UInt_32 n)
{
    UInt_32 i = 0;
    for (; i + 16 <= n; i += 16)
    {
        __m128i up = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cur + i), _mm_add_epi8(Load16<Swap>(in + i), up));
    }
    for (; i < n; ++i)
        cur[i] = static_cast<Byte>(in[Swap ? (i ^ 1u) : i] + prev[i]);
}

// One pixel of up to 8 bytes, widened to 16-bit lanes, so that the predictors of all its bytes are formed at
// once; the pixels of a row still follow one another, each depending on the one to its left. With `Swap`
// each 16-bit sample is reversed on the way out: output byte i takes filtered byte i ^ 1, and since the pixel
// width is even the predictors stay at the same position within their samples.
template <UInt_32 Bpp, bool Swap>
__m128i LoadPixel(const Byte* p)
{
    UInt_64 v = endian::LoadLEBytes<Bpp>(p);
    if constexpr (Swap)
        v = (v & 0x00FF00FF00FF00FFull) << 8 | ((v >> 8) & 0x00FF00FF00FF00FFull);
    return _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<long long>(v)), _mm_setzero_si128());
}

template <UInt_32 Bpp>
void StorePixel(Byte* p, __m128i x)
{
    endian::StoreLEBytes<Bpp>(p, static_cast<UInt_64>(_mm_cvtsi128_si64(_mm_packus_epi16(x, x))));
}

__m128i Abs16(__m128i x)
{
    return _mm_max_epi16(x, _mm_sub_epi16(_mm_setzero_si128(), x));
}

__m128i Select(__m128i mask, __m128i ifSet, __m128i ifClear)
{
    return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, ifClear));
}

// Applies one row's filter type with kernel K; a type that names no filter leaves the row untouched.
template <typename K, bool Swap>
void FilterRow(FilterType type, const Byte* in, const Byte* prev, Byte* cur, UInt_32 n)
{
    switch (type)
    {
    case FilterType::NONE:
        NoneWide<Swap>(in, cur, n);
        break;
    case FilterType::SUB:
        K::Sub(in, cur, n);
        break;
    case FilterType::UP:
        UpWide<Swap>(in, prev, cur, n);
        break;
    case FilterType::AVERAGE:
        K::Average(in, prev, cur, n);
        break;
    case FilterType::PAETH:
        K::PaethRow(in, prev, cur, n);
        break;
    default:
        break;
    }
}

template <UInt_32 Bpp, bool Swap>
struct WideKernel
{
    static void Sub(const Byte* in, Byte* cur, UInt_32 n)
    {
        __m128i a = _mm_setzero_si128();
        const __m128i low = _mm_set1_epi16(0xFF);
        for (UInt_32 i = 0; i < n; i += Bpp)
        {
            a = _mm_and_si128(_mm_add_epi16(LoadPixel<Bpp, Swap>(in + i), a), low);
            StorePixel<Bpp>(cur + i, a);
        }
    }

    static void Average(const Byte* in, const Byte* prev, Byte* cur, UInt_32 n)
    {
        __m128i a = _mm_setzero_si128();
        const __m128i low = _mm_set1_epi16(0xFF);
        for (UInt_32 i = 0; i < n; i += Bpp)
        {
            __m128i b = LoadPixel<Bpp, false>(prev + i);
            __m128i pred = _mm_srli_epi16(_mm_add_epi16(a, b), 1);
            a = _mm_and_si128(_mm_add_epi16(LoadPixel<Bpp, Swap>(in + i), pred), low);
            StorePixel<Bpp>(cur + i, a);
        }
    }

    static void PaethRow(const Byte* in, const Byte* prev, Byte* cur, UInt_32 n)
    {
        __m128i a = _mm_setzero_si128();
        __m128i c = _mm_setzero_si128();
        const __m128i low = _mm_set1_epi16(0xFF);
        for (UInt_32 i = 0; i < n; i += Bpp)
        {
            __m128i b = LoadPixel<Bpp, false>(prev + i);
            __m128i bc = _mm_sub_epi16(b, c);
            __m128i ac = _mm_sub_epi16(a, c);
            __m128i pa = Abs16(bc);
            __m128i pb = Abs16(ac);
            __m128i pc = Abs16(_mm_add_epi16(bc, ac));
            __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
            __m128i pred = Select(notA, Select(_mm_cmpgt_epi16(pb, pc), c, b), a);
            a = _mm_and_si128(_mm_add_epi16(LoadPixel<Bpp, Swap>(in + i), pred), low);
            StorePixel<Bpp>(cur + i, a);
            c = b;
        }
    }

    static void Row(FilterType type, const Byte* in, const Byte* prev, Byte* cur, UInt_32 n)
    {
        FilterRow<WideKernel, Swap>(type, in, prev, cur, n);
    }
};

// Row kernels for pixels of one byte (8-bit grey), where a pixel is too narrow to gain from SSE2 vectors;
// Sub of such pixels takes them on any processor.
template <UInt_32 Bpp, bool Swap>
struct Kernel
{
    static Byte In(const Byte* in, UInt_32 i) { return in[Swap ? (i ^ 1u) : i]; }

    static void Sub(const Byte* in, Byte* cur, UInt_32 n)
    {
        UInt_32 i = 0;
        for (; i < Bpp && i < n; ++i)
            cur[i] = In(in, i);
        for (; i < n; ++i)
            cur[i] = static_cast<Byte>(In(in, i) + cur[i - Bpp]);
    }

    static void Average(const Byte* in, const Byte* prev, Byte* cur, UInt_32 n)
    {
        UInt_32 i = 0;
        for (; i < Bpp && i < n; ++i)
            cur[i] = static_cast<Byte>(In(in, i) + (prev[i] >> 1));
        for (; i < n; ++i)
            cur[i] = static_cast<Byte>(In(in, i) + ((cur[i - Bpp] + prev[i]) >> 1));
    }

    static void PaethRow(const Byte* in, const Byte* prev, Byte* cur, UInt_32 n)
    {
        UInt_32 i = 0;
        // Left and upper-left are missing in the first pixel, which leaves up as the prediction.
        for (; i < Bpp && i < n; ++i)
            cur[i] = static_cast<Byte>(In(in, i) + prev[i]);
        for (; i < n; ++i)
            cur[i] = static_cast<Byte>(In(in, i) + Paeth(cur[i - Bpp], prev[i], prev[i - Bpp]));
    }

    static void Row(FilterType type, const Byte* in, const Byte* prev, Byte* cur, UInt_32 n)
    {
        FilterRow<Kernel, Swap>(type, in, prev, cur, n);
    }
};

// The same filters with SSSE3 and SSE4.1, for pixels of 1 to 8 bytes. Sub, Average and Paeth still go one
// pixel after the other, so what counts is the chain from one pixel's result to the next. Everything that
// depends on the row above alone (b, c, |b - c|, b - 2c) is formed beside that chain; the chain itself is
// a few adds, abs, min and blends, and the final sum wraps in the low byte of each lane (add_epi8), which
// keeps the high byte zero without a mask. Where a whole 16 bytes of the row can be read, a pixel is one
// load and one shuffle (that also reverses 16-bit samples); the last pixels of a row are read exactly.
#define ULM_FAST_KERNEL __attribute__((target("ssse3,sse4.1")))

// Spreads one pixel's bytes from the front of a 16-byte load to 16-bit lanes, zero above; with `Swap`
// output byte k takes byte k ^ 1.
template <UInt_32 Bpp, bool Swap>
constexpr std::array<SInt_8, 16> SpreadMask()
{
    std::array<SInt_8, 16> m = {};
    for (UInt_32 k = 0; k < 8; ++k)
    {
        m[2 * k] = k < Bpp ? static_cast<SInt_8>(Swap ? (k ^ 1u) : k) : SInt_8(-1);
        m[2 * k + 1] = -1;
    }
    return m;
}

template <UInt_32 Bpp, bool Swap>
struct FastKernel
{
    alignas(16) static constexpr std::array<SInt_8, 16> spread = SpreadMask<Bpp, Swap>();

    // Pixel i of the filtered bytes and of the row above, with i + 16 <= n: the loads stay in the row. Lanes
    // past the pixel carry the next pixel's bytes or zero, never above 255, and are never stored.
    ULM_FAST_KERNEL static __m128i InWide(const Byte* in, __m128i mask)
    {
        return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), mask);
    }

    ULM_FAST_KERNEL static __m128i UpWide(const Byte* prev)
    {
        return _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(prev)));
    }

    ULM_FAST_KERNEL static __m128i Mask() { return _mm_load_si128(reinterpret_cast<const __m128i*>(spread.data())); }

    ULM_FAST_KERNEL static __m128i PaethStep(__m128i x, __m128i a, __m128i b, __m128i c)
    {
        const __m128i bc = _mm_sub_epi16(b, c);
        const __m128i pa = _mm_abs_epi16(bc);
        const __m128i b2c = _mm_sub_epi16(bc, c);
        // pb = |a - c| and pc = |a + b - 2c| both start from a at once.
        const __m128i pb = _mm_abs_epi16(_mm_sub_epi16(a, c));
        const __m128i pc = _mm_abs_epi16(_mm_add_epi16(a, b2c));
        const __m128i notA = _mm_cmpgt_epi16(pa, _mm_min_epi16(pb, pc));
        const __m128i bOrC = _mm_blendv_epi8(b, c, _mm_cmpgt_epi16(pb, pc));
        return _mm_add_epi8(x, _mm_blendv_epi8(a, bOrC, notA));
    }

    ULM_FAST_KERNEL static __m128i AverageStep(__m128i x, __m128i a, __m128i b)
    {
        return _mm_add_epi8(x, _mm_srli_epi16(_mm_add_epi16(a, b), 1));
    }

    ULM_FAST_KERNEL static void Sub(const Byte* in, Byte* cur, UInt_32 n)
    {
        // One byte a pixel: the plain loop's add is all the chain there is, and it has less around it.
        if constexpr (Bpp == 1)
        {
            Kernel<1, Swap>::Sub(in, cur, n);
        }
        else
        {
            const __m128i mask = Mask();
            __m128i a = _mm_setzero_si128();
            UInt_32 i = 0;
            for (; i + 16 <= n; i += Bpp)
            {
                a = _mm_add_epi8(InWide(in + i, mask), a);
                StorePixel<Bpp>(cur + i, a);
            }
            for (; i < n; i += Bpp)
            {
                a = _mm_add_epi8(LoadPixel<Bpp, Swap>(in + i), a);
                StorePixel<Bpp>(cur + i, a);
            }
        }
    }

    ULM_FAST_KERNEL static void Average(const Byte* in, const Byte* prev, Byte* cur, UInt_32 n)
    {
        const __m128i mask = Mask();
        __m128i a = _mm_setzero_si128();
        UInt_32 i = 0;
        for (; i + 16 <= n; i += Bpp)
        {
            a = AverageStep(InWide(in + i, mask), a, UpWide(prev + i));
            StorePixel<Bpp>(cur + i, a);
        }
        for (; i < n; i += Bpp)
        {
            a = AverageStep(LoadPixel<Bpp, Swap>(in + i), a, LoadPixel<Bpp, false>(prev + i));
            StorePixel<Bpp>(cur + i, a);
        }
    }

    ULM_FAST_KERNEL static void PaethRow(const Byte* in, const Byte* prev, Byte* cur, UInt_32 n)
    {
        const __m128i mask = Mask();
        __m128i a = _mm_setzero_si128();
        __m128i c = _mm_setzero_si128();
        UInt_32 i = 0;
        for (; i + 16 <= n; i += Bpp)
        {
            const __m128i b = UpWide(prev + i);
            a = PaethStep(InWide(in + i, mask), a, b, c);
            StorePixel<Bpp>(cur + i, a);
            c = b;
        }
        for (; i < n; i += Bpp)
        {
            const __m128i b = LoadPixel<Bpp, false>(prev + i);
            a = PaethStep(LoadPixel<Bpp, Swap>(in + i), a, b, c);
            StorePixel<Bpp>(cur + i, a);
            c = b;
        }
    }

    static void Row(FilterType type, const Byte* in, const Byte* prev, Byte* cur, UInt_32 n)
    {
        FilterRow<FastKernel, Swap>(type, in, prev, cur, n);
    }
};

#undef ULM_FAST_KERNEL

// The reference, and the path of pixels wider than eight bytes (more than four channels).
template <bool Swap>
struct Generic
{
    static Byte In(const Byte* in, UInt_32 i) { return in[Swap ? (i ^ 1u) : i]; }

    static void Row(FilterType type, const Byte* in, const Byte* prev, Byte* cur, UInt_32 n, UInt_32 bpp)
    {
        if (!IsFilterType(type))
            return;
        for (UInt_32 i = 0; i < n; ++i)
        {
            Byte a = i >= bpp ? cur[i - bpp] : 0;
            Byte pred = 0;
            switch (type)
            {
            case FilterType::SUB:
                pred = a;
                break;
            case FilterType::UP:
                pred = prev[i];
                break;
            case FilterType::AVERAGE:
                pred = static_cast<Byte>((a + prev[i]) >> 1);
                break;
            case FilterType::PAETH:
                pred = Paeth(a, prev[i], i >= bpp ? prev[i - bpp] : 0);
                break;
            default:
                break;
            }
            cur[i] = static_cast<Byte>(In(in, i) + pred);
        }
    }
};

// Generic with the pixel width bound, callable like the fixed-width kernels.
template <bool Swap>
struct GenericKernel
{
    UInt_32 bpp;

    void Row(FilterType type, const Byte* in, const Byte* prev, Byte* cur, UInt_32 n) const
    {
        Generic<Swap>::Row(type, in, prev, cur, n, bpp);
    }
};

// Calls `use` with the kernel of set `kernels` for this pixel format, so that a loop over many rows picks it
// once; false for a format no kernel takes.
template <typename Use>
bool WithKernel(UInt_8 bitDepth, UInt_8 channels, Kernels kernels, Use use)
{
    if ((bitDepth != 8 && bitDepth != 16) || !channels)
        return false;
    const UInt_32 bpp = static_cast<UInt_32>(channels) * (bitDepth / 8);
    const bool fast = kernels == Kernels::SSE4_1;
    if (bitDepth == 8)
    {
        switch (bpp)
        {
        case 1:
            fast ? use(FastKernel<1, false>()) : use(Kernel<1, false>());
            return true;
        case 2:
            fast ? use(FastKernel<2, false>()) : use(WideKernel<2, false>());
            return true;
        case 3:
            fast ? use(FastKernel<3, false>()) : use(WideKernel<3, false>());
            return true;
        case 4:
            fast ? use(FastKernel<4, false>()) : use(WideKernel<4, false>());
            return true;
        default:
            use(GenericKernel<false>{bpp});
            return true;
        }
    }
    // A scanline of 16-bit samples always has an even length, so i ^ 1 stays inside it.
    switch (bpp)
    {
    case 2:
        fast ? use(FastKernel<2, true>()) : use(WideKernel<2, true>());
        return true;
    case 4:
        fast ? use(FastKernel<4, true>()) : use(WideKernel<4, true>());
        return true;
    case 6:
        fast ? use(FastKernel<6, true>()) : use(WideKernel<6, true>());
        return true;
    case 8:
        fast ? use(FastKernel<8, true>()) : use(WideKernel<8, true>());
        return true;
    default:
        use(GenericKernel<true>{bpp});
        return true;
    }
}

// With no row above, Up predicts 0 (None) and Paeth the left byte (Sub), so only Average needs a loop of
// its own.
template <typename K>
void FirstRow(const K& kernel, FilterType type, const Byte* in, Byte* cur, UInt_32 bpp, bool swap16, UInt_32 n)
{
    if (type == FilterType::UP)
        type = FilterType::NONE;
    else if (type == FilterType::PAETH)
        type = FilterType::SUB;
    if (type != FilterType::AVERAGE)
    {
        kernel.Row(type, in, nullptr, cur, n);
        return;
    }
    const UInt_32 swap = swap16 ? 1u : 0u;
    for (UInt_32 i = 0; i < n; ++i)
        cur[i] = static_cast<Byte>(in[i ^ swap] + ((i >= bpp ? cur[i - bpp] : 0) >> 1));
}

} // namespace

Byte Paeth(Byte a, Byte b, Byte c)
{
    SInt_16 pa = static_cast<SInt_16>(b - c);
    SInt_16 pb = static_cast<SInt_16>(a - c);
    SInt_16 pc = static_cast<SInt_16>(a + b - 2 * c);
    pa = pa < 0 ? static_cast<SInt_16>(-pa) : pa;
    pb = pb < 0 ? static_cast<SInt_16>(-pb) : pb;
    pc = pc < 0 ? static_cast<SInt_16>(-pc) : pc;
    if (pa <= pb && pa <= pc)
        return a;
    return pb <= pc ? b : c;
}

Kernels BestKernels()
{
    // Asked once: the processor's answer does not change, and the question is slow under a hypervisor.
    static const Kernels best = CPU::HasSSSE3() && CPU::HasSSE4_1() ? Kernels::SSE4_1 : Kernels::BASE;
    return best;
}

bool UnfilterRow(FilterType type, const Byte* in, const Byte* prev, Byte* cur, UInt_8 bitDepth, UInt_8 channels,
                 UInt_32 n, Kernels kernels)
{
    return WithKernel(bitDepth, channels, kernels, [&](const auto& kernel) { kernel.Row(type, in, prev, cur, n); });
}

bool UnfilterFirstRow(FilterType type, const Byte* in, Byte* cur, UInt_8 bitDepth, UInt_8 channels, UInt_32 n,
                      Kernels kernels)
{
    const UInt_32 bpp = static_cast<UInt_32>(channels) * (bitDepth / 8);
    return WithKernel(bitDepth, channels, kernels,
                      [&](const auto& kernel) { FirstRow(kernel, type, in, cur, bpp, bitDepth == 16, n); });
}

bool UnfilterRows(Byte* rows, UInt_32 height, UInt_32 scanline, UInt_8 bitDepth, UInt_8 channels, Kernels kernels)
{
    const UInt_32 bpp = static_cast<UInt_32>(channels) * (bitDepth / 8);
    return WithKernel(bitDepth, channels, kernels,
                      [&](const auto& kernel)
                      {
                          const Byte* prev = nullptr;
                          for (UInt_32 r = 0; r < height; ++r)
                          {
                              const Byte* line = rows + static_cast<UInt_64>(r) * (scanline + 1);
                              Byte* cur = rows + static_cast<UInt_64>(r) * scanline;
                              // The type byte is read first: the row's own pixels may land on it.
                              const FilterType type = static_cast<FilterType>(line[0]);
                              if (!IsFilterType(type))
                                  Util::Zero(cur, scanline);
                              else if (!prev)
                                  FirstRow(kernel, type, line + 1, cur, bpp, bitDepth == 16, scanline);
                              else
                                  kernel.Row(type, line + 1, prev, cur, scanline);
                              prev = cur;
                          }
                      });
}

void UnfilterRowGeneric(FilterType type, const Byte* in, const Byte* prev, Byte* cur, UInt_32 bpp, bool swap16,
                        UInt_32 n)
{
    if (swap16)
        Generic<true>::Row(type, in, prev, cur, n, bpp);
    else
        Generic<false>::Row(type, in, prev, cur, n, bpp);
}

} // namespace ulm::png
