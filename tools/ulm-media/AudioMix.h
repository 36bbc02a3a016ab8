#pragma once

#include "ulm/Str.h"
#include "ulm/io/audio/Audio.h"

namespace ulm::media
{

// Channel and sample-type changes of the convert command.
class AudioMix
{
public:
    AudioMix() = delete;

    /// Mono to stereo duplicates, stereo to mono averages, 5.1 to stereo mixes by ITU-R BS.775 (centre and
    /// surround at -3 dB, LFE dropped), results clamped to the type's range; the same count copies. False
    /// with `error` for any other pair.
    // TODO: switch to the audio output's shared channel mixer once it is in the framework.
    static bool ToChannels(const Audio& in, UInt_8 channels, Audio& out, Str_8& error);

    /// Samples as fractions of full scale in the new type, truncated toward zero and clamped, as the
    /// framework converts them; also between the types its conversions leave out (24-bit, unsigned 8-bit,
    /// doubles). False with `error` for a type no conversion reads or writes.
    static bool ToDataType(const Audio& in, DataType type, Audio& out, Str_8& error);
};

} // namespace ulm::media
