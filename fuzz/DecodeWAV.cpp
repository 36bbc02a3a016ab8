#include "AudioSame.h"
#include "ulm/Log.h"
#include "ulm/io/audio/Audio.h"

#include <cstddef>
#include <cstdint>

using namespace ulm;

namespace
{

// Input that is not RIFF raises two logs, the container's and the decoder's; taking the older one as the
// newer is raised keeps the process-wide log list from growing over the run.
void TakePrevious(const Log&)
{
    Log::GetLastLog();
}

} // namespace

// Bytes in as a WAV file, decoded into an audio that already holds samples, kept and taken over.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t len)
{
    static const AudioCodec codec("Waveform Audio", "wav", Endianness::LE, nullptr, DecodeWAV, LoadWAV);
    Log::SetRaisedCallback(TakePrevious);
    Log::EnableImmediateMode(true);
    const Byte seed[] = {1, 2, 3, 4};
    Audio out("fuzz", 8000, DataType::SINT_16, 2, 1, seed);
    fuzz::DecodeBothWays(codec, bytes, len, out);
    Log::GetLastLog();
    return 0;
}
