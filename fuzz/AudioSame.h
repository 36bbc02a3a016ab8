#pragma once

// What both audio fuzzers check besides safety: decoding the bytes from a buffer whose holder is done with
// them (as a file load hands them over, to be taken in place), and loading them from a file through the
// codec's file callback, give the same audio as decoding a buffer the caller keeps, and the same answer.

#include "ulm/io/File_UNX.h"
#include "ulm/io/audio/Audio.h"

#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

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

/// The bytes written to a file in memory and loaded through the codec's file callback; the callback's answer.
/// A file that cannot be made traps, as a fault of the harness.
inline bool LoadFromFile(const ulm::AudioCodec& codec, const uint8_t* bytes, size_t len, ulm::Audio& out)
{
    using namespace ulm;
    const int fd = memfd_create("fuzz", 0);
    if (fd < 0)
        __builtin_trap();
    for (size_t done = 0; done < len;)
    {
        const ssize_t n = write(fd, bytes + done, len - done);
        if (n <= 0)
            __builtin_trap();
        done += static_cast<size_t>(n);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    File file(Str_8(path.c_str()), Mode::READ, Disposition::OPEN);
    const bool loaded = codec.LoadFrom(file, &out);
    file.Release();
    close(fd);
    return loaded;
}

/// Decodes the bytes twice, kept and disposable, and loads them from a file, and traps when any two disagree;
/// the kept decode's result.
inline bool DecodeBothWays(const ulm::AudioCodec& codec, const uint8_t* bytes, size_t len, ulm::Audio& out)
{
    using namespace ulm;
    Serializer<UInt_64> kept(Endianness::LE, bytes, len, 0);
    Serializer<UInt_64> disposable(Endianness::LE, bytes, len, 0);
    disposable.SetDisposable(true);
    Audio other = out;
    Audio loaded = out;
    const bool decoded = codec.Decode(kept, &out);
    Log::GetLastLog();
    if (kept.Size() != len || codec.Decode(disposable, &other) != decoded || (decoded && !SameAudio(out, other)))
        __builtin_trap();
    Log::GetLastLog();
    if (codec.HasLoader() && LoadFromFile(codec, bytes, len, loaded) != decoded)
        __builtin_trap();
    if (codec.HasLoader() && decoded && !SameAudio(out, loaded))
        __builtin_trap();
    return decoded;
}

} // namespace fuzz
