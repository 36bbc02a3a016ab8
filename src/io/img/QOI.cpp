#include "ulm/io/img/QOI.h"

#include "ulm/Log.h"
#include "ulm/Util.h"
#include "ulm/io/img/Img.h"

#include "support/ByteBuffer.h"
#include "support/Endian.h"

#include <emmintrin.h>

#include <cstring>
#include <utility>

namespace ulm
{

namespace
{

constexpr Byte opIndex = 0x00; // 00xxxxxx: index entry x
constexpr Byte opDiff = 0x40;  // 01rrggbb: differences to the previous pixel, each biased by 2
constexpr Byte opLuma = 0x80;  // 10gggggg rrrrbbbb: green difference biased by 32, red and blue relative to it by 8
constexpr Byte opRun = 0xC0;   // 11xxxxxx: previous pixel x + 1 times (x below 62)
constexpr Byte opRGB = 0xFE;   // 11111110 r g b
constexpr Byte opRGBA = 0xFF;  // 11111111 r g b a

constexpr UInt_64 headerSize = 14;
constexpr UInt_64 endSize = 8;
constexpr Byte endMarker[endSize] = {0, 0, 0, 0, 0, 0, 0, 1};
constexpr UInt_8 maxRun = 62;
constexpr UInt_64 maxOpSize = 5; // RGBA

// Pixel bytes and the read offset are counted in 32 bits.
constexpr UInt_64 sizeLimit = 0x100000000ull;

// The decoder holds a pixel, in registers, as four 16-bit lanes: red, blue, green, alpha from the lowest.
// A channel's sum then wraps by masking its lane, with no carry into the next channel, and the index
// position is one multiplication. Memory holds the plain RGBA word.
constexpr UInt_64 laneMask = 0x00FF00FF00FF00FFull;

constexpr UInt_64 Lanes(UInt_32 r, UInt_32 g, UInt_32 b, UInt_32 a)
{
    return static_cast<UInt_64>(r & 0xFF) | static_cast<UInt_64>(b & 0xFF) << 16 |
           static_cast<UInt_64>(g & 0xFF) << 32 | static_cast<UInt_64>(a & 0xFF) << 48;
}

UInt_64 ToLanes(UInt_32 rgba)
{
    UInt_64 v = rgba;
    return (v & 0x00FF00FFull) | (v & 0xFF00FF00ull) << 24;
}

UInt_32 FromLanes(UInt_64 lanes)
{
    return static_cast<UInt_32>(lanes | lanes >> 24);
}

// (r * 3 + g * 5 + b * 7 + a * 11) % 64: the four products meet in the top byte, and everything the
// multiplication leaves below it stays under 2^54, so nothing carries in.
UInt_32 IndexOf(UInt_64 lanes)
{
    return static_cast<UInt_32>(lanes * 0x0300070005000B00ull >> 56) & 63;
}

// What an operation's first byte does, looked up instead of branched on, since photographs mix DIFF and
// LUMA at random: the new pixel is (previous & keep | index[slot] | literal) + delta, where the LUMA second
// byte's nibbles add to the delta, and the operation writes `fill` pixel bytes.
struct OpStep
{
    UInt_64 keep;    // lanes of the previous pixel that stay: all but for INDEX, RGB and RGBA
    UInt_64 delta;   // lane differences, each wrapped to 0..255
    UInt_32 literal; // RGB and RGBA: the bits taken from the bytes that follow
    Byte slot;       // INDEX: its entry; otherwise the zero entry past the index
    Byte lumaByte;   // 0xFF where the second byte holds LUMA nibbles, else 0, which selects no change
    Byte fill;       // 4 bytes for each pixel written
    Byte pad;
};

constexpr Byte zeroSlot = 64;

struct OpTables
{
    OpStep steps[256];
    UInt_64 luma[256]; // a LUMA second byte as lane differences, biased by 8 in the first byte's delta
    Byte bits[256];    // 8 times the bytes the operation takes

    constexpr OpTables() : steps{}, luma{}, bits{}
    {
        for (UInt_32 b = 0; b < 256; ++b)
        {
            OpStep s = {~0ull, 0, 0, zeroSlot, 0, 4, 0};
            UInt_32 size = 1;
            if (b < opDiff)
            {
                s.keep = 0;
                s.slot = static_cast<Byte>(b);
            }
            else if (b < opLuma)
                s.delta = Lanes((b >> 4 & 3) - 2, (b >> 2 & 3) - 2, (b & 3) - 2, 0);
            else if (b < opRun)
            {
                UInt_32 vg = (b & 0x3F) - 32;
                s.delta = Lanes(vg - 8, vg, vg - 8, 0);
                s.lumaByte = 0xFF;
                size = 2;
            }
            else if (b < opRGB)
                s.fill = static_cast<Byte>(((b & 0x3F) + 1) * 4);
            else if (b == opRGB)
            {
                s.keep = Lanes(0, 0, 0, 0xFF);
                s.literal = 0x00FFFFFF;
                size = 4;
            }
            else
            {
                s.keep = 0;
                s.literal = 0xFFFFFFFF;
                size = 5;
            }
            steps[b] = s;
            luma[b] = Lanes(b >> 4, 0, b & 0x0F, 0);
            bits[b] = static_cast<Byte>(size * 8);
        }
    }
};

constexpr OpTables opTables;

// A block of operations is decoded without a check once its operations cannot reach the end marker and
// its pixels cannot reach the image's end.
constexpr UInt_64 blockOps = 8;
constexpr UInt_64 blockOpBytes = blockOps * maxOpSize;
// A run is written in 16-byte stores, which reach up to 28 bytes past its last pixel.
constexpr UInt_64 blockPixelBytes = blockOps * maxRun * 4 + 32;

// Writes the pixel `fill` / 4 times at `at`, and up to 28 bytes beyond: room the caller has made.
inline void FillPixels(Byte* at, UInt_32 rgba, UInt_32 fill)
{
    const __m128i x = _mm_set1_epi32(static_cast<int>(rgba));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), x);
    if (fill > 16) [[unlikely]]
        for (UInt_32 i = 16; i < fill; i += 32)
        {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(at + i), x);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(at + i + 16), x);
        }
}

// Writes the pixel from `pos` to `end` in memory that holds nothing past `end`. A few bytes may declare a
// large image of one repeated pixel, so the pixels are copied in doubling blocks rather than one at a time.
void RepeatPixel(Byte* dst, UInt_64 pos, UInt_64 end, UInt_32 rgba)
{
    if (pos >= end)
        return;
    endian::Store(dst + pos, rgba);
    for (UInt_64 filled = 4; pos + filled < end;)
    {
        UInt_64 n = end - pos - filled < filled ? end - pos - filled : filled;
        std::memcpy(dst + pos + filled, dst + pos, n);
        filled += n;
    }
}

// Decodes the operations from `p` until the image's `pixelBytes` are written or the operations reach
// `opsEnd`, where the rest repeats the last pixel; returns the offset after the last operation read.
UInt_64 DecodeOps(const Byte* bytes, UInt_64 p, UInt_64 opsEnd, Byte* dst, UInt_64 pixelBytes)
{
    // Entry 64 stays zero: the operations that take nothing from the index read it.
    UInt_64 index[65] = {};
    UInt_64 px = Lanes(0, 0, 0, 255);
    UInt_64 pos = 0;

    while (p + blockOpBytes <= opsEnd && pos + blockPixelBytes <= pixelBytes)
    {
        // The next first byte comes from the bytes already loaded, which keeps one load off the chain of
        // operation lengths.
        UInt_64 window = endian::Load<UInt_64>(bytes + p);
        UInt_32 first = static_cast<Byte>(window);
        for (UInt_64 k = 0; k < blockOps; ++k)
        {
            const OpStep& step = opTables.steps[first];
            UInt_64 value = index[step.slot];
            if (step.literal) [[unlikely]]
                value = ToLanes(static_cast<UInt_32>(window >> 8) & step.literal);
            UInt_64 delta = step.delta + opTables.luma[(window >> 8) & step.lumaByte];
            px = (((px & step.keep) | value) + delta) & laneMask;
            index[IndexOf(px)] = px;
            FillPixels(dst + pos, FromLanes(px), step.fill);
            pos += step.fill;
            UInt_32 bits = opTables.bits[first];
            p += bits >> 3;
            first = static_cast<Byte>(window >> bits);
            window = endian::Load<UInt_64>(bytes + p);
        }
    }

    // The last operations, each checked.
    while (pos < pixelBytes)
    {
        if (p >= opsEnd)
        {
            RepeatPixel(dst, pos, pixelBytes, FromLanes(px));
            break;
        }
        // The end marker's 8 bytes follow, so the longest operation's bytes are there to read.
        UInt_32 first = bytes[p];
        UInt_32 after = endian::Load<UInt_32>(bytes + p + 1);
        const OpStep& step = opTables.steps[first];
        UInt_64 value = step.literal ? ToLanes(after & step.literal) : index[step.slot];
        UInt_64 delta = step.delta + opTables.luma[after & step.lumaByte];
        px = (((px & step.keep) | value) + delta) & laneMask;
        index[IndexOf(px)] = px;
        UInt_64 end = pos + step.fill < pixelBytes ? pos + step.fill : pixelBytes;
        for (UInt_32 rgba = FromLanes(px); pos < end; pos += 4)
            endian::Store(dst + pos, rgba);
        p += opTables.bits[first] >> 3;
    }
    return p;
}

// Four pixels classified at once against the pixel before each, in the order they are written: whether
// each repeats its predecessor, its index entry, and the operation it takes unless the index holds it.
struct Classified
{
    alignas(16) UInt_32 pixel[4];
    alignas(16) UInt_32 entry[4];
    alignas(16) UInt_32 code[4]; // the operation's first four bytes; an RGBA's fifth is the pixel's alpha
    alignas(16) UInt_32 size[4];
    UInt_32 repeats; // bit k: pixel k equals the one before it
};

__m128i Select(__m128i mask, __m128i yes, __m128i no)
{
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// Each choice is made for all four pixels with masks: photographs mix DIFF, LUMA and RGB at random, which
// branches would mispredict about every other pixel.
void Classify(__m128i cur, __m128i prev, Classified* out)
{
    const __m128i zero = _mm_setzero_si128();
    auto all = [](UInt_32 v) { return _mm_set1_epi32(static_cast<int>(v)); };
    out->repeats = static_cast<UInt_32>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(cur, prev))));

    // The index entry: r * 3 + g * 5 and b * 7 + a * 11 as pairs of 16-bit products, then added.
    const __m128i weights = _mm_setr_epi16(3, 5, 7, 11, 3, 5, 7, 11);
    __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi8(cur, zero), weights);
    __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi8(cur, zero), weights);
    lo = _mm_add_epi32(lo, _mm_srli_epi64(lo, 32));
    hi = _mm_add_epi32(hi, _mm_srli_epi64(hi, 32));
    __m128i entry =
        _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(lo), _mm_castsi128_ps(hi), _MM_SHUFFLE(2, 0, 2, 0)));
    entry = _mm_and_si128(entry, all(63));

    // Channel differences, wrapping per byte; the alpha byte is 0 where alpha stays.
    __m128i diff = _mm_sub_epi8(cur, prev);
    __m128i sameAlpha = _mm_cmpeq_epi32(_mm_and_si128(diff, all(0xFF000000)), zero);

    // DIFF: each difference plus 2 below 4, alpha unchanged.
    __m128i biased = _mm_add_epi8(diff, all(0x00020202));
    __m128i isDiff = _mm_cmpeq_epi32(_mm_and_si128(biased, all(0xFFFCFCFC)), zero);
    __m128i d = _mm_and_si128(biased, all(0x00030303));
    __m128i diffCode =
        _mm_or_si128(_mm_slli_epi32(_mm_and_si128(d, all(0x03)), 4),
                     _mm_or_si128(_mm_and_si128(_mm_srli_epi32(d, 6), all(0x0C)), _mm_srli_epi32(d, 16)));
    diffCode = _mm_or_si128(diffCode, all(opDiff));

    // LUMA: red and blue relative to green, biased by 8, green biased by 32, alpha unchanged.
    __m128i green = _mm_and_si128(_mm_srli_epi32(diff, 8), all(0xFF));
    __m128i luma = _mm_add_epi8(_mm_sub_epi8(diff, _mm_or_si128(green, _mm_slli_epi32(green, 16))), all(0x00082008));
    __m128i isLuma = _mm_cmpeq_epi32(_mm_and_si128(luma, all(0xFFF0C0F0)), zero);
    __m128i lumaCode = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(luma, 8), all(0x3F)), all(opLuma));
    lumaCode = _mm_or_si128(lumaCode, _mm_slli_epi32(_mm_and_si128(luma, all(0x0F)), 12));
    lumaCode = _mm_or_si128(lumaCode, _mm_and_si128(_mm_srli_epi32(luma, 8), all(0xF00)));

    // RGB and RGBA: the tag, then red, green, blue (and alpha, as the fifth byte).
    __m128i rgbCode = _mm_or_si128(_mm_slli_epi32(cur, 8), all(opRGB));
    __m128i code = Select(sameAlpha, rgbCode, _mm_or_si128(rgbCode, all(opRGBA)));
    __m128i size = _mm_sub_epi32(all(5), _mm_and_si128(sameAlpha, all(1)));
    code = Select(isLuma, lumaCode, code);
    size = Select(isLuma, all(2), size);
    code = Select(isDiff, diffCode, code);
    size = Select(isDiff, all(1), size);

    _mm_store_si128(reinterpret_cast<__m128i*>(out->pixel), cur);
    _mm_store_si128(reinterpret_cast<__m128i*>(out->entry), entry);
    _mm_store_si128(reinterpret_cast<__m128i*>(out->code), code);
    _mm_store_si128(reinterpret_cast<__m128i*>(out->size), size);
}

template <UInt_8 Channels>
UInt_32 LoadPixel(const Byte* at)
{
    if constexpr (Channels == 4)
        return endian::Load<UInt_32>(at);
    else
    {
        UInt_32 rgba = 0xFF000000;
        std::memcpy(&rgba, at, 3);
        return rgba;
    }
}

// 14 of 16 RGB bytes as four opaque RGBA pixels.
__m128i ExpandRGB(__m128i bytes)
{
    __m128i pairs = _mm_unpacklo_epi64(bytes, _mm_srli_si128(bytes, 6));
    __m128i px = _mm_or_si128(_mm_and_si128(pairs, _mm_set1_epi64x(0x0000000000FFFFFFll)),
                              _mm_and_si128(_mm_slli_epi64(pairs, 8), _mm_set1_epi64x(0x00FFFFFF00000000ll)));
    return _mm_or_si128(px, _mm_set1_epi32(static_cast<int>(0xFF000000)));
}

// The pixels from `i` on that equal `rgba`, compared 16 bytes at a time.
template <UInt_8 Channels>
UInt_64 RunLength(const Byte* pixels, UInt_64 i, UInt_64 count, UInt_32 rgba)
{
    const UInt_64 start = i;
    constexpr UInt_32 step = 16 / Channels; // whole pixels in 16 bytes
    constexpr UInt_32 stepBytes = (1u << (step * Channels)) - 1;
    __m128i pattern;
    if constexpr (Channels == 4)
        pattern = _mm_set1_epi32(static_cast<int>(rgba));
    else
    {
        alignas(16) Byte repeated[16];
        for (UInt_32 k = 0; k < 16; ++k)
            repeated[k] = static_cast<Byte>(rgba >> (8 * (k % 3)));
        pattern = _mm_load_si128(reinterpret_cast<const __m128i*>(repeated));
    }
    for (; i * Channels + 16 <= count * Channels; i += step)
    {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + i * Channels));
        UInt_32 differs = ~static_cast<UInt_32>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, pattern))) & stepBytes;
        if (differs)
            return i - start + static_cast<UInt_32>(__builtin_ctz(differs)) / Channels;
    }
    while (i < count && LoadPixel<Channels>(pixels + i * Channels) == rgba)
        ++i;
    return i - start;
}

// Encodes `count` pixels from `pixels` at `out` + `p`; returns the position after the last operation. Each
// operation is written as 5 bytes, of which the next one overwrites what it does not take, so `out` needs
// the worst case's room and nothing more.
template <UInt_8 Channels>
UInt_64 EncodePixels(const Byte* pixels, UInt_64 count, Byte* out, UInt_64 p)
{
    UInt_32 index[64] = {};
    Classified block;
    const UInt_64 bytes = count * Channels;
    for (UInt_64 i = 0; i < count;)
    {
        __m128i cur, prev;
        UInt_32 valid = 4;
        if (Channels == 4 && i > 0 && i * 4 + 16 <= bytes)
        {
            cur = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + i * 4));
            prev = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + i * 4 - 4));
        }
        else if (Channels == 3 && i > 0 && i * 3 + 16 <= bytes)
        {
            cur = ExpandRGB(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + i * 3)));
            prev = ExpandRGB(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + i * 3 - 3)));
        }
        else
        {
            // The first pixels, whose predecessor is the start pixel, and the last few.
            alignas(16) UInt_32 c[4] = {}, q[4] = {};
            valid = count - i < 4 ? static_cast<UInt_32>(count - i) : 4;
            for (UInt_32 k = 0; k < valid; ++k)
                c[k] = LoadPixel<Channels>(pixels + (i + k) * Channels);
            q[0] = i ? LoadPixel<Channels>(pixels + (i - 1) * Channels) : 0xFF000000;
            for (UInt_32 k = 1; k < 4; ++k)
                q[k] = c[k - 1];
            cur = _mm_load_si128(reinterpret_cast<const __m128i*>(c));
            prev = _mm_load_si128(reinterpret_cast<const __m128i*>(q));
        }
        Classify(cur, prev, &block);

        UInt_32 k = 0;
        for (; k < valid && !(block.repeats >> k & 1); ++k)
        {
            UInt_32 rgba = block.pixel[k];
            UInt_32 entry = block.entry[k];
            bool seen = index[entry] == rgba;
            index[entry] = rgba;
            endian::Store(out + p, seen ? opIndex | entry : block.code[k]);
            out[p + 4] = static_cast<Byte>(rgba >> 24);
            p += seen ? 1 : block.size[k];
        }
        i += k;
        if (k < valid)
        {
            // A run: the pixels are not indexed, 62 at a time, the rest in one operation.
            UInt_64 run = RunLength<Channels>(pixels, i, count, block.pixel[k]);
            i += run;
            for (; run >= maxRun; run -= maxRun)
                out[p++] = static_cast<Byte>(opRun | (maxRun - 1));
            if (run)
                out[p++] = static_cast<Byte>(opRun | (run - 1));
        }
    }
    return p;
}

} // namespace

bool EncodeQOI(const ImgCodec*, Serializer<UInt_64>& out, const Img* in)
{
    const Img* src = in;
    Img converted;
    UInt_8 channels = in->GetChannels();
    if (in->GetByteDepth() != 1 || (channels != 3 && channels != 4))
    {
        if (channels < 1 || channels > 4 || in->GetByteDepth() < 1 || in->GetByteDepth() > 4)
        {
            ULM_LOG(LogType::ERR, QOIError::ENCODE_FORMAT, "EncodeQOI",
                    "QOI cannot hold an image of " + Str_8::FromNum(channels) + " channels of " +
                        Str_8::FromNum(in->GetByteDepth()) + " bytes.");
            return false;
        }
        // The format holds 8-bit RGB or RGBA only: grey becomes RGB, grey with alpha RGBA.
        converted = in->GetAs8();
        if (converted.GetChannels() == 1)
            converted.ToRGB();
        else if (converted.GetChannels() == 2)
            converted.ToRGBA();
        src = &converted;
        channels = converted.GetChannels();
        // A conversion that could not be allocated has said why in its own log.
        if (channels != 3 && channels != 4)
            return false;
    }

    Vec2_u64 res = src->GetResolution();
    UInt_64 pixelBytes = 0;
    if (res.x >= sizeLimit || res.y >= sizeLimit || __builtin_mul_overflow(res.x * channels, res.y, &pixelBytes) ||
        pixelBytes >= sizeLimit)
    {
        ULM_LOG(LogType::ERR, QOIError::ENCODE_SIZE, "EncodeQOI",
                "QOI cannot hold an image of " + Str_8::FromNum(res.x) + " by " + Str_8::FromNum(res.y) + " pixels.");
        return false;
    }

    // Sized once for the worst case, every pixel an RGBA operation, so no write grows it.
    const UInt_64 worst = pixelBytes / channels * (channels + 1) + headerSize + endSize;
    auto noMemory = [&](UInt_64 bytes)
    {
        ULM_LOG(LogType::ERR, QOIError::ENCODE_NO_MEMORY, "EncodeQOI",
                "Failed to allocate " + Str_8::FromNum(bytes) + " bytes for the QOI stream of an image of " +
                    Str_8::FromNum(res.x) + " by " + Str_8::FromNum(res.y) + " pixels.");
        return false;
    };
    ByteBuffer stream;
    if (!stream.Reserve(worst))
        return noMemory(worst);
    Byte* bytes = stream.End();
    bytes[0] = 'q';
    bytes[1] = 'o';
    bytes[2] = 'i';
    bytes[3] = 'f';
    endian::StoreBE(bytes + 4, static_cast<UInt_32>(res.x));
    endian::StoreBE(bytes + 8, static_cast<UInt_32>(res.y));
    bytes[12] = channels;
    bytes[13] = 1;

    const Byte* pixels = *src;
    UInt_64 p = headerSize;
    if (pixelBytes)
        p = channels == 4 ? EncodePixels<4>(pixels, pixelBytes / 4, bytes, p)
                          : EncodePixels<3>(pixels, pixelBytes / 3, bytes, p);
    Util::Copy(bytes + p, endMarker, endSize);
    p += endSize;
    stream.Commit(p);

    // The caller gets the exact bytes in the worst case's block as it is, without a copy: its pages past the
    // end marker were never written, so the system has not had to provide them.
    out = Serializer<UInt_64>::Adopt(Endianness::BE, stream.Release(), p);
    return true;
}

bool DecodeQOI(const ImgCodec*, Serializer<UInt_64>& in, Img* out)
{
    const Byte* bytes = in;
    UInt_64 size = in.Size();
    UInt_64 offset = in.GetOffset();
    if (offset > size || size - offset < headerSize + endSize)
    {
        ULM_LOG(LogType::ERR, QOIError::SHORT_DATA, "DecodeQOI",
                "QOI data of " + Str_8::FromNum(offset > size ? 0 : size - offset) +
                    " bytes is shorter than its header and end marker.");
        return false;
    }
    if (!Util::Compare(bytes + offset, "qoif", 4))
    {
        ULM_LOG(LogType::ERR, QOIError::NOT_QOI, "DecodeQOI", "Given data is not in the qoif format.");
        return false;
    }

    UInt_32 width = endian::LoadBE<UInt_32>(bytes + offset + 4);
    UInt_32 height = endian::LoadBE<UInt_32>(bytes + offset + 8);
    // Two 32-bit factors cannot wrap 64 bits; four bytes a pixel could, so the count is compared first.
    UInt_64 pixels = static_cast<UInt_64>(width) * height;
    if (pixels >= sizeLimit / 4)
    {
        ULM_LOG(LogType::ERR, QOIError::PIXEL_BYTES, "DecodeQOI",
                "QOI image of " + Str_8::FromNum(width) + " by " + Str_8::FromNum(height) +
                    " pixels reaches 4 GiB of pixel data.");
        return false;
    }
    // A short stream may fill any image by repeating its last pixel, so the data cannot bound the size:
    // the pixel limit does.
    UInt_64 limit = Img::GetPixelLimit();
    if (pixels > limit)
    {
        ULM_LOG(LogType::ERR, QOIError::PIXEL_LIMIT, "DecodeQOI",
                "QOI image of " + Str_8::FromNum(width) + " by " + Str_8::FromNum(height) +
                    " pixels exceeds the pixel limit of " + Str_8::FromNum(limit) + ".");
        return false;
    }
    UInt_64 pixelBytes = pixels * 4;

    Img image(out->GetId(), 1, 4, Vec2_u64(width, height));
    // An allocation the system refused is in the image's log; `out` stays as it was.
    if (pixelBytes && !image.IsValid())
        return false;
    *out = std::move(image);
    Byte* dst = *out;

    // The end marker is never read as operations, which leaves room for the longest operation's bytes.
    in.SetOffset(DecodeOps(bytes, offset + headerSize, size - endSize, dst, pixelBytes));
    return true;
}

} // namespace ulm
