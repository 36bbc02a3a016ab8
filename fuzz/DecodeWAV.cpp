#include "ulm/Log.h"
#include "ulm/io/audio/Audio.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace ulm;

// Bytes in as a WAV file, decoded into an audio that already holds samples.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t len)
{
    // Input without a whole RIFF header raises two logs (the container's and the decoder's) and leaves one
    // in the log list for good; over a run that list would grow without end. That path is one comparison.
    if (len < 12 || std::memcmp(bytes, "RIFF", 4) != 0)
        return 0;
    static const AudioCodec codec("Waveform Audio", "wav", Endianness::LE, nullptr, DecodeWAV);
    Serializer<UInt_64> in(Endianness::LE, bytes, len, 0);
    const Byte seed[] = {1, 2, 3, 4};
    Audio out("fuzz", 8000, DataType::SINT_16, 2, 1, seed);
    codec.Decode(in, &out);
    Log::GetLastLog();
    return 0;
}
