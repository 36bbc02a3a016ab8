#pragma once

// Test signals for playback: patterns that are never zero, so the start of a recording is its first non-zero
// sample, and that vary enough that a dropped, repeated or shifted frame shows.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ulm::test
{

// Interleaved 16-bit samples in [-30000, 30000], none of them 0.
inline std::vector<int16_t> Pattern16(size_t frames, unsigned channels, unsigned seed = 0)
{
    std::vector<int16_t> s(frames * channels);
    for (size_t i = 0; i < s.size(); ++i)
    {
        long v = static_cast<long>((i * 7919 + seed * 104729) % 60001) - 30000;
        s[i] = static_cast<int16_t>(v ? v : 1);
    }
    return s;
}

// Interleaved floats in (-0.9, 0.9) with full mantissas, none of them 0.
inline std::vector<float> PatternF(size_t frames, unsigned channels, unsigned seed = 0)
{
    std::vector<float> s(frames * channels);
    for (size_t i = 0; i < s.size(); ++i)
    {
        float v = static_cast<float>(0.9 * std::sin(0.001 * static_cast<double>(i * 7 + seed) + 0.3) *
                                     std::cos(0.37 * static_cast<double>(i)));
        s[i] = v != 0.0f ? v : 1e-3f;
    }
    return s;
}

// The index of the first frame with a non-zero sample, or the frame count when there is none.
template <typename T>
size_t FirstSound(const std::vector<T>& s, unsigned channels)
{
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] != T(0))
            return i / channels;
    return s.size() / channels;
}

// The index after the last frame with a non-zero sample.
template <typename T>
size_t EndOfSound(const std::vector<T>& s, unsigned channels)
{
    for (size_t i = s.size(); i > 0; --i)
        if (s[i - 1] != T(0))
            return (i - 1) / channels + 1;
    return 0;
}

} // namespace ulm::test
