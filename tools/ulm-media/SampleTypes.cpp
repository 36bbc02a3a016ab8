/*
 * Converts audio samples from one data type to another. Each sample is read as a double, where 1.0
 * is full scale, and written back in the target type, so any handled pair works without a routine
 * per pair. The result is then rebuilt as a new audio with its peak measured again. Read, Write
 * and Build rely on ToDataType having turned away other types first.
 */
#include "SampleTypes.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace ulm::media
{

namespace
{

// The gate for the switches below: their default branches take a type they do not name for DOUBLE
// in Read and for SINT_64 in Write. A type added here needs its own cases there.
bool Handled(DataType t)
{
    switch (t)
    {
    case DataType::SINT_8:
    case DataType::UINT_8:
    case DataType::SINT_16:
    case DataType::SINT_24:
    case DataType::SINT_32:
    case DataType::SINT_64:
    case DataType::FLOAT:
    case DataType::DOUBLE:
        return true;
    default:
        return false;
    }
}

// Full scale of an integer type: the value that reads as 1.0.
double Scale(DataType t)
{
    switch (t)
    {
    case DataType::SINT_8:
        return 127.0;
    // 127 rather than 255, because the value is scaled after 128 has been taken off: 255 reads as
    // 1.0 and 128 as 0.
    case DataType::UINT_8:
        return 127.0;
    case DataType::SINT_16:
        return 32767.0;
    case DataType::SINT_24:
        return 8388607.0;
    case DataType::SINT_32:
        return 2147483647.0;
    case DataType::SINT_64:
        return 9223372036854775807.0;
    default:
        return 1.0;
    }
}

bool IsFloat(DataType t)
{
    return t == DataType::FLOAT || t == DataType::DOUBLE;
}

// One sample as a fraction of full scale; unsigned 8-bit samples centre on 128.
double Read(DataType t, const Byte* p)
{
    switch (t)
    {
    case DataType::SINT_8:
        return SInt_8(p[0]) / Scale(t);
    case DataType::UINT_8:
        return (double(p[0]) - 128.0) / Scale(t);
    case DataType::SINT_16:
    {
        SInt_16 v;
        std::memcpy(&v, p, 2);
        return v / Scale(t);
    }
    case DataType::SINT_24:
    {
        // The three bytes, lowest first, go into the top of a 32-bit word so that shifting back by
        // 8 carries the sign down: FF FF FF becomes FFFFFF00 and then -1.
        const SInt_32 v = SInt_32(UInt_32(p[0]) << 8 | UInt_32(p[1]) << 16 | UInt_32(p[2]) << 24) >> 8;
        return v / Scale(t);
    }
    case DataType::SINT_32:
    {
        SInt_32 v;
        std::memcpy(&v, p, 4);
        return v / Scale(t);
    }
    case DataType::SINT_64:
    {
        SInt_64 v;
        std::memcpy(&v, p, 8);
        return double(v) / Scale(t);
    }
    case DataType::FLOAT:
    {
        float v;
        std::memcpy(&v, p, 4);
        return v;
    }
    default:
    {
        double v;
        std::memcpy(&v, p, 8);
        return v;
    }
    }
}

// The limits are tested before the cast, since casting a double outside T's range is undefined.
// NaN becomes 0, which is silence.
template <typename T>
T Clamped(double v, double lo, double hi)
{
    if (!(v > lo)) // NaN too
        return T(v != v ? 0 : lo);
    if (v > hi)
        return T(hi);
    return T(v);
}

// Floating targets take the value unclamped, so peaks above 1.0 survive. Integer targets scale,
// truncate and clamp: 0.5 as 16-bit is 16383.5, stored as 16383. An 8-bit -128 reads as about
// -1.008, which scales to -33025 in 16 bits and is held at -32768.
void Write(DataType t, double v, Byte* p)
{
    if (IsFloat(t))
    {
        if (t == DataType::FLOAT)
        {
            const float f = float(v);
            std::memcpy(p, &f, 4);
        }
        else
            std::memcpy(p, &v, 8);
        return;
    }
    // Truncated toward zero, like the framework's conversions.
    const double s = std::trunc(v * Scale(t));
    switch (t)
    {
    case DataType::SINT_8:
        p[0] = Byte(Clamped<SInt_8>(s, -128, 127));
        break;
    case DataType::UINT_8:
        // Clamped around zero in a wider type, then moved up by 128 into 0 to 255: 0.5 gives 63
        // and is stored as 191.
        p[0] = Byte(Clamped<SInt_32>(s, -128, 127) + 128);
        break;
    case DataType::SINT_16:
    {
        const SInt_16 x = Clamped<SInt_16>(s, -32768, 32767);
        std::memcpy(p, &x, 2);
        break;
    }
    case DataType::SINT_24:
    {
        const SInt_32 x = Clamped<SInt_32>(s, -8388608, 8388607);
        p[0] = Byte(x);
        p[1] = Byte(x >> 8);
        p[2] = Byte(x >> 16);
        break;
    }
    case DataType::SINT_32:
    {
        const SInt_32 x = Clamped<SInt_32>(s, -2147483648.0, 2147483647.0);
        std::memcpy(p, &x, 4);
        break;
    }
    default:
    {
        // The upper limit is the largest double below 2^63; the true maximum would round up to
        // 2^63, which does not fit the type.
        const SInt_64 x = Clamped<SInt_64>(s, -9223372036854775808.0, 9223372036854774784.0);
        std::memcpy(p, &x, 8);
        break;
    }
    }
}

// An audio of the given samples with its peak: the largest sample, not below zero, as the WAV reader keeps it.
Audio Build(const Audio& like, DataType type, UInt_8 channels, UInt_64 frames, const std::vector<Byte>& samples)
{
    Audio out(like.GetId(), like.GetSampleRate(), type, channels, frames, samples.data());
    const UInt_8 depth = ToByteDepth(type);
    // The peak is kept as raw bytes in the sample type itself. Zero bytes mean silence except in
    // unsigned 8-bit, where silence is 128.
    std::vector<Byte> peak(depth, 0);
    if (type == DataType::UINT_8)
        peak[0] = 128;
    double best = 0;
    for (UInt_64 i = 0; i < UInt_64(channels) * frames; ++i)
    {
        const double v = Read(type, &samples[i * depth]);
        if (v > best)
        {
            best = v;
            std::memcpy(peak.data(), &samples[i * depth], depth);
        }
    }
    out.SetPeak(depth, peak.data());
    return out;
}

Str_8 Count(UInt_64 n)
{
    return Str_8::FromNum(n);
}

} // namespace

// `out` is assigned only on success, and only after the new samples are complete.
bool SampleTypes::ToDataType(const Audio& in, DataType type, Audio& out, Str_8& error)
{
    if (!Handled(in.GetDataType()) || !Handled(type))
    {
        error = "cannot convert samples of data type " + Count(UInt_64(in.GetDataType())) + " into data type " +
                Count(UInt_64(type));
        return false;
    }
    if (in.GetDataType() == type)
    {
        out = in;
        return true;
    }
    const UInt_64 count = in.GetSampleCount();
    const UInt_8 fromDepth = in.GetByteDepth();
    const UInt_8 toDepth = ToByteDepth(type);
    std::vector<Byte> samples(count * toDepth);
    const Byte* src = in;
    for (UInt_64 i = 0; i < count; ++i)
        Write(type, Read(in.GetDataType(), src + i * fromDepth), &samples[i * toDepth]);
    out = Build(in, type, in.GetChannels(), in.GetFrameCount(), samples);
    return true;
}

} // namespace ulm::media
