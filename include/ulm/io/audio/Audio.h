#pragma once

#include "ulm/Array.h"
#include "ulm/DataType.h"
#include "ulm/Serializer.h"
#include "ulm/Str.h"
#include "ulm/Types.h"
#include "ulm/Vector.h"
#include "ulm/io/Resource.h"
#include "ulm/io/audio/AudioCodec.h"

namespace ulm
{

/// Bytes and bits of one sample of a type; 0 for a value outside the enumeration.
UInt_8 ToByteDepth(DataType type);
UInt_8 ToBitDepth(DataType type);

/// The signed type of a stored bit depth, by whole bytes; unmapped widths give SINT_8.
DataType FromAudioBitDepth(UInt_16 bitDepth);

/// The codes of the ERR logs of the audio object's own operations; the function tag is the operation
/// ("Audio" for the constructors and copies, "operator=", "ToDataType", "GetAsDataType", "ToChannels",
/// "GetAsChannels", "FrameAsMono", ...). The numbers stay as they are, so a caller may compare
/// Log::GetCode() with them.
struct AudioError
{
    /// Code 0 of "Audio" is also the registry's MediaError::NO_CODEC when a file is loaded.
    enum Code : UInt_64
    {
        UNSUPPORTED = 0, ///< a type or layout conversion that has no converter, or of a type none handles
        NO_FRAME = 0,    ///< FrameAs...: the frame is not among the audio's frames
        TOO_LARGE = 1,   ///< the byte size of the samples does not fit in 64 bits
        NO_MEMORY = 2,   ///< the system refused the sample or peak buffer
    };
};

/// Interleaved PCM samples in the processor's byte order, with their format and their peak sample.
class Audio : public Resource
{
private:
    static Array<AudioCodec, UInt_64> codecs;

    UInt_64 sampleRate;
    DataType dataType;
    UInt_8 byteDepth;
    UInt_8 channels;
    UInt_64 frames;
    float length;
    // Bytes before `data` in the allocation that holds it, which is freed from there: a decoder's input
    // taken over with its headers (Adopt). It sits in what would be padding, so the layout keeps its size.
    UInt_32 lead;
    Byte* data;
    Byte* peak;

public:
    static bool HasCodec(UInt_64 hashExt);
    static bool HasCodec(const Str_8& ext);
    /// Registers a codec; false, without a log, when its extension is registered already.
    static bool AddCodec(AudioCodec codec);
    /// The codec of this extension hash (or extension, exactly and by case), null when none is registered;
    /// the registry keeps it.
    static const AudioCodec* GetCodec(UInt_64 hashExt);
    static const AudioCodec* GetCodec(const Str_8& ext);

    Audio();

    /// Loads by the path's extension; the file's name becomes the id.
    explicit Audio(const Str_8& filePath);

    /// Loads as above, then converts the samples when a codec was found.
    Audio(const Str_8& filePath, DataType type);

    /// frames interleaved frames copied from data (left unset when data is null); the peak starts at zero.
    /// A size that does not fit in 64 bits or cannot be allocated leaves the audio empty (only the id set),
    /// with an error log.
    Audio(Str_8 id, UInt_64 sampleRate, DataType dataType, UInt_8 channels, UInt_64 frames, const Byte* data);
    /// The samples are a copy of data's bytes; the frame count follows from their number.
    Audio(Str_8 id, UInt_64 sampleRate, DataType dataType, UInt_8 channels, const Serializer<UInt_64>& data);
    /// As above, taking the serializer's buffer over instead of copying it.
    Audio(Str_8 id, UInt_64 sampleRate, DataType dataType, UInt_8 channels, Serializer<UInt_64>&& data);
    Audio(Str_8 id, UInt_64 sampleRate, DataType dataType, UInt_8 channels, const Vector<Byte, UInt_64>& data);
    Audio(Str_8 id, UInt_64 sampleRate, DataType dataType, UInt_8 channels, const Array<Byte, UInt_64>& data);
    /// frames frames whose samples are allocated but not set; the size is refused as in the copying form.
    Audio(Str_8 id, UInt_64 sampleRate, DataType dataType, UInt_8 channels, UInt_64 frames);
    /// A source whose samples cannot be allocated gives an empty copy, with an error log; assignment then
    /// leaves the target as it was.
    Audio(const Audio& audio);
    Audio(Audio&& audio) noexcept;
    Audio& operator=(const Audio& audio);
    Audio& operator=(Audio&& audio) noexcept;
    ~Audio() override;

    /// Frees the samples and the peak and empties the format; the id stays.
    void Release() override;

    /// The interleaved samples, null when there are none; the audio keeps owning them.
    operator const Byte*() const;
    operator Byte*();

    /// Frames per second.
    UInt_64 GetSampleRate() const;
    DataType GetDataType() const;
    UInt_8 GetByteDepth() const;
    UInt_8 GetBitDepth() const;
    UInt_8 GetChannels() const;
    UInt_64 GetFrameCount() const;
    /// Samples over all channels: frames x channels.
    UInt_64 GetSampleCount() const;
    /// The sample bytes: frames x channels x byte depth.
    UInt_64 GetSize() const;
    /// The duration in seconds; 0 for a sample rate of 0.
    float GetLength() const;

    /// Takes over `block`, an array allocation (freed with delete[]) whose samples, frames x channels x byte
    /// depth bytes of them, begin `offset` bytes in, as the sample buffer, with a peak of zero. The samples
    /// stay where they lie unless the offset does not suit the type's alignment, when they move to the front.
    /// Sizes the constructors would refuse free `block` and give an empty audio and their log (tag "Audio");
    /// a null `block` gives an empty audio.
    static Audio Adopt(Str_8 id, UInt_64 sampleRate, DataType dataType, UInt_8 channels, UInt_64 frames, Byte* block,
                       UInt_64 offset = 0);

    /// Copies at most the byte depth; the rest of the peak keeps its bytes.
    void SetPeak(UInt_64 size, const Byte* newPeak);
    /// The peak sample's bytes (one sample of the data type), null when there is none; the audio owns them.
    const Byte* GetPeak() const;

    /// Samples are numbered over all channels; integers are read as fractions of their full scale.
    SInt_8 SampleAsSInt_8(UInt_64 sample) const;
    SInt_16 SampleAsSInt_16(UInt_64 sample) const;
    SInt_32 SampleAsSInt_32(UInt_64 sample) const;
    SInt_64 SampleAsSInt_64(UInt_64 sample) const;
    float SampleAsFloat(UInt_64 sample) const;

    /// The peak sample read as a type, as the SampleAs forms read samples.
    SInt_8 PeakAsSInt_8() const;
    SInt_16 PeakAsSInt_16() const;
    SInt_32 PeakAsSInt_32() const;
    SInt_64 PeakAsSInt_64() const;
    float PeakAsFloat() const;

    /// Writes through the codec of the path's extension; no file is touched when there is none or it fails.
    bool Export(const Str_8& filePath) const;

    /// Converts every sample and the peak; SINT_8, SINT_16, SINT_32, SINT_64 and FLOAT only, anything else
    /// refused with an ERR log and the audio left as it was (GetAsDataType: an empty audio).
    void ToDataType(DataType newType);
    Audio GetAsDataType(DataType newType) const;

    /// Converts the layout between mono, stereo, 5.1 and 7.1; another pair is refused with an ERR log and the
    /// audio left as it was (GetAsChannels: an empty audio).
    void ToChannels(UInt_8 newChannels);
    Audio GetAsChannels(UInt_8 newChannels) const;

    /// One frame converted to the layout, as ToChannels would; empty, with a log, past the last frame.
    Array<Byte, UInt_64> FrameAsMono(UInt_64 frame) const;
    Array<Byte, UInt_64> FrameAsStereo(UInt_64 frame) const;
    Array<Byte, UInt_64> FrameAsFive_One(UInt_64 frame) const;
    Array<Byte, UInt_64> FrameAsSeven_One(UInt_64 frame) const;

private:
    /// True when a codec was found for the file's extension.
    bool Load(const Str_8& filePath);
    // Sets the format and a zeroed peak; false, with a log and the audio left empty, when the peak cannot be had.
    bool Init(UInt_64 newSampleRate, DataType newType, UInt_8 newChannels, UInt_64 newFrames);
    // Init and a sample buffer of the frames' size; false, with a log and the audio left empty, when the
    // size does not fit in 64 bits or cannot be allocated.
    bool InitFrames(UInt_64 newSampleRate, DataType newType, UInt_8 newChannels, UInt_64 newFrames);
    void InitFromBytes(const Byte* bytes, UInt_64 size);

    /// Whole-buffer type converters: every sample and the peak, into buffers the caller allocated.
    void SInt_8_to_SInt_16(Byte* newData, Byte* newPeak) const;
    void SInt_8_to_SInt_32(Byte* newData, Byte* newPeak) const;
    void SInt_8_to_SInt_64(Byte* newData, Byte* newPeak) const;
    void SInt_8_to_Float(Byte* newData, Byte* newPeak) const;
    void SInt_16_to_SInt_8(Byte* newData, Byte* newPeak) const;
    void SInt_16_to_SInt_32(Byte* newData, Byte* newPeak) const;
    void SInt_16_to_SInt_64(Byte* newData, Byte* newPeak) const;
    void SInt_16_to_Float(Byte* newData, Byte* newPeak) const;
    void SInt_32_to_SInt_8(Byte* newData, Byte* newPeak) const;
    void SInt_32_to_SInt_16(Byte* newData, Byte* newPeak) const;
    void SInt_32_to_SInt_64(Byte* newData, Byte* newPeak) const;
    void SInt_32_to_Float(Byte* newData, Byte* newPeak) const;
    void SInt_64_to_SInt_8(Byte* newData, Byte* newPeak) const;
    void SInt_64_to_SInt_16(Byte* newData, Byte* newPeak) const;
    void SInt_64_to_SInt_32(Byte* newData, Byte* newPeak) const;
    void SInt_64_to_Float(Byte* newData, Byte* newPeak) const;
    void Float_to_SInt_8(Byte* newData, Byte* newPeak) const;
    void Float_to_SInt_16(Byte* newData, Byte* newPeak) const;
    void Float_to_SInt_32(Byte* newData, Byte* newPeak) const;
    void Float_to_SInt_64(Byte* newData, Byte* newPeak) const;

    /// Picks the converter of (dataType, newType); false when the pair has none.
    bool ConvertType(DataType newType, Byte* newData, Byte* newPeak) const;

    /// Layout converters: newFrameCount frames of the new layout from the frames at frameOffset on.
    void ToMono(UInt_64 newFrameCount, Byte* newData, UInt_64 frameOffset) const;
    void Mono_to_Stereo(UInt_64 newFrameCount, Byte* newData, UInt_64 frameOffset) const;
    void Five_One_to_Stereo(UInt_64 newFrameCount, Byte* newData, UInt_64 frameOffset) const;
    void Seven_One_to_Stereo(UInt_64 newFrameCount, Byte* newData, UInt_64 frameOffset) const;
    void Mono_to_Five_One(UInt_64 newFrameCount, Byte* newData, UInt_64 frameOffset) const;
    void Stereo_to_Five_One(UInt_64 newFrameCount, Byte* newData, UInt_64 frameOffset) const;
    void Seven_One_to_Five_One(UInt_64 newFrameCount, Byte* newData, UInt_64 frameOffset) const;
    void Mono_to_Seven_One(UInt_64 newFrameCount, Byte* newData, UInt_64 frameOffset) const;
    void Stereo_to_Seven_One(UInt_64 newFrameCount, Byte* newData, UInt_64 frameOffset) const;
    void Five_One_to_Seven_One(UInt_64 newFrameCount, Byte* newData, UInt_64 frameOffset) const;

    using LayoutConverter = void (Audio::*)(UInt_64 newFrameCount, Byte* newData, UInt_64 frameOffset) const;

    /// The converter from this audio's channel count to newChannels, or null when the pair has none.
    LayoutConverter FindLayoutConverter(UInt_8 newChannels) const;

    /// Writes newFrameCount frames whose positions come from map: a source position, or -1 for the mix.
    void Remap(UInt_64 newFrameCount, Byte* newData, UInt_64 frameOffset, const SInt_8* map, UInt_8 newChannels) const;

    Array<Byte, UInt_64> FrameAs(UInt_8 newChannels, UInt_64 frame, const Char_8* funcTag) const;
};

/// The codes of the ERR logs of the UXA codec, by function tag: "DecodeUXA" and "EncodeUXA" number their
/// failures each from 0. The numbers stay as they are, so a caller may compare Log::GetCode() with them.
struct UXAError
{
    /// The decoder's codes, then the encoder's. A decode whose audio cannot be allocated fails with the
    /// audio's own log (tag "Audio", AudioError).
    enum Code : UInt_64
    {
        VERSION = 0,          ///< "DecodeUXA": a version other than 1.0.0
        SHORT_HEADER = 1,     ///< "DecodeUXA": fewer bytes than the 31 of the header
        DATA_TYPE = 2,        ///< "DecodeUXA": a data type that is no DataType
        BYTE_DEPTH = 3,       ///< "DecodeUXA": a stored byte depth above that of the data type
        DATA_ENDS_EARLY = 4,  ///< "DecodeUXA": fewer bytes than the samples and the peak need
        NO_CHANNELS = 5,      ///< "DecodeUXA": frames without channels
        ENCODE_NO_MEMORY = 0, ///< "EncodeUXA": the system refused the file's buffer
    };
};

/// The codes of the ERR logs of the WAV codec, by function tag: "DecodeWAV" and "EncodeWAV" number their
/// failures each from 0. The numbers stay as they are, so a caller may compare Log::GetCode() with them.
struct WAVError
{
    /// The decoder's codes (3 to 11 name the compressed formats it refuses), then the encoder's.
    enum Code : UInt_64
    {
        NOT_WAVE = 0,             ///< "DecodeWAV": not RIFF, or a RIFF form type other than "WAVE"
        NO_FORMAT_CHUNK = 1,      ///< "DecodeWAV": no "fmt " chunk
        NO_DATA_CHUNK = 2,        ///< "DecodeWAV": no "data" chunk
        MS_ADPCM = 3,             ///< "DecodeWAV": format tag 2, Microsoft ADPCM
        A_LAW = 4,                ///< "DecodeWAV": format tag 6, ITU G.711 a-law
        MU_LAW = 5,               ///< "DecodeWAV": format tag 7, ITU G.711 mu-law
        IMA_ADPCM = 6,            ///< "DecodeWAV": format tag 17, IMA ADPCM
        YAMAHA_ADPCM = 7,         ///< "DecodeWAV": format tag 22, ITU G.723 ADPCM (Yamaha)
        GSM = 8,                  ///< "DecodeWAV": format tag 49, GSM 6.10
        G721_ADPCM = 9,           ///< "DecodeWAV": format tag 64, ITU G.721 ADPCM
        MPEG = 10,                ///< "DecodeWAV": format tag 80, MPEG
        EXPERIMENTAL = 11,        ///< "DecodeWAV": format tag 65535, experimental
        UNKNOWN_COMPRESSION = 12, ///< "DecodeWAV": any other tag but 1 and 3 (the extensible 65534 included)
        SHORT_FORMAT_CHUNK = 13,  ///< "DecodeWAV": a "fmt " chunk under 16 bytes
        CHANNELS = 14,            ///< "DecodeWAV": 0 channels, or more than 255
        SAMPLE_RATE = 15,         ///< "DecodeWAV": a sample rate of 0
        BIT_DEPTH = 16,           ///< "DecodeWAV": bits per sample whose byte depth is not 1, 2, 3, 4 or 8
        ENCODE_EMPTY = 0,         ///< "EncodeWAV": no audio, or one without channels, frames or samples
        ENCODE_TYPE = 1,          ///< "EncodeWAV": a sample type the format cannot hold
        ENCODE_SAMPLE_RATE = 2,   ///< "EncodeWAV": a sample rate of 0 or above 32 bits
        ENCODE_SIZE = 3,          ///< "EncodeWAV": sizes or rates beyond the format's 32 bits
    };
};

/// The built-in codecs' callbacks.
bool EncodeUXA(const AudioCodec* codec, Serializer<UInt_64>& out, const Audio* in);
bool DecodeUXA(const AudioCodec* codec, Serializer<UInt_64>& in, Audio* out);
bool DecodeWAV(const AudioCodec* codec, Serializer<UInt_64>& in, Audio* out);

/// The built-in codecs' file callbacks: the same audio, logs, codes and texts as DecodeUXA and DecodeWAV
/// over the file's bytes, read without holding the whole file. The headers (for WAV, every chunk header and
/// the "fmt " chunk) are read first and checked against the file's size before anything is allocated; the
/// samples are then read straight into the audio's buffer, for WAV in pieces whose peak is taken while they
/// are in the cache. A file that cannot be read, or that shrinks while it is read, is an ERR log from
/// "Audio" (MediaError::NOT_READ_WHOLE) and leaves `out` as it was.
bool LoadUXA(const AudioCodec* codec, File& file, Audio* out);
bool LoadWAV(const AudioCodec* codec, File& file, Audio* out);

/// Writes `in` as a WAV file into `out` (replacing its content): SINT_8 and UINT_8 as 8-bit unsigned PCM,
/// SINT_16, SINT_24 and SINT_32 as signed PCM (format tag 1), FLOAT and DOUBLE as IEEE floats (tag 3, with
/// a "fact" chunk), 1 to 255 channels. False with an ERR log, `out` untouched, for audio without samples,
/// other sample types, or sizes beyond the format's 32 bits. Not registered by the framework's main: call
/// it through a codec record of your own. The codec is not used and may be null.
bool EncodeWAV(const AudioCodec* codec, Serializer<UInt_64>& out, const Audio* in);

} // namespace ulm
