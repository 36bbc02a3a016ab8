#pragma once

#include "ulm/Array.h"
#include "ulm/BaseObj.h"
#include "ulm/Str.h"
#include "ulm/Types.h"
#include "ulm/Vec2.h"
#include "ulm/io/img/ImgCodec.h"

#include <atomic>

namespace ulm
{

/// How Img::Resize picks pixels: NONE leaves the image as it is.
enum class Resampling : UInt_8
{
    NONE = 0,
    NEAREST_NEIGHBOR = 1
};

/// The codes of the ERR logs that Img raises; the function tag names the operation ("Img" for the
/// constructors, "Adopt", "Resize", "ToChannels", "ToDepth", "operator="). The numbers stay as they are, so a
/// caller may compare Log::GetCode() with them.
struct ImgError
{
    /// Size failures of every operation; code 0 of "Img" (loading) and "Export" is also the registry's
    /// "Codec not found for file extension, ..." log.
    enum Code : UInt_64
    {
        TOO_LARGE = 0,   ///< the byte size of the pixels does not fit in 64 bits
        PIXEL_LIMIT = 1, ///< more pixels than GetPixelLimit()
        NO_MEMORY = 2,   ///< the system refused the pixel buffer
    };
};

/// A named raster image: rows top to bottom, pixels left to right, samples of `byteDepth` bytes stored least
/// significant byte first, 1 (grey), 2 (grey, alpha), 3 (RGB) or 4 (RGBA) channels per pixel.
class Img : public BaseObj
{
private:
    UInt_64 hashId;
    Str_8 id;
    UInt_8 byteDepth;
    UInt_8 channels;
    Vec2_u64 resolution;
    UInt_64 size;
    Byte* data;

    static Array<ImgCodec, UInt_64> codecs;
    static std::atomic<UInt_64> pixelLimit;

public:
    ~Img() override;

    Img();
    /// Loads by the path's extension, the file's name becoming the id; an empty image and an ERR log when
    /// there is no codec, the file cannot be read or the decoder refuses it.
    explicit Img(const Str_8& filePath);
    /// An image with a copy of the pixels at data, which must hold GetSize() bytes. A size beyond 64 bits or
    /// above the pixel limit, or a buffer that cannot be allocated, gives an empty image (byte depth and
    /// channels 0) and an error log.
    Img(Str_8 id, UInt_8 byteDepth, UInt_8 channels, const Vec2_u64& resolution, const Byte* data);
    /// An image whose pixels are allocated but not set; refused sizes and allocations as above.
    Img(Str_8 id, UInt_8 byteDepth, UInt_8 channels, const Vec2_u64& resolution);
    Img(const Img& img);
    Img(Img&& img) noexcept;

    /// Assignment takes the pixels and format only: the target keeps its own id.
    Img& operator=(const Img& img);
    Img& operator=(Img&& img) noexcept;

    /// The pixels, null for an empty image; the image keeps owning them.
    operator const Byte*() const { return data; }
    operator Byte*() { return data; }

    /// Takes over `data`, an array allocation (freed with delete[]) of at least the image's byte size, as the
    /// pixel buffer. A size the constructors would refuse frees `data` and gives an empty image and a log;
    /// a null `data`, or a size of 0 bytes, gives an empty image.
    static Img Adopt(Str_8 id, UInt_8 byteDepth, UInt_8 channels, const Vec2_u64& resolution, Byte* data);

    /// The most pixels (width x height) an image may have, 2^28 unless changed; constructors, Resize and
    /// every decoder refuse a larger image with an error log before allocating. One setting for the process,
    /// safe to change from any thread.
    static void SetPixelLimit(UInt_64 pixels);
    static UInt_64 GetPixelLimit();

    static bool HasCodec(UInt_64 hashExt);
    static bool HasCodec(const Str_8& ext);
    /// Registers a codec; false, without a log, when its extension is registered already.
    static bool AddCodec(ImgCodec codec);
    /// The codec of this extension hash (or extension, exactly and by case), null when none is registered;
    /// the registry keeps it.
    static const ImgCodec* GetCodec(UInt_64 hashExt);
    static const ImgCodec* GetCodec(const Str_8& ext);

    /// Frees the pixels and empties the format; the id stays.
    void Release();

    UInt_64 GetHashId() const { return hashId; }
    void SetId(Str_8 newId);
    Str_8 GetId() const { return id; }

    /// Bytes per sample, 1 to 4 (GetBitDepth: bits).
    UInt_8 GetByteDepth() const { return byteDepth; }
    UInt_8 GetBitDepth() const { return static_cast<UInt_8>(byteDepth * 8); }
    UInt_8 GetChannels() const { return channels; }
    Vec2_u64 GetResolution() const { return resolution; }
    /// The pixel bytes: width x height x channels x byte depth.
    UInt_64 GetSize() const { return size; }
    /// Whether the image has pixels.
    bool IsValid() const { return size != 0; }

    /// No bounds checks: the caller keeps indices inside the image and supplies a whole pixel.
    void SetPixel(UInt_64 index, const Byte* pixel);
    void GetPixel(UInt_64 index, Byte* pixel) const;
    void SetPixel(UInt_64 x, UInt_64 y, const Byte* pixel);
    void GetPixel(UInt_64 x, UInt_64 y, Byte* pixel) const;

    /// Resamples to newResolution by nearest neighbour; an image without pixels or the NONE method changes
    /// nothing. A new size that cannot be counted or is above the pixel limit, or a buffer that cannot be
    /// allocated, leaves the image as it was, with an error log.
    void Resize(Resampling method, const Vec2_u64& newResolution);
    Img GetResized(Resampling method, const Vec2_u64& newResolution) const;

    /// Converts to 4 channels (grey spreads to RGB, a missing alpha becomes opaque); the other To... layouts
    /// likewise. An image of 0 or more than 4 channels or bytes per sample is left as it is (GetAs...: empty).
    void ToRGBA();
    Img GetAsRGBA() const;
    void ToRGB();
    Img GetAsRGB() const;
    void ToMonoA();
    Img GetAsMonoA() const;
    void ToMono();
    Img GetAsMono() const;

    /// Converts samples to 4 bytes each, scaling to the new full range; To24, To16 and To8 likewise.
    void To32();
    Img GetAs32() const;
    void To24();
    Img GetAs24() const;
    void To16();
    Img GetAs16() const;
    void To8();
    Img GetAs8() const;

    /// Encodes with the codec of the path's extension and writes the file; false, with an ERR log, when there
    /// is no codec or encoder, or the file cannot be written.
    bool Export(const Str_8& filePath) const;

private:
    void ConvertChannels(UInt_8 newChannels, Byte* out) const;
    void ConvertDepth(UInt_8 newDepth, Byte* out) const;
    bool HasSamplePixels() const;
    void ResampleInto(const Vec2_u64& newResolution, Byte* out) const;
    void ToChannels(UInt_8 newChannels);
    Img GetAsChannels(UInt_8 newChannels) const;
    void ToDepth(UInt_8 newDepth);
    Img GetAsDepth(UInt_8 newDepth) const;
};

} // namespace ulm
