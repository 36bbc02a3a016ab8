/*
 * Holds an image as one owned block of interleaved samples, row by row and least significant byte
 * first, and converts it between sizes, channel layouts and sample depths. In the code here size
 * is nonzero exactly when data is set. In-place conversions fill a new buffer from the old one
 * before freeing it, so a refused size or allocation leaves the image unchanged; the const
 * variants run the same workers on a second image. All images share a codec list and an atomic
 * pixel limit, which is checked by the constructors that take a resolution, by Adopt and by
 * resizing.
 */
#include "ulm/io/img/Img.h"

#include "ulm/Log.h"
#include "ulm/Math.h"
#include "ulm/Util.h"
#include "ulm/io/File_UNX.h"

#include <new>
#include <utility>

namespace ulm
{

Array<ImgCodec, UInt_64> Img::codecs;
// The default of 2^28 pixels admits, for example, an image of 16384 by 16384 but not one row more.
std::atomic<UInt_64> Img::pixelLimit(1ull << 28);

namespace
{

// Byte count of a pixel buffer, or false when it does not fit in 64 bits.
bool PixelBytes(UInt_8 byteDepth, UInt_8 channels, const Vec2_u64& resolution, UInt_64* result)
{
    // Two 8-bit factors give at most 65025, so only the two products below can overflow. Two bytes
    // by four channels at 10 by 5 pixels gives 8, then 80, then 400.
    UInt_64 pixel = static_cast<UInt_64>(byteDepth) * channels;
    UInt_64 row = 0;
    if (__builtin_mul_overflow(pixel, resolution.x, &row))
        return false;
    return !__builtin_mul_overflow(row, resolution.y, result);
}

Str_8 SizeText(const Vec2_u64& resolution)
{
    return Str_8::FromNum(resolution.x) + " by " + Str_8::FromNum(resolution.y) + " pixels";
}

// The byte count of an image of that format, or false, with an error log from `tag`, when the size cannot be
// counted or its pixels exceed the limit.
bool CheckedSize(UInt_8 byteDepth, UInt_8 channels, const Vec2_u64& resolution, const Char_8* tag, UInt_64* bytes)
{
    UInt_64 pixels = 0;
    // Pixels are counted apart from bytes because a byteDepth or channels of 0 makes the byte
    // count 0 however large the resolution is.
    if (__builtin_mul_overflow(resolution.x, resolution.y, &pixels) ||
        !PixelBytes(byteDepth, channels, resolution, bytes))
    {
        ULM_LOG(LogType::ERR, ImgError::TOO_LARGE, tag, "Image of " + SizeText(resolution) + " is too large.");
        return false;
    }
    UInt_64 limit = Img::GetPixelLimit();
    // A count equal to the limit passes. So does an empty image, with a byte count of 0 that
    // callers must handle without allocating.
    if (pixels > limit)
    {
        ULM_LOG(LogType::ERR, ImgError::PIXEL_LIMIT, tag,
                "Image of " + SizeText(resolution) + " exceeds the pixel limit of " + Str_8::FromNum(limit) + ".");
        return false;
    }
    return true;
}

// A pixel buffer of `bytes` (not 0), or null with an error log from `tag` when the system refuses it.
Byte* NewBuffer(UInt_64 bytes, const Vec2_u64& resolution, const Char_8* tag)
{
    // The nothrow form returns null instead of throwing, which the callers rely on to undo or
    // abandon their change. The bytes are not cleared.
    Byte* buf = new (std::nothrow) Byte[bytes];
    if (!buf)
        ULM_LOG(LogType::ERR, ImgError::NO_MEMORY, tag,
                "Failed to allocate " + Str_8::FromNum(bytes) + " bytes for an image of " + SizeText(resolution) + ".");
    return buf;
}

// Assembles a sample with its lowest byte first: the bytes 0x34, 0x12 at depth 2 give 0x1234. The
// cast to 64 bits comes before the shift so that the fourth byte does not reach a sign bit.
UInt_64 ReadSample(const Byte* in, UInt_8 byteDepth)
{
    UInt_64 v = 0;
    for (UInt_8 i = 0; i < byteDepth; ++i)
        v |= static_cast<UInt_64>(in[i]) << (8 * i);
    return v;
}

// The inverse of ReadSample. Bits above byteDepth bytes are dropped, so callers must bring the
// value into range first.
void WriteSample(Byte* out, UInt_8 byteDepth, UInt_64 v)
{
    for (UInt_8 i = 0; i < byteDepth; ++i)
        out[i] = static_cast<Byte>(v >> (8 * i));
}

// Gives 255 for depth 1 and 65535 for depth 2. The shift is done in 64 bits because depth 4 shifts
// by 32; the depth must stay below 8.
UInt_64 MaxSample(UInt_8 byteDepth)
{
    return (static_cast<UInt_64>(1) << (8 * byteDepth)) - 1;
}

// The full-scale value of each depth as the single-precision conversion uses it; 4294967295 is not
// representable, so 32-bit samples scale by its nearest float, 2^32.
float DepthScale(UInt_8 byteDepth)
{
    switch (byteDepth)
    {
    case 1:
        return 255.0f;
    case 2:
        return 65535.0f;
    case 3:
        return 16777215.0f;
    default:
        return 4294967296.0f;
    }
}

} // namespace

Img::~Img()
{
    delete[] data;
}

Img::Img() : hashId(0), byteDepth(0), channels(0), resolution(0, 0), size(0), data(nullptr)
{
    AddType("Img");
}

Img::Img(const Str_8& filePath) : Img()
{
    File file(filePath, Mode::READ, Disposition::OPEN);
    // The name is set before loading because a decoder may read it from the image: DecodePNG
    // passes out->GetId() to the image it builds.
    id = file.GetName();
    hashId = id.Hash_64();
    media::Load(file, this, "Img");
}

Img::Img(Str_8 id, UInt_8 byteDepth, UInt_8 channels, const Vec2_u64& resolution)
    : hashId(id.Hash_64()), id(std::move(id)), byteDepth(byteDepth), channels(channels), resolution(resolution),
      size(0), data(nullptr)
{
    AddType("Img");
    // A size of 0 skips the allocation and keeps the format and resolution with null data. On
    // failure Release clears those too, while the id stays, so a caller can tell the cases apart.
    // New pixels are left uninitialised.
    if (!CheckedSize(byteDepth, channels, resolution, "Img", &size) ||
        (size && !(data = NewBuffer(size, resolution, "Img"))))
        Release();
}

Img::Img(Str_8 id, UInt_8 byteDepth, UInt_8 channels, const Vec2_u64& resolution, const Byte* data)
    : Img(std::move(id), byteDepth, channels, resolution)
{
    // After a failed allocation the delegated constructor has set size to 0, so nothing is copied.
    // Otherwise the source must hold at least size bytes.
    if (size)
        Util::Copy(this->data, data, size);
}

Img::Img(const Img& img)
    : BaseObj(img), hashId(img.hashId), id(img.id), byteDepth(img.byteDepth), channels(img.channels),
      resolution(img.resolution), size(img.size), data(nullptr)
{
    if (!size)
        return;
    // The limit is not checked again for a copy. If memory is refused, the copy keeps its id but
    // loses its format, so it never claims pixels it does not have.
    data = NewBuffer(size, resolution, "Img");
    if (data)
        Util::Copy(data, img.data, size);
    else
        Release();
}

Img::Img(Img&& img) noexcept
    : BaseObj(static_cast<BaseObj&&>(img)), hashId(img.hashId), id(std::move(img.id)), byteDepth(img.byteDepth),
      channels(img.channels), resolution(img.resolution), size(img.size), data(img.data)
{
    // The source must give up the pointer, or both destructors would free the same buffer. The
    // format is cleared with it to keep size and data in step.
    img.byteDepth = 0;
    img.channels = 0;
    img.resolution = Vec2_u64(0, 0);
    img.size = 0;
    img.data = nullptr;
}

// Copies pixels and format only: id and hashId are not assigned, so the target keeps its own name.
Img& Img::operator=(const Img& img)
{
    if (this == &img)
        return *this;
    Byte* buf = nullptr;
    if (img.size)
    {
        // A copy that cannot be allocated leaves the target whole.
        buf = NewBuffer(img.size, img.resolution, "operator=");
        if (!buf)
            return *this;
        Util::Copy(buf, img.data, img.size);
    }
    // The old buffer is freed only after the new one is filled. An empty source arrives here with
    // a null buf and leaves the target without pixels.
    delete[] data;
    data = buf;
    byteDepth = img.byteDepth;
    channels = img.channels;
    resolution = img.resolution;
    size = img.size;
    return *this;
}

Img& Img::operator=(Img&& img) noexcept
{
    // Without this test a self-move would free the pixels and then clear the image. As in the copy
    // assignment, the target keeps its id.
    if (this == &img)
        return *this;
    delete[] data;
    data = img.data;
    byteDepth = img.byteDepth;
    channels = img.channels;
    resolution = img.resolution;
    size = img.size;
    img.data = nullptr;
    img.byteDepth = 0;
    img.channels = 0;
    img.resolution = Vec2_u64(0, 0);
    img.size = 0;
    return *this;
}

// Takes ownership of data in every case, so the caller must not free it even when an image without
// pixels comes back. The buffer must come from new[] and hold at least the computed byte count; it
// may be larger, as in DecodePNG, whose buffer has one extra byte per row.
Img Img::Adopt(Str_8 id, UInt_8 byteDepth, UInt_8 channels, const Vec2_u64& resolution, Byte* data)
{
    Img img;
    img.SetId(std::move(id));
    UInt_64 bytes = 0;
    if (!data || !CheckedSize(byteDepth, channels, resolution, "Adopt", &bytes) || !bytes)
    {
        delete[] data;
        return img;
    }
    img.byteDepth = byteDepth;
    img.channels = channels;
    img.resolution = resolution;
    img.size = bytes;
    img.data = data;
    return img;
}

void Img::SetPixelLimit(UInt_64 pixels)
{
    // Relaxed order is enough because the limit is a lone number that publishes no other data.
    // Existing images are not measured against a new limit.
    pixelLimit.store(pixels, std::memory_order_relaxed);
}

UInt_64 Img::GetPixelLimit()
{
    return pixelLimit.load(std::memory_order_relaxed);
}

bool Img::HasCodec(UInt_64 hashExt)
{
    return GetCodec(hashExt) != nullptr;
}

bool Img::HasCodec(const Str_8& ext)
{
    // Hashes the text as the ImgCodec constructor does, so both forms look for the same key.
    return HasCodec(ext.Hash_64());
}

bool Img::AddCodec(ImgCodec codec)
{
    return media::AddCodec(codecs, std::move(codec));
}

const ImgCodec* Img::GetCodec(UInt_64 hashExt)
{
    return media::FindCodec(codecs, hashExt);
}

const ImgCodec* Img::GetCodec(const Str_8& ext)
{
    return GetCodec(ext.Hash_64());
}

// Keeps id and hashId. Nulling data makes a second call, or the destructor afterwards, harmless.
void Img::Release()
{
    delete[] data;
    data = nullptr;
    byteDepth = 0;
    channels = 0;
    resolution = Vec2_u64(0, 0);
    size = 0;
}

void Img::SetId(Str_8 newId)
{
    // The hash must be taken before the move, which may leave newId without its text.
    hashId = newId.Hash_64();
    id = std::move(newId);
}

// The index counts pixels, not bytes, and must be below width times height; pixel must supply
// channels times byteDepth bytes.
void Img::SetPixel(UInt_64 index, const Byte* pixel)
{
    UInt_64 bytes = static_cast<UInt_64>(channels) * byteDepth;
    Util::Copy(data + index * bytes, pixel, bytes);
}

void Img::GetPixel(UInt_64 index, Byte* pixel) const
{
    UInt_64 bytes = static_cast<UInt_64>(channels) * byteDepth;
    Util::Copy(pixel, data + index * bytes, bytes);
}

void Img::SetPixel(UInt_64 x, UInt_64 y, const Byte* pixel)
{
    // Rows are stored without padding: x 3, y 2 in an image 10 wide is pixel 23, at byte 92 for
    // 8-bit RGBA. An x past the width would land in a later row.
    SetPixel(x + y * resolution.x, pixel);
}

void Img::GetPixel(UInt_64 x, UInt_64 y, Byte* pixel) const
{
    GetPixel(x + y * resolution.x, pixel);
}

bool Img::HasSamplePixels() const
{
    // ResampleInto depends on both sides being nonzero, since its clamps subtract 1 from an
    // unsigned side.
    return data && resolution.x && resolution.y;
}

void Img::ResampleInto(const Vec2_u64& newResolution, Byte* out) const
{
    UInt_64 pixel = static_cast<UInt_64>(channels) * byteDepth;
    // Each target pixel takes the source pixel at its scaled position, rounded down. Going from 4
    // columns to 2, the ratio 2 picks columns 0 and 2; from 2 to 4, the ratio 0.5 picks 0, 0, 1,
    // 1. If a target side is 0, no pixel is visited and out may be null.
    double ratioX = static_cast<double>(resolution.x) / static_cast<double>(newResolution.x);
    double ratioY = static_cast<double>(resolution.y) / static_cast<double>(newResolution.y);
    for (UInt_64 y = 0; y < newResolution.y; ++y)
    {
        UInt_64 srcY = static_cast<UInt_64>(Math::Floor(static_cast<double>(y) * ratioY));
        // Rounding of huge ratios must not step past the last row or column.
        if (srcY >= resolution.y)
            srcY = resolution.y - 1;
        const Byte* row = data + srcY * resolution.x * pixel;
        for (UInt_64 x = 0; x < newResolution.x; ++x, out += pixel)
        {
            UInt_64 srcX = static_cast<UInt_64>(Math::Floor(static_cast<double>(x) * ratioX));
            if (srcX >= resolution.x)
                srcX = resolution.x - 1;
            Util::Copy(out, row + srcX * pixel, pixel);
        }
    }
}

void Img::Resize(Resampling method, const Vec2_u64& newResolution)
{
    // An image without pixels has nothing to sample.
    UInt_64 newSize = 0;
    if (method != Resampling::NEAREST_NEIGHBOR || !HasSamplePixels() ||
        !CheckedSize(byteDepth, channels, newResolution, "Resize", &newSize))
        return;
    Byte* buf = nullptr;
    if (newSize && !(buf = NewBuffer(newSize, newResolution, "Resize")))
        return;
    // Must run before the members change, because it reads the old data and resolution. With a
    // zero target side buf is null, and the image keeps its depth and channels but no pixels.
    ResampleInto(newResolution, buf);
    delete[] data;
    data = buf;
    resolution = newResolution;
    size = newSize;
}

Img Img::GetResized(Resampling method, const Vec2_u64& newResolution) const
{
    // An unsupported method or a source without pixels gives an unnamed empty image. A refused
    // size or allocation instead gives one that keeps the id, from the constructor's Release.
    if (method != Resampling::NEAREST_NEIGHBOR || !HasSamplePixels())
        return Img();
    Img result(id, byteDepth, channels, newResolution);
    if (result.data)
        ResampleInto(newResolution, result.data);
    return result;
}

// Writes the pixels in the new layout to `out`, which holds the converted size.
void Img::ConvertChannels(UInt_8 newChannels, Byte* out) const
{
    UInt_64 pixels = resolution.x * resolution.y;
    UInt_64 max = MaxSample(byteDepth);
    const Byte* in = data;
    for (UInt_64 i = 0; i < pixels; ++i, in += channels * byteDepth, out += newChannels * byteDepth)
    {
        UInt_64 grey = 0;
        // Sources without alpha become fully opaque, for example 255 at 8 bits.
        UInt_64 alpha = max;
        if (channels <= 2)
        {
            grey = ReadSample(in, byteDepth);
            if (channels == 2)
                alpha = ReadSample(in + byteDepth, byteDepth);
        }
        else
        {
            // No accumulator overflows: three samples of at most 32 bits each.
            grey = (ReadSample(in, byteDepth) + ReadSample(in + byteDepth, byteDepth) +
                    ReadSample(in + 2 * byteDepth, byteDepth)) /
                   3;
            if (channels == 4)
                alpha = ReadSample(in + 3 * byteDepth, byteDepth);
        }

        if (newChannels <= 2)
        {
            WriteSample(out, byteDepth, grey);
            if (newChannels == 2)
                WriteSample(out + byteDepth, byteDepth, alpha);
        }
        else
        {
            // Colour to colour keeps the three samples exactly; a grey source repeats its one
            // sample three times.
            if (channels >= 3)
                Util::Copy(out, in, 3 * static_cast<UInt_64>(byteDepth));
            else
                for (UInt_8 c = 0; c < 3; ++c)
                    WriteSample(out + c * byteDepth, byteDepth, grey);
            if (newChannels == 4)
                WriteSample(out + 3 * byteDepth, byteDepth, alpha);
        }
    }
}

void Img::ToChannels(UInt_8 newChannels)
{
    if (channels == newChannels || channels < 1 || channels > 4 || byteDepth < 1 || byteDepth > 4)
        return;
    UInt_64 newSize = 0;
    Byte* buf = nullptr;
    // A conversion that cannot be counted or allocated leaves the image as it was.
    if (!PixelBytes(byteDepth, newChannels, resolution, &newSize))
    {
        ULM_LOG(LogType::ERR, ImgError::TOO_LARGE, "ToChannels", "Image of " + SizeText(resolution) + " is too large.");
        return;
    }
    // The pixel limit is not checked here because the pixel count stays the same. A newSize of 0
    // allocates nothing, and only the format changes.
    if (newSize && !(buf = NewBuffer(newSize, resolution, "ToChannels")))
        return;
    if (buf)
        ConvertChannels(newChannels, buf);
    delete[] data;
    data = buf;
    channels = newChannels;
    size = newSize;
}

Img Img::GetAsChannels(UInt_8 newChannels) const
{
    // Unlike ToChannels, which leaves an unsupported image alone, this returns an empty one. The
    // result is built by the constructor, so the current pixel limit applies to it, but not to the
    // plain copy below.
    if (channels < 1 || channels > 4 || byteDepth < 1 || byteDepth > 4)
        return Img();
    if (channels == newChannels)
        return *this;
    Img result(id, byteDepth, newChannels, resolution);
    if (result.data)
        ConvertChannels(newChannels, result.data);
    return result;
}

void Img::ToRGBA()
{
    ToChannels(4);
}

Img Img::GetAsRGBA() const
{
    return GetAsChannels(4);
}

void Img::ToRGB()
{
    ToChannels(3);
}

Img Img::GetAsRGB() const
{
    return GetAsChannels(3);
}

// Colour is averaged and alpha kept: 8-bit 30, 60, 90, 128 becomes 60, 128.
void Img::ToMonoA()
{
    ToChannels(2);
}

Img Img::GetAsMonoA() const
{
    return GetAsChannels(2);
}

void Img::ToMono()
{
    ToChannels(1);
}

Img Img::GetAsMono() const
{
    return GetAsChannels(1);
}

// Writes the samples at the new depth to `out`, which holds the converted size.
void Img::ConvertDepth(UInt_8 newDepth, Byte* out) const
{
    UInt_64 samples = resolution.x * resolution.y * channels;
    float scaleIn = DepthScale(byteDepth);
    float scaleOut = DepthScale(newDepth);
    UInt_64 max = MaxSample(newDepth);
    const Byte* in = data;
    for (UInt_64 i = 0; i < samples; ++i, in += byteDepth, out += newDepth)
    {
        // Scales through 0 to 1 and truncates: 16-bit 32768 becomes about 127.5 at 8 bits and is
        // stored as 127. Alpha is scaled like the other samples. A float carries 24 significant
        // bits, so the low bits of large 32-bit samples are lost.
        float v = static_cast<float>(ReadSample(in, byteDepth)) / scaleIn * scaleOut;
        // The 64-bit integer is needed because the value can be 2^32, which a 32-bit one cannot
        // hold.
        UInt_64 result = static_cast<UInt_64>(v);
        // A full-scale source lands on 2^32, one past the largest 32-bit sample.
        if (result > max)
            result = max;
        WriteSample(out, newDepth, result);
    }
}

void Img::ToDepth(UInt_8 newDepth)
{
    if (byteDepth == newDepth || byteDepth < 1 || byteDepth > 4)
        return;
    UInt_64 newSize = 0;
    Byte* buf = nullptr;
    if (!PixelBytes(newDepth, channels, resolution, &newSize))
    {
        ULM_LOG(LogType::ERR, ImgError::TOO_LARGE, "ToDepth", "Image of " + SizeText(resolution) + " is too large.");
        return;
    }
    if (newSize && !(buf = NewBuffer(newSize, resolution, "ToDepth")))
        return;
    // ConvertDepth reads the old byteDepth and data, so both are replaced only after it returns.
    if (buf)
        ConvertDepth(newDepth, buf);
    delete[] data;
    data = buf;
    byteDepth = newDepth;
    size = newSize;
}

Img Img::GetAsDepth(UInt_8 newDepth) const
{
    if (byteDepth < 1 || byteDepth > 4)
        return Img();
    if (byteDepth == newDepth)
        return *this;
    // Goes through the constructor like GetAsChannels, so a refusal yields an image with the id
    // but no format.
    Img result(id, newDepth, channels, resolution);
    if (result.data)
        ConvertDepth(newDepth, result.data);
    return result;
}

void Img::To32()
{
    ToDepth(4);
}

Img Img::GetAs32() const
{
    return GetAsDepth(4);
}

// Samples take three packed bytes each, so an RGB pixel is 9 bytes.
void Img::To24()
{
    ToDepth(3);
}

Img Img::GetAs24() const
{
    return GetAsDepth(3);
}

void Img::To16()
{
    ToDepth(2);
}

Img Img::GetAs16() const
{
    return GetAsDepth(2);
}

void Img::To8()
{
    ToDepth(1);
}

Img Img::GetAs8() const
{
    return GetAsDepth(1);
}

bool Img::Export(const Str_8& filePath) const
{
    return media::Export(filePath, this);
}

} // namespace ulm
