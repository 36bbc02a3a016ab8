#include "ulm/io/audio/ChannelMix.h"
#include "PcmSamples.h"
#include "ulm/Log.h"
#include "ulm/io/audio/Audio.h"

#include <cmath>
#include <cstring>
#include <new>

namespace ulm
{

namespace
{

enum Pos : UInt_8
{
    FL,
    FR,
    FC,
    LFE,
    BL,
    BR,
    BC,
    SL,
    SR,
    MONO,
    AUX
};

constexpr float half = 0.5f;
constexpr float minus3dB = 0.70710678f;

// The position of channel i of a layout of n channels.
Pos PositionOf(UInt_8 n, UInt_8 i)
{
    static const Pos layouts[9][8] = {
        {},
        {MONO},
        {FL, FR},
        {FL, FR, FC},
        {FL, FR, BL, BR},
        {FL, FR, FC, BL, BR},
        {FL, FR, FC, LFE, BL, BR},
        {FL, FR, FC, LFE, BC, SL, SR},
        {FL, FR, FC, LFE, BL, BR, SL, SR},
    };
    return n <= 8 ? layouts[n][i] : AUX;
}

SInt_32 Find(UInt_8 n, Pos p)
{
    if (n > 8)
        return -1;
    for (UInt_8 i = 0; i < n; ++i)
        if (PositionOf(n, i) == p)
            return i;
    return -1;
}

// Adds gain g of input channel in to the output position p, when the output has it.
bool Feed(float* m, UInt_8 from, UInt_8 to, UInt_8 in, Pos p, float g)
{
    SInt_32 o = Find(to, p);
    if (o < 0)
        return false;
    m[static_cast<UInt_32>(o) * from + in] += g;
    return true;
}

// One input channel of a known position placed into a known output layout of at least two channels: its own
// position when the output has it, otherwise folded onto the nearest ones.
void Place(float* m, UInt_8 from, UInt_8 to, UInt_8 in, Pos p)
{
    if (p == MONO)
    {
        Feed(m, from, to, in, FL, 1.0f);
        Feed(m, from, to, in, FR, 1.0f);
        return;
    }
    if (Feed(m, from, to, in, p, 1.0f))
        return;
    switch (p)
    {
    case FC:
        Feed(m, from, to, in, FL, minus3dB);
        Feed(m, from, to, in, FR, minus3dB);
        break;
    case SL:
        if (!Feed(m, from, to, in, BL, 1.0f))
            Feed(m, from, to, in, FL, minus3dB);
        break;
    case SR:
        if (!Feed(m, from, to, in, BR, 1.0f))
            Feed(m, from, to, in, FR, minus3dB);
        break;
    case BL:
        if (!Feed(m, from, to, in, SL, 1.0f))
            Feed(m, from, to, in, FL, minus3dB);
        break;
    case BR:
        if (!Feed(m, from, to, in, SR, 1.0f))
            Feed(m, from, to, in, FR, minus3dB);
        break;
    case BC:
        if (Find(to, BL) >= 0)
        {
            Feed(m, from, to, in, BL, minus3dB);
            Feed(m, from, to, in, BR, minus3dB);
        }
        else if (Find(to, SL) >= 0)
        {
            Feed(m, from, to, in, SL, minus3dB);
            Feed(m, from, to, in, SR, minus3dB);
        }
        else
        {
            Feed(m, from, to, in, FL, half);
            Feed(m, from, to, in, FR, half);
        }
        break;
    default: // The LFE is left out where there is none.
        break;
    }
}

template <typename T>
bool Greater(const Byte* a, const Byte* b)
{
    return pcm::Load<T>(a) > pcm::Load<T>(b);
}

// Whether sample a is above sample b, both of the given type, compared as values of that type.
bool Above(DataType type, const Byte* a, const Byte* b)
{
    switch (type)
    {
    case DataType::LDOUBLE:
        return pcm::LoadLongDouble(a) > pcm::LoadLongDouble(b);
    case DataType::DOUBLE:
        return Greater<double>(a, b);
    case DataType::FLOAT:
        return Greater<float>(a, b);
    case DataType::SINT_64:
        return Greater<SInt_64>(a, b);
    case DataType::UINT_64:
        return Greater<UInt_64>(a, b);
    case DataType::SINT_32:
        return Greater<SInt_32>(a, b);
    case DataType::UINT_32:
        return Greater<UInt_32>(a, b);
    case DataType::SINT_24:
        return pcm::LoadS24(a) > pcm::LoadS24(b);
    case DataType::UINT_24:
        return (pcm::LoadS24(a) & 0xFFFFFF) > (pcm::LoadS24(b) & 0xFFFFFF);
    case DataType::SINT_16:
        return Greater<SInt_16>(a, b);
    case DataType::UINT_16:
        return Greater<UInt_16>(a, b);
    case DataType::SINT_8:
        return Greater<SInt_8>(a, b);
    default:
        return *a > *b;
    }
}

// An output fed by exactly one input at gain 1 is a copy of that input, exact for every type: copyOf[o] is
// that input, or -1 where output o mixes (and -2 where nothing feeds it).
void FindCopies(const float* matrix, UInt_8 from, UInt_8 to, SInt_32* copyOf)
{
    for (UInt_8 o = 0; o < to; ++o)
    {
        copyOf[o] = -2;
        for (UInt_8 i = 0; i < from; ++i)
        {
            float g = matrix[static_cast<UInt_32>(o) * from + i];
            if (g == 0.0f)
                continue;
            copyOf[o] = (copyOf[o] == -2 && g == 1.0f) ? i : -1;
        }
    }
}

// The first of the largest of `count` samples (count > 0).
const Byte* FirstLargest(DataType type, const Byte* samples, UInt_64 count, UInt_8 depth)
{
    const Byte* best = samples;
    for (UInt_64 s = 1; s < count; ++s)
        if (Above(type, samples + s * depth, best))
            best = samples + s * depth;
    return best;
}

} // namespace

bool ChannelMix::GetMatrix(UInt_8 from, UInt_8 to, float* matrix)
{
    if (!from || !to || !matrix)
        return false;
    UInt_32 size = static_cast<UInt_32>(from) * to;
    for (UInt_32 i = 0; i < size; ++i)
        matrix[i] = 0.0f;

    if (from == to)
    {
        for (UInt_8 i = 0; i < from; ++i)
            matrix[static_cast<UInt_32>(i) * from + i] = 1.0f;
        return true;
    }
    if (to == 1)
    {
        // Mono is the average of the stereo downmix, so stereo becomes (L + R) / 2.
        float stereo[2 * 255];
        GetMatrix(from, 2, stereo);
        for (UInt_8 i = 0; i < from; ++i)
            matrix[i] = half * (stereo[i] + stereo[from + i]);
        return true;
    }
    if (from > 8 || to > 8)
    {
        // Numbered channels keep their numbers; mono input still goes to both front channels.
        for (UInt_8 i = 0; i < from && i < to; ++i)
            matrix[static_cast<UInt_32>(i) * from + i] = 1.0f;
        if (from == 1)
            matrix[from] = 1.0f;
        return true;
    }
    for (UInt_8 i = 0; i < from; ++i)
        Place(matrix, from, to, i, PositionOf(from, i));
    return true;
}

Audio ChannelMix::Apply(const Audio& audio, UInt_8 channels)
{
    UInt_8 from = audio.GetChannels();
    DataType type = audio.GetDataType();
    UInt_8 depth = ToByteDepth(type);
    const Byte* src = audio;
    if (!src || !from || !channels || !depth || depth != audio.GetByteDepth())
    {
        ULM_LOG(LogType::ERR, ChannelMixError::NOT_REMIXABLE, "Apply",
                "Audio without samples, or of no known sample type, cannot be remixed.");
        return Audio();
    }
    UInt_64 frames = audio.GetFrameCount();
    if (frames > ~0ull / channels / depth)
    {
        ULM_LOG(LogType::ERR, ChannelMixError::TOO_LARGE, "Apply",
                "Remixed audio of " + Str_8::FromNum(frames) + " frames is too large.");
        return Audio();
    }
    Audio result(audio.GetId(), audio.GetSampleRate(), type, channels, frames);
    Byte* dst = result;
    // A buffer that memory refused is in the audio's log and leaves it empty.
    if (!dst)
        return Audio();

    float* matrix = new (std::nothrow) float[static_cast<UInt_32>(from) * channels];
    double* in = new (std::nothrow) double[from];
    if (!matrix || !in)
    {
        delete[] matrix;
        delete[] in;
        ULM_LOG(LogType::ERR, ChannelMixError::NO_MEMORY, "Apply", "No memory for the remixed audio.");
        return Audio();
    }
    GetMatrix(from, channels, matrix);

    SInt_32 copyOf[255];
    FindCopies(matrix, from, channels, copyOf);

    for (UInt_64 f = 0; f < frames; ++f)
    {
        const Byte* frame = src + f * from * depth;
        Byte* outFrame = dst + f * channels * depth;
        pcm::Read(type, frame, from, in);
        for (UInt_8 o = 0; o < channels; ++o)
        {
            Byte* out = outFrame + o * depth;
            if (copyOf[o] >= 0)
            {
                std::memcpy(out, frame + copyOf[o] * depth, depth);
                continue;
            }
            double v = 0.0;
            for (UInt_8 i = 0; i < from; ++i)
                v += static_cast<double>(matrix[static_cast<UInt_32>(o) * from + i]) * in[i];
            pcm::Write(type, &v, 1, out, false);
        }
    }
    delete[] matrix;
    delete[] in;

    // The peak is the first largest sample, as the decoders keep it.
    const UInt_64 count = frames * channels;
    if (count)
        result.SetPeak(depth, FirstLargest(type, dst, count, depth));
    return result;
}

} // namespace ulm
