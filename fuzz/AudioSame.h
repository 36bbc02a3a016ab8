#pragma once

// What both audio fuzzers check besides safety: decoding the bytes from a buffer whose holder is done with
// them (as a file load hands them over, to be taken in place) gives the same audio as decoding a buffer the
// caller keeps, and the same answer.

#include "ulm/io/audio/Audio.h"

#include <cstring>

namespace fuzz
{

inline bool SameAudio(const ulm::Audio& a, const ulm::Audio& b)
{
    if (a.GetDataType() != b.GetDataType() || a.GetChannels() != b.GetChannels() ||
        a.GetFrameCount() != b.GetFrameCount() || a.GetSampleRate() != b.GetSampleRate())
        return false;
    const ulm::Byte* x = a;
    const ulm::Byte* y = b;
    if (a.GetSize() && std::memcmp(x, y, a.GetSize()) != 0)
        return false;
    return !a.GetPeak() == !b.GetPeak() && (!a.GetPeak() || !std::memcmp(a.GetPeak(), b.GetPeak(), a.GetByteDepth()));
}

/// Decodes the bytes twice, kept and disposable, and traps when the two disagree; the kept decode's result.
inline bool DecodeBothWays(const ulm::AudioCodec& codec, const uint8_t* bytes, size_t len, ulm::Audio& out)
{
    using namespace ulm;
    Serializer<UInt_64> kept(Endianness::LE, bytes, len, 0);
    Serializer<UInt_64> disposable(Endianness::LE, bytes, len, 0);
    disposable.SetDisposable(true);
    Audio other = out;
    const bool decoded = codec.Decode(kept, &out);
    Log::GetLastLog();
    if (kept.Size() != len || codec.Decode(disposable, &other) != decoded || (decoded && !SameAudio(out, other)))
        __builtin_trap();
    return decoded;
}

} // namespace fuzz
