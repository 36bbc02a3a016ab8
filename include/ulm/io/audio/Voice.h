#pragma once

#include "ulm/Types.h"

namespace ulm
{

class AudioMixer;

/// A handle to one sound playing in an AudioMixer. Copies refer to the same voice. A handle must not outlive
/// its mixer; one that refers to no voice (default-built, or returned by a refused Play) reports finished.
class Voice
{
private:
    AudioMixer* mixer;
    UInt_32 slot;
    UInt_32 generation;

public:
    Voice();
    Voice(AudioMixer* mixer, UInt_32 slot, UInt_32 generation);

    /// True when the handle was returned by a Play or Stream that started a voice.
    bool IsValid() const;

    /// Holds the voice at its position from the next cycle on; Resume goes on from there.
    void Pause();
    void Resume();
    /// Ends the voice at the next cycle; it reports finished once the mixer has let go of it.
    void Stop();
    /// Gain applied to the samples: 1 leaves them as they are; negative and NaN values count as 0.
    void SetVolume(float volume);
    /// Repeats the sound from its first frame when it reaches its end; ignored by streams.
    void SetLoop(bool loop);
    /// Moves to a frame of the sound (clamped to its length) at the next cycle; ignored by streams.
    void Seek(UInt_64 frame);

    /// What was last asked for, so it holds at once, before the audio thread acts on it.
    bool IsPaused() const;
    bool IsLooping() const;
    float GetVolume() const;

    /// The next frame of the sound to be mixed, in the sound's own frames (a stream counts what it produced).
    /// It stays readable after the voice finished until a later voice takes its place, and is 0 then.
    UInt_64 GetPosition() const;
    /// Times the sound wrapped from its end to its start while looping.
    UInt_64 GetLoopCount() const;
    /// Frames of the sound (0 for a stream) and its sample rate.
    UInt_64 GetFrameCount() const;
    UInt_64 GetSampleRate() const;
    /// True once the mixer has mixed the voice's last frame or stopped it; the device may still be playing
    /// that frame (see AudioDevice::Drain). A stream's callback is never called again once this is true.
    bool IsFinished() const;
};

} // namespace ulm
