#include "ulm/io/img/PNG.h"

#include "ulm/Log.h"
#include "ulm/Util.h"
#include "ulm/io/File_UNX.h"
#include "ulm/io/img/Img.h"

#include <emmintrin.h>
#include <zlib.h>

#include <cstring>

#include <new>
#include <utility>

namespace ulm
{

namespace
{

constexpr Byte signature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC.
constexpr UInt_64 chunkOverhead = 12;

// Colour types of the image header.
constexpr UInt_8 colorPalette = 3;
constexpr UInt_8 colorRGB = 2;
constexpr UInt_8 colorMonoA = 4;
constexpr UInt_8 colorRGBA = 6;

// Deflate emits at most 258 bytes for every two bits it reads, so no stream inflates to more than 1032
// times its size; image data shorter than that bound cannot fill its image.
constexpr UInt_64 maxInflateRatio = 1032;

UInt_32 LoadBE32(const Byte* p)
{
    return static_cast<UInt_32>(p[0]) << 24 | static_cast<UInt_32>(p[1]) << 16 | static_cast<UInt_32>(p[2]) << 8 |
           static_cast<UInt_32>(p[3]);
}

UInt_64 TypeHash(const Byte* type)
{
    UInt_64 h = 0xcbf29ce484222325ull;
    for (UInt_8 i = 0; i < 4; ++i)
    {
        h ^= type[i];
        h *= 0x100000001b3ull;
    }
    return h;
}

enum class Layout
{
    VALID,
    NO_SIGNATURE,
    TRUNCATED
};

// Walks the chunk headers from `offset`, calling `visit(position, length)` for every whole chunk; stops at
// the first chunk that runs past `size`.
template <typename F>
Layout WalkChunks(const Byte* data, UInt_64 size, UInt_64 offset, const Byte* signature, F visit)
{
    if (offset > size || size - offset < 8 || !Util::Compare(data + offset, signature, 8))
        return Layout::NO_SIGNATURE;
    UInt_64 pos = offset + 8;
    while (pos < size)
    {
        if (size - pos < chunkOverhead)
            return Layout::TRUNCATED;
        UInt_64 length = LoadBE32(data + pos);
        if (length > size - pos - chunkOverhead)
            return Layout::TRUNCATED;
        visit(pos, length);
        pos += chunkOverhead + length;
    }
    return Layout::VALID;
}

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
// Pixels of 3 and 6 bytes are moved as two whole-register pieces; going through a stack copy would stall
// every pixel on a failed store-to-load forward.
template <UInt_32 Bpp>
UInt_64 LoadBytes(const Byte* p)
{
    if constexpr (Bpp == 3 || Bpp == 6)
    {
        UInt_64 low = LoadBytes<Bpp - Bpp / 3>(p);
        UInt_64 high = LoadBytes<Bpp / 3>(p + Bpp - Bpp / 3);
        return low | high << (8 * (Bpp - Bpp / 3));
    }
    else if constexpr (Bpp == 1)
        return *p;
    else if constexpr (Bpp == 2)
    {
        UInt_16 v;
        std::memcpy(&v, p, 2);
        return v;
    }
    else if constexpr (Bpp == 4)
    {
        UInt_32 v;
        std::memcpy(&v, p, 4);
        return v;
    }
    else
    {
        UInt_64 v;
        std::memcpy(&v, p, 8);
        return v;
    }
}

template <UInt_32 Bpp>
void StoreBytes(Byte* p, UInt_64 v)
{
    if constexpr (Bpp == 3 || Bpp == 6)
    {
        StoreBytes<Bpp - Bpp / 3>(p, v);
        StoreBytes<Bpp / 3>(p + Bpp - Bpp / 3, v >> (8 * (Bpp - Bpp / 3)));
    }
    else if constexpr (Bpp == 1)
        *p = static_cast<Byte>(v);
    else if constexpr (Bpp == 2)
    {
        UInt_16 x = static_cast<UInt_16>(v);
        std::memcpy(p, &x, 2);
    }
    else if constexpr (Bpp == 4)
    {
        UInt_32 x = static_cast<UInt_32>(v);
        std::memcpy(p, &x, 4);
    }
    else
        std::memcpy(p, &v, 8);
}

template <UInt_32 Bpp, bool Swap>
__m128i LoadPixel(const Byte* p)
{
    UInt_64 v = LoadBytes<Bpp>(p);
    if constexpr (Swap)
        v = (v & 0x00FF00FF00FF00FFull) << 8 | ((v >> 8) & 0x00FF00FF00FF00FFull);
    return _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<long long>(v)), _mm_setzero_si128());
}

template <UInt_32 Bpp>
void StorePixel(Byte* p, __m128i x)
{
    StoreBytes<Bpp>(p, static_cast<UInt_64>(_mm_cvtsi128_si64(_mm_packus_epi16(x, x))));
}

__m128i Abs16(__m128i x)
{
    return _mm_max_epi16(x, _mm_sub_epi16(_mm_setzero_si128(), x));
}

__m128i Select(__m128i mask, __m128i ifSet, __m128i ifClear)
{
    return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, ifClear));
}

// Applies one row's filter type with kernel K; a type above 4 leaves the row untouched.
template <typename K, bool Swap>
void FilterRow(UInt_8 type, const Byte* in, const Byte* prev, Byte* cur, UInt_32 n)
{
    switch (type)
    {
    case 0:
        NoneWide<Swap>(in, cur, n);
        break;
    case 1:
        K::Sub(in, cur, n);
        break;
    case 2:
        UpWide<Swap>(in, prev, cur, n);
        break;
    case 3:
        K::Average(in, prev, cur, n);
        break;
    case 4:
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

    static void Row(UInt_8 type, const Byte* in, const Byte* prev, Byte* cur, UInt_32 n)
    {
        FilterRow<WideKernel, Swap>(type, in, prev, cur, n);
    }
};

// Row kernels for pixels of one byte (8-bit grey), where a pixel is too narrow to gain from vectors.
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

    static void Row(UInt_8 type, const Byte* in, const Byte* prev, Byte* cur, UInt_32 n)
    {
        FilterRow<Kernel, Swap>(type, in, prev, cur, n);
    }
};

// Pixel widths beyond eight bytes (more than four channels) take the generic path.
template <bool Swap>
struct Generic
{
    static Byte In(const Byte* in, UInt_32 i) { return in[Swap ? (i ^ 1u) : i]; }

    static void Row(UInt_8 type, const Byte* in, const Byte* prev, Byte* cur, UInt_32 n, UInt_32 bpp)
    {
        for (UInt_32 i = 0; i < n; ++i)
        {
            Byte a = i >= bpp ? cur[i - bpp] : 0;
            Byte pred = 0;
            switch (type)
            {
            case 1:
                pred = a;
                break;
            case 2:
                pred = prev[i];
                break;
            case 3:
                pred = static_cast<Byte>((a + prev[i]) >> 1);
                break;
            case 4:
                pred = Paeth(a, prev[i], i >= bpp ? prev[i - bpp] : 0);
                break;
            default:
                break;
            }
            cur[i] = static_cast<Byte>(In(in, i) + pred);
        }
    }
};

// Unfilters one row; `prev` is the previous decoded row or a row of zeros for the first one. Returns false
// for a pixel format it cannot take (samples below 8 bits or above 16, no channels).
bool UnfilterRow(UInt_8 type, const Byte* in, const Byte* prev, Byte* cur, UInt_8 bitDepth, UInt_8 channels, UInt_32 n)
{
    if ((bitDepth != 8 && bitDepth != 16) || !channels)
        return false;
    UInt_32 bpp = static_cast<UInt_32>(channels) * (bitDepth / 8);
    if (bitDepth == 8)
    {
        switch (bpp)
        {
        case 1:
            Kernel<1, false>::Row(type, in, prev, cur, n);
            return true;
        case 2:
            WideKernel<2, false>::Row(type, in, prev, cur, n);
            return true;
        case 3:
            WideKernel<3, false>::Row(type, in, prev, cur, n);
            return true;
        case 4:
            WideKernel<4, false>::Row(type, in, prev, cur, n);
            return true;
        default:
            Generic<false>::Row(type, in, prev, cur, n, bpp);
            return true;
        }
    }
    // A scanline of 16-bit samples always has an even length, so i ^ 1 stays inside it.
    switch (bpp)
    {
    case 2:
        WideKernel<2, true>::Row(type, in, prev, cur, n);
        return true;
    case 4:
        WideKernel<4, true>::Row(type, in, prev, cur, n);
        return true;
    case 6:
        WideKernel<6, true>::Row(type, in, prev, cur, n);
        return true;
    case 8:
        WideKernel<8, true>::Row(type, in, prev, cur, n);
        return true;
    default:
        Generic<true>::Row(type, in, prev, cur, n, bpp);
        return true;
    }
}

// Unfilters the first row, which has no row above it. Up then predicts 0 (None) and Paeth the left byte
// (Sub), so only Average needs a loop of its own.
void UnfilterFirstRow(UInt_8 type, const Byte* in, Byte* cur, UInt_8 bitDepth, UInt_8 channels, UInt_32 n)
{
    if (type == 2 || type == 4)
    {
        UnfilterRow(type == 2 ? 0 : 1, in, nullptr, cur, bitDepth, channels, n);
        return;
    }
    if (type != 3)
    {
        UnfilterRow(type, in, nullptr, cur, bitDepth, channels, n);
        return;
    }
    UInt_32 bpp = static_cast<UInt_32>(channels) * (bitDepth / 8);
    UInt_32 swap = bitDepth == 16 ? 1u : 0u;
    for (UInt_32 i = 0; i < n; ++i)
        cur[i] = static_cast<Byte>(in[i ^ swap] + ((i >= bpp ? cur[i - bpp] : 0) >> 1));
}

} // namespace

Array<Byte, UInt_64> PNG::pngSeq(signature, 8);

PNG::PNG() : hashId(0) {}

PNG::PNG(const Str_8& filePath) : id(BaseFile::ParseName_8(filePath)), hashId(id.Hash_64())
{
    File file(filePath, Mode::READ, Disposition::OPEN);
    Serializer<UInt_64> data = file.ReadSerializer_64(Endianness::BE, file.Size());
    file.Release();
    if (!Parse(data))
        ULM_LOG(LogType::ERR, 0, "PNG", "File at file path, \"" + filePath + "\", is not a valid PNG file.");
}

PNG::PNG(const Str_8& id, Serializer<UInt_64>& data) : id(id), hashId(id.Hash_64())
{
    Parse(data);
}

PNG::PNG(const PNG& png) = default;

PNG& PNG::operator=(const PNG& png)
{
    if (this == &png)
        return *this;
    id = png.id;
    hashId = png.hashId;
    chunks = png.chunks;
    return *this;
}

bool PNG::HasChunk(UInt_64 hashId) const
{
    for (UInt_64 i = 0; i < chunks.Size(); ++i)
        if (chunks[i].GetHashId() == hashId)
            return true;
    return false;
}

bool PNG::HasChunk(const Str_8& id) const
{
    return HasChunk(id.Hash_64());
}

PNG_Chunk* PNG::GetChunk(UInt_64 hashId)
{
    for (UInt_64 i = 0; i < chunks.Size(); ++i)
        if (chunks[i].GetHashId() == hashId)
            return &chunks[i];
    return nullptr;
}

PNG_Chunk* PNG::GetChunk(const Str_8& id)
{
    return GetChunk(id.Hash_64());
}

bool PNG::IsPNG(Serializer<UInt_32>& data)
{
    UInt_32 offset = data.GetOffset();
    if (data.Size() < 8)
        return false;
    const Byte* bytes = data;
    data.SetOffset(8);
    for (UInt_64 i = 0; i < 8; ++i)
        if (bytes[i] != pngSeq[i])
            return false;
    data.SetOffset(offset);
    return true;
}

bool PNG::Parse(Serializer<UInt_64>& data)
{
    const Byte* bytes = data;
    UInt_64 size = data.Size();
    UInt_64 start = data.GetOffset();

    // First walk: count the whole chunks, so that the per-type tables are sized once.
    UInt_64 count = 0;
    UInt_64 end = start;
    Layout layout = WalkChunks(bytes, size, start, signature,
                               [&](UInt_64 pos, UInt_64 length)
                               {
                                   ++count;
                                   end = pos + chunkOverhead + length;
                               });
    if (layout == Layout::NO_SIGNATURE)
        return false;

    // Second walk: group the chunks by type in order of first appearance, summing each type's length, so
    // that every joined buffer is allocated once however many chunks feed it.
    struct Group
    {
        const Byte* type;
        const Byte* crc;
        UInt_64 hash;
        UInt_64 length;
        UInt_64 filled;
    };
    UInt_64 slots = 16;
    while (slots < count * 2)
        slots *= 2;
    // The tables grow with the chunk count, which the data backs on disk but memory may still refuse.
    auto noMemory = [&]()
    {
        ULM_LOG(LogType::ERR, 1, "PNG",
                "PNG data of " + Str_8::FromNum(size) + " bytes and " + Str_8::FromNum(count) +
                    " chunks does not fit in memory.");
        return false;
    };
    UInt_64* table = new (std::nothrow) UInt_64[slots];
    Group* groups = new (std::nothrow) Group[count ? count : 1];
    UInt_64* groupOf = new (std::nothrow) UInt_64[count ? count : 1];
    if (!table || !groups || !groupOf)
    {
        delete[] table;
        delete[] groups;
        delete[] groupOf;
        return noMemory();
    }
    for (UInt_64 i = 0; i < slots; ++i)
        table[i] = ~0ull;
    UInt_64 groupCount = 0;
    UInt_64 chunk = 0;
    WalkChunks(bytes, size, start, signature,
               [&](UInt_64 pos, UInt_64 length)
               {
                   const Byte* type = bytes + pos + 4;
                   UInt_64 hash = TypeHash(type);
                   UInt_64 slot = hash & (slots - 1);
                   while (table[slot] != ~0ull && !Util::Compare(groups[table[slot]].type, type, 4))
                       slot = (slot + 1) & (slots - 1);
                   if (table[slot] == ~0ull)
                   {
                       table[slot] = groupCount;
                       groups[groupCount++] = {type, bytes + pos + 8 + length, hash, 0, 0};
                   }
                   groups[table[slot]].length += length;
                   groupOf[chunk++] = table[slot];
               });
    delete[] table;

    chunks = Array<PNG_Chunk, UInt_64>(groupCount);
    bool held = chunks.Size() == groupCount;
    for (UInt_64 g = 0; g < groupCount && held; ++g)
    {
        PNG_Chunk& out = chunks[g];
        out.id = Str_8(reinterpret_cast<const Char_8*>(groups[g].type), 4);
        out.hashId = groups[g].hash;
        out.data = Serializer<UInt_64>(Endianness::BE, groups[g].length);
        Util::Copy(out.crc, groups[g].crc, 4);
        held = out.id.Size() == 4 && out.data.Size() == groups[g].length;
    }
    if (!held)
    {
        chunks = Array<PNG_Chunk, UInt_64>();
        delete[] groups;
        delete[] groupOf;
        return noMemory();
    }

    chunk = 0;
    WalkChunks(bytes, size, start, signature,
               [&](UInt_64 pos, UInt_64 length)
               {
                   Group& group = groups[groupOf[chunk++]];
                   Byte* dest = chunks[&group - groups].data;
                   Util::Copy(dest + group.filled, bytes + pos + 8, length);
                   group.filled += length;
               });
    delete[] groups;
    delete[] groupOf;

    data.SetOffset(end);
    return true;
}

Byte PNG::PaethPredictor(Byte a, Byte b, Byte c)
{
    return Paeth(a, b, c);
}

void PNG::FilterNone(const Byte* in, Byte* out, UInt_8 bitDepth, UInt_8 channels, UInt_32 scanline)
{
    UnfilterRow(0, in, nullptr, out, bitDepth, channels, scanline);
}

void PNG::FilterSub(const Byte* in, Byte* out, UInt_8 bitDepth, UInt_8 channels, UInt_32 scanline)
{
    UnfilterRow(1, in, nullptr, out, bitDepth, channels, scanline);
}

void PNG::FilterUp(const Byte* in, Byte* out, UInt_8 bitDepth, UInt_8 channels, UInt_32 scanline)
{
    UnfilterRow(2, in, out, out + scanline, bitDepth, channels, scanline);
}

void PNG::FilterAverage(const Byte* in, Byte* out, UInt_8 bitDepth, UInt_8 channels, UInt_32 scanline)
{
    UnfilterRow(3, in, out, out + scanline, bitDepth, channels, scanline);
}

void PNG::FilterPaeth(const Byte* in, Byte* out, UInt_8 bitDepth, UInt_8 channels, UInt_32 scanline)
{
    UnfilterRow(4, in, out, out + scanline, bitDepth, channels, scanline);
}

bool DecodePNG(const ImgCodec*, Serializer<UInt_64>& in, Img* out)
{
    const Byte* bytes = in;
    bool hasHeader = false;
    Layout layout =
        WalkChunks(bytes, in.Size(), in.GetOffset(), signature,
                   [&](UInt_64 pos, UInt_64) { hasHeader = hasHeader || Util::Compare(bytes + pos + 4, "IHDR", 4); });
    if (layout == Layout::NO_SIGNATURE)
    {
        ULM_LOG(LogType::ERR, 8, "DecodePNG", "PNG data does not begin with the PNG signature.");
        return false;
    }
    if (layout == Layout::TRUNCATED)
    {
        ULM_LOG(LogType::ERR, 9, "DecodePNG", "PNG chunk runs past the end of the data.");
        return false;
    }

    PNG png(out->GetId(), in);
    PNG_Chunk* ihdr = png.GetChunk("IHDR");
    // Chunks that memory could not hold have been reported as such; the data has its header.
    if (!ihdr && hasHeader)
        return false;
    if (!ihdr)
    {
        ULM_LOG(LogType::ERR, 10, "DecodePNG", "PNG data has no IHDR chunk.");
        return false;
    }
    Serializer<UInt_64>* header = ihdr->GetData();
    if (header->Size() < 13)
    {
        ULM_LOG(LogType::ERR, 11, "DecodePNG",
                "PNG IHDR chunk of " + Str_8::FromNum(header->Size()) + " bytes is shorter than 13 bytes.");
        return false;
    }
    PNG_Chunk* idat = png.GetChunk("IDAT");
    if (!idat)
    {
        ULM_LOG(LogType::ERR, 12, "DecodePNG", "PNG data has no IDAT chunk.");
        return false;
    }

    header->SetOffset(0);
    UInt_32 width = header->Read<UInt_32>();
    UInt_32 height = header->Read<UInt_32>();
    UInt_8 bitDepth = header->Read<UInt_8>();
    UInt_8 colorType = header->Read<UInt_8>();
    UInt_8 compression = header->Read<UInt_8>();
    UInt_8 filterMethod = header->Read<UInt_8>();
    UInt_8 interlace = header->Read<UInt_8>();

    // The whole header is checked before anything is allocated, the methods before the size.
    if (colorType == colorPalette)
    {
        ULM_LOG(LogType::ERR, 1, "DecodePNG", "Color type of " + Str_8::FromNum(colorType) + " is unsupported.");
        return false;
    }
    if (bitDepth != 8 && bitDepth != 16)
    {
        ULM_LOG(LogType::ERR, 13, "DecodePNG", "Bit depth of " + Str_8::FromNum(bitDepth) + " is unsupported.");
        return false;
    }
    if (compression)
    {
        ULM_LOG(LogType::ERR, 2, "DecodePNG",
                "Compression method of " + Str_8::FromNum(compression) + " is unsupported.");
        return false;
    }
    if (filterMethod)
    {
        ULM_LOG(LogType::ERR, 3, "DecodePNG", "Filter method of " + Str_8::FromNum(filterMethod) + " is unsupported.");
        return false;
    }
    if (interlace)
    {
        ULM_LOG(LogType::ERR, 4, "DecodePNG",
                "Interlacing method of " + Str_8::FromNum(interlace) + " is unsupported.");
        return false;
    }
    if (!width || !height)
    {
        ULM_LOG(LogType::ERR, 14, "DecodePNG",
                "PNG image of " + Str_8::FromNum(width) + " by " + Str_8::FromNum(height) + " pixels is empty.");
        return false;
    }

    UInt_8 channels = 1;
    if (colorType == colorRGB)
        channels = 3;
    else if (colorType == colorMonoA)
        channels = 2;
    else if (colorType == colorRGBA)
        channels = 4;

    UInt_8 byteDepth = static_cast<UInt_8>(bitDepth / 8);
    UInt_64 scanline = static_cast<UInt_64>(width) * byteDepth * channels;
    UInt_64 filtered = scanline + 1;
    UInt_64 bufferSize = 0;
    if (__builtin_mul_overflow(filtered, static_cast<UInt_64>(height), &bufferSize) || bufferSize > 0xFFFFFFFFull)
    {
        ULM_LOG(LogType::ERR, 15, "DecodePNG",
                "PNG image of " + Str_8::FromNum(width) + " by " + Str_8::FromNum(height) +
                    " pixels does not fit in 32 bits.");
        return false;
    }
    UInt_64 limit = Img::GetPixelLimit();
    if (static_cast<UInt_64>(width) * height > limit)
    {
        ULM_LOG(LogType::ERR, 18, "DecodePNG",
                "PNG image of " + Str_8::FromNum(width) + " by " + Str_8::FromNum(height) +
                    " pixels exceeds the pixel limit of " + Str_8::FromNum(limit) + ".");
        return false;
    }
    Serializer<UInt_64>* stream = idat->GetData();
    if (bufferSize / maxInflateRatio > stream->Size())
    {
        ULM_LOG(LogType::ERR, 16, "DecodePNG",
                "PNG image data of " + Str_8::FromNum(stream->Size()) + " bytes is too short for an image of " +
                    Str_8::FromNum(width) + " by " + Str_8::FromNum(height) + " pixels.");
        return false;
    }

    // One buffer: inflated into, unfiltered in place, then the image's own. Row r's filtered bytes start at
    // r x (scanline + 1) + 1 and its pixels at r x scanline, so every row moves back by r + 1 bytes and never
    // overwrites bytes that a later row, or a later pixel of its own, still has to read.
    Byte* buffer = new (std::nothrow) Byte[bufferSize];
    if (!buffer)
    {
        ULM_LOG(LogType::ERR, 19, "DecodePNG",
                "Failed to allocate " + Str_8::FromNum(bufferSize) + " bytes for a PNG image of " +
                    Str_8::FromNum(width) + " by " + Str_8::FromNum(height) + " pixels.");
        return false;
    }
    const Vec2_u64 resolution(width, height);
    // A failure once the buffer exists leaves `out` reshaped with zero pixels, not with what the allocator left.
    auto fail = [&]()
    {
        Util::Zero(buffer, scanline * height);
        *out = Img::Adopt(out->GetId(), byteDepth, channels, resolution, buffer);
        return false;
    };

    z_stream zs = {};
    zs.zalloc = Z_NULL;
    zs.zfree = Z_NULL;
    zs.opaque = Z_NULL;
    const Byte* input = *stream;
    UInt_64 inputLeft = stream->Size();
    zs.next_out = buffer;
    zs.avail_out = static_cast<uInt>(bufferSize);

    int result = inflateInit_(&zs, "1.3.1", static_cast<int>(sizeof(z_stream)));
    if (result != Z_OK)
    {
        ULM_LOG(LogType::ERR, 5, "DecodePNG",
                "Failed to initialize zlib inflate with error #" + Str_8::FromNum(static_cast<SInt_32>(result)) + ".");
        return fail();
    }

    // The whole image inflates in one call unless the joined data is longer than zlib can take at once.
    while (zs.avail_out)
    {
        if (!zs.avail_in && inputLeft)
        {
            uInt piece = inputLeft > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uInt>(inputLeft);
            zs.next_in = const_cast<Bytef*>(input);
            zs.avail_in = piece;
            input += piece;
            inputLeft -= piece;
        }
        result = inflate(&zs, Z_NO_FLUSH);
        // Out of input with the image unfinished means the stream was cut short; either way it is over.
        if (result == Z_STREAM_END || (result == Z_BUF_ERROR && !zs.avail_in && !inputLeft))
            break;
        if (result != Z_OK)
        {
            ULM_LOG(LogType::ERR, 6, "DecodePNG",
                    "Failed to zlib inflate with error #" + Str_8::FromNum(static_cast<SInt_32>(result)) + ".");
            inflateEnd(&zs);
            return fail();
        }
    }
    result = inflateEnd(&zs);
    if (result != Z_OK)
    {
        ULM_LOG(LogType::ERR, 7, "DecodePNG",
                "Failed to uninitialize zlib inflate with error #" + Str_8::FromNum(static_cast<SInt_32>(result)) +
                    ".");
        return fail();
    }
    if (zs.avail_out)
    {
        ULM_LOG(LogType::ERR, 17, "DecodePNG", "PNG image data ends before the image is complete.");
        return fail();
    }

    UInt_32 row = static_cast<UInt_32>(scanline);
    const Byte* prev = nullptr;
    for (UInt_32 r = 0; r < height; ++r)
    {
        const Byte* line = buffer + static_cast<UInt_64>(r) * filtered;
        Byte* cur = buffer + static_cast<UInt_64>(r) * scanline;
        // The type byte is read first: the row's own pixels may land on it.
        UInt_8 type = line[0];
        if (type > 4)
            Util::Zero(cur, row);
        else if (!prev)
            UnfilterFirstRow(type, line + 1, cur, bitDepth, channels, row);
        else
            UnfilterRow(type, line + 1, prev, cur, bitDepth, channels, row);
        prev = cur;
    }
    // Only a pixel limit lowered by another thread since the check above can refuse the buffer here.
    Img image = Img::Adopt(out->GetId(), byteDepth, channels, resolution, buffer);
    if (!image.IsValid())
        return false;
    *out = std::move(image);
    return true;
}

} // namespace ulm
