/*
 * Forwards playback commands and queries to a mixer, naming its target by a slot and generation
 * passed along with each call. Commands go through one Control call that carries an operation, a
 * float and a frame number, with zero in whichever the operation does not use. Queries take one
 * field from a fresh Inspect result. Without a mixer, commands do nothing and queries return fixed
 * defaults.
 */
#include "ulm/io/audio/Voice.h"
#include "ulm/io/audio/AudioMixer.h"

namespace ulm
{

Voice::Voice() : mixer(nullptr), slot(0), generation(0) {}

Voice::Voice(AudioMixer* mixer, UInt_32 slot, UInt_32 generation) : mixer(mixer), slot(slot), generation(generation) {}

bool Voice::IsValid() const
{
    // Tests only the pointer and does not ask the mixer, so this can stay true after IsFinished
    // turns true.
    return mixer != nullptr;
}

void Voice::Pause()
{
    if (mixer)
        mixer->Control(slot, generation, AudioMixer::VoiceOp::PAUSE, 0.0f, 0);
}

void Voice::Resume()
{
    if (mixer)
        mixer->Control(slot, generation, AudioMixer::VoiceOp::RESUME, 0.0f, 0);
}

void Voice::Stop()
{
    if (mixer)
        mixer->Control(slot, generation, AudioMixer::VoiceOp::STOP, 0.0f, 0);
}

void Voice::SetVolume(float volume)
{
    if (mixer)
        mixer->Control(slot, generation, AudioMixer::VoiceOp::VOLUME, volume, 0);
}

void Voice::SetLoop(bool loop)
{
    // The flag travels in the float argument, 1 for on and 0 for off.
    if (mixer)
        mixer->Control(slot, generation, AudioMixer::VoiceOp::LOOP, loop ? 1.0f : 0.0f, 0);
}

void Voice::Seek(UInt_64 frame)
{
    if (mixer)
        mixer->Control(slot, generation, AudioMixer::VoiceOp::SEEK, 0.0f, frame);
}

bool Voice::IsPaused() const
{
    return mixer && mixer->Inspect(slot, generation).paused;
}

bool Voice::IsLooping() const
{
    return mixer && mixer->Inspect(slot, generation).looping;
}

float Voice::GetVolume() const
{
    return mixer ? mixer->Inspect(slot, generation).volume : 0.0f;
}

UInt_64 Voice::GetPosition() const
{
    return mixer ? mixer->Inspect(slot, generation).position : 0;
}

UInt_64 Voice::GetLoopCount() const
{
    return mixer ? mixer->Inspect(slot, generation).loops : 0;
}

UInt_64 Voice::GetFrameCount() const
{
    return mixer ? mixer->Inspect(slot, generation).frames : 0;
}

UInt_64 Voice::GetSampleRate() const
{
    return mixer ? mixer->Inspect(slot, generation).sampleRate : 0;
}

bool Voice::IsFinished() const
{
    // With no mixer this is true, unlike the other queries' false or zero, so a loop waiting for
    // the end stops.
    return !mixer || mixer->Inspect(slot, generation).finished;
}

} // namespace ulm
