#include "AudioSame.h"
#include "ulm/Log.h"
#include "ulm/io/audio/Audio.h"

#include <cstddef>
#include <cstdint>

using namespace ulm;

// Bytes in as a UXA file, decoded into an audio that already holds samples, kept and taken over.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t len)
{
    static const AudioCodec codec("Ulmarin Audio", "uxa", Endianness::LE, EncodeUXA, DecodeUXA, LoadUXA);
    const Byte seed[] = {1, 2, 3, 4};
    Audio out("fuzz", 8000, DataType::SINT_16, 2, 1, seed);
    // Every decoded frame is backed by at least one byte of the input.
    if (fuzz::DecodeBothWays(codec, bytes, len, out) && out.GetFrameCount() > len)
        __builtin_trap();
    // Each refusal raises one log; taking it keeps the log list from growing over the run.
    Log::GetLastLog();
    return 0;
}
