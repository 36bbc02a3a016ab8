#pragma once

#include "ulm/DataType.h"
#include "ulm/Str.h"
#include "ulm/Types.h"
#include "ulm/io/audio/AudioMixer.h"
#include "ulm/io/audio/Voice.h"

namespace ulm
{

class Audio;
class BaseAudioOut;

/// The codes of the ERR logs of the device: Open's (function tag "Open"), and the one of Play and Stream on a
/// closed device, which goes on from the mixer's codes of those tags (AudioMixerError). The numbers stay as
/// they are, so a caller may compare Log::GetCode() with them.
struct AudioDeviceError
{
    /// Open raises one log when it fails; code 1 covers every configuration it refuses.
    enum Code : UInt_64
    {
        NO_BACKEND = 0,        ///< "Open": this build has neither PipeWire nor ALSA
        UNSUPPORTED = 1,       ///< "Open": the format, the voice count or the backend asked for is unsupported
        NO_ANSWER = 2,         ///< "Open": no sound server or device answered
        NO_SUCH_OUTPUT = 3,    ///< "Open": the named output does not exist
        OPEN_FAILED = 4,       ///< "Open": the sound system refused or never started the stream
        BACKEND_NOT_BUILT = 5, ///< "Open": the backend asked for is not part of this build
        NOT_OPEN = 6,          ///< "Play", "Stream": the device is not open
    };
};

/// The sound systems a device can play through.
enum class AudioBackend : UInt_8
{
    NONE = 0,     ///< no device open
    AUTO = 1,     ///< PipeWire, and ALSA when no PipeWire daemon answers
    PIPEWIRE = 2, ///< PipeWire's native stream API
    ALSA = 3      ///< ALSA's PCM interface
};

/// What a device is opened with.
struct AudioDeviceConfig
{
    Str_8 device; ///< an output by name (a PipeWire node name, an ALSA PCM); empty: default
    AudioBackend backend = AudioBackend::AUTO;
    UInt_64 sampleRate = 48000;          ///< frames per second the mixer writes
    UInt_8 channels = 2;                 ///< 1 to 8
    DataType dataType = DataType::FLOAT; ///< SINT_8, SINT_16, SINT_24, SINT_32, FLOAT or DOUBLE
    UInt_32 latency = 0;                 ///< frames per cycle asked for; 0 leaves it to the sound system
    Str_8 appName;                       ///< shown in the desktop's mixer; empty: the application's name
    Str_8 role = "Game";                 ///< PipeWire's media role: Music, Movie, Game, Notification, ...
    UInt_32 maxVoices = 64;              ///< voices that can play at once
};

/// One playback stream on the desktop's sound server (PipeWire) or on ALSA, fed by its own AudioMixer on the
/// backend's audio thread. Opening waits, for a bounded time, until the sound system has taken the stream.
class AudioDevice
{
private:
    BaseAudioOut* out;
    AudioMixer* mixer;
    AudioBackend backend;
    Str_8 name;

public:
    AudioDevice();
    ~AudioDevice();
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;
    AudioDevice(AudioDevice&& device) noexcept;
    AudioDevice& operator=(AudioDevice&& device) noexcept;

    /// Opens an output (closing one already open). False, with one ERR log of tag "Open" saying why, when the
    /// format is unsupported, the backend is not part of this build, no sound server or device answers, or
    /// the named device does not exist.
    bool Open(const AudioDeviceConfig& config = {});
    /// Stops the audio thread and lets go of the stream; every voice ends. Nothing happens on a closed device.
    void Close();

    bool IsOpen() const { return out != nullptr; }
    /// True when the sound system dropped the stream (the device went away or the server quit).
    bool IsLost() const;

    AudioBackend GetBackend() const { return backend; }
    /// The name of the output asked for, or empty for the default one.
    Str_8 GetDeviceName() const { return name; }
    /// The format the mixer writes; 0 when closed.
    UInt_64 GetSampleRate() const;
    UInt_8 GetChannels() const;
    DataType GetDataType() const;
    /// Frames per cycle that the sound system asks for (PipeWire's quantum, ALSA's buffer), once known.
    UInt_32 GetLatency() const;

    /// The device's mixer, or null when closed; it lives until Close.
    AudioMixer* GetMixer() { return mixer; }

    /// The mixer's Play and Stream; on a closed device an invalid voice and an ERR log.
    Voice Play(const Audio& audio, const VoiceConfig& config = {});
    Voice Play(Audio&& audio, const VoiceConfig& config = {});
    Voice Stream(StreamCb cb, void* user, UInt_64 sampleRate, UInt_8 channels, const VoiceConfig& config = {});

    /// Cycles that went without our data: PipeWire's cycles whose data came after their deadline or found no free
    /// buffer, and the underruns that ALSA reports.
    UInt_64 GetUnderruns() const;
    /// Failures on the audio thread, of the backend and of the mixer.
    UInt_64 GetFailures() const;

    /// Waits until what the mixer rendered before the call has left the device's buffers (the mixer keeps
    /// running). False when the device is closed or lost, or the audio thread stopped rendering.
    bool Drain();

    /// Whether a backend is part of this build (AUTO: either one).
    static bool HasBackend(AudioBackend backend);
};

} // namespace ulm
