/*
 * Plays mixed audio through PipeWire or ALSA. Open checks the request, opens a backend, builds a
 * mixer in the format that backend reports and then starts the backend with it. From there the
 * backend has the mixer's address, so Close shuts the backend down before the mixer is deleted.
 * Play and Stream pass on to the mixer, while loss, latency and underruns come from the backend.
 * Both pointers are null while the device is closed, and the getters that read them then answer
 * with zero, false or FLOAT.
 */
#include "ulm/io/audio/AudioDevice.h"
#include "AudioOut_ALSA.h"
#include "AudioOut_PW.h"
#include "BaseAudioOut.h"
#include "ulm/Log.h"
#include "ulm/ULM.h"
#include "ulm/io/audio/Audio.h"

#include <cerrno>
#include <chrono>
#include <thread>

namespace ulm
{

namespace
{

bool DeviceType(DataType type)
{
    return type == DataType::SINT_8 || type == DataType::SINT_16 || type == DataType::SINT_24 ||
           type == DataType::SINT_32 || type == DataType::FLOAT || type == DataType::DOUBLE;
}

// The rates both sound systems take.
constexpr UInt_64 minRate = 1000;
constexpr UInt_64 maxRate = 768000;

// The application's own name wins when one is set; otherwise glibc's name of the running program,
// without its directory, is used.
Str_8 DefaultAppName()
{
    Str_8 app = GetAppName_8();
    if (app.Size())
        return app;
    return Str_8(program_invocation_short_name);
}

// The format and the backend asked for, checked before any sound system is asked.
bool CheckConfig(const AudioDeviceConfig& config)
{
    // Both rate limits are inclusive, so 1000 and 768000 Hz pass and 999 does not; channels run
    // from 1 to 8.
    if (config.sampleRate < minRate || config.sampleRate > maxRate || !config.channels || config.channels > 8 ||
        !DeviceType(config.dataType) || !config.maxVoices)
    {
        ULM_LOG(LogType::ERR, AudioDeviceError::UNSUPPORTED, "Open",
                "Audio output of " + Str_8::FromNum(config.sampleRate) + " Hz, " + Str_8::FromNum(config.channels) +
                    " channels, sample type " + Str_8::FromNum(static_cast<UInt_8>(config.dataType)) + " and " +
                    Str_8::FromNum(config.maxVoices) + " voices is unsupported.");
        return false;
    }
    // The comparison relies on ALSA being the last backend in the enum; a value behind it is
    // turned away here.
    if (config.backend == AudioBackend::NONE || config.backend > AudioBackend::ALSA)
    {
        ULM_LOG(LogType::ERR, AudioDeviceError::UNSUPPORTED, "Open", "No audio backend was asked for.");
        return false;
    }
    if (!AudioDevice::HasBackend(config.backend))
    {
        if (config.backend == AudioBackend::AUTO)
            ULM_LOG(LogType::ERR, AudioDeviceError::NO_BACKEND, "Open",
                    "Audio output is not part of this build: it has neither PipeWire nor ALSA.");
        else
            ULM_LOG(LogType::ERR, AudioDeviceError::BACKEND_NOT_BUILT, "Open",
                    Str_8(config.backend == AudioBackend::PIPEWIRE ? "PipeWire" : "ALSA") +
                        " audio output is not part of this build.");
        return false;
    }
    return true;
}

AudioOutRequest MakeRequest(const AudioDeviceConfig& config)
{
    AudioOutRequest request;
    request.device = config.device;
    request.sampleRate = config.sampleRate;
    request.channels = config.channels;
    request.dataType = config.dataType;
    request.latency = config.latency;
    request.appName = config.appName.Size() ? config.appName : DefaultAppName();
    request.role = config.role.Size() ? config.role : Str_8("Game");
    return request;
}

// Opens the stream on `out`, which is handed back when it opened and deleted when not; then its reason is
// joined to what the backends tried before it said.
BaseAudioOut* OpenOn(BaseAudioOut* out, const AudioOutRequest& request, AudioOutResult& result, Str_8& failure)
{
    Str_8 reason;
    result = out->Open(request, reason);
    if (result == AudioOutResult::OK)
        return out;
    delete out;
    // After two failed tries the text holds both reasons in the order of the tries, so one log can
    // name them together.
    failure = failure.Size() ? failure + ", and " + reason : reason;
    return nullptr;
}

// PipeWire first; ALSA stands in only where no PipeWire daemon answered at all. Null, with one log that
// names what each backend said, when none opens.
BaseAudioOut* OpenBackend(AudioBackend asked, const AudioOutRequest& request, AudioBackend& opened)
{
    Str_8 failure;
    // Starting from NO_SERVER lets ALSA be tried when PipeWire was skipped, because it was not
    // built or ALSA was asked for.
    AudioOutResult result = AudioOutResult::NO_SERVER;
    BaseAudioOut* out = nullptr;
    if (asked != AudioBackend::ALSA && AudioDevice::HasBackend(AudioBackend::PIPEWIRE))
    {
        out = OpenOn(NewAudioOut_PW(), request, result, failure);
        opened = AudioBackend::PIPEWIRE;
    }
    // An AUTO request goes on to ALSA only if PipeWire gave NO_SERVER or was skipped. A PipeWire
    // that answered but had no such device ends the search, and its result picks the error code
    // below.
    if (!out && asked != AudioBackend::PIPEWIRE && AudioDevice::HasBackend(AudioBackend::ALSA) &&
        result == AudioOutResult::NO_SERVER)
    {
        out = OpenOn(NewAudioOut_ALSA(), request, result, failure);
        opened = AudioBackend::ALSA;
    }
    if (out)
        return out;
    const AudioDeviceError::Code code = result == AudioOutResult::NO_SERVER   ? AudioDeviceError::NO_ANSWER
                                        : result == AudioOutResult::NO_DEVICE ? AudioDeviceError::NO_SUCH_OUTPUT
                                                                              : AudioDeviceError::OPEN_FAILED;
    const Str_8 lead = result == AudioOutResult::NO_SERVER ? Str_8("No audio output answered: ")
                                                           : Str_8("The audio output could not be opened: ");
    ULM_LOG(LogType::ERR, code, "Open", lead + failure + ".");
    return nullptr;
}

} // namespace

AudioDevice::AudioDevice() : out(nullptr), mixer(nullptr), backend(AudioBackend::NONE) {}

AudioDevice::~AudioDevice()
{
    Close();
}

// Only the pointer to the mixer changes hands. The mixer itself stays at its address, which the
// running backend and the voices were given.
AudioDevice::AudioDevice(AudioDevice&& device) noexcept
    : out(device.out), mixer(device.mixer), backend(device.backend), name(std::move(device.name))
{
    device.out = nullptr;
    device.mixer = nullptr;
    device.backend = AudioBackend::NONE;
}

AudioDevice& AudioDevice::operator=(AudioDevice&& device) noexcept
{
    if (this == &device)
        return *this;
    // The stream this device had is shut down first, otherwise its backend and mixer would leak
    // when the pointers are overwritten.
    Close();
    out = device.out;
    mixer = device.mixer;
    backend = device.backend;
    name = std::move(device.name);
    device.out = nullptr;
    device.mixer = nullptr;
    device.backend = AudioBackend::NONE;
    return *this;
}

bool AudioDevice::HasBackend(AudioBackend which)
{
    bool pw = false, alsa = false;
#if ULM_HAVE_PIPEWIRE
    pw = true;
#endif
#if ULM_HAVE_ALSA
    alsa = true;
#endif
    switch (which)
    {
    case AudioBackend::AUTO:
        return pw || alsa;
    case AudioBackend::PIPEWIRE:
        return pw;
    case AudioBackend::ALSA:
        return alsa;
    default:
        return false;
    }
}

bool AudioDevice::Open(const AudioDeviceConfig& config)
{
    // Reopening drops the old stream and its voices before the request is checked, so a failed
    // Open leaves the device closed.
    Close();
    if (!CheckConfig(config))
        return false;
    AudioBackend opened = AudioBackend::NONE;
    out = OpenBackend(config.backend, MakeRequest(config), opened);
    if (!out)
        return false;
    // The mixer takes the format the backend reports, which may differ from the request;
    // GetSampleRate, GetChannels and GetDataType then answer with it.
    mixer = new AudioMixer(out->GetSampleRate(), out->GetChannels(), out->GetDataType(), config.maxVoices);
    if (!mixer->IsValid())
    {
        // Close also removes the backend, which has opened but not started.
        Close();
        return false;
    }
    out->Start(mixer);
    backend = opened;
    name = config.device;
    return true;
}

void AudioDevice::Close()
{
    if (out)
    {
        out->Close();
        delete out;
    }
    delete mixer;
    out = nullptr;
    mixer = nullptr;
    backend = AudioBackend::NONE;
    name = Str_8();
}

bool AudioDevice::IsLost() const
{
    return out && out->IsLost();
}

UInt_64 AudioDevice::GetSampleRate() const
{
    return mixer ? mixer->GetSampleRate() : 0;
}

UInt_8 AudioDevice::GetChannels() const
{
    return mixer ? mixer->GetChannels() : 0;
}

DataType AudioDevice::GetDataType() const
{
    return mixer ? mixer->GetDataType() : DataType::FLOAT;
}

UInt_32 AudioDevice::GetLatency() const
{
    return out ? out->GetLatency() : 0;
}

Voice AudioDevice::Play(const Audio& audio, const VoiceConfig& config)
{
    if (!mixer)
    {
        ULM_LOG(LogType::ERR, AudioDeviceError::NOT_OPEN, "Play", "The audio device is not open.");
        return Voice();
    }
    return mixer->Play(audio, config);
}

Voice AudioDevice::Play(Audio&& audio, const VoiceConfig& config)
{
    if (!mixer)
    {
        ULM_LOG(LogType::ERR, AudioDeviceError::NOT_OPEN, "Play", "The audio device is not open.");
        return Voice();
    }
    return mixer->Play(std::move(audio), config);
}

Voice AudioDevice::Stream(StreamCb cb, void* user, UInt_64 sampleRate, UInt_8 channels, const VoiceConfig& config)
{
    if (!mixer)
    {
        ULM_LOG(LogType::ERR, AudioDeviceError::NOT_OPEN, "Stream", "The audio device is not open.");
        return Voice();
    }
    return mixer->Stream(cb, user, sampleRate, channels, config);
}

UInt_64 AudioDevice::GetUnderruns() const
{
    return out ? out->GetUnderruns() : 0;
}

UInt_64 AudioDevice::GetFailures() const
{
    // Adds the backend's failures to the mixer's, which counts stream callbacks that returned a
    // negative or too large frame count.
    return (out ? out->GetFailures() : 0) + (mixer ? mixer->GetFailures() : 0);
}

// Waits until the mixer has rendered as many more frames as the backend had queued at the call.
// Rendered frames include silence, so this does not wait for voices to end. Returns false when the
// device is closed or lost or the time runs out; with nothing queued it returns true at once.
bool AudioDevice::Drain()
{
    if (!out || !mixer)
        return false;
    UInt_64 start = mixer->GetRenderedFrames();
    UInt_64 target = start + out->GetQueuedFrames();
    // Bounded by many times the time the frames take to play, so a stalled audio thread cannot hang the caller.
    UInt_64 rate = mixer->GetSampleRate();
    // Two seconds plus twenty times the playing time: 4800 queued frames at 48000 Hz last 100 ms,
    // so the limit is 2000 + 20000 * 4800 / 48000 = 4000 ms.
    auto limit = std::chrono::milliseconds(2000 + 20000 * (target - start) / rate);
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (mixer->GetRenderedFrames() < target)
    {
        if (out->IsLost() || std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace ulm
