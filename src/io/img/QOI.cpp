#include "ulm/io/img/QOI.h"

#include "ulm/Log.h"
#include "ulm/Util.h"
#include "ulm/io/img/Img.h"

#include "support/ByteBuffer.h"
#include "support/Endian.h"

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

// Pixel bytes and the read offset are counted in 32 bits.
constexpr UInt_64 sizeLimit = 0x100000000ull;

struct Pixel
{
    Byte r, g, b, a;

    // Compared as one 32-bit word.
    bool operator==(const Pixel& px) const { return endian::Load<UInt_32>(this) == endian::Load<UInt_32>(&px); }
};

UInt_8 IndexOf(const Pixel& px)
{
    return static_cast<UInt_8>((px.r * 3 + px.g * 5 + px.b * 7 + px.a * 11) % 64);
}

// Encodes the pixels after the header; returns the position after the last operation.
template <UInt_8 Channels>
UInt_64 EncodePixels(const Byte* pixels, UInt_64 pixelBytes, Byte* out, UInt_64 p)
{
    Pixel index[64] = {};
    Pixel prev = {0, 0, 0, 255};
    Pixel px = prev;
    UInt_8 run = 0;
    UInt_64 last = pixelBytes - Channels;
    for (UInt_64 pos = 0; pos < pixelBytes; pos += Channels)
    {
        std::memcpy(&px, pixels + pos, Channels);

        if (px == prev)
        {
            if (++run == maxRun || pos == last)
            {
                out[p++] = static_cast<Byte>(opRun | (run - 1));
                run = 0;
            }
            continue;
        }

        if (run)
        {
            out[p++] = static_cast<Byte>(opRun | (run - 1));
            run = 0;
        }

        UInt_8 entry = IndexOf(px);
        if (index[entry] == px)
            out[p++] = static_cast<Byte>(opIndex | entry);
        else
        {
            index[entry] = px;
            if (px.a == prev.a)
            {
                // Biased differences: each range test becomes one unsigned comparison.
                Byte vr = static_cast<Byte>(px.r - prev.r);
                Byte vg = static_cast<Byte>(px.g - prev.g);
                Byte vb = static_cast<Byte>(px.b - prev.b);
                Byte dr = static_cast<Byte>(vr + 2), dg = static_cast<Byte>(vg + 2), db = static_cast<Byte>(vb + 2);
                Byte lg = static_cast<Byte>(vg + 32);
                Byte lr = static_cast<Byte>(vr - vg + 8), lb = static_cast<Byte>(vb - vg + 8);
                if ((dr | dg | db) < 4)
                    out[p++] = static_cast<Byte>(opDiff | dr << 4 | dg << 2 | db);
                else if ((lr | lb) < 16 && lg < 64)
                {
                    out[p++] = static_cast<Byte>(opLuma | lg);
                    out[p++] = static_cast<Byte>(lr << 4 | lb);
                }
                else
                {
                    out[p++] = opRGB;
                    out[p++] = px.r;
                    out[p++] = px.g;
                    out[p++] = px.b;
                }
            }
            else
            {
                out[p++] = opRGBA;
                std::memcpy(out + p, &px, 4);
                p += 4;
            }
        }
        prev = px;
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
        p = channels == 4 ? EncodePixels<4>(pixels, pixelBytes, bytes, p)
                          : EncodePixels<3>(pixels, pixelBytes, bytes, p);
    Util::Copy(bytes + p, endMarker, endSize);
    p += endSize;
    stream.Commit(p);

    // The stream the caller gets holds exactly the bytes written.
    Serializer<UInt_64> result(Endianness::BE, stream.Data(), p);
    if (result.Size() != p)
        return noMemory(p);
    out = std::move(result);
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

    Pixel index[64] = {};
    Pixel px = {0, 0, 0, 255};
    UInt_64 p = offset + headerSize;
    // The end marker is never read as operations, which leaves room for the longest operation's bytes.
    UInt_64 opsEnd = size - endSize;
    UInt_64 pos = 0;
    while (pos < pixelBytes)
    {
        if (p >= opsEnd)
        {
            // Out of operations: the rest of the image repeats the last pixel. A few bytes may declare a
            // large image, so the pixels are copied in doubling blocks rather than one at a time.
            std::memcpy(dst + pos, &px, 4);
            for (UInt_64 filled = 4; pos + filled < pixelBytes;)
            {
                UInt_64 n = pixelBytes - pos - filled < filled ? pixelBytes - pos - filled : filled;
                std::memcpy(dst + pos + filled, dst + pos, n);
                filled += n;
            }
            break;
        }

        Byte b1 = bytes[p++];
        if (b1 < opLuma)
        {
            if (b1 < opDiff)
                px = index[b1];
            else
            {
                px.r = static_cast<Byte>(px.r + ((b1 >> 4) & 0x03) - 2);
                px.g = static_cast<Byte>(px.g + ((b1 >> 2) & 0x03) - 2);
                px.b = static_cast<Byte>(px.b + (b1 & 0x03) - 2);
            }
        }
        else if (b1 < opRun)
        {
            Byte b2 = bytes[p++];
            int vg = (b1 & 0x3F) - 32;
            px.r = static_cast<Byte>(px.r + vg - 8 + (b2 >> 4));
            px.g = static_cast<Byte>(px.g + vg);
            px.b = static_cast<Byte>(px.b + vg - 8 + (b2 & 0x0F));
        }
        else if (b1 < opRGB)
        {
            index[IndexOf(px)] = px;
            UInt_64 end = pos + (static_cast<UInt_64>(b1 & 0x3F) + 1) * 4;
            if (end > pixelBytes)
                end = pixelBytes;
            for (; pos < end; pos += 4)
                std::memcpy(dst + pos, &px, 4);
            continue;
        }
        else
        {
            px.r = bytes[p];
            px.g = bytes[p + 1];
            px.b = bytes[p + 2];
            if (b1 == opRGBA)
                px.a = bytes[p + 3];
            p += b1 == opRGBA ? 4 : 3;
        }
        index[IndexOf(px)] = px;
        std::memcpy(dst + pos, &px, 4);
        pos += 4;
    }
    in.SetOffset(p);
    return true;
}

} // namespace ulm
