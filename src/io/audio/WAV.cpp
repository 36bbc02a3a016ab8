// Waveform audio: a RIFF container of form type "WAVE" with a "fmt " chunk and a "data" chunk.
//
// "fmt " chunk, little-endian:
//   offset  size  field
//        0     2  format tag (1 integer PCM, 3 IEEE float; the rest are compressed and refused)
//        2     2  channels
//        4     4  sample rate
//        8     4  byte rate (unused)
//       12     2  block align (unused)
//       14     2  bits per sample
// "data" chunk: interleaved samples, each little-endian; 8-bit samples are unsigned around 128.

#include "support/Endian.h"
#include "ulm/Log.h"
#include "ulm/io/RIFF.h"
#include "ulm/io/audio/Audio.h"

#include <utility>

namespace ulm
{

namespace
{

constexpr UInt_16 tagPcm = 1;
constexpr UInt_16 tagFloat = 3;
constexpr UInt_64 fmtSize = 16;

struct Refusal
{
    UInt_16 tag;
    WAVError::Code code;
    const Char_8* msg;
};

// The compressed formats named in the refusal; any other tag is reported by number.
constexpr Refusal refusals[] = {
    {2, WAVError::MS_ADPCM, "Microsoft ADPCM compression unsupported."},
    {6, WAVError::A_LAW, "ITU G.711 a-law compression unsupported."},
    {7, WAVError::MU_LAW, "ITU G.711 \xC3\x82\xC2\xB5-law compression unsupported."},
    {17, WAVError::IMA_ADPCM, "IMA ADPCM compression unsupported."},
    {22, WAVError::YAMAHA_ADPCM, "TU G.723 ADPCM (Yamaha) compression unsupported."},
    {49, WAVError::GSM, "GSM 6.10 compression unsupported."},
    {64, WAVError::G721_ADPCM, "ITU G.721 ADPCM compression unsupported."},
    {80, WAVError::MPEG, "MPEG compression unsupported."},
    {65535, WAVError::EXPERIMENTAL, "Experimental compression unsupported."},
};

// The "fmt " chunk's fields that the decoder uses, checked whole.
struct WaveFormat
{
    UInt_16 tag;
    UInt_8 channels;
    UInt_32 sampleRate;
    DataType type;
};

// The two chunks a wave needs, found in the container. Eight bytes past the RIFF header always make a
// chunk, so none at all means that memory could not hold them: the container has said so, and a missing
// chunk would only blame the file.
bool FindChunks(RIFF& riff, UInt_64 bytes, const RIFF_Chunk*& fmt, RIFF_Chunk*& data)
{
    if (riff.GetType() != "WAVE")
    {
        ULM_LOG(LogType::ERR, WAVError::NOT_WAVE, "DecodeWAV", "Data is not in WAVE format.");
        return false;
    }
    if (bytes >= 20 && !static_cast<const RIFF_Chunk*>(riff))
        return false;
    fmt = riff.FindChunk("fmt ");
    if (!fmt)
    {
        ULM_LOG(LogType::ERR, WAVError::NO_FORMAT_CHUNK, "DecodeWAV", "Wave does not have a format chunk.");
        return false;
    }
    data = riff.FindChunk("data");
    if (!data)
    {
        ULM_LOG(LogType::ERR, WAVError::NO_DATA_CHUNK, "DecodeWAV", "Wave does not have a data chunk.");
        return false;
    }
    return true;
}

// Integer PCM and IEEE floats decode; the compressed formats are refused by name, any other tag by number.
bool CheckFormatTag(UInt_16 tag)
{
    if (tag == tagPcm || tag == tagFloat)
        return true;
    for (const Refusal& r : refusals)
        if (r.tag == tag)
        {
            ULM_LOG(LogType::ERR, r.code, "DecodeWAV", r.msg);
            return false;
        }
    ULM_LOG(LogType::ERR, WAVError::UNKNOWN_COMPRESSION, "DecodeWAV",
            "Wave has unknown compression of " + Str_8::FromNum(tag) + ".");
    return false;
}

// The sample type of a depth. A depth that is not a whole number of bytes (12 bits, 20 bits) is stored in
// the next whole byte, the sample in its high bits; the slot is what is read.
bool SampleType(UInt_16 tag, UInt_16 bitsPerSample, DataType& type)
{
    switch ((static_cast<UInt_32>(bitsPerSample) + 7) / 8)
    {
    case 1:
        type = DataType::SINT_8;
        return true;
    case 2:
        type = DataType::SINT_16;
        return true;
    case 3:
        type = DataType::SINT_24;
        return true;
    case 4:
        type = tag == tagFloat ? DataType::FLOAT : DataType::SINT_32;
        return true;
    case 8:
        // Kept as doubles so the samples survive; the conversions do not handle them.
        type = tag == tagFloat ? DataType::DOUBLE : DataType::SINT_64;
        return true;
    default:
        ULM_LOG(LogType::ERR, WAVError::BIT_DEPTH, "DecodeWAV",
                "Wave has " + Str_8::FromNum(bitsPerSample) + " bits per sample, which is unsupported.");
        return false;
    }
}

// Reads and checks every field of the "fmt " chunk, in the order of the fields.
bool ReadFormat(const RIFF_Chunk& chunk, WaveFormat& format)
{
    const Serializer<UInt_64>& data = chunk.ViewData();
    if (data.Size() < fmtSize)
    {
        ULM_LOG(LogType::ERR, WAVError::SHORT_FORMAT_CHUNK, "DecodeWAV",
                "Wave format chunk holds " + Str_8::FromNum(data.Size()) + " bytes, fewer than the 16 it needs.");
        return false;
    }
    const Byte* fmt = data;
    format.tag = endian::LoadLE<UInt_16>(fmt);
    if (!CheckFormatTag(format.tag))
        return false;
    const UInt_16 channels = endian::LoadLE<UInt_16>(fmt + 2);
    format.sampleRate = endian::LoadLE<UInt_32>(fmt + 4);
    const UInt_16 bitsPerSample = endian::LoadLE<UInt_16>(fmt + 14);
    if (channels == 0 || channels > 255)
    {
        ULM_LOG(LogType::ERR, WAVError::CHANNELS, "DecodeWAV",
                "Wave has " + Str_8::FromNum(channels) + " channels; from 1 to 255 are supported.");
        return false;
    }
    format.channels = static_cast<UInt_8>(channels);
    if (format.sampleRate == 0)
    {
        ULM_LOG(LogType::ERR, WAVError::SAMPLE_RATE, "DecodeWAV", "Wave has a sample rate of 0.");
        return false;
    }
    return SampleType(format.tag, bitsPerSample, format.type);
}

// The largest of `count` samples, starting from zero. The file's little-endian samples are already in the
// order the audio holds, so this only reads; the branch-free maximum keeps the loop in vector registers.
template <typename T>
T PeakOf(const Byte* samples, UInt_64 count)
{
    T peak = T(0);
    for (UInt_64 i = 0; i < count; ++i)
    {
        const T v = endian::LoadLE<T>(samples + i * sizeof(T));
        peak = v > peak ? v : peak;
    }
    return peak;
}

// Unsigned bytes around 128 become signed ones where they lie: flipping the top bit subtracts 128.
SInt_8 SignAndPeak_8(Byte* samples, UInt_64 count)
{
    SInt_8 peak = 0;
    for (UInt_64 i = 0; i < count; ++i)
    {
        const SInt_8 v = static_cast<SInt_8>(samples[i] ^ 0x80);
        samples[i] = static_cast<Byte>(v);
        peak = v > peak ? v : peak;
    }
    return peak;
}

// 24-bit samples keep the file's three bytes, least significant first; they compare sign-extended.
SInt_32 PeakOf_24(const Byte* samples, UInt_64 count)
{
    SInt_32 peak = 0;
    for (UInt_64 i = 0; i < count; ++i)
    {
        const UInt_32 bits = static_cast<UInt_32>(endian::LoadLEBytes<3>(samples + i * 3));
        const SInt_32 v = static_cast<SInt_32>(bits << 8) >> 8;
        peak = v > peak ? v : peak;
    }
    return peak;
}

template <typename T>
void StorePeak(Audio& audio, T peak)
{
    Byte bytes[sizeof(T)];
    endian::Store(bytes, peak);
    audio.SetPeak(sizeof(T), bytes);
}

// Brings the samples into the audio's terms where they lie (8-bit ones signed) and sets the peak, the first
// largest sample not below zero.
void SetPeak(Audio& audio)
{
    Byte* samples = audio;
    const UInt_64 count = audio.GetSampleCount();
    switch (audio.GetDataType())
    {
    case DataType::SINT_8:
        StorePeak(audio, SignAndPeak_8(samples, count));
        break;
    case DataType::SINT_16:
        StorePeak(audio, PeakOf<SInt_16>(samples, count));
        break;
    case DataType::SINT_24:
    {
        Byte bytes[3];
        endian::StoreLEBytes<3>(bytes, static_cast<UInt_64>(PeakOf_24(samples, count)));
        audio.SetPeak(3, bytes);
        break;
    }
    case DataType::SINT_32:
        StorePeak(audio, PeakOf<SInt_32>(samples, count));
        break;
    case DataType::FLOAT:
        StorePeak(audio, PeakOf<float>(samples, count));
        break;
    case DataType::SINT_64:
        StorePeak(audio, PeakOf<SInt_64>(samples, count));
        break;
    default:
        StorePeak(audio, PeakOf<double>(samples, count));
        break;
    }
}

} // namespace

bool DecodeWAV(const AudioCodec*, Serializer<UInt_64>& in, Audio* out)
{
    const UInt_64 bytes = in.Remaining();
    RIFF riff(in);
    const RIFF_Chunk* fmtChunk;
    RIFF_Chunk* dataChunk;
    WaveFormat format;
    if (!FindChunks(riff, bytes, fmtChunk, dataChunk) || !ReadFormat(*fmtChunk, format))
        return false;

    // The container already holds its own copy of the samples: the audio takes that buffer over and the
    // samples are put right where they lie, so no further copy is made. A data chunk that holds no whole
    // frame, an empty one included, gives an audio of no frames.
    Audio result(out->GetId(), format.sampleRate, format.type, format.channels, dataChunk->TakeData());
    // An audio that memory could not set up is empty and has said why.
    if (!static_cast<const Byte*>(result))
        return false;
    SetPeak(result);
    *out = std::move(result);
    return true;
}

} // namespace ulm
