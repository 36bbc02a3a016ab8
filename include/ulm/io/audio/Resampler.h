#pragma once

#include "ulm/Types.h"

namespace ulm
{

/// Sample-rate conversion by a windowed sinc: a Kaiser window (beta 8.6, about 86 dB of stop band) over 32
/// frames of the lower rate on each side, cut off at 0.92 of the lower Nyquist frequency. When the rate ratio
/// reduces to a denominator of at most 1024 the polyphase table holds every phase exactly; otherwise it holds
/// 512 phases and interpolates between neighbours. The tables are built once here, so the per-frame work
/// allocates nothing.
class Resampler
{
private:
    UInt_64 fromRate;
    UInt_64 toRate;
    UInt_64 stepNum; // source frames advance by stepNum / stepDen per output frame
    UInt_64 stepDen;
    UInt_32 halfWidth;
    UInt_32 phases;
    float* table; // (phases + 1) rows of 2 * halfWidth taps

public:
    /// A resampler from one rate to another; both must be at least 1 (otherwise it is not valid).
    Resampler(UInt_64 fromRate, UInt_64 toRate);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    bool IsValid() const { return table != nullptr; }
    UInt_64 GetFromRate() const { return fromRate; }
    UInt_64 GetToRate() const { return toRate; }
    UInt_64 GetStepNum() const { return stepNum; }
    UInt_64 GetStepDen() const { return stepDen; }
    /// Source frames each side of an output frame's position that the filter reads.
    UInt_32 GetHalfWidth() const { return halfWidth; }

    /// Output frames that inFrames source frames give: every output position before the source's end.
    UInt_64 GetOutputFrames(UInt_64 inFrames) const;

    /// One output frame at source position whole + phase / GetStepDen(). window holds 2 * GetHalfWidth()
    /// interleaved frames of the given channel count, starting at source frame whole - GetHalfWidth() + 1.
    void Interpolate(const float* window, UInt_8 channels, UInt_64 phase, float* out) const;
};

} // namespace ulm
