// Waveform audio as written here, all numbers little-endian:
//   "RIFF"  UInt_32 size of what follows  "WAVE"
//   "fmt "  UInt_32 16 (integer PCM) or 18 (float, with an empty extension size)
//           format tag UInt_16 (1 integer PCM, 3 IEEE float; never the extensible tag, which the
//           framework's reader refuses), channels UInt_16, sample rate UInt_32, byte rate UInt_32,
//           block align UInt_16, bits per sample UInt_16
//   "fact"  UInt_32 4, frames UInt_32 (float data only, as the format asks of non-PCM data)
//   "data"  UInt_32 size, the interleaved samples, one pad byte when the size is odd
// 8-bit samples are unsigned around 128; wider ones signed, or floats.

#include "ulm/Log.h"
#include "ulm/Util.h"
#include "ulm/io/audio/Audio.h"

#include <utility>

namespace ulm
{

namespace
{

constexpr UInt_16 tagPcm = 1;
constexpr UInt_16 tagFloat = 3;
constexpr UInt_64 maxRiffSize = 0xFFFFFFFF;

bool Refuse(WAVError::Code code, const Str_8& msg)
{
    ULM_LOG(LogType::ERR, code, "EncodeWAV", msg);
    return false;
}

void PutTag(Serializer<UInt_64>& file, const char* tag)
{
    for (UInt_8 i = 0; i < 4; ++i)
        file.Write<UInt_8>(static_cast<UInt_8>(tag[i]));
}

// The format tag of each type the file can hold; 0 for the rest.
UInt_16 FormatTag(DataType type)
{
    switch (type)
    {
    case DataType::SINT_8:
    case DataType::UINT_8:
    case DataType::SINT_16:
    case DataType::SINT_24:
    case DataType::SINT_32:
        return tagPcm;
    case DataType::FLOAT:
    case DataType::DOUBLE:
        return tagFloat;
    default:
        return 0;
    }
}

const Char_8* TypeName(DataType type)
{
    switch (type)
    {
    case DataType::LDOUBLE:
        return "long double";
    case DataType::SINT_64:
        return "signed 64-bit";
    case DataType::UINT_64:
        return "unsigned 64-bit";
    case DataType::UINT_32:
        return "unsigned 32-bit";
    case DataType::UINT_24:
        return "unsigned 24-bit";
    case DataType::UINT_16:
        return "unsigned 16-bit";
    default:
        return "unknown";
    }
}

} // namespace

bool EncodeWAV(const AudioCodec*, Serializer<UInt_64>& out, const Audio* in)
{
    if (!in || !in->GetChannels() || !in->GetFrameCount() || !static_cast<const Byte*>(*in))
        return Refuse(WAVError::ENCODE_EMPTY, "WAV needs audio with at least one channel and one frame.");
    const DataType type = in->GetDataType();
    const UInt_16 tag = FormatTag(type);
    if (!tag)
        return Refuse(WAVError::ENCODE_TYPE, Str_8("WAV cannot hold ") + TypeName(type) + " samples.");
    if (in->GetSampleRate() == 0 || in->GetSampleRate() > 0xFFFFFFFF)
        return Refuse(WAVError::ENCODE_SAMPLE_RATE,
                      "WAV cannot hold a sample rate of " + Str_8::FromNum(in->GetSampleRate()) + ".");

    const UInt_8 depth = in->GetByteDepth();
    const UInt_16 channels = in->GetChannels();
    const UInt_64 blockAlign = UInt_64(channels) * depth;
    const UInt_64 byteRate = in->GetSampleRate() * blockAlign;
    const UInt_64 dataSize = in->GetSize();
    const bool isFloat = tag == tagFloat;
    const UInt_64 fmtSize = isFloat ? 18 : 16;
    const UInt_64 factBytes = isFloat ? 12 : 0;
    const UInt_64 pad = dataSize & 1;
    // Everything after the RIFF size field: the form type and the three chunks.
    const UInt_64 headerBytes = 4 + (8 + fmtSize) + factBytes + 8;
    if (byteRate > 0xFFFFFFFF || dataSize > maxRiffSize - headerBytes - pad ||
        (isFloat && in->GetFrameCount() > 0xFFFFFFFF))
        return Refuse(WAVError::ENCODE_SIZE, "WAV cannot hold " + Str_8::FromNum(dataSize) + " bytes of samples at " +
                                                 Str_8::FromNum(byteRate) + " bytes a second; its sizes are 32 bits.");

    const UInt_64 total = 8 + headerBytes + dataSize + pad;
    Serializer<UInt_64> file(Endianness::LE, total);
    if (file.Size() != total)
        return false;
    PutTag(file, "RIFF");
    file.Write<UInt_32>(static_cast<UInt_32>(total - 8));
    PutTag(file, "WAVE");
    PutTag(file, "fmt ");
    file.Write<UInt_32>(static_cast<UInt_32>(fmtSize));
    file.Write<UInt_16>(tag);
    file.Write<UInt_16>(channels);
    file.Write<UInt_32>(static_cast<UInt_32>(in->GetSampleRate()));
    file.Write<UInt_32>(static_cast<UInt_32>(byteRate));
    file.Write<UInt_16>(static_cast<UInt_16>(blockAlign));
    file.Write<UInt_16>(static_cast<UInt_16>(depth * 8));
    if (isFloat)
    {
        file.Write<UInt_16>(0);
        PutTag(file, "fact");
        file.Write<UInt_32>(4);
        file.Write<UInt_32>(static_cast<UInt_32>(in->GetFrameCount()));
    }
    PutTag(file, "data");
    file.Write<UInt_32>(static_cast<UInt_32>(dataSize));

    // The samples are held little-endian already, which is the file's order.
    Byte* samples = static_cast<Byte*>(file) + file.GetOffset();
    const Byte* src = *in;
    if (type == DataType::SINT_8)
    {
        // Flipping the top bit adds 128: signed bytes become the file's unsigned ones.
        for (UInt_64 i = 0; i < dataSize; ++i)
            samples[i] = static_cast<Byte>(src[i] ^ 0x80);
    }
    else
        Util::Copy(samples, src, dataSize);
    if (pad)
        samples[dataSize] = 0;
    file.SetOffset(0);
    out = std::move(file);
    return true;
}

} // namespace ulm
