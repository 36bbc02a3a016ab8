#pragma once

#include "ulm/Array.h"
#include "ulm/Serializer.h"
#include "ulm/Str.h"
#include "ulm/Types.h"
#include "ulm/io/img/ImgCodec.h"
#include "ulm/io/img/PNG_Chunk.h"

namespace ulm
{

/// The codes of the ERR logs of the PNG decoder (function tag "DecodePNG") and of the PNG file constructor
/// (tag "PNG"). The numbers stay as they are, so a caller may compare Log::GetCode() with them.
struct PNGError
{
    /// One code per way a decode fails; no two paths share one.
    enum Code : UInt_64
    {
        NOT_PNG_FILE = 0,       ///< tag "PNG": the file at the path does not begin with the PNG signature
        COLOR_TYPE = 1,         ///< a palette image (colour type 3)
        COMPRESSION_METHOD = 2, ///< a compression method other than 0
        FILTER_METHOD = 3,      ///< a filter method other than 0
        INTERLACE_METHOD = 4,   ///< an interlace method other than 0
        INFLATE_INIT = 5,       ///< zlib's inflateInit_ failed (its error number is in the message)
        INFLATE = 6,            ///< zlib's inflate failed: the image data is corrupt
        INFLATE_END = 7,        ///< zlib's inflateEnd failed
        NO_SIGNATURE = 8,       ///< the data does not begin with the PNG signature
        CHUNK_PAST_END = 9,     ///< a chunk, its CRC included, runs past the end of the data
        NO_IHDR = 10,           ///< no "IHDR" chunk
        SHORT_IHDR = 11,        ///< an "IHDR" chunk under 13 bytes
        NO_IDAT = 12,           ///< no "IDAT" chunk
        BIT_DEPTH = 13,         ///< a bit depth other than 8 and 16
        EMPTY_IMAGE = 14,       ///< a width or height of 0
        TOO_LARGE = 15,         ///< the inflated rows would not fit in 32 bits
        DATA_TOO_SHORT = 16,    ///< too little image data to inflate to the image, at deflate's best ratio
        DATA_ENDS_EARLY = 17,   ///< the image data ends before the image is complete
        PIXEL_LIMIT = 18,       ///< more pixels than Img::GetPixelLimit()
        NO_MEMORY = 19,         ///< the system refused the buffer of the image
        NO_CHUNK_MEMORY = 20,   ///< the system refused the copy of the chunks' data
    };
};

/// A PNG file split into its chunks; chunks of one type are joined into one, in file order, so all image
/// data ("IDAT") reads as one stream.
class PNG
{
private:
    Str_8 id;
    UInt_64 hashId;
    Array<PNG_Chunk, UInt_64> chunks;

    static Array<Byte, UInt_64> pngSeq;

public:
    PNG();
    /// Reads the file's chunks; a file that is no valid PNG gives no chunks and an ERR log.
    explicit PNG(const Str_8& filePath);
    /// Reads the chunks of data, as the file form does.
    PNG(const Str_8& id, Serializer<UInt_64>& data);
    PNG(const PNG& png);
    PNG& operator=(const PNG& png);

    Str_8 GetId() const { return id; }
    UInt_64 GetHashId() const { return hashId; }

    bool HasChunk(UInt_64 hashId) const;
    bool HasChunk(const Str_8& id) const;
    /// The joined chunk of this type hash (or type), null when there is none; the PNG keeps it.
    PNG_Chunk* GetChunk(UInt_64 hashId);
    PNG_Chunk* GetChunk(const Str_8& id);

    /// Whether data begins with the PNG signature; the cursor is restored when it does and left past the
    /// signature when not.
    static bool IsPNG(Serializer<UInt_32>& data);

    /// Each unfilters one scanline of `scanline` bytes from `in` (the bytes after the filter type) and writes
    /// its samples least significant byte first. None and Sub take `out` at the row being decoded; Up,
    /// Average and Paeth take it at the previous decoded row and write the new row at `out` + `scanline`.
    static void FilterNone(const Byte* in, Byte* out, UInt_8 bitDepth, UInt_8 channels, UInt_32 scanline);
    static void FilterSub(const Byte* in, Byte* out, UInt_8 bitDepth, UInt_8 channels, UInt_32 scanline);
    static void FilterUp(const Byte* in, Byte* out, UInt_8 bitDepth, UInt_8 channels, UInt_32 scanline);
    static void FilterAverage(const Byte* in, Byte* out, UInt_8 bitDepth, UInt_8 channels, UInt_32 scanline);
    static void FilterPaeth(const Byte* in, Byte* out, UInt_8 bitDepth, UInt_8 channels, UInt_32 scanline);

private:
    static Byte PaethPredictor(Byte a, Byte b, Byte c);

    // The decoder tells a parse that ran out of memory from data that has no chunks.
    friend bool DecodePNG(const ImgCodec* codec, Serializer<UInt_64>& in, Img* out);

    bool Parse(Serializer<UInt_64>& data);
};

/// The PNG codec's decoder: 8- and 16-bit grey, grey with alpha, RGB and RGBA, not interlaced; false with an
/// ERR log from "DecodePNG" for anything else or broken data.
bool DecodePNG(const ImgCodec* codec, Serializer<UInt_64>& in, Img* out);

/// Writes `in` as a PNG file into `out` (replacing its content): 8- or 16-bit samples, 1 to 4 channels, each
/// row filtered by whichever of the five filters gives the smallest sum of absolute differences, deflated at
/// zlib level 6. False with an ERR log, `out` untouched, for an empty image, other depths or channel counts,
/// or sides above 2^31 - 1. The codec is not used and may be null.
bool EncodePNG(const ImgCodec* codec, Serializer<UInt_64>& out, const Img* in);

/// EncodePNG at zlib compression `level`, 0 (stored) to 9 (smallest); any other level is an ERR log.
bool EncodePNG(const ImgCodec* codec, Serializer<UInt_64>& out, const Img* in, int level);

} // namespace ulm
