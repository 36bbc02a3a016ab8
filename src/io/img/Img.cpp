#include "ulm/io/img/Img.h"

#include "ulm/Log.h"
#include "ulm/Math.h"
#include "ulm/Util.h"
#include "ulm/io/File_UNX.h"

#include <utility>

namespace ulm
{

Array<ImgCodec, UInt_64> Img::codecs;

namespace
{

// Byte count of a pixel buffer, or false when it does not fit in 64 bits.
bool PixelBytes(UInt_8 byteDepth, UInt_8 channels, const Vec2_u64& resolution, UInt_64* result)
{
    UInt_64 pixel = static_cast<UInt_64>(byteDepth) * channels;
    UInt_64 row = 0;
    if (__builtin_mul_overflow(pixel, resolution.x, &row))
        return false;
    return !__builtin_mul_overflow(row, resolution.y, result);
}

UInt_64 ReadSample(const Byte* in, UInt_8 byteDepth)
{
    UInt_64 v = 0;
    for (UInt_8 i = 0; i < byteDepth; ++i)
        v |= static_cast<UInt_64>(in[i]) << (8 * i);
    return v;
}

void WriteSample(Byte* out, UInt_8 byteDepth, UInt_64 v)
{
    for (UInt_8 i = 0; i < byteDepth; ++i)
        out[i] = static_cast<Byte>(v >> (8 * i));
}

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
    id = file.GetName();
    hashId = id.Hash_64();
    media::Load(file, this, "Img");
}

Img::Img(Str_8 id, UInt_8 byteDepth, UInt_8 channels, const Vec2_u64& resolution)
    : hashId(id.Hash_64()), id(std::move(id)), byteDepth(byteDepth), channels(channels), resolution(resolution),
      size(0), data(nullptr)
{
    AddType("Img");
    if (!PixelBytes(byteDepth, channels, resolution, &size))
    {
        ULM_LOG(LogType::ERR, 0, "Img",
                "Image of " + Str_8::FromNum(resolution.x) + " by " + Str_8::FromNum(resolution.y) +
                    " pixels is too large.");
        this->byteDepth = 0;
        this->channels = 0;
        this->resolution = Vec2_u64(0, 0);
        size = 0;
        return;
    }
    if (size)
        data = new Byte[size];
}

Img::Img(Str_8 id, UInt_8 byteDepth, UInt_8 channels, const Vec2_u64& resolution, const Byte* data)
    : Img(std::move(id), byteDepth, channels, resolution)
{
    if (size)
        Util::Copy(this->data, data, size);
}

Img::Img(const Img& img)
    : BaseObj(img), hashId(img.hashId), id(img.id), byteDepth(img.byteDepth), channels(img.channels),
      resolution(img.resolution), size(img.size), data(img.size ? new Byte[img.size] : nullptr)
{
    if (size)
        Util::Copy(data, img.data, size);
}

Img::Img(Img&& img) noexcept
    : BaseObj(static_cast<BaseObj&&>(img)), hashId(img.hashId), id(std::move(img.id)), byteDepth(img.byteDepth),
      channels(img.channels), resolution(img.resolution), size(img.size), data(img.data)
{
    img.byteDepth = 0;
    img.channels = 0;
    img.resolution = Vec2_u64(0, 0);
    img.size = 0;
    img.data = nullptr;
}

Img& Img::operator=(const Img& img)
{
    if (this == &img)
        return *this;
    Byte* buf = img.size ? new Byte[img.size] : nullptr;
    if (buf)
        Util::Copy(buf, img.data, img.size);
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

bool Img::HasCodec(UInt_64 hashExt)
{
    return GetCodec(hashExt) != nullptr;
}

bool Img::HasCodec(const Str_8& ext)
{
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
    hashId = newId.Hash_64();
    id = std::move(newId);
}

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
    SetPixel(x + y * resolution.x, pixel);
}

void Img::GetPixel(UInt_64 x, UInt_64 y, Byte* pixel) const
{
    GetPixel(x + y * resolution.x, pixel);
}

bool Img::CanResample(const Vec2_u64& newResolution, UInt_64* newSize) const
{
    // An image without pixels has nothing to sample, and a target too large to count has no buffer.
    return data && resolution.x && resolution.y && PixelBytes(byteDepth, channels, newResolution, newSize);
}

void Img::ResampleInto(const Vec2_u64& newResolution, Byte* out) const
{
    UInt_64 pixel = static_cast<UInt_64>(channels) * byteDepth;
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
    UInt_64 newSize = 0;
    if (method != Resampling::NEAREST_NEIGHBOR || !CanResample(newResolution, &newSize))
        return;
    Byte* buf = newSize ? new Byte[newSize] : nullptr;
    ResampleInto(newResolution, buf);
    delete[] data;
    data = buf;
    resolution = newResolution;
    size = newSize;
}

Img Img::GetResized(Resampling method, const Vec2_u64& newResolution) const
{
    UInt_64 newSize = 0;
    if (method != Resampling::NEAREST_NEIGHBOR || !CanResample(newResolution, &newSize))
        return Img();
    Img result(id, byteDepth, channels, newResolution);
    ResampleInto(newResolution, result.data);
    return result;
}

Byte* Img::ConvertChannels(UInt_8 newChannels) const
{
    UInt_64 pixels = resolution.x * resolution.y;
    Byte* buf = new Byte[pixels * byteDepth * newChannels];
    UInt_64 max = MaxSample(byteDepth);
    const Byte* in = data;
    Byte* out = buf;
    for (UInt_64 i = 0; i < pixels; ++i, in += channels * byteDepth, out += newChannels * byteDepth)
    {
        UInt_64 grey = 0;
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
            if (channels >= 3)
                Util::Copy(out, in, 3 * static_cast<UInt_64>(byteDepth));
            else
                for (UInt_8 c = 0; c < 3; ++c)
                    WriteSample(out + c * byteDepth, byteDepth, grey);
            if (newChannels == 4)
                WriteSample(out + 3 * byteDepth, byteDepth, alpha);
        }
    }
    return buf;
}

void Img::ToChannels(UInt_8 newChannels)
{
    if (channels == newChannels || channels < 1 || channels > 4 || byteDepth < 1 || byteDepth > 4)
        return;
    Byte* buf = ConvertChannels(newChannels);
    delete[] data;
    data = buf;
    channels = newChannels;
    size = resolution.x * resolution.y * byteDepth * newChannels;
}

Img Img::GetAsChannels(UInt_8 newChannels) const
{
    if (channels < 1 || channels > 4 || byteDepth < 1 || byteDepth > 4)
        return Img();
    if (channels == newChannels)
        return *this;
    Img result(id, byteDepth, newChannels, resolution);
    delete[] result.data;
    result.data = ConvertChannels(newChannels);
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

Byte* Img::ConvertDepth(UInt_8 newDepth) const
{
    UInt_64 samples = resolution.x * resolution.y * channels;
    Byte* buf = new Byte[samples * newDepth];
    float scaleIn = DepthScale(byteDepth);
    float scaleOut = DepthScale(newDepth);
    UInt_64 max = MaxSample(newDepth);
    const Byte* in = data;
    Byte* out = buf;
    for (UInt_64 i = 0; i < samples; ++i, in += byteDepth, out += newDepth)
    {
        float v = static_cast<float>(ReadSample(in, byteDepth)) / scaleIn * scaleOut;
        UInt_64 result = static_cast<UInt_64>(v);
        // A full-scale source lands on 2^32, one past the largest 32-bit sample.
        if (result > max)
            result = max;
        WriteSample(out, newDepth, result);
    }
    return buf;
}

void Img::ToDepth(UInt_8 newDepth)
{
    if (byteDepth == newDepth || byteDepth < 1 || byteDepth > 4)
        return;
    Byte* buf = ConvertDepth(newDepth);
    delete[] data;
    data = buf;
    byteDepth = newDepth;
    size = resolution.x * resolution.y * channels * newDepth;
}

Img Img::GetAsDepth(UInt_8 newDepth) const
{
    if (byteDepth < 1 || byteDepth > 4)
        return Img();
    if (byteDepth == newDepth)
        return *this;
    Img result(id, newDepth, channels, resolution);
    delete[] result.data;
    result.data = ConvertDepth(newDepth);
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
