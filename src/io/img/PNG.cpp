#include "ulm/io/img/PNG.h"

#include "ulm/Log.h"
#include "ulm/Util.h"
#include "ulm/io/File_UNX.h"
#include "ulm/io/img/Img.h"

#include "PNG_Inflate.h"
#include "PNG_Unfilter.h"
#include "support/ByteBuffer.h"
#include "support/Endian.h"

#include <algorithm>
#include <utility>

namespace ulm
{

namespace
{

constexpr Byte signature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC.
constexpr UInt_64 chunkOverhead = 12;

// The image header ("IHDR"): width and height (4 bytes each), then one byte each of bit depth, colour
// type, compression, filter and interlace method.
constexpr UInt_64 headerSize = 13;

// Colour types of the image header, with the samples of a pixel.
enum class ColorType : UInt_8
{
    GREY = 0,       // grey
    RGB = 2,        // red, green, blue
    PALETTE = 3,    // an index into a palette, which this decoder does not read
    GREY_ALPHA = 4, // grey, alpha
    RGBA = 6        // red, green, blue, alpha
};

// Deflate emits at most 258 bytes for every two bits it reads, so no stream inflates to more than 1032
// times its size; image data shorter than that bound cannot fill its image.
constexpr UInt_64 maxInflateRatio = 1032;

enum class Layout
{
    VALID,
    NO_SIGNATURE,
    TRUNCATED
};

// Walks the chunk headers from `offset`, calling `visit(position, length)` for every whole chunk; stops at
// the first chunk that runs past `size`.
template <typename F>
Layout WalkChunks(const Byte* data, UInt_64 size, UInt_64 offset, F visit)
{
    if (offset > size || size - offset < 8 || !Util::Compare(data + offset, signature, 8))
        return Layout::NO_SIGNATURE;
    UInt_64 pos = offset + 8;
    while (pos < size)
    {
        if (size - pos < chunkOverhead)
            return Layout::TRUNCATED;
        UInt_64 length = endian::LoadBE<UInt_32>(data + pos);
        if (length > size - pos - chunkOverhead)
            return Layout::TRUNCATED;
        visit(pos, length);
        pos += chunkOverhead + length;
    }
    return Layout::VALID;
}

// A whole chunk where the walk found it: its start, its data length and its type read as one word.
struct ChunkRef
{
    UInt_64 pos;
    UInt_32 length;
    UInt_32 type;
};

} // namespace

Array<Byte, UInt_64> PNG::pngSeq(signature, 8);

PNG::PNG() : hashId(0) {}

PNG::PNG(const Str_8& filePath) : id(BaseFile::ParseName_8(filePath)), hashId(id.Hash_64())
{
    File file(filePath, Mode::READ, Disposition::OPEN);
    Serializer<UInt_64> data = file.ReadSerializer_64(Endianness::BE, file.Size());
    file.Release();
    if (!Parse(data))
        ULM_LOG(LogType::ERR, PNGError::NOT_PNG_FILE, "PNG",
                "File at file path, \"" + filePath + "\", is not a valid PNG file.");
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

    // First walk: count the whole chunks, so that the list of them is sized once.
    UInt_64 count = 0;
    UInt_64 end = start;
    Layout layout = WalkChunks(bytes, size, start,
                               [&](UInt_64 pos, UInt_64 length)
                               {
                                   ++count;
                                   end = pos + chunkOverhead + length;
                               });
    if (layout == Layout::NO_SIGNATURE)
        return false;

    Array<ChunkRef, UInt_64> refs(count);
    if (refs.Size() != count)
        return false;
    ChunkRef* ref = refs;
    UInt_64 n = 0;
    WalkChunks(bytes, size, start,
               [&](UInt_64 pos, UInt_64 length) {
                   ref[n++] = {pos, static_cast<UInt_32>(length), endian::LoadBE<UInt_32>(bytes + pos + 4)};
               });

    // Sorted by type, and in file order within a type, the chunks of one type form one run: they are
    // joined without a lookup per chunk, however many types a hostile file declares.
    std::sort(ref, ref + count,
              [](const ChunkRef& a, const ChunkRef& b) { return a.type != b.type ? a.type < b.type : a.pos < b.pos; });
    UInt_64 types = 0;
    for (UInt_64 i = 0; i < count; ++i)
        types += !i || ref[i].type != ref[i - 1].type;
    // Each run's first chunk, in the order the types first appear in the file.
    Array<UInt_64, UInt_64> runs(types);
    if (runs.Size() != types)
        return false;
    UInt_64* run = runs;
    for (UInt_64 i = 0, t = 0; i < count; ++i)
        if (!i || ref[i].type != ref[i - 1].type)
            run[t++] = i;
    std::sort(run, run + types, [ref](UInt_64 a, UInt_64 b) { return ref[a].pos < ref[b].pos; });

    // Every joined buffer is allocated once, however many chunks feed it; the CRC is the first chunk's.
    Array<PNG_Chunk, UInt_64> joined(types);
    if (joined.Size() != types)
        return false;
    for (UInt_64 t = 0; t < types; ++t)
    {
        const ChunkRef* first = ref + run[t];
        const ChunkRef* last = first;
        UInt_64 length = 0;
        for (; last != ref + count && last->type == first->type; ++last)
            length += last->length;

        PNG_Chunk& out = joined[t];
        out.id = Str_8(reinterpret_cast<const Char_8*>(bytes + first->pos + 4), 4);
        out.hashId = out.id.Hash_64();
        out.data = Serializer<UInt_64>(Endianness::BE, length);
        if (out.data.Size() != length)
            return false;
        Util::Copy(out.crc, bytes + first->pos + 8 + first->length, 4);
        Byte* dest = out.data;
        for (const ChunkRef* piece = first; piece != last; ++piece)
        {
            Util::Copy(dest, bytes + piece->pos + 8, piece->length);
            dest += piece->length;
        }
    }

    chunks = std::move(joined);
    data.SetOffset(end);
    return true;
}

Byte PNG::PaethPredictor(Byte a, Byte b, Byte c)
{
    return png::Paeth(a, b, c);
}

void PNG::FilterNone(const Byte* in, Byte* out, UInt_8 bitDepth, UInt_8 channels, UInt_32 scanline)
{
    png::UnfilterRow(png::FilterType::NONE, in, nullptr, out, bitDepth, channels, scanline);
}

void PNG::FilterSub(const Byte* in, Byte* out, UInt_8 bitDepth, UInt_8 channels, UInt_32 scanline)
{
    png::UnfilterRow(png::FilterType::SUB, in, nullptr, out, bitDepth, channels, scanline);
}

void PNG::FilterUp(const Byte* in, Byte* out, UInt_8 bitDepth, UInt_8 channels, UInt_32 scanline)
{
    png::UnfilterRow(png::FilterType::UP, in, out, out + scanline, bitDepth, channels, scanline);
}

void PNG::FilterAverage(const Byte* in, Byte* out, UInt_8 bitDepth, UInt_8 channels, UInt_32 scanline)
{
    png::UnfilterRow(png::FilterType::AVERAGE, in, out, out + scanline, bitDepth, channels, scanline);
}

void PNG::FilterPaeth(const Byte* in, Byte* out, UInt_8 bitDepth, UInt_8 channels, UInt_32 scanline)
{
    png::UnfilterRow(png::FilterType::PAETH, in, out, out + scanline, bitDepth, channels, scanline);
}

namespace
{

// The decoder's steps, in the order DecodePNG takes them. Each raises its own logs.

// What the chunk walk found.
struct ChunkCount
{
    UInt_64 chunks;
    UInt_64 dataBytes;
};

// The chunk structure, walked before anything is copied: the signature, then whole chunks to the end.
bool CheckChunks(const Serializer<UInt_64>& in, ChunkCount* count)
{
    *count = {0, 0};
    Layout layout = WalkChunks(static_cast<const Byte*>(in), in.Size(), in.GetOffset(),
                               [count](UInt_64, UInt_64 length)
                               {
                                   ++count->chunks;
                                   count->dataBytes += length;
                               });
    if (layout == Layout::NO_SIGNATURE)
    {
        ULM_LOG(LogType::ERR, PNGError::NO_SIGNATURE, "DecodePNG", "PNG data does not begin with the PNG signature.");
        return false;
    }
    if (layout == Layout::TRUNCATED)
    {
        ULM_LOG(LogType::ERR, PNGError::CHUNK_PAST_END, "DecodePNG", "PNG chunk runs past the end of the data.");
        return false;
    }
    return true;
}

// The parse copies every chunk's data, which the system may refuse for a large file.
bool FailChunkMemory(const ChunkCount& count)
{
    ULM_LOG(LogType::ERR, PNGError::NO_CHUNK_MEMORY, "DecodePNG",
            "Failed to allocate memory for the " + Str_8::FromNum(count.dataBytes) + " bytes of PNG chunk data.");
    return false;
}

// The two chunks an image needs: a whole header and the joined image data.
bool FindImageChunks(PNG& png, Serializer<UInt_64>** header, Serializer<UInt_64>** imageData)
{
    PNG_Chunk* ihdr = png.GetChunk("IHDR");
    if (!ihdr)
    {
        ULM_LOG(LogType::ERR, PNGError::NO_IHDR, "DecodePNG", "PNG data has no IHDR chunk.");
        return false;
    }
    *header = ihdr->GetData();
    if ((*header)->Size() < headerSize)
    {
        ULM_LOG(LogType::ERR, PNGError::SHORT_IHDR, "DecodePNG",
                "PNG IHDR chunk of " + Str_8::FromNum((*header)->Size()) + " bytes is shorter than 13 bytes.");
        return false;
    }
    PNG_Chunk* idat = png.GetChunk("IDAT");
    if (!idat)
    {
        ULM_LOG(LogType::ERR, PNGError::NO_IDAT, "DecodePNG", "PNG data has no IDAT chunk.");
        return false;
    }
    *imageData = idat->GetData();
    return true;
}

// What the header declares, and the sizes that follow from it.
struct Header
{
    UInt_32 width;
    UInt_32 height;
    UInt_8 bitDepth;
    UInt_8 byteDepth;
    UInt_8 channels;
    // Bytes of a decoded row; an inflated row is its filter type and as many filtered bytes.
    UInt_64 scanline;
    // The inflated rows, filtered scanline x height: below 2^32.
    UInt_64 bufferSize;

    Vec2_u64 Resolution() const { return Vec2_u64(width, height); }
    Str_8 SizeText() const { return Str_8::FromNum(width) + " by " + Str_8::FromNum(height) + " pixels"; }
};

UInt_8 ChannelsOf(ColorType type)
{
    switch (type)
    {
    case ColorType::RGB:
        return 3;
    case ColorType::GREY_ALPHA:
        return 2;
    case ColorType::RGBA:
        return 4;
    default:
        return 1;
    }
}

// Every field is checked before anything is allocated, the methods before the size.
bool ReadHeader(Serializer<UInt_64>& ihdr, Header* out)
{
    ihdr.SetOffset(0);
    const UInt_32 width = ihdr.Read<UInt_32>();
    const UInt_32 height = ihdr.Read<UInt_32>();
    const UInt_8 bitDepth = ihdr.Read<UInt_8>();
    const UInt_8 colorType = ihdr.Read<UInt_8>();
    const UInt_8 compression = ihdr.Read<UInt_8>();
    const UInt_8 filterMethod = ihdr.Read<UInt_8>();
    const UInt_8 interlace = ihdr.Read<UInt_8>();

    if (static_cast<ColorType>(colorType) == ColorType::PALETTE)
    {
        ULM_LOG(LogType::ERR, PNGError::COLOR_TYPE, "DecodePNG",
                "Color type of " + Str_8::FromNum(colorType) + " is unsupported.");
        return false;
    }
    if (bitDepth != 8 && bitDepth != 16)
    {
        ULM_LOG(LogType::ERR, PNGError::BIT_DEPTH, "DecodePNG",
                "Bit depth of " + Str_8::FromNum(bitDepth) + " is unsupported.");
        return false;
    }
    if (compression)
    {
        ULM_LOG(LogType::ERR, PNGError::COMPRESSION_METHOD, "DecodePNG",
                "Compression method of " + Str_8::FromNum(compression) + " is unsupported.");
        return false;
    }
    if (filterMethod)
    {
        ULM_LOG(LogType::ERR, PNGError::FILTER_METHOD, "DecodePNG",
                "Filter method of " + Str_8::FromNum(filterMethod) + " is unsupported.");
        return false;
    }
    if (interlace)
    {
        ULM_LOG(LogType::ERR, PNGError::INTERLACE_METHOD, "DecodePNG",
                "Interlacing method of " + Str_8::FromNum(interlace) + " is unsupported.");
        return false;
    }

    Header h = {
        width, height, bitDepth, static_cast<UInt_8>(bitDepth / 8), ChannelsOf(static_cast<ColorType>(colorType)),
        0,     0};
    if (!width || !height)
    {
        ULM_LOG(LogType::ERR, PNGError::EMPTY_IMAGE, "DecodePNG", "PNG image of " + h.SizeText() + " is empty.");
        return false;
    }
    h.scanline = static_cast<UInt_64>(width) * h.byteDepth * h.channels;
    if (__builtin_mul_overflow(h.scanline + 1, static_cast<UInt_64>(height), &h.bufferSize) ||
        h.bufferSize > 0xFFFFFFFFull)
    {
        ULM_LOG(LogType::ERR, PNGError::TOO_LARGE, "DecodePNG",
                "PNG image of " + h.SizeText() + " does not fit in 32 bits.");
        return false;
    }
    const UInt_64 limit = Img::GetPixelLimit();
    if (static_cast<UInt_64>(width) * height > limit)
    {
        ULM_LOG(LogType::ERR, PNGError::PIXEL_LIMIT, "DecodePNG",
                "PNG image of " + h.SizeText() + " exceeds the pixel limit of " + Str_8::FromNum(limit) + ".");
        return false;
    }
    *out = h;
    return true;
}

// Image data that even deflate's best ratio cannot inflate to the image is refused before the image is
// allocated.
bool CheckImageData(const Header& h, const Serializer<UInt_64>& imageData)
{
    if (h.bufferSize / maxInflateRatio <= imageData.Size())
        return true;
    ULM_LOG(LogType::ERR, PNGError::DATA_TOO_SHORT, "DecodePNG",
            "PNG image data of " + Str_8::FromNum(imageData.Size()) + " bytes is too short for an image of " +
                h.SizeText() + ".");
    return false;
}

// A failure once the buffer exists leaves `out` reshaped with zero pixels, not with what the allocator left.
bool FailReshaped(const Header& h, ByteBuffer& buffer, Img* out)
{
    Util::Zero(buffer.Data(), h.scanline * h.height);
    *out = Img::Adopt(out->GetId(), h.byteDepth, h.channels, h.Resolution(), buffer.Release());
    return false;
}

} // namespace

bool DecodePNG(const ImgCodec*, Serializer<UInt_64>& in, Img* out)
{
    ChunkCount count;
    if (!CheckChunks(in, &count))
        return false;
    PNG png(out->GetId(), in);
    if (count.chunks && !png.chunks.Size())
        return FailChunkMemory(count);
    Serializer<UInt_64>* ihdr = nullptr;
    Serializer<UInt_64>* imageData = nullptr;
    Header header;
    if (!FindImageChunks(png, &ihdr, &imageData) || !ReadHeader(*ihdr, &header) || !CheckImageData(header, *imageData))
        return false;

    // One buffer: inflated into, unfiltered in place, then the image's own.
    ByteBuffer buffer;
    if (!buffer.Reserve(header.bufferSize))
    {
        ULM_LOG(LogType::ERR, PNGError::NO_MEMORY, "DecodePNG",
                "Failed to allocate " + Str_8::FromNum(header.bufferSize) + " bytes for a PNG image of " +
                    header.SizeText() + ".");
        return false;
    }
    if (!png::Inflate(*imageData, imageData->Size(), buffer.Data(), header.bufferSize))
        return FailReshaped(header, buffer, out);
    // Unfiltered in place into the image's layout, 16-bit samples least significant byte first.
    png::UnfilterRows(buffer.Data(), header.height, static_cast<UInt_32>(header.scanline), header.bitDepth,
                      header.channels);

    // Only a pixel limit lowered by another thread since the header was read can refuse the buffer here.
    Img image = Img::Adopt(out->GetId(), header.byteDepth, header.channels, header.Resolution(), buffer.Release());
    if (!image.IsValid())
        return false;
    *out = std::move(image);
    return true;
}

} // namespace ulm
