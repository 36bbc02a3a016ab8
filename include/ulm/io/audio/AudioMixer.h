#pragma once

#include "ulm/DataType.h"
#include "ulm/Types.h"
#include "ulm/io/audio/Voice.h"

namespace ulm
{

class Audio;

/// The codes of the ERR logs of the mixer, by function tag: the constructor ("AudioMixer") and the voices
/// ("Play", "Stream", and "Voice" and "StopAll" for a full queue). The numbers stay as they are, so a caller
/// may compare Log::GetCode() with them.
struct AudioMixerError
{
    /// The constructor's codes, then the voices'; an AudioDevice adds AudioDeviceError::NOT_OPEN (6).
    enum Code : UInt_64
    {
        FORMAT = 0,          ///< "AudioMixer": a rate, channel count, sample type or voice count it cannot mix
        NO_MIXER_MEMORY = 1, ///< "AudioMixer": the system refused the voice tables
        NOT_PLAYABLE = 0,    ///< "Play", "Stream": no samples, rate or known type; a stream without callback
        VOICES_IN_USE = 1,   ///< "Play", "Stream": every voice is playing
        QUEUE_FULL = 2,      ///< "Play", "Stream", "Voice", "StopAll": the audio thread collects no commands
        RATE = 3,            ///< "Play", "Stream": a rate above 10 MHz, or one that cannot be resampled
        INVALID_MIXER = 4,   ///< "Play", "Stream": the mixer has no valid format
        NO_VOICE_MEMORY = 5, ///< "Play", "Stream": the system refused a voice's buffers
    };
};

/// Fills up to frameCount interleaved float frames (of the channel count given to Stream) on the audio thread
/// and returns how many it wrote: fewer than asked ends the stream after them; a negative value is a failure,
/// counted by the mixer, and that request plays as silence while the stream goes on. The callback may touch
/// only the frames given and its own data: no allocation, no log, no lock that another thread holds for long,
/// and no call into the device, mixer or voices.
using StreamCb = SInt_64 (*)(float* frames, UInt_64 frameCount, void* user);

/// How a voice starts.
struct VoiceConfig
{
    float volume = 1.0f;    ///< gain applied to the samples
    bool loop = false;      ///< repeats from the first frame at the end (not for streams)
    bool paused = false;    ///< starts held; Voice::Resume starts it
    UInt_64 startFrame = 0; ///< first frame of the sound to play (not for streams)
};

/// Mixes voices into interleaved frames of one format. Sounds of another rate are resampled (Resampler) and
/// sounds of another channel count are mixed down or up (ChannelMix); samples of every type are read as float,
/// summed, and written in the mixer's type: integers clipped to their range, floats clamped to [-1, 1].
/// Control calls may come from any thread. Render runs on the audio thread: it takes no lock, allocates nothing
/// and raises no log; the commands it needs reach it through a queue that it empties at the start of each call,
/// so everything asked for between BeginGroup and EndGroup takes effect in the same cycle.
class AudioMixer
{
private:
    struct State;
    State* state;

    friend class Voice;

public:
    /// A mixer that writes frames of the given rate, channel count (1 to 8) and type (SINT_8, SINT_16, SINT_24,
    /// SINT_32, FLOAT or DOUBLE), with room for maxVoices voices at once; an unsupported format, or voice
    /// tables that memory cannot hold, give a mixer that is not valid (ERR log) and renders silence.
    AudioMixer(UInt_64 sampleRate, UInt_8 channels, DataType dataType, UInt_32 maxVoices = 64);
    ~AudioMixer();
    AudioMixer(const AudioMixer&) = delete;
    AudioMixer& operator=(const AudioMixer&) = delete;

    bool IsValid() const;
    UInt_64 GetSampleRate() const;
    UInt_8 GetChannels() const;
    DataType GetDataType() const;
    /// Bytes of one output frame.
    UInt_32 GetFrameSize() const;

    /// Starts a voice on a copy of the audio's samples (the audio may go at once). An empty audio, a type
    /// without a byte depth, a rate of 0, no free voice, a full command queue or a copy that memory cannot
    /// hold give an invalid voice and an ERR log.
    Voice Play(const Audio& audio, const VoiceConfig& config = {});
    /// As above, taking the audio's samples over instead of copying them.
    Voice Play(Audio&& audio, const VoiceConfig& config = {});
    /// Starts a voice that asks cb for frames of the given rate and channel count as it plays.
    Voice Stream(StreamCb cb, void* user, UInt_64 sampleRate, UInt_8 channels, const VoiceConfig& config = {});

    /// Collects every command until the matching EndGroup and hands them to the audio thread at once, so the
    /// voices started, paused, resumed or stopped in between change in the same cycle. Groups nest.
    void BeginGroup();
    void EndGroup();

    /// Stops every voice at the next cycle.
    void StopAll();

    /// Gain applied to the whole mix; negative and NaN values count as 0.
    void SetVolume(float volume);
    float GetVolume() const;

    /// Voices started and not yet finished.
    UInt_32 GetVoiceCount() const;
    /// Failures on the audio thread: stream callbacks that reported one or wrote more than asked.
    UInt_64 GetFailures() const;
    /// Frames rendered so far.
    UInt_64 GetRenderedFrames() const;

    /// Writes frameCount frames in the mixer's format to out. Called by one thread at a time (the audio thread).
    void Render(void* out, UInt_64 frameCount);

private:
    enum class VoiceOp : UInt_8
    {
        PAUSE,
        RESUME,
        STOP,
        VOLUME,
        LOOP,
        SEEK
    };

    struct VoiceInfo
    {
        bool finished = true;
        bool paused = false;
        bool looping = false;
        float volume = 0.0f;
        UInt_64 position = 0;
        UInt_64 loops = 0;
        UInt_64 frames = 0;
        UInt_64 sampleRate = 0;
    };

    Voice Start(Audio* owned, StreamCb cb, void* user, UInt_64 sampleRate, UInt_8 channels, const VoiceConfig& config,
                const Char_8* funcTag);
    void Control(UInt_32 slot, UInt_32 generation, VoiceOp op, float value, UInt_64 frame);
    VoiceInfo Inspect(UInt_32 slot, UInt_32 generation);
};

} // namespace ulm
