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
//
// The chunks are found where they lie, none copied. When the input is disposable (a file read only to be
// decoded) its buffer becomes the audio's with the samples where they lie, so no second buffer of the
// recording's size is made and none is freed. Otherwise the samples are copied once into the audio's own
// buffer, in pieces that are still in the first-level cache when their peak is taken. A load from a file
// reads the chunk headers and the format, then the samples in pieces straight into the audio's buffer.

#include "io/FileReader.h"
#include "io/RIFF_Walk.h"
#include "support/Endian.h"
#include "ulm/Log.h"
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

// Where a chunk's bytes lie in the input, and how many there are.
struct ChunkAt
{
    UInt_64 at = 0;
    UInt_64 size = 0;
};

// A wave needs its form type to be "WAVE" (`form` is null for input that is not RIFF) and both chunks.
bool CheckChunks(const Byte* form, bool hasFmt, bool hasData)
{
    if (!form || form[0] != 'W' || form[1] != 'A' || form[2] != 'V' || form[3] != 'E')
    {
        ULM_LOG(LogType::ERR, WAVError::NOT_WAVE, "DecodeWAV", "Data is not in WAVE format.");
        return false;
    }
    if (!hasFmt)
    {
        ULM_LOG(LogType::ERR, WAVError::NO_FORMAT_CHUNK, "DecodeWAV", "Wave does not have a format chunk.");
        return false;
    }
    if (!hasData)
    {
        ULM_LOG(LogType::ERR, WAVError::NO_DATA_CHUNK, "DecodeWAV", "Wave does not have a data chunk.");
        return false;
    }
    return true;
}

// The two chunks a wave needs, the first of each id, found where they lie. The whole container is walked,
// so the cursor ends at the end of the data, as reading it as a RIFF container leaves it.
bool FindChunks(Serializer<UInt_64>& in, ChunkAt& fmt, ChunkAt& data)
{
    const Byte* form = nullptr;
    bool hasFmt = false, hasData = false;
    if (riff::Begin(in, form))
    {
        riff::Span chunk;
        while (riff::Next(in, chunk))
        {
            if (!hasFmt && chunk.Is("fmt "))
            {
                fmt = {chunk.at, chunk.size};
                hasFmt = true;
            }
            else if (!hasData && chunk.Is("data"))
            {
                data = {chunk.at, chunk.size};
                hasData = true;
            }
        }
        in.SetOffset(in.Size());
    }
    return CheckChunks(form, hasFmt, hasData);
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

// A "fmt " chunk too short for its fields.
bool CheckFormatSize(UInt_64 size)
{
    if (size >= fmtSize)
        return true;
    ULM_LOG(LogType::ERR, WAVError::SHORT_FORMAT_CHUNK, "DecodeWAV",
            "Wave format chunk holds " + Str_8::FromNum(size) + " bytes, fewer than the 16 it needs.");
    return false;
}

// Reads and checks every field of the 16 bytes of a "fmt " chunk, in the order of the fields.
bool ReadFormat(const Byte* fmt, WaveFormat& format)
{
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

// The largest of `count` samples, starting from zero, each copied from `from` to `to` on the way unless they
// are the same place. The file's little-endian samples are already in the order the audio holds; the
// branch-free maximum keeps the loop in vector registers, twice as wide where the processor has them.
template <typename T>
[[gnu::always_inline]] inline T MoveAndPeak(Byte* to, const Byte* from, UInt_64 count)
{
    T peak = T(0);
    if (to == from)
        for (UInt_64 i = 0; i < count; ++i)
        {
            const T v = endian::LoadLE<T>(from + i * sizeof(T));
            peak = v > peak ? v : peak;
        }
    else
        for (UInt_64 i = 0; i < count; ++i)
        {
            const T v = endian::LoadLE<T>(from + i * sizeof(T));
            endian::Store(to + i * sizeof(T), v);
            peak = v > peak ? v : peak;
        }
    return peak;
}

// Unsigned bytes around 128 become signed ones: flipping the top bit subtracts 128.
[[gnu::always_inline]] inline SInt_8 FlipAndPeak(Byte* to, const Byte* from, UInt_64 count)
{
    SInt_8 peak = 0;
    for (UInt_64 i = 0; i < count; ++i)
    {
        const SInt_8 v = static_cast<SInt_8>(from[i] ^ 0x80);
        to[i] = static_cast<Byte>(v);
        peak = v > peak ? v : peak;
    }
    return peak;
}

// Asked once, here rather than by clones that the loader picks: their resolvers run before ThreadSanitizer
// has set itself up, and a sanitized program then faults before main.
bool HasWideRegisters()
{
    static const bool avx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
    return avx2;
}

template <typename T, T (*Loop)(Byte*, const Byte*, UInt_64)>
[[gnu::target("avx2")]] T WideLoop(Byte* to, const Byte* from, UInt_64 count)
{
    return Loop(to, from, count);
}

// One copy of each loop, and one twice as wide where the processor has the registers.
template <typename T, T (*Loop)(Byte*, const Byte*, UInt_64)>
T Measured(Byte* to, const Byte* from, UInt_64 count)
{
    return HasWideRegisters() ? WideLoop<T, Loop>(to, from, count) : Loop(to, from, count);
}

constexpr auto MoveAndPeak_8 = Measured<SInt_8, FlipAndPeak>;
constexpr auto MoveAndPeak_16 = Measured<SInt_16, MoveAndPeak<SInt_16>>;
constexpr auto MoveAndPeak_32 = Measured<SInt_32, MoveAndPeak<SInt_32>>;
constexpr auto MoveAndPeak_64 = Measured<SInt_64, MoveAndPeak<SInt_64>>;
constexpr auto MoveAndPeak_F = Measured<float, MoveAndPeak<float>>;
constexpr auto MoveAndPeak_D = Measured<double, MoveAndPeak<double>>;

// 24-bit samples keep the file's three bytes, least significant first; they compare sign-extended.
SInt_32 MoveAndPeak_24(Byte* to, const Byte* from, UInt_64 count)
{
    if (to != from)
        Util::Copy(to, from, count * 3);
    SInt_32 peak = 0;
    for (UInt_64 i = 0; i < count; ++i)
    {
        const UInt_32 bits = static_cast<UInt_32>(endian::LoadLEBytes<3>(to + i * 3));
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

// Samples are moved and measured this many bytes at a time. A piece copied in memory is still in the
// first-level cache when its peak is taken. A piece read from a file is read straight into the samples and
// is still in the second-level cache when measured; pieces much smaller cost more in calls into the kernel
// than they save.
constexpr UInt_64 copyPieceBytes = 16384;
constexpr UInt_64 readPieceBytes = 262144;

// The largest of the samples, piece by piece: `source(offset, bytes)` gives where the piece at that byte
// offset lies (the input in memory, or the audio's buffer itself when the samples lie there or were just
// read there; null when it could not be had), and `moveAndPeak` moves it into place and measures it. False
// when a piece could not be had.
template <typename T, UInt_64 Depth, typename Move, typename Source>
bool FillAndPeak(Byte* to, UInt_64 count, UInt_64 pieceBytes, bool fromEnd, Move moveAndPeak, Source source, T& peak)
{
    const UInt_64 pieceSamples = pieceBytes / Depth;
    peak = T(0);
    auto piece = [&](UInt_64 first, UInt_64 n)
    {
        const Byte* from = source(first * Depth, n * Depth);
        if (!from)
            return false;
        const T p = moveAndPeak(to + first * Depth, from, n);
        peak = p > peak ? p : peak;
        return true;
    };
    if (fromEnd)
    {
        // Samples that lie where they were read: the last pieces read are the likeliest still in the cache,
        // so the walk goes from the end. The largest value is the same in either order, and so are its bytes
        // (the one pair of equal floats with other bytes, the two zeros, never rises above the start).
        for (UInt_64 end = count; end;)
        {
            const UInt_64 n = end < pieceSamples ? end : pieceSamples;
            end -= n;
            if (!piece(end, n))
                return false;
        }
        return true;
    }
    for (UInt_64 done = 0; done < count; done += pieceSamples)
        if (!piece(done, count - done < pieceSamples ? count - done : pieceSamples))
            return false;
    return true;
}

template <typename T, typename Source>
bool FillSamples(Audio& audio, UInt_64 pieceBytes, bool fromEnd, T (*moveAndPeak)(Byte*, const Byte*, UInt_64),
                 Source source)
{
    T peak;
    if (!FillAndPeak<T, sizeof(T)>(audio, audio.GetSampleCount(), pieceBytes, fromEnd, moveAndPeak, source, peak))
        return false;
    StorePeak(audio, peak);
    return true;
}

// Fills the audio's buffer with the "data" chunk's samples, in the audio's terms (8-bit ones signed), and
// sets the peak, the first largest sample not below zero. False when `source` could not give a piece.
template <typename Source>
bool FillSamples(Audio& audio, UInt_64 pieceBytes, bool fromEnd, Source source)
{
    Byte* to = audio;
    const UInt_64 count = audio.GetSampleCount();
    switch (audio.GetDataType())
    {
    case DataType::SINT_8:
    {
        SInt_8 peak;
        if (!FillAndPeak<SInt_8, 1>(to, count, pieceBytes, fromEnd, MoveAndPeak_8, source, peak))
            return false;
        StorePeak(audio, peak);
        return true;
    }
    case DataType::SINT_16:
        return FillSamples<SInt_16>(audio, pieceBytes, fromEnd, MoveAndPeak_16, source);
    case DataType::SINT_24:
    {
        SInt_32 peak;
        if (!FillAndPeak<SInt_32, 3>(to, count, pieceBytes, fromEnd, MoveAndPeak_24, source, peak))
            return false;
        Byte bytes[3];
        endian::StoreLEBytes<3>(bytes, static_cast<UInt_64>(peak));
        audio.SetPeak(3, bytes);
        return true;
    }
    case DataType::SINT_32:
        return FillSamples<SInt_32>(audio, pieceBytes, fromEnd, MoveAndPeak_32, source);
    case DataType::FLOAT:
        return FillSamples<float>(audio, pieceBytes, fromEnd, MoveAndPeak_F, source);
    case DataType::SINT_64:
        return FillSamples<SInt_64>(audio, pieceBytes, fromEnd, MoveAndPeak_64, source);
    default:
        return FillSamples<double>(audio, pieceBytes, fromEnd, MoveAndPeak_D, source);
    }
}

// The walk over the chunks of FindChunks, over a file: only the chunk headers are read (through the
// reader's window), the chunks' bytes are stepped over. False, with the reader's log, when the file could
// not be read; else whether the chunks are there, with the logs of CheckChunks.
bool FindChunks(media::FileReader& file, ChunkAt& fmt, ChunkAt& data, bool& found)
{
    const UInt_64 size = file.Size();
    Byte form[4];
    bool isRiff = false, hasFmt = false, hasData = false;
    if (size >= riff::headerSize)
    {
        const Byte* head = file.View(0, riff::headerSize);
        if (!head)
            return false;
        isRiff = head[0] == 'R' && head[1] == 'I' && head[2] == 'F' && head[3] == 'F';
        Util::Copy(form, head + 8, 4);
    }
    if (!isRiff)
        riff::NotRiff();
    else
        for (UInt_64 pos = riff::headerSize; size - pos >= riff::chunkHeaderSize;)
        {
            const Byte* head = file.View(pos, riff::chunkHeaderSize);
            if (!head)
                return false;
            UInt_64 n = endian::LoadLE<UInt_32>(head + 4);
            const UInt_64 at = pos + riff::chunkHeaderSize;
            // As the walk in memory: a size past the end is cut to what is there, a missing pad byte is no fault.
            if (n > size - at)
                n = size - at;
            if (!hasFmt && head[0] == 'f' && head[1] == 'm' && head[2] == 't' && head[3] == ' ')
            {
                fmt = {at, n};
                hasFmt = true;
            }
            else if (!hasData && head[0] == 'd' && head[1] == 'a' && head[2] == 't' && head[3] == 'a')
            {
                data = {at, n};
                hasData = true;
            }
            const UInt_64 next = at + n + (n & 1);
            pos = next < size ? next : size;
        }
    found = CheckChunks(isRiff ? form : nullptr, hasFmt, hasData);
    return true;
}

} // namespace

bool DecodeWAV(const AudioCodec*, Serializer<UInt_64>& in, Audio* out)
{
    ChunkAt fmtChunk, dataChunk;
    WaveFormat format;
    if (!FindChunks(in, fmtChunk, dataChunk) || !CheckFormatSize(fmtChunk.size) ||
        !ReadFormat(static_cast<const Byte*>(in) + fmtChunk.at, format))
        return false;

    // A data chunk that holds no whole frame, an empty one included, gives an audio of no frames.
    const UInt_64 frames = dataChunk.size / format.channels / ToByteDepth(format.type);
    const UInt_64 at = dataChunk.at;
    // The input's buffer holds the samples already: when its holder is done with it, the audio takes it
    // over, else the audio gets a buffer of its own. One that memory could not set up is empty and has said
    // why.
    const bool adopt = in.IsDisposable();
    Audio result =
        adopt ? Audio::Adopt(out->GetId(), format.sampleRate, format.type, format.channels, frames, in.TakeBuffer(), at)
              : Audio(out->GetId(), format.sampleRate, format.type, format.channels, frames);
    const Byte* samples = result;
    if (!samples)
        return false;
    // Samples taken over lie in place already; else they are copied from the input.
    const Byte* from = adopt ? samples : static_cast<const Byte*>(in) + at;
    FillSamples(result, copyPieceBytes, adopt, [from](UInt_64 offset, UInt_64) { return from + offset; });
    *out = std::move(result);
    return true;
}

bool LoadWAV(const AudioCodec*, File& file, Audio* out)
{
    media::FileReader reader(file, "Audio");
    ChunkAt fmtChunk, dataChunk;
    bool found = false;
    if (!FindChunks(reader, fmtChunk, dataChunk, found) || !found || !CheckFormatSize(fmtChunk.size))
        return false;
    Byte fmt[fmtSize];
    const Byte* fields = reader.View(fmtChunk.at, fmtSize);
    if (!fields)
        return false;
    Util::Copy(fmt, fields, fmtSize);
    WaveFormat format;
    if (!ReadFormat(fmt, format))
        return false;

    const UInt_64 frames = dataChunk.size / format.channels / ToByteDepth(format.type);
    Audio result(out->GetId(), format.sampleRate, format.type, format.channels, frames);
    if (!static_cast<Byte*>(result))
        return false;
    // Each piece is read straight into the samples and measured while the cache still holds it.
    Byte* samples = result;
    const UInt_64 at = dataChunk.at;
    const bool filled =
        FillSamples(result, readPieceBytes, false,
                    [&reader, at, samples](UInt_64 offset, UInt_64 n) -> const Byte*
                    { return reader.Read(at + offset, samples + offset, n) ? samples + offset : nullptr; });
    if (!filled || !reader.Finish())
        return false;
    *out = std::move(result);
    return true;
}

} // namespace ulm
