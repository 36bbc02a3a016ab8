#include "ulm/io/RIFF.h"
#include "ulm/Log.h"

#include <cstddef>
#include <cstdint>

using namespace ulm;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    Log::SetRaisedCallback(nullptr);
    Log::SetOutputCallback(nullptr);
    Serializer<UInt_64> data(size & 1 ? Endianness::BE : Endianness::LE, bytes, size, 0);
    RIFF riff(data);
    // A container that parsed is walked to its end, however its chunks lied about their sizes.
    if (riff.GetType().Size() && data.GetOffset() != data.Size())
        __builtin_trap();
    RIFF copy(riff);
    RIFF_Chunk chunk = copy.GetChunk(Str_8("data"));
    Serializer<UInt_64> body = chunk.GetData();
    if (chunk.IsValid() != copy.HasChunk(Str_8("data")) || body.GetOffset() != 0)
        __builtin_trap();
    Log::GetLastLog();
    return 0;
}
