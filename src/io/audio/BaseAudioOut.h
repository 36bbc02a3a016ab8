#pragma once

// The face of a playback backend: it opens an output in a format, then feeds it from a mixer on its own audio
// thread. Only the device uses it, so no sound system's types reach a public header.

#include "ulm/DataType.h"
#include "ulm/Str.h"
#include "ulm/Types.h"

#include <atomic>

namespace ulm
{

class AudioMixer;

struct AudioOutRequest
{
    Str_8 device;
    UInt_64 sampleRate = 0;
    UInt_8 channels = 0;
    DataType dataType = DataType::FLOAT;
    UInt_32 latency = 0;
    Str_8 appName;
    Str_8 role;
};

enum class AudioOutResult : UInt_8
{
    OK,
    NO_SERVER, // nothing answered: the next backend may be tried
    NO_DEVICE, // the named output does not exist
    FAILED
};

class BaseAudioOut
{
protected:
    std::atomic<AudioMixer*> mixer{nullptr};
    std::atomic<UInt_64> underruns{0};
    std::atomic<UInt_64> failures{0};
    std::atomic<bool> lost{false};
    std::atomic<UInt_32> latency{0};
    UInt_64 sampleRate = 0;
    UInt_8 channels = 0;
    DataType dataType = DataType::FLOAT;

public:
    virtual ~BaseAudioOut() = default;

    // Connects and settles the format; on failure, reason completes the device's log message.
    virtual AudioOutResult Open(const AudioOutRequest& request, Str_8& reason) = 0;
    // From here on the audio thread renders from the mixer; before, it plays silence.
    virtual void Start(AudioMixer* newMixer) = 0;
    // Stops the audio thread; the mixer is not used after this returns.
    virtual void Close() = 0;
    // Frames held after the mixer: how many more must be rendered before a frame rendered now has played.
    virtual UInt_64 GetQueuedFrames() const = 0;

    UInt_64 GetSampleRate() const { return sampleRate; }
    UInt_8 GetChannels() const { return channels; }
    DataType GetDataType() const { return dataType; }
    UInt_32 GetLatency() const { return latency.load(std::memory_order_relaxed); }
    UInt_64 GetUnderruns() const { return underruns.load(std::memory_order_relaxed); }
    UInt_64 GetFailures() const { return failures.load(std::memory_order_relaxed); }
    bool IsLost() const { return lost.load(std::memory_order_relaxed); }
};

} // namespace ulm
