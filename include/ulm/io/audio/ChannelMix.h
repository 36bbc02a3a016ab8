#pragma once

#include "ulm/Types.h"

namespace ulm
{

class Audio;

/// Downmix and upmix by channel position, the way the mixer plays a sound of another channel count. Channel
/// counts imply the usual layouts: 1 mono, 2 FL FR, 3 FL FR FC, 4 FL FR BL BR, 5 FL FR FC BL BR, 6 (5.1) FL FR
/// FC LFE BL BR, 7 FL FR FC LFE BC SL SR, 8 (7.1) FL FR FC LFE BL BR SL SR; higher counts are numbered
/// channels. Mono goes to both front channels; stereo to mono is the average; to stereo, centre and
/// surround channels add at 1/sqrt(2) (ITU-R BS.775) and the LFE is left out, so a loud surround mix can clip.
class ChannelMix
{
public:
    /// Fills matrix[out * from + in] with the gain of input channel in on output channel out. False (and an
    /// untouched matrix) when either count is 0.
    static bool GetMatrix(UInt_8 from, UInt_8 to, float* matrix);

    /// A new audio of the same id, rate and sample type with the given channel count. An output channel fed
    /// by one input at gain 1 is copied bit for bit; the others are mixed in double precision and written
    /// back clipped to the type's range (floats are not clamped). The peak is recomputed as the largest
    /// sample. An empty audio, a type without a byte depth or a count of 0 give an empty audio (ERR log).
    static Audio Apply(const Audio& audio, UInt_8 channels);
};

} // namespace ulm
