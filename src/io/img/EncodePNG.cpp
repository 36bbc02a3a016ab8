#include "support/Endian.h"
#include "ulm/Log.h"
#include "ulm/Util.h"
#include "ulm/io/img/Img.h"
#include "ulm/io/img/PNG.h"

#include <zlib.h>

#include <utility>

// PNG as written here, all numbers big-endian:
//   signature   89 50 4E 47 0D 0A 1A 0A
//   IHDR        width, height (UInt_32 each), bit depth 8 or 16, colour type, compression 0, filter 0,
//               interlace 0
//   IDAT        the zlib stream of every row, each one filter-type byte then the filtered samples;
//               split into chunks of at most 64 KiB
//   IEND        empty
// Every chunk is its data length (UInt_32), its four-letter type, the data and the CRC-32 of type and data.

namespace ulm
{

namespace
{

constexpr Byte signature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr UInt_64 chunkOverhead = 12;
constexpr UInt_64 ihdrBytes = 13;
constexpr UInt_64 idatMax = 65536;
constexpr UInt_64 maxSide = 0x7FFFFFFF; // the format's limit on width and height

// Colour type by channel count: grey, grey and alpha, RGB, RGBA.
constexpr Byte colorTypes[5] = {0, 0, 4, 2, 6};

enum Filter : Byte
{
    NONE = 0,    // x
    SUB = 1,     // x - left
    UP = 2,      // x - up
    AVERAGE = 3, // x - (left + up) / 2
    PAETH = 4    // x - Paeth(left, up, upper-left)
};
constexpr UInt_8 filterCount = 5;

bool Refuse(UInt_64 code, const Str_8& msg)
{
    ULM_LOG(LogType::ERR, code, "EncodePNG", msg);
    return false;
}

Byte Paeth(Byte a, Byte b, Byte c)
{
    const int p = a + b - c;
    const int pa = p > a ? p - a : a - p;
    const int pb = p > b ? p - b : b - p;
    const int pc = p > c ? p - c : c - p;
    if (pa <= pb && pa <= pc)
        return a;
    return pb <= pc ? b : c;
}

// Writes the row filtered with `type` into `out` (filter byte first) and returns the sum of the filtered
// bytes read as signed values, the usual measure of how well a row will compress. `prev` is the row above
// (all zero for the first).
UInt_64 FilterRow(Byte type, const Byte* row, const Byte* prev, UInt_64 rowBytes, UInt_64 bpp, Byte* out)
{
    out[0] = type;
    Byte* dst = out + 1;
    UInt_64 sum = 0;
    for (UInt_64 i = 0; i < rowBytes; ++i)
    {
        const Byte left = i >= bpp ? row[i - bpp] : 0;
        const Byte up = prev[i];
        const Byte upLeft = i >= bpp ? prev[i - bpp] : 0;
        Byte predictor = 0;
        switch (type)
        {
        case SUB:
            predictor = left;
            break;
        case UP:
            predictor = up;
            break;
        case AVERAGE:
            predictor = static_cast<Byte>((left + up) / 2);
            break;
        case PAETH:
            predictor = Paeth(left, up, upLeft);
            break;
        default:
            break;
        }
        const Byte v = static_cast<Byte>(row[i] - predictor);
        dst[i] = v;
        sum += v < 128 ? v : 256 - v;
    }
    return sum;
}

// Samples of the image are least significant byte first; the file wants them most significant first.
void RowToFileOrder(const Byte* src, UInt_64 rowBytes, UInt_8 byteDepth, Byte* dst)
{
    if (byteDepth == 1)
    {
        Util::Copy(dst, src, rowBytes);
        return;
    }
    for (UInt_64 i = 0; i + 1 < rowBytes; i += 2)
    {
        dst[i] = src[i + 1];
        dst[i + 1] = src[i];
    }
}

// Appends chunks to a buffer sized beforehand for all of them.
class ChunkWriter
{
private:
    Byte* base = nullptr;
    UInt_64 capacity = 0;
    UInt_64 pos = 0;

public:
    void Reset(Byte* newBase, UInt_64 newCapacity, UInt_64 newPos)
    {
        base = newBase;
        capacity = newCapacity;
        pos = newPos;
    }

    bool Put(const char* type, const Byte* data, UInt_64 size)
    {
        if (pos > capacity || size > capacity - pos || capacity - pos - size < chunkOverhead)
            return false;
        Byte* at = base + pos;
        endian::StoreBE(at, static_cast<UInt_32>(size));
        Util::Copy(at + 4, type, 4);
        if (size)
            Util::Copy(at + 8, data, size);
        const uLong crc = crc32(0L, at + 4, static_cast<uInt>(size + 4));
        endian::StoreBE(at + 8 + size, static_cast<UInt_32>(crc));
        pos += size + chunkOverhead;
        return true;
    }

    UInt_64 Position() const { return pos; }
};

// The zlib stream of the image data, cut into IDAT chunks as its output fills them.
class IdatStream
{
private:
    z_stream strm;
    ChunkWriter& writer;
    Byte staging[idatMax];
    bool open;

    bool Flush()
    {
        if (!writer.Put("IDAT", staging, idatMax - strm.avail_out))
            return Refuse(7, "PNG image data outgrew its buffer.");
        strm.next_out = staging;
        strm.avail_out = idatMax;
        return true;
    }

public:
    explicit IdatStream(ChunkWriter& writer) : strm(), writer(writer), staging(), open(false) {}
    IdatStream(const IdatStream&) = delete;
    IdatStream& operator=(const IdatStream&) = delete;
    ~IdatStream()
    {
        if (open)
            deflateEnd(&strm);
    }

    bool Open(int level)
    {
        // Filtered rows are small signed differences, which the filtered strategy codes better.
        const int err = deflateInit2(&strm, level, Z_DEFLATED, 15, 8, Z_FILTERED);
        if (err != Z_OK)
            return Refuse(5, "Failed to initialize zlib deflate with error #" + Str_8::FromNum(SInt_32(err)) + ".");
        open = true;
        strm.next_out = staging;
        strm.avail_out = idatMax;
        return true;
    }

    // The most the whole stream can take for `len` bytes of input.
    UInt_64 Bound(UInt_64 len) { return deflateBound(&strm, len); }

    // Deflates `len` bytes; with `finish` the stream ends and its last chunk is written.
    bool Feed(const Byte* data, UInt_64 len, bool finish)
    {
        // zlib counts its input in 32 bits, so a huge row goes in parts.
        constexpr UInt_64 part = 1u << 30;
        while (true)
        {
            const UInt_64 take = len < part ? len : part;
            const bool last = finish && take == len;
            strm.next_in = const_cast<Byte*>(data);
            strm.avail_in = static_cast<uInt>(take);
            int err;
            do
            {
                err = deflate(&strm, last ? Z_FINISH : Z_NO_FLUSH);
                if (err != Z_OK && err != Z_STREAM_END && err != Z_BUF_ERROR)
                    return Refuse(6, "Failed to zlib deflate with error #" + Str_8::FromNum(SInt_32(err)) + ".");
                if (strm.avail_out == 0 && !Flush())
                    return false;
            } while (last ? err != Z_STREAM_END : strm.avail_in != 0);
            data += take;
            len -= take;
            if (last)
                return strm.avail_out == idatMax || Flush();
            if (!len)
                return true;
        }
    }
};

} // namespace

bool EncodePNG(const ImgCodec* codec, Serializer<UInt_64>& out, const Img* in)
{
    return EncodePNG(codec, out, in, 6);
}

bool EncodePNG(const ImgCodec*, Serializer<UInt_64>& out, const Img* in, int level)
{
    if (!in || !in->IsValid())
        return Refuse(0, "PNG cannot hold an empty image.");
    const UInt_8 byteDepth = in->GetByteDepth();
    const UInt_8 channels = in->GetChannels();
    if (byteDepth != 1 && byteDepth != 2)
        return Refuse(1, "PNG holds 8 or 16 bits per sample; the image has " + Str_8::FromNum(UInt_32(byteDepth) * 8) +
                             ".");
    if (channels < 1 || channels > 4)
        return Refuse(1, "PNG holds 1 to 4 channels; the image has " + Str_8::FromNum(channels) + ".");
    const Vec2_u64 res = in->GetResolution();
    if (res.x > maxSide || res.y > maxSide)
        return Refuse(2, "PNG cannot hold an image of " + Str_8::FromNum(res.x) + " by " + Str_8::FromNum(res.y) +
                             " pixels.");
    if (level < 0 || level > 9)
        return Refuse(3, "PNG compression level " + Str_8::FromNum(SInt_32(level)) + " is not between 0 and 9.");

    // The image holds its whole buffer, so the row size and the filtered total cannot overflow.
    const UInt_64 bpp = UInt_64(channels) * byteDepth;
    const UInt_64 rowBytes = res.x * bpp;
    const UInt_64 filteredBytes = (rowBytes + 1) * res.y;

    ChunkWriter chunks;
    IdatStream idat(chunks);
    if (!idat.Open(level))
        return false;

    // Sized once for the largest stream deflate can make of the rows, so no write grows it.
    const UInt_64 bound = idat.Bound(filteredBytes);
    const UInt_64 capacity = sizeof(signature) + (chunkOverhead + ihdrBytes) +
                             (bound / idatMax + 1) * (chunkOverhead + idatMax) + chunkOverhead;
    Serializer<UInt_64> stream(Endianness::BE, capacity);
    // The row above, this row, and the five filtered candidates, all in file byte order.
    const UInt_64 candidateBytes = rowBytes + 1;
    Byte* work = Util::NewArray<Byte>(2 * rowBytes + filterCount * candidateBytes, "EncodePNG");
    if (stream.Size() != capacity || !work)
    {
        delete[] work;
        return false;
    }
    Byte* prev = work;
    Byte* row = work + rowBytes;
    Byte* candidates = row + rowBytes;
    Util::Zero(prev, rowBytes);

    Byte* bytes = stream;
    Util::Copy(bytes, signature, sizeof(signature));
    chunks.Reset(bytes, capacity, sizeof(signature));
    Byte ihdr[ihdrBytes];
    endian::StoreBE(ihdr, static_cast<UInt_32>(res.x));
    endian::StoreBE(ihdr + 4, static_cast<UInt_32>(res.y));
    ihdr[8] = static_cast<Byte>(byteDepth * 8);
    ihdr[9] = colorTypes[channels];
    ihdr[10] = 0; // deflate
    ihdr[11] = 0; // the five filters
    ihdr[12] = 0; // not interlaced
    bool ok = chunks.Put("IHDR", ihdr, ihdrBytes);

    const Byte* pixels = *in;
    for (UInt_64 y = 0; ok && y < res.y; ++y)
    {
        RowToFileOrder(pixels + y * rowBytes, rowBytes, byteDepth, row);
        UInt_64 best = 0;
        UInt_64 bestSum = ~UInt_64(0);
        for (Byte f = 0; f < filterCount; ++f)
        {
            const UInt_64 sum = FilterRow(f, row, prev, rowBytes, bpp, candidates + f * candidateBytes);
            if (sum < bestSum)
            {
                bestSum = sum;
                best = f;
            }
        }
        ok = idat.Feed(candidates + best * candidateBytes, candidateBytes, y + 1 == res.y);
        std::swap(prev, row);
    }
    delete[] work;
    if (!ok || !chunks.Put("IEND", nullptr, 0))
        return false;
    stream.Resize(chunks.Position());
    stream.SetOffset(0);
    out = std::move(stream);
    return true;
}

} // namespace ulm
