/*
 * Holds PCM audio in memory as interleaved frames and converts it between sample types and channel
 * layouts. Constructors, loading and Adopt() set the format fields, a sample buffer and a separate
 * one-sample peak in the same data type. Conversions check the request, allocate a new buffer,
 * fill it from the old one and only then replace the old one, so a refused or failed conversion
 * leaves the audio as it was. Samples may start `lead` bytes into their allocation, so the buffer
 * is freed through `data - lead` and `lead` must change together with `data`. Type changes go
 * through a table of member functions, layout changes through small position maps read by one
 * shared loop.
 */
#include "ulm/io/audio/Audio.h"

#include "support/Endian.h"
#include "ulm/Log.h"
#include "ulm/Util.h"
#include "ulm/Version.h"
#include "ulm/io/File_UNX.h"

#include <cmath>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>

namespace ulm
{

namespace
{

// Mix() needs this for 64-bit samples: the sum of two of them can take 65 bits. `__extension__`
// keeps pedantic builds from warning about the non-standard type.
__extension__ using SInt_128 = __int128;

// Samples sit in the processor's byte order at any alignment.
using endian::Load;
using endian::Store;

// Full scale of each handled type: single precision for whole buffers, double for single samples.
template <typename T>
struct Scale;

// The scale is the positive maximum, so the most negative value lies slightly beyond -1: -128 /
// 127 is about -1.008. Converted to 16 bits that gives about -33025, which TruncClamp() brings
// back to -32768.
template <>
struct Scale<SInt_8>
{
    static constexpr float f = 127.0f;
    static constexpr double d = 127.0;
};

template <>
struct Scale<SInt_16>
{
    static constexpr float f = 32767.0f;
    static constexpr double d = 32767.0;
};

// A double holds 2147483647 exactly, so the two scales differ by one here.
template <>
struct Scale<SInt_32>
{
    // The single-precision value nearest 2147483647.
    static constexpr float f = 2147483648.0f;
    static constexpr double d = 2147483647.0;
};

// Neither floating type can hold 9223372036854775807, so both scales are the power of two just
// above it. Full scale then lands one past the integer maximum and relies on the clamp in
// TruncClamp().
template <>
struct Scale<SInt_64>
{
    static constexpr float f = 9223372036854775808.0f;
    static constexpr double d = 9223372036854775808.0;
};

// A float sample is already a fraction; whole-buffer conversions never go from float to float.
template <>
struct Scale<float>
{
    static constexpr double d = 1.0;
};

// The types that can be converted or remapped. The list must agree with the index in ConvertType()
// and with the switches in ReadAs(), ReadAsFloat() and Remap(): a type added only here would pass
// the callers' checks and leave their new buffers unfilled.
bool IsHandled(DataType type)
{
    return type == DataType::SINT_8 || type == DataType::SINT_16 || type == DataType::SINT_32 ||
           type == DataType::SINT_64 || type == DataType::FLOAT;
}

// Truncates toward zero and clamps to T; the range test comes first because an out-of-range
// float-to-integer conversion is undefined. Not-a-number gives 0.
template <typename T, typename F>
T TruncClamp(F x)
{
    // Only not-a-number differs from itself. It would fail both range tests below and reach the
    // cast.
    if (!(x == x))
        return 0;
    // The test is >= and not > because the maximum may round up on its way to F: as a float, the
    // SInt_32 maximum becomes 2147483648, a value that must not reach the cast.
    if (x >= static_cast<F>(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    if (x <= static_cast<F>(std::numeric_limits<T>::min()))
        return std::numeric_limits<T>::min();
    return static_cast<T>(x);
}

// One sample of a whole-buffer conversion, in single precision.
template <typename From, typename To>
To ConvertSingle(From v)
{
    // Integers pass through a fraction of full scale. From 8 to 16 bits, 64 becomes 64 / 127 *
    // 32767, about 16512.5, and is stored as 16512; a float 0.5 becomes 16383.5 and is stored as
    // 16383. Float output is not clamped, so -32768 gives a little less than -1.
    if constexpr (std::is_same_v<To, float>)
        return static_cast<float>(v) / Scale<From>::f;
    else if constexpr (std::is_same_v<From, float>)
        return TruncClamp<To>(v * Scale<To>::f);
    else
        return TruncClamp<To>(static_cast<float>(v) / Scale<From>::f * Scale<To>::f);
}

// One sample read as another type, in double precision.
template <typename From, typename To>
To ConvertDouble(From v)
{
    // Double keeps 8, 16 and 32-bit inputs exact before scaling. A 16-bit 16384 read as 8 bits is
    // 16384 / 32767 * 127, about 63.5, and gives 63.
    return TruncClamp<To>(static_cast<double>(v) / Scale<From>::d * Scale<To>::d);
}

// Converts `count` samples, channels ignored, and then the peak by the same formula, so the peak
// stays on the scale of the samples. The buffers must not overlap: a wider output would overwrite
// input that has not been read yet.
template <typename From, typename To>
void ConvertBuffer(const Byte* data, UInt_64 count, const Byte* peak, Byte* newData, Byte* newPeak)
{
    for (UInt_64 i = 0; i < count; ++i)
        Store<To>(newData + i * sizeof(To), ConvertSingle<From, To>(Load<From>(data + i * sizeof(From))));
    Store<To>(newPeak, ConvertSingle<From, To>(Load<From>(peak)));
}

// Reads one sample stored as `type` and returns it as the integer type To. A type outside the
// switch reads as 0 without a log, which a caller cannot tell from silence.
template <typename To>
To ReadAs(const Byte* p, DataType type)
{
    switch (type)
    {
    case DataType::SINT_8:
        if constexpr (std::is_same_v<To, SInt_8>)
            return Load<SInt_8>(p);
        else
            return ConvertDouble<SInt_8, To>(Load<SInt_8>(p));
    case DataType::SINT_16:
        if constexpr (std::is_same_v<To, SInt_16>)
            return Load<SInt_16>(p);
        else
            return ConvertDouble<SInt_16, To>(Load<SInt_16>(p));
    case DataType::SINT_32:
        if constexpr (std::is_same_v<To, SInt_32>)
            return Load<SInt_32>(p);
        else
            return ConvertDouble<SInt_32, To>(Load<SInt_32>(p));
    case DataType::SINT_64:
        // A value already of the wanted type skips the arithmetic. Through a double, a 64-bit
        // sample above 2^53 could lose its low bits.
        if constexpr (std::is_same_v<To, SInt_64>)
            return Load<SInt_64>(p);
        else
            return ConvertDouble<SInt_64, To>(Load<SInt_64>(p));
    case DataType::FLOAT:
        return ConvertDouble<float, To>(Load<float>(p));
    default:
        return 0;
    }
}

// The float counterpart of ReadAs(), using the single-precision formula of the whole-buffer
// conversions, so one sample read here matches the same sample after ToDataType(FLOAT).
float ReadAsFloat(const Byte* p, DataType type)
{
    switch (type)
    {
    case DataType::SINT_8:
        return ConvertSingle<SInt_8, float>(Load<SInt_8>(p));
    case DataType::SINT_16:
        return ConvertSingle<SInt_16, float>(Load<SInt_16>(p));
    case DataType::SINT_32:
        return ConvertSingle<SInt_32, float>(Load<SInt_32>(p));
    case DataType::SINT_64:
        return ConvertSingle<SInt_64, float>(Load<SInt_64>(p));
    case DataType::FLOAT:
        // Returned as stored, with no clamp to the range -1 to 1. ConvertSingle() could not be
        // used: Scale<float> has no single-precision member.
        return Load<float>(p);
    default:
        return 0.0f;
    }
}

// The mixed value (s0 + s1) / (2 * peak). A zero peak mixes to 0 rather than dividing by zero, and the
// arithmetic is one width up so that neither the sum nor the divisor can overflow; a negative peak can
// still push the quotient past the type, so it is clamped.
template <typename T>
T Mix(T s0, T s1, T pk)
{
    if constexpr (std::is_same_v<T, float>)
    {
        if (pk == 0.0f)
            return 0.0f;
        // With samples 0.5 and 0.25 and a peak of 0.75 this gives 0.75 / 1.5 = 0.5. If neither
        // sample is larger in size than the peak, the result stays within -1 and 1.
        return (s0 + s1) / (2.0f * pk);
    }
    else
    {
        using W = std::conditional_t<sizeof(T) <= 2, SInt_32, std::conditional_t<sizeof(T) == 4, SInt_64, SInt_128>>;
        if (pk == 0)
            return 0;
        W r = (static_cast<W>(s0) + static_cast<W>(s1)) / (static_cast<W>(2) * static_cast<W>(pk));
        // For 16-bit samples of -32768 each and a peak of -1, the quotient is -65536 / -2 = 32768,
        // one more than the type can hold, and becomes 32767.
        if (r > static_cast<W>(std::numeric_limits<T>::max()))
            return std::numeric_limits<T>::max();
        if (r < static_cast<W>(std::numeric_limits<T>::min()))
            return std::numeric_limits<T>::min();
        return static_cast<T>(r);
    }
}

// Builds each output frame by picking input positions from `map`, which must have `newChannels`
// entries, each either negative or below `channels`. `dst` must not overlap `src`: going from mono
// to stereo, writing frame 0 would already overwrite the sample of frame 1. `peak` is read even
// when nothing mixes, so it must not be null.
template <typename T>
void RemapFrames(const Byte* src, UInt_8 channels, UInt_64 count, Byte* dst, const SInt_8* map, UInt_8 newChannels,
                 const Byte* peak)
{
    // Found once for the whole map, since the answer is the same for each frame.
    bool mixes = false;
    for (UInt_8 p = 0; p < newChannels; ++p)
        mixes = mixes || map[p] < 0;
    const T pk = Load<T>(peak);
    const UInt_64 inStride = static_cast<UInt_64>(channels) * sizeof(T);
    const UInt_64 outStride = static_cast<UInt_64>(newChannels) * sizeof(T);
    for (UInt_64 f = 0; f < count; ++f)
    {
        const Byte* in = src + f * inStride;
        Byte* out = dst + f * outStride;
        // The second sample is read only when the map asks for a mix. A mono source has no second
        // position, and on its last frame the read would run past the buffer, so the maps for mono
        // sources contain no -1.
        const T m = mixes ? Mix<T>(Load<T>(in), Load<T>(in + sizeof(T)), pk) : T();
        for (UInt_8 p = 0; p < newChannels; ++p)
            Store<T>(out + p * sizeof(T), map[p] < 0 ? m : Load<T>(in + map[p] * sizeof(T)));
    }
}

// Source positions of each new layout; -1 stands for the mixed value.
constexpr SInt_8 monoMap[] = {-1};
// A mono source fills each new position with its one sample.
constexpr SInt_8 monoToStereoMap[] = {0, 0};
// Serves both six and eight channel sources: the first two positions are kept and the others
// dropped without being mixed in.
constexpr SInt_8 frontPairMap[] = {0, 1};
constexpr SInt_8 monoToFiveOneMap[] = {0, 0, 0, 0, 0, 0};
// Positions 2 and 3 take the mix of the pair, and 4 and 5 repeat the pair itself.
constexpr SInt_8 stereoToFiveOneMap[] = {0, 1, -1, -1, 0, 1};
// The first six positions are kept in order and the last two are dropped.
constexpr SInt_8 sevenOneToFiveOneMap[] = {0, 1, 2, 3, 4, 5};
constexpr SInt_8 monoToSevenOneMap[] = {0, 0, 0, 0, 0, 0, 0, 0};
constexpr SInt_8 stereoToSevenOneMap[] = {0, 1, -1, -1, 0, 1, 0, 1};
// The two added positions repeat positions 0 and 1.
constexpr SInt_8 fiveOneToSevenOneMap[] = {0, 1, 2, 3, 4, 5, 0, 1};

// The playing time in seconds: 66150 frames at 44100 a second last 1.5. A rate of 0 gives 0 rather
// than a division by zero.
float LengthOf(UInt_64 frames, UInt_64 sampleRate)
{
    return sampleRate ? static_cast<float>(frames) / static_cast<float>(sampleRate) : 0.0f;
}

// The bytes of `frames` frames of `channels` samples of `depth` bytes each; false, with a log, when that does
// not fit in 64 bits, which would leave a buffer far smaller than the counts that index it.
bool SizeOf(UInt_64 frames, UInt_8 channels, UInt_8 depth, UInt_64& size, const Char_8* tag)
{
    UInt_64 samples;
    // Each product is checked on its own. With 2^62 stereo frames of 2 bytes, the sample count
    // 2^63 still fits but the byte count 2^64 does not. `size` may be used only when this returns
    // true. A depth of 0 passes, with a size of 0.
    if (!__builtin_mul_overflow(frames, static_cast<UInt_64>(channels), &samples) &&
        !__builtin_mul_overflow(samples, static_cast<UInt_64>(depth), &size))
        return true;
    ULM_LOG(LogType::ERR, AudioError::TOO_LARGE, tag,
            "Audio of " + Str_8::FromNum(frames) + " frames of " + Str_8::FromNum(channels) + " channels at " +
                Str_8::FromNum(depth) + " bytes a sample does not fit in 64 bits.");
    return false;
}

// Sizes come from callers and files, so a buffer that cannot be had is a log, not an abort.
Byte* AllocateSamples(UInt_64 size, const Char_8* tag)
{
    // A size of 0 still yields a non-null pointer, so an audio without frames can have a buffer,
    // and null means failure alone. The bytes are not cleared; filling them is up to the caller.
    Byte* buffer = new (std::nothrow) Byte[size];
    if (!buffer)
        ULM_LOG(LogType::ERR, AudioError::NO_MEMORY, tag,
                "Failed to allocate " + Str_8::FromNum(size) + " bytes for audio samples.");
    return buffer;
}

// The peak is a few bytes, but memory that refused the samples may refuse it too; zeroed, so that a peak
// nobody has set yet reads as silence.
Byte* AllocatePeak(UInt_8 depth, const Char_8* tag)
{
    Byte* peak = new (std::nothrow) Byte[depth]();
    if (!peak)
        ULM_LOG(LogType::ERR, AudioError::NO_MEMORY, tag,
                "Failed to allocate " + Str_8::FromNum(depth) + " bytes for an audio peak.");
    return peak;
}

Str_8 UnsupportedLayout(UInt_8 from, UInt_8 to)
{
    return "Conversion from " + Str_8::FromNum(from) + " channels, to " + Str_8::FromNum(to) +
           " channels is unsupported.";
}

Str_8 UnsupportedType(DataType type)
{
    return "Audio of data type #" + Str_8::FromNum(static_cast<UInt_8>(type)) + " cannot be converted.";
}

} // namespace

// Bytes per sample. 0 means that the type has no known width, and code that divides or takes a
// remainder by this value has to test for it.
UInt_8 ToByteDepth(DataType type)
{
    switch (type)
    {
    case DataType::LDOUBLE:
        return 16;
    case DataType::DOUBLE:
    case DataType::SINT_64:
    case DataType::UINT_64:
        return 8;
    case DataType::FLOAT:
    case DataType::SINT_32:
    case DataType::UINT_32:
        return 4;
    case DataType::SINT_24:
    case DataType::UINT_24:
        return 3;
    case DataType::SINT_16:
    case DataType::UINT_16:
        return 2;
    case DataType::SINT_8:
    case DataType::UINT_8:
        return 1;
    default:
        return 0;
    }
}

// The widest type gives 16 * 8 = 128, which still fits in the return type.
UInt_8 ToBitDepth(DataType type)
{
    return static_cast<UInt_8>(ToByteDepth(type) * 8);
}

// The division drops odd bits, so 20 bits counts as 2 bytes and gives SINT_16. Depths below 16 or
// from 40 up fall to the default, SINT_8. The result is a signed integer type in each case, never
// FLOAT.
DataType FromAudioBitDepth(UInt_16 bitDepth)
{
    switch (bitDepth / 8)
    {
    case 2:
        return DataType::SINT_16;
    case 3:
        return DataType::SINT_24;
    case 4:
        return DataType::SINT_32;
    default:
        return DataType::SINT_8;
    }
}

// One list shared by every Audio, keyed by the 64-bit hash of the file extension. The overloads
// that take text only hash it, so both forms find the same entry.
Array<AudioCodec, UInt_64> Audio::codecs;

bool Audio::HasCodec(UInt_64 hashExt)
{
    return GetCodec(hashExt) != nullptr;
}

bool Audio::HasCodec(const Str_8& ext)
{
    return HasCodec(ext.Hash_64());
}

bool Audio::AddCodec(AudioCodec codec)
{
    return media::AddCodec(codecs, std::move(codec));
}

const AudioCodec* Audio::GetCodec(UInt_64 hashExt)
{
    return media::FindCodec(codecs, hashExt);
}

const AudioCodec* Audio::GetCodec(const Str_8& ext)
{
    return GetCodec(ext.Hash_64());
}

// An empty audio: both pointers are null, which the conversions take as nothing to do. The type
// reads as FLOAT although the depth is 0, so GetSize() gives 0.
Audio::Audio()
    : sampleRate(0), dataType(DataType::FLOAT), byteDepth(0), channels(0), frames(0), length(0.0f), lead(0),
      data(nullptr), peak(nullptr)
{
    AddType("Audio");
}

// `lead`, `data` and `peak` are set before the body because a failed InitFrames() calls Release(),
// which frees through them. The other fields are filled either by Init() or by Release(). `data`
// must hold the full size the counts imply; when it is null the samples stay unset.
Audio::Audio(Str_8 id, UInt_64 sampleRate, DataType dataType, UInt_8 channels, UInt_64 frames, const Byte* data)
    : Resource(std::move(id)), lead(0), data(nullptr), peak(nullptr)
{
    AddType("Audio");
    if (InitFrames(sampleRate, dataType, channels, frames) && data)
        Util::Copy(this->data, data, GetSize());
}

Audio::Audio(const Str_8& filePath)
    : Resource(BaseFile::ParseName_8(filePath)), sampleRate(0), dataType(DataType::FLOAT), byteDepth(0), channels(0),
      frames(0), length(0.0f), lead(0), data(nullptr), peak(nullptr)
{
    AddType("Audio");
    Load(filePath);
}

// If the loaded type cannot be converted, ToDataType() logs it and the audio keeps the type it was
// loaded with, so callers that depend on `type` should check GetDataType().
Audio::Audio(const Str_8& filePath, DataType type)
    : Resource(BaseFile::ParseName_8(filePath)), sampleRate(0), dataType(DataType::FLOAT), byteDepth(0), channels(0),
      frames(0), length(0.0f), lead(0), data(nullptr), peak(nullptr)
{
    AddType("Audio");
    if (Load(filePath))
        ToDataType(type);
}

bool Audio::Load(const Str_8& filePath)
{
    File file(filePath, Mode::READ, Disposition::OPEN);
    return media::Load(file, this, "Audio");
}

bool Audio::Export(const Str_8& filePath) const
{
    return media::Export(filePath, this);
}

// Init() runs with 0 frames to set the channel count and depth, from which InitFromBytes() then
// works out the real frame count.
Audio::Audio(Str_8 id, UInt_64 sampleRate, DataType dataType, UInt_8 channels, const Serializer<UInt_64>& data)
    : Resource(std::move(id)), lead(0), data(nullptr), peak(nullptr)
{
    AddType("Audio");
    if (Init(sampleRate, dataType, channels, 0))
        InitFromBytes(data, data.Size());
}

// Takes the serializer's buffer instead of copying it. The audio later frees it with delete[], so
// it must come from a matching new[] and start at the first sample. When Init() fails, the
// serializer still has its buffer.
Audio::Audio(Str_8 id, UInt_64 sampleRate, DataType dataType, UInt_8 channels, Serializer<UInt_64>&& data)
    : Resource(std::move(id)), lead(0), data(nullptr), peak(nullptr)
{
    AddType("Audio");
    if (!Init(sampleRate, dataType, channels, 0))
        return;
    // Read before TakeBuffer(), while the serializer still describes its buffer.
    const UInt_64 size = data.Size();
    frames = channels && byteDepth ? size / channels / byteDepth : 0;
    length = LengthOf(frames, sampleRate);
    this->data = data.TakeBuffer();
    // An empty serializer has no buffer; an audio built from one still holds one, as the copying form does.
    if (!this->data && !(this->data = AllocateSamples(0, "Audio")))
        Audio::Release();
}

Audio::Audio(Str_8 id, UInt_64 sampleRate, DataType dataType, UInt_8 channels, const Vector<Byte, UInt_64>& data)
    : Resource(std::move(id)), lead(0), data(nullptr), peak(nullptr)
{
    AddType("Audio");
    if (Init(sampleRate, dataType, channels, 0))
        InitFromBytes(data, data.Size());
}

Audio::Audio(Str_8 id, UInt_64 sampleRate, DataType dataType, UInt_8 channels, const Array<Byte, UInt_64>& data)
    : Resource(std::move(id)), lead(0), data(nullptr), peak(nullptr)
{
    AddType("Audio");
    if (Init(sampleRate, dataType, channels, 0))
        InitFromBytes(data, data.Size());
}

// Makes room for the samples without setting them; the caller fills them through the non-const
// Byte* conversion. The peak starts at zero.
Audio::Audio(Str_8 id, UInt_64 sampleRate, DataType dataType, UInt_8 channels, UInt_64 frames)
    : Resource(std::move(id)), lead(0), data(nullptr), peak(nullptr)
{
    AddType("Audio");
    InitFrames(sampleRate, dataType, channels, frames);
}

// Takes ownership of `block`, whose samples start `offset` bytes in, and frees it even on failure,
// so the caller must not touch it afterwards. It must come from new Byte[] and hold at least
// `offset` plus the sample size. A failure returns an audio with the given id but no samples.
Audio Audio::Adopt(Str_8 id, UInt_64 sampleRate, DataType dataType, UInt_8 channels, UInt_64 frames, Byte* block,
                   UInt_64 offset)
{
    Audio audio;
    audio.SetId(std::move(id));
    UInt_64 size;
    // The size is checked before Init(), so a format that does not fit allocates nothing.
    if (!block || !SizeOf(frames, channels, ToByteDepth(dataType), size, "Audio") ||
        !audio.Init(sampleRate, dataType, channels, frames))
    {
        delete[] block;
        return audio;
    }
    // Samples are read as whole values of their type, so they start at a multiple of its alignment; an
    // offset that is not one, or that the field cannot hold, is closed by moving the samples to the front.
    const UInt_8 depth = ToByteDepth(dataType);
    // Three-byte samples have no native type and can start anywhere. A depth of 0 makes `align` 0,
    // and the test below then skips the remainder, which would divide by zero.
    const UInt_64 align = depth == 3 ? 1 : depth;
    // An offset of 44 suits 2-byte samples, as 44 % 2 is 0, and the block is used in place. For
    // 8-byte samples 44 % 8 is 4, so they are moved.
    if (offset > 0xFFFFFFFF || (align && offset % align))
    {
        // The old and new ranges overlap whenever the samples are longer than the offset, which
        // rules out a plain memory copy.
        if (size)
            __builtin_memmove(block, block + offset, size);
        offset = 0;
    }
    // From here on `data - lead` is `block` again, the address that has to go to delete[].
    audio.lead = static_cast<UInt_32>(offset);
    audio.data = block + offset;
    return audio;
}

// `lead` is 0 and not copied, because the new buffer starts at its first sample. If either
// allocation fails the copy is released to an empty audio, so it never has samples without their
// peak; callers can detect this by a null buffer.
Audio::Audio(const Audio& audio)
    : Resource(audio), sampleRate(audio.sampleRate), dataType(audio.dataType), byteDepth(audio.byteDepth),
      channels(audio.channels), frames(audio.frames), length(audio.length), lead(0), data(nullptr), peak(nullptr)
{
    if (audio.data)
    {
        data = AllocateSamples(GetSize(), "Audio");
        if (!data)
        {
            Audio::Release();
            return;
        }
        Util::Copy(data, audio.data, GetSize());
    }
    if (audio.peak)
    {
        peak = AllocatePeak(byteDepth, "Audio");
        if (!peak)
        {
            Audio::Release();
            return;
        }
        Util::Copy(peak, audio.peak, byteDepth);
    }
}

// Takes both buffers along with `lead`, without which the allocation could not be freed. The
// source is left with null pointers and no frames, so its destructor frees nothing and it can be
// assigned to again.
Audio::Audio(Audio&& audio) noexcept
    : Resource(static_cast<Resource&&>(audio)), sampleRate(audio.sampleRate), dataType(audio.dataType),
      byteDepth(audio.byteDepth), channels(audio.channels), frames(audio.frames), length(audio.length),
      lead(audio.lead), data(audio.data), peak(audio.peak)
{
    audio.lead = 0;
    audio.sampleRate = 0;
    audio.dataType = DataType::FLOAT;
    audio.byteDepth = 4;
    audio.channels = 0;
    audio.frames = 0;
    audio.length = 0.0f;
    audio.data = nullptr;
    audio.peak = nullptr;
}

// A failure shows only in the log and in this audio being unchanged, since the return value is the
// same either way.
Audio& Audio::operator=(const Audio& audio)
{
    if (this == &audio)
        return *this;
    // The new buffers come first, so an audio that cannot be copied leaves this one as it was.
    Byte* newData = nullptr;
    if (audio.data)
    {
        newData = AllocateSamples(audio.GetSize(), "operator=");
        if (!newData)
            return *this;
        Util::Copy(newData, audio.data, audio.GetSize());
    }
    Byte* newPeak = nullptr;
    if (audio.peak)
    {
        newPeak = AllocatePeak(audio.byteDepth, "operator=");
        if (!newPeak)
        {
            delete[] newData;
            return *this;
        }
        Util::Copy(newPeak, audio.peak, audio.byteDepth);
    }
    Resource::operator=(audio);
    sampleRate = audio.sampleRate;
    dataType = audio.dataType;
    byteDepth = audio.byteDepth;
    channels = audio.channels;
    frames = audio.frames;
    length = audio.length;
    // Must come before `lead` is reset, as it needs the offset of the old buffer.
    delete[](data - lead);
    delete[] peak;
    data = newData;
    lead = 0;
    peak = newPeak;
    return *this;
}

// Without the self test, the buffers would be freed and then taken back as dangling pointers.
Audio& Audio::operator=(Audio&& audio) noexcept
{
    if (this == &audio)
        return *this;
    Resource::operator=(static_cast<Resource&&>(audio));
    // The old buffer is freed while `lead` still belongs to it, before the source's value replaces
    // it.
    delete[](data - lead);
    delete[] peak;
    sampleRate = audio.sampleRate;
    dataType = audio.dataType;
    byteDepth = audio.byteDepth;
    channels = audio.channels;
    frames = audio.frames;
    length = audio.length;
    lead = audio.lead;
    data = audio.data;
    peak = audio.peak;
    audio.lead = 0;
    audio.sampleRate = 0;
    audio.dataType = DataType::FLOAT;
    audio.byteDepth = 4;
    audio.channels = 0;
    audio.frames = 0;
    audio.length = 0.0f;
    audio.data = nullptr;
    audio.peak = nullptr;
    return *this;
}

Audio::~Audio()
{
    delete[](data - lead);
    delete[] peak;
}

// Returns the audio to the state of the default constructor, apart from what Resource holds.
// Calling it again is harmless, because the pointers are null afterwards and deleting null does
// nothing.
void Audio::Release()
{
    sampleRate = 0;
    dataType = DataType::FLOAT;
    byteDepth = 0;
    channels = 0;
    frames = 0;
    length = 0.0f;
    delete[](data - lead);
    delete[] peak;
    lead = 0;
    data = nullptr;
    peak = nullptr;
}

// Sets the format fields and allocates the peak, but leaves `data` to the caller. It overwrites
// `peak` without freeing it, so it may run only on an audio that has none, as in the constructors
// and Adopt(). On failure the audio is already released when false comes back.
bool Audio::Init(UInt_64 newSampleRate, DataType newType, UInt_8 newChannels, UInt_64 newFrames)
{
    sampleRate = newSampleRate;
    dataType = newType;
    byteDepth = ToByteDepth(newType);
    channels = newChannels;
    frames = newFrames;
    length = LengthOf(frames, sampleRate);
    peak = AllocatePeak(byteDepth, "Audio");
    if (!peak)
    {
        Audio::Release();
        return false;
    }
    return true;
}

// Init() plus a sample buffer of the exact size. The size check comes first because Init() itself
// accepts any frame count.
bool Audio::InitFrames(UInt_64 newSampleRate, DataType newType, UInt_8 newChannels, UInt_64 newFrames)
{
    UInt_64 size;
    if (!SizeOf(newFrames, newChannels, ToByteDepth(newType), size, "Audio"))
    {
        Audio::Release();
        return false;
    }
    if (!Init(newSampleRate, newType, newChannels, newFrames))
        return false;
    data = AllocateSamples(size, "Audio");
    if (!data)
    {
        Audio::Release();
        return false;
    }
    return true;
}

// Needs Init() to have run, for the channel count, depth and rate. For 1003 bytes of 16-bit stereo
// it counts 1003 / 2 / 2 = 250 frames; the 3 odd bytes are stored, but lie beyond GetSize() and
// are not carried over by a copy.
void Audio::InitFromBytes(const Byte* bytes, UInt_64 size)
{
    // Without a channel or a known width there is no frame to count.
    frames = channels && byteDepth ? size / channels / byteDepth : 0;
    length = LengthOf(frames, sampleRate);
    data = AllocateSamples(size, "Audio");
    if (!data)
    {
        Audio::Release();
        return;
    }
    // An empty source may have no buffer to read from.
    if (size)
        Util::Copy(data, bytes, size);
}

Audio::operator const Byte*() const
{
    return data;
}

// The pointer stays owned by the audio and must not be deleted, since it may not be the start of
// the allocation. Converting in place, assigning or releasing makes it invalid.
Audio::operator Byte*()
{
    return data;
}

UInt_64 Audio::GetSampleRate() const
{
    return sampleRate;
}

DataType Audio::GetDataType() const
{
    return dataType;
}

UInt_8 Audio::GetByteDepth() const
{
    return byteDepth;
}

UInt_8 Audio::GetBitDepth() const
{
    return static_cast<UInt_8>(byteDepth * 8);
}

UInt_8 Audio::GetChannels() const
{
    return channels;
}

UInt_64 Audio::GetFrameCount() const
{
    return frames;
}

UInt_64 Audio::GetSampleCount() const
{
    return channels * frames;
}

// Bytes of whole frames only. The allocation can be larger, by `lead` bytes in front or by an
// incomplete frame at the end.
UInt_64 Audio::GetSize() const
{
    return static_cast<UInt_64>(channels) * byteDepth * frames;
}

// Worked out when the frames were set. Type and channel conversions keep the frame count and rate,
// so it stays valid through them.
float Audio::GetLength() const
{
    return length;
}

// `newPeak` must be in the audio's current data type and the processor's byte order, because the
// bytes are copied without conversion. Of 8 bytes given to 16-bit audio only the first 2 are used;
// fewer bytes than the depth leave the remaining ones unchanged.
void Audio::SetPeak(UInt_64 size, const Byte* newPeak)
{
    if (!peak || !newPeak)
        return;
    Util::Copy(peak, newPeak, size < byteDepth ? size : byteDepth);
}

const Byte* Audio::GetPeak() const
{
    return peak;
}

// `sample` counts across channels: the second channel of frame 10 in stereo is 10 * 2 + 1 = 21. An
// index past the end, or an audio without data, gives 0. The same rules hold for the other
// SampleAs methods.
SInt_8 Audio::SampleAsSInt_8(UInt_64 sample) const
{
    return data && sample < GetSampleCount() ? ReadAs<SInt_8>(data + sample * byteDepth, dataType) : 0;
}

SInt_16 Audio::SampleAsSInt_16(UInt_64 sample) const
{
    return data && sample < GetSampleCount() ? ReadAs<SInt_16>(data + sample * byteDepth, dataType) : 0;
}

SInt_32 Audio::SampleAsSInt_32(UInt_64 sample) const
{
    return data && sample < GetSampleCount() ? ReadAs<SInt_32>(data + sample * byteDepth, dataType) : 0;
}

SInt_64 Audio::SampleAsSInt_64(UInt_64 sample) const
{
    return data && sample < GetSampleCount() ? ReadAs<SInt_64>(data + sample * byteDepth, dataType) : 0;
}

float Audio::SampleAsFloat(UInt_64 sample) const
{
    return data && sample < GetSampleCount() ? ReadAsFloat(data + sample * byteDepth, dataType) : 0.0f;
}

// This and the other PeakAs methods read the peak by the same rules as a sample, so the two
// compare directly.
SInt_8 Audio::PeakAsSInt_8() const
{
    return peak ? ReadAs<SInt_8>(peak, dataType) : 0;
}

SInt_16 Audio::PeakAsSInt_16() const
{
    return peak ? ReadAs<SInt_16>(peak, dataType) : 0;
}

SInt_32 Audio::PeakAsSInt_32() const
{
    return peak ? ReadAs<SInt_32>(peak, dataType) : 0;
}

SInt_64 Audio::PeakAsSInt_64() const
{
    return peak ? ReadAs<SInt_64>(peak, dataType) : 0;
}

float Audio::PeakAsFloat() const
{
    return peak ? ReadAsFloat(peak, dataType) : 0.0f;
}

// The conversions from here to Float_to_SInt_64() share one contract. `data` and `peak` must be
// set and really be of the named source type, `newData` must hold GetSampleCount() values of the
// target type and `newPeak` one. None of this is checked here; ToDataType() and GetAsDataType()
// see to it before they come through ConvertType().
void Audio::SInt_8_to_SInt_16(Byte* newData, Byte* newPeak) const
{
    ConvertBuffer<SInt_8, SInt_16>(data, GetSampleCount(), peak, newData, newPeak);
}

void Audio::SInt_8_to_SInt_32(Byte* newData, Byte* newPeak) const
{
    ConvertBuffer<SInt_8, SInt_32>(data, GetSampleCount(), peak, newData, newPeak);
}

void Audio::SInt_8_to_SInt_64(Byte* newData, Byte* newPeak) const
{
    ConvertBuffer<SInt_8, SInt_64>(data, GetSampleCount(), peak, newData, newPeak);
}

void Audio::SInt_8_to_Float(Byte* newData, Byte* newPeak) const
{
    ConvertBuffer<SInt_8, float>(data, GetSampleCount(), peak, newData, newPeak);
}

// Narrowing drops quiet detail: 256 becomes 256 / 32767 * 127, about 0.99, and truncates to 0.
void Audio::SInt_16_to_SInt_8(Byte* newData, Byte* newPeak) const
{
    ConvertBuffer<SInt_16, SInt_8>(data, GetSampleCount(), peak, newData, newPeak);
}

void Audio::SInt_16_to_SInt_32(Byte* newData, Byte* newPeak) const
{
    ConvertBuffer<SInt_16, SInt_32>(data, GetSampleCount(), peak, newData, newPeak);
}

void Audio::SInt_16_to_SInt_64(Byte* newData, Byte* newPeak) const
{
    ConvertBuffer<SInt_16, SInt_64>(data, GetSampleCount(), peak, newData, newPeak);
}

void Audio::SInt_16_to_Float(Byte* newData, Byte* newPeak) const
{
    ConvertBuffer<SInt_16, float>(data, GetSampleCount(), peak, newData, newPeak);
}

void Audio::SInt_32_to_SInt_8(Byte* newData, Byte* newPeak) const
{
    ConvertBuffer<SInt_32, SInt_8>(data, GetSampleCount(), peak, newData, newPeak);
}

void Audio::SInt_32_to_SInt_16(Byte* newData, Byte* newPeak) const
{
    ConvertBuffer<SInt_32, SInt_16>(data, GetSampleCount(), peak, newData, newPeak);
}

// Widening does not keep each bit, because a float has 24 bits of precision: 16777217 is rounded
// to 16777216 before it is scaled up.
void Audio::SInt_32_to_SInt_64(Byte* newData, Byte* newPeak) const
{
    ConvertBuffer<SInt_32, SInt_64>(data, GetSampleCount(), peak, newData, newPeak);
}

void Audio::SInt_32_to_Float(Byte* newData, Byte* newPeak) const
{
    ConvertBuffer<SInt_32, float>(data, GetSampleCount(), peak, newData, newPeak);
}

void Audio::SInt_64_to_SInt_8(Byte* newData, Byte* newPeak) const
{
    ConvertBuffer<SInt_64, SInt_8>(data, GetSampleCount(), peak, newData, newPeak);
}

void Audio::SInt_64_to_SInt_16(Byte* newData, Byte* newPeak) const
{
    ConvertBuffer<SInt_64, SInt_16>(data, GetSampleCount(), peak, newData, newPeak);
}

void Audio::SInt_64_to_SInt_32(Byte* newData, Byte* newPeak) const
{
    ConvertBuffer<SInt_64, SInt_32>(data, GetSampleCount(), peak, newData, newPeak);
}

void Audio::SInt_64_to_Float(Byte* newData, Byte* newPeak) const
{
    ConvertBuffer<SInt_64, float>(data, GetSampleCount(), peak, newData, newPeak);
}

// Samples beyond full scale are clipped: 1.5 would be 190.5 and becomes 127.
void Audio::Float_to_SInt_8(Byte* newData, Byte* newPeak) const
{
    ConvertBuffer<float, SInt_8>(data, GetSampleCount(), peak, newData, newPeak);
}

void Audio::Float_to_SInt_16(Byte* newData, Byte* newPeak) const
{
    ConvertBuffer<float, SInt_16>(data, GetSampleCount(), peak, newData, newPeak);
}

void Audio::Float_to_SInt_32(Byte* newData, Byte* newPeak) const
{
    ConvertBuffer<float, SInt_32>(data, GetSampleCount(), peak, newData, newPeak);
}

// A sample of 1.0 scales to 2^63, one past the maximum, and is clamped to 9223372036854775807.
void Audio::Float_to_SInt_64(Byte* newData, Byte* newPeak) const
{
    ConvertBuffer<float, SInt_64>(data, GetSampleCount(), peak, newData, newPeak);
}

// Looks up the converter by source row and target column; the empty diagonal stands for equal
// types. False means that nothing was written. Callers drop the result because they have already
// ruled out equal types and types that IsHandled() rejects.
bool Audio::ConvertType(DataType newType, Byte* newData, Byte* newPeak) const
{
    using Converter = void (Audio::*)(Byte*, Byte*) const;
    // Rows and columns in the order SINT_8, SINT_16, SINT_32, SINT_64, FLOAT.
    static constexpr Converter table[5][5] = {{nullptr, &Audio::SInt_8_to_SInt_16, &Audio::SInt_8_to_SInt_32,
                                               &Audio::SInt_8_to_SInt_64, &Audio::SInt_8_to_Float},
                                              {&Audio::SInt_16_to_SInt_8, nullptr, &Audio::SInt_16_to_SInt_32,
                                               &Audio::SInt_16_to_SInt_64, &Audio::SInt_16_to_Float},
                                              {&Audio::SInt_32_to_SInt_8, &Audio::SInt_32_to_SInt_16, nullptr,
                                               &Audio::SInt_32_to_SInt_64, &Audio::SInt_32_to_Float},
                                              {&Audio::SInt_64_to_SInt_8, &Audio::SInt_64_to_SInt_16,
                                               &Audio::SInt_64_to_SInt_32, nullptr, &Audio::SInt_64_to_Float},
                                              {&Audio::Float_to_SInt_8, &Audio::Float_to_SInt_16,
                                               &Audio::Float_to_SInt_32, &Audio::Float_to_SInt_64, nullptr}};
    // These numbers are positions in the table, so they and its rows and columns have to change
    // together.
    auto index = [](DataType type) -> int
    {
        switch (type)
        {
        case DataType::SINT_8:
            return 0;
        case DataType::SINT_16:
            return 1;
        case DataType::SINT_32:
            return 2;
        case DataType::SINT_64:
            return 3;
        case DataType::FLOAT:
            return 4;
        default:
            return -1;
        }
    };
    int from = index(dataType);
    int to = index(newType);
    if (from < 0 || to < 0)
        return false;
    const Converter converter = table[from][to];
    if (!converter)
        return false;
    (this->*converter)(newData, newPeak);
    return true;
}

// Converts in place, keeping frames, channels and length. Asking for the current type, or having
// no samples or peak, returns silently; an unhandled type, such as a 24-bit one, is logged.
void Audio::ToDataType(DataType newType)
{
    if (newType == dataType || !data || !peak)
        return;
    if (!IsHandled(dataType) || !IsHandled(newType))
    {
        ULM_LOG(LogType::ERR, AudioError::UNSUPPORTED, "ToDataType",
                "Conversion from data type #" + Str_8::FromNum(static_cast<UInt_8>(dataType)) + ", to data type #" +
                    Str_8::FromNum(static_cast<UInt_8>(newType)) + " is unsupported.");
        return;
    }
    const UInt_8 newDepth = ToByteDepth(newType);
    UInt_64 newSize;
    if (!SizeOf(frames, channels, newDepth, newSize, "ToDataType"))
        return;
    Byte* newData = AllocateSamples(newSize, "ToDataType");
    if (!newData)
        return;
    Byte* newPeak = AllocatePeak(newDepth, "ToDataType");
    if (!newPeak)
    {
        delete[] newData;
        return;
    }
    // Reads the old buffers and the old `dataType`, so it must run before the frees and field
    // updates below.
    ConvertType(newType, newData, newPeak);
    delete[](data - lead);
    delete[] peak;
    data = newData;
    lead = 0;
    peak = newPeak;
    dataType = newType;
    byteDepth = newDepth;
}

// For the current type this returns a full copy, whether or not the type can be converted. A
// converted result starts from an empty audio and does not receive this one's id. Failures return
// an empty audio.
Audio Audio::GetAsDataType(DataType newType) const
{
    if (newType == dataType)
        return *this;
    if (!data || !peak)
        return Audio();
    if (!IsHandled(dataType) || !IsHandled(newType))
    {
        ULM_LOG(LogType::ERR, AudioError::UNSUPPORTED, "GetAsDataType",
                "Conversion from data type #" + Str_8::FromNum(static_cast<UInt_8>(dataType)) + ", to data type #" +
                    Str_8::FromNum(static_cast<UInt_8>(newType)) + " is unsupported.");
        return Audio();
    }
    UInt_64 newSize;
    if (!SizeOf(frames, channels, ToByteDepth(newType), newSize, "GetAsDataType"))
        return Audio();
    Audio result;
    result.data = AllocateSamples(newSize, "GetAsDataType");
    if (!result.data)
        return Audio();
    result.sampleRate = sampleRate;
    result.dataType = newType;
    result.byteDepth = ToByteDepth(newType);
    result.channels = channels;
    result.frames = frames;
    result.length = length;
    result.peak = AllocatePeak(result.byteDepth, "GetAsDataType");
    // The samples already allocated are freed by the destructor of `result`.
    if (!result.peak)
        return Audio();
    ConvertType(newType, result.data, result.peak);
    return result;
}

// Turns the run-time data type into the matching RemapFrames(). Nothing is range-checked here:
// `frameOffset + newFrameCount` must not exceed the frame count, and `newData` must have room for
// the new layout. An unhandled type writes nothing.
void Audio::Remap(UInt_64 newFrameCount, Byte* newData, UInt_64 frameOffset, const SInt_8* map,
                  UInt_8 newChannels) const
{
    // Frame 3 of 16-bit stereo starts at byte 3 * 2 * 2 = 12. Multiplying by the 64-bit offset
    // first keeps the whole product in 64 bits.
    const Byte* src = data + frameOffset * channels * byteDepth;
    switch (dataType)
    {
    case DataType::SINT_8:
        RemapFrames<SInt_8>(src, channels, newFrameCount, newData, map, newChannels, peak);
        break;
    case DataType::SINT_16:
        RemapFrames<SInt_16>(src, channels, newFrameCount, newData, map, newChannels, peak);
        break;
    case DataType::SINT_32:
        RemapFrames<SInt_32>(src, channels, newFrameCount, newData, map, newChannels, peak);
        break;
    case DataType::SINT_64:
        RemapFrames<SInt_64>(src, channels, newFrameCount, newData, map, newChannels, peak);
        break;
    case DataType::FLOAT:
        RemapFrames<float>(src, channels, newFrameCount, newData, map, newChannels, peak);
        break;
    default:
        break;
    }
}

// Mixes the first two channels whatever the layout; further channels do not contribute. This and
// the layout methods below pair a map with its number of entries, and the two must match or
// Remap() would read past the map.
void Audio::ToMono(UInt_64 newFrameCount, Byte* newData, UInt_64 frameOffset) const
{
    Remap(newFrameCount, newData, frameOffset, monoMap, 1);
}

void Audio::Mono_to_Stereo(UInt_64 newFrameCount, Byte* newData, UInt_64 frameOffset) const
{
    Remap(newFrameCount, newData, frameOffset, monoToStereoMap, 2);
}

void Audio::Five_One_to_Stereo(UInt_64 newFrameCount, Byte* newData, UInt_64 frameOffset) const
{
    Remap(newFrameCount, newData, frameOffset, frontPairMap, 2);
}

void Audio::Seven_One_to_Stereo(UInt_64 newFrameCount, Byte* newData, UInt_64 frameOffset) const
{
    Remap(newFrameCount, newData, frameOffset, frontPairMap, 2);
}

void Audio::Mono_to_Five_One(UInt_64 newFrameCount, Byte* newData, UInt_64 frameOffset) const
{
    Remap(newFrameCount, newData, frameOffset, monoToFiveOneMap, 6);
}

void Audio::Stereo_to_Five_One(UInt_64 newFrameCount, Byte* newData, UInt_64 frameOffset) const
{
    Remap(newFrameCount, newData, frameOffset, stereoToFiveOneMap, 6);
}

void Audio::Seven_One_to_Five_One(UInt_64 newFrameCount, Byte* newData, UInt_64 frameOffset) const
{
    Remap(newFrameCount, newData, frameOffset, sevenOneToFiveOneMap, 6);
}

void Audio::Mono_to_Seven_One(UInt_64 newFrameCount, Byte* newData, UInt_64 frameOffset) const
{
    Remap(newFrameCount, newData, frameOffset, monoToSevenOneMap, 8);
}

void Audio::Stereo_to_Seven_One(UInt_64 newFrameCount, Byte* newData, UInt_64 frameOffset) const
{
    Remap(newFrameCount, newData, frameOffset, stereoToSevenOneMap, 8);
}

void Audio::Five_One_to_Seven_One(UInt_64 newFrameCount, Byte* newData, UInt_64 frameOffset) const
{
    Remap(newFrameCount, newData, frameOffset, fiveOneToSevenOneMap, 8);
}

// Picks the converter for the current channel count, or null when there is none, as for an
// unchanged count or three channels to two. Each source count has its own case because the maps
// assume that exact layout; only the mono target accepts any count from two up.
Audio::LayoutConverter Audio::FindLayoutConverter(UInt_8 newChannels) const
{
    // The mix reads the first two positions, so mono output needs at least two channels to read.
    if (newChannels == 1)
        return channels >= 2 ? &Audio::ToMono : nullptr;
    switch (channels)
    {
    case 1:
        return newChannels == 2   ? &Audio::Mono_to_Stereo
               : newChannels == 6 ? &Audio::Mono_to_Five_One
               : newChannels == 8 ? &Audio::Mono_to_Seven_One
                                  : nullptr;
    case 2:
        return newChannels == 6 ? &Audio::Stereo_to_Five_One : newChannels == 8 ? &Audio::Stereo_to_Seven_One : nullptr;
    case 6:
        return newChannels == 2   ? &Audio::Five_One_to_Stereo
               : newChannels == 8 ? &Audio::Five_One_to_Seven_One
                                  : nullptr;
    case 8:
        return newChannels == 2   ? &Audio::Seven_One_to_Stereo
               : newChannels == 6 ? &Audio::Seven_One_to_Five_One
                                  : nullptr;
    default:
        return nullptr;
    }
}

// Changes the layout in place. The peak, type, frame count and length are kept, since only the
// number of samples per frame changes.
void Audio::ToChannels(UInt_8 newChannels)
{
    if (!data || !peak || newChannels == channels)
        return;
    LayoutConverter converter = FindLayoutConverter(newChannels);
    if (!converter)
    {
        ULM_LOG(LogType::ERR, AudioError::UNSUPPORTED, "ToChannels", UnsupportedLayout(channels, newChannels));
        return;
    }
    if (!IsHandled(dataType))
    {
        ULM_LOG(LogType::ERR, AudioError::UNSUPPORTED, "ToChannels", UnsupportedType(dataType));
        return;
    }
    UInt_64 newSize;
    if (!SizeOf(frames, newChannels, byteDepth, newSize, "ToChannels"))
        return;
    Byte* newData = AllocateSamples(newSize, "ToChannels");
    if (!newData)
        return;
    (this->*converter)(frames, newData, 0);
    delete[](data - lead);
    data = newData;
    lead = 0;
    // Set last, because the converter uses `channels` as the width of the source frames.
    channels = newChannels;
}

// Asking for the current channel count returns an empty audio, as a failure does, so callers
// compare the counts first. A converted result keeps the rate, type and peak but does not receive
// the id.
Audio Audio::GetAsChannels(UInt_8 newChannels) const
{
    if (!data || !peak || newChannels == channels)
        return Audio();
    LayoutConverter converter = FindLayoutConverter(newChannels);
    if (!converter)
    {
        ULM_LOG(LogType::ERR, AudioError::UNSUPPORTED, "GetAsChannels", UnsupportedLayout(channels, newChannels));
        return Audio();
    }
    if (!IsHandled(dataType))
    {
        ULM_LOG(LogType::ERR, AudioError::UNSUPPORTED, "GetAsChannels", UnsupportedType(dataType));
        return Audio();
    }
    UInt_64 newSize;
    if (!SizeOf(frames, newChannels, byteDepth, newSize, "GetAsChannels"))
        return Audio();
    Audio result;
    result.data = AllocateSamples(newSize, "GetAsChannels");
    if (!result.data)
        return Audio();
    result.sampleRate = sampleRate;
    result.dataType = dataType;
    result.byteDepth = byteDepth;
    result.channels = newChannels;
    result.frames = frames;
    result.length = LengthOf(frames, sampleRate);
    result.peak = AllocatePeak(byteDepth, "GetAsChannels");
    if (!result.peak)
        return Audio();
    Util::Copy(result.peak, peak, byteDepth);
    (this->*converter)(frames, result.data, 0);
    return result;
}

// Returns one frame's bytes in the audio's own data type; an empty array means failure, with the
// reason logged under `funcTag`. Frame 2 of 16-bit stereo asked for as six channels is read from
// byte 8 and gives 12 bytes.
Array<Byte, UInt_64> Audio::FrameAs(UInt_8 newChannels, UInt_64 frame, const Char_8* funcTag) const
{
    if (!data || !peak || frame >= frames)
    {
        ULM_LOG(LogType::ERR, AudioError::NO_FRAME, funcTag,
                "Frame #" + Str_8::FromNum(frame) + " is not among the " + Str_8::FromNum(frames) +
                    " frames of the audio.");
        return Array<Byte, UInt_64>();
    }
    const UInt_64 frameSize = static_cast<UInt_64>(channels) * byteDepth;
    // A frame in the current layout is taken straight from the buffer, so this works even for
    // types that cannot be remapped, such as 24-bit ones.
    if (newChannels == channels)
        return Array<Byte, UInt_64>(data + frame * frameSize, frameSize);
    LayoutConverter converter = FindLayoutConverter(newChannels);
    if (!converter)
    {
        ULM_LOG(LogType::ERR, AudioError::UNSUPPORTED, funcTag, UnsupportedLayout(channels, newChannels));
        return Array<Byte, UInt_64>();
    }
    if (!IsHandled(dataType))
    {
        ULM_LOG(LogType::ERR, AudioError::UNSUPPORTED, funcTag, UnsupportedType(dataType));
        return Array<Byte, UInt_64>();
    }
    Array<Byte, UInt_64> result(static_cast<UInt_64>(newChannels) * byteDepth);
    // An array that did not get its full size has no room for the frame about to be written.
    if (result.Size() != static_cast<UInt_64>(newChannels) * byteDepth)
        return Array<Byte, UInt_64>();
    (this->*converter)(1, result, frame);
    return result;
}

// The four FrameAs methods differ only in the channel count and in the name that appears in the
// log.
Array<Byte, UInt_64> Audio::FrameAsMono(UInt_64 frame) const
{
    return FrameAs(1, frame, "FrameAsMono");
}

Array<Byte, UInt_64> Audio::FrameAsStereo(UInt_64 frame) const
{
    return FrameAs(2, frame, "FrameAsStereo");
}

Array<Byte, UInt_64> Audio::FrameAsFive_One(UInt_64 frame) const
{
    return FrameAs(6, frame, "FrameAsFive_One");
}

Array<Byte, UInt_64> Audio::FrameAsSeven_One(UInt_64 frame) const
{
    return FrameAs(8, frame, "FrameAsSeven_One");
}

} // namespace ulm
