#pragma once

#include "ulm/Types.h"

namespace ulm
{

class Audio;

/// The codes of the ERR logs of ChannelMix::Apply (function tag "Apply"). The numbers stay as they are, so a
/// caller may compare Log::GetCode() with them.
struct ChannelMixError
{
    /// A result too large to count and one that memory refuses share a code.
    enum Code : UInt_64
    {
        NOT_REMIXABLE = 0, ///< an audio without samples or channels, of no known type, or a count of 0
        TOO_LARGE = 1,     ///< the remixed samples' byte size does not fit in 64 bits
        NO_MEMORY = 1,     ///< the system refused the mixing tables (the remixed audio's own refusal is its log)
    };
};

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
