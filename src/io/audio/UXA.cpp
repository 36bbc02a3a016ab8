// Ulmarin Audio: the sample buffer as held in memory behind a fixed header, then the peak sample.
//
//   offset  size  field
//        0    12  version 1.0.0, three UInt_32
//       12     8  sample rate, UInt_64
//       20     1  data type, a DataType value
//       21     1  byte depth of the stored peak
//       22     1  channels
//       23     8  frames, UInt_64
//       31     N  samples, N = channels * byte depth of the data type * frames
//   31 + N     d  peak, d = the stored byte depth
//
// There is no magic number: files are known by their extension. A load from a file reads the header, then
// the samples straight into the audio's own buffer, so they need not move to their type's alignment.

#include "io/FileReader.h"
#include "ulm/Log.h"
#include "ulm/Util.h"
#include "ulm/Version.h"
#include "ulm/io/audio/Audio.h"

#include <utility>

namespace ulm
{

namespace
{

constexpr Version uxaVersion(1, 0, 0);
constexpr UInt_64 uxaHeaderSize = 31;

bool IsDataType(UInt_8 value)
{
    return value <= static_cast<UInt_8>(DataType::UINT_8);
}

// The fields after the version, checked against each other and against the bytes that follow.
struct UxaHeader
{
    UInt_64 sampleRate;
    DataType type;
    UInt_8 storedDepth;
    UInt_8 channels;
    UInt_64 frames;
};

// Reads the header at the cursor and checks it whole against `total`, the bytes of the input from the
// header's start on; the caller puts the cursor back when this fails.
bool ReadHeader(Serializer<UInt_64>& in, UInt_64 total, UxaHeader& header)
{
    if (total < uxaHeaderSize)
    {
        ULM_LOG(LogType::ERR, UXAError::SHORT_HEADER, "DecodeUXA",
                "Ulmarin Audio data ends before its header is complete.");
        return false;
    }
    if (in.ReadVersion() != uxaVersion)
    {
        ULM_LOG(LogType::ERR, UXAError::VERSION, "DecodeUXA", "Incompatible audio file version.");
        return false;
    }
    header.sampleRate = in.Read<UInt_64>();
    const UInt_8 type = in.Read<UInt_8>();
    header.storedDepth = in.Read<UInt_8>();
    header.channels = in.Read<UInt_8>();
    header.frames = in.Read<UInt_64>();

    if (!IsDataType(type))
    {
        ULM_LOG(LogType::ERR, UXAError::DATA_TYPE, "DecodeUXA",
                "Ulmarin Audio data has an unknown data type of " + Str_8::FromNum(type) + ".");
        return false;
    }
    header.type = static_cast<DataType>(type);
    const UInt_8 depth = ToByteDepth(header.type);
    if (header.storedDepth > depth)
    {
        ULM_LOG(LogType::ERR, UXAError::BYTE_DEPTH, "DecodeUXA",
                "Ulmarin Audio data has a byte depth of " + Str_8::FromNum(header.storedDepth) + ", more than the " +
                    Str_8::FromNum(depth) + " of its data type.");
        return false;
    }
    // Frames without bytes would make any count fit in what remains.
    if (!header.channels && header.frames)
    {
        ULM_LOG(LogType::ERR, UXAError::NO_CHANNELS, "DecodeUXA",
                "Ulmarin Audio data has " + Str_8::FromNum(header.frames) + " frames but no channels.");
        return false;
    }
    // Frames are checked by division so that a huge count cannot wrap the product.
    const UInt_64 frameSize = static_cast<UInt_64>(header.channels) * depth;
    const UInt_64 remaining = total - uxaHeaderSize;
    if (remaining < header.storedDepth || (frameSize && header.frames > (remaining - header.storedDepth) / frameSize))
    {
        ULM_LOG(LogType::ERR, UXAError::DATA_ENDS_EARLY, "DecodeUXA",
                "Ulmarin Audio data ends before its samples and peak are complete.");
        return false;
    }
    return true;
}

} // namespace

bool EncodeUXA(const AudioCodec* codec, Serializer<UInt_64>& out, const Audio* in)
{
    const UInt_64 size = in->GetSize();
    const UInt_8 depth = in->GetByteDepth();
    // The file holds a copy of every sample, which memory may not have room for: that is a refusal. A sum
    // that wraps asks for the most bytes there are, which are refused the same way.
    UInt_64 fileSize;
    if (__builtin_add_overflow(uxaHeaderSize + depth, size, &fileSize))
        fileSize = ~0ull;
    Serializer<UInt_64> image(codec ? codec->GetEndianness() : Endianness::LE, fileSize);
    if (image.Size() != fileSize)
    {
        ULM_LOG(LogType::ERR, UXAError::ENCODE_NO_MEMORY, "EncodeUXA",
                "Failed to allocate " + Str_8::FromNum(fileSize) + " bytes for an Ulmarin Audio file.");
        return false;
    }
    image.WriteVersion(uxaVersion);
    image.Write<UInt_64>(in->GetSampleRate());
    image.Write<DataType>(in->GetDataType());
    image.Write<UInt_8>(depth);
    image.Write<UInt_8>(in->GetChannels());
    image.Write<UInt_64>(in->GetFrameCount());

    Byte* at = image;
    if (size)
        Util::Copy(at + uxaHeaderSize, static_cast<const Byte*>(*in), size);
    // A moved-from audio keeps a byte depth but no peak buffer; it stores a silent peak.
    if (in->GetPeak())
        Util::Copy(at + uxaHeaderSize + size, in->GetPeak(), depth);
    else
        Util::Zero(at + uxaHeaderSize + size, depth);
    image.SetOffset(image.Size());
    out = std::move(image);
    return true;
}

bool DecodeUXA(const AudioCodec*, Serializer<UInt_64>& in, Audio* out)
{
    const UInt_64 start = in.GetOffset();
    UxaHeader header;
    if (!ReadHeader(in, in.Remaining(), header))
    {
        in.SetOffset(start);
        return false;
    }
    const UInt_64 at = in.GetOffset();
    const UInt_64 size = header.frames * header.channels * ToByteDepth(header.type);
    // When the holder is done with the input, its buffer becomes the audio's with the samples where they lie
    // (moved to the front where the header leaves them out of their type's alignment); else the audio gets a
    // buffer of its own. One that cannot be had is reported by the audio
    // and leaves it empty.
    const bool adopt = in.IsDisposable();
    Byte peak[16];
    Util::Copy(peak, static_cast<const Byte*>(in) + at + size, header.storedDepth);
    Audio result = adopt ? Audio::Adopt(out->GetId(), header.sampleRate, header.type, header.channels, header.frames,
                                        in.TakeBuffer(), at)
                         : Audio(out->GetId(), header.sampleRate, header.type, header.channels, header.frames);
    Byte* samples = result;
    if (!samples)
    {
        if (!adopt)
            in.SetOffset(start);
        return false;
    }
    if (size && !adopt)
        Util::Copy(samples, static_cast<const Byte*>(in) + at, size);
    // The cursor stays at the peak, as the layout's last field is read in place (a buffer taken over leaves
    // the input empty).
    if (!adopt)
        in.SetOffset(at + size);
    result.SetPeak(header.storedDepth, peak);
    *out = std::move(result);
    return true;
}

bool LoadUXA(const AudioCodec* codec, File& file, Audio* out)
{
    media::FileReader reader(file, "Audio");
    const UInt_64 total = reader.Size();
    // The header is read as the decoder reads it from memory, checked against the whole file.
    const UInt_64 headBytes = total < uxaHeaderSize ? total : uxaHeaderSize;
    Byte head[uxaHeaderSize];
    if (!reader.Read(0, head, headBytes))
        return false;
    Serializer<UInt_64> in(codec ? codec->GetEndianness() : Endianness::LE, head, headBytes, 0);
    UxaHeader header;
    if (in.Size() != headBytes || !ReadHeader(in, total, header))
        return false;
    Audio result(out->GetId(), header.sampleRate, header.type, header.channels, header.frames);
    Byte* samples = result;
    if (!samples)
        return false;
    // The samples go straight into the audio's own buffer, which suits their type's alignment.
    const UInt_64 size = result.GetSize();
    Byte peak[16];
    if (!reader.Read(uxaHeaderSize, samples, size) || !reader.Read(uxaHeaderSize + size, peak, header.storedDepth) ||
        !reader.Finish())
        return false;
    result.SetPeak(header.storedDepth, peak);
    *out = std::move(result);
    return true;
}

} // namespace ulm
