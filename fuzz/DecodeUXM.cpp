#include "ulm/Log.h"
#include "ulm/io/mdl/Mdl.h"

#include <cstddef>
#include <cstdint>

using namespace ulm;

// Bytes in, one decode; the result is whatever the decoder keeps, and it must stay inside the input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t len)
{
    static const MdlCodec codec("Ulmarin Model", "uxm", Endianness::LE, EncodeUXM, DecodeUXM);
    Serializer<UInt_64> in(Endianness::LE, bytes, len, 0);
    Mdl mdl;
    if (codec.Decode(in, &mdl))
        mdl.Calculate();
    // A decode raises at most one log; taking it keeps the process-wide log list from growing run after run.
    Log::GetLastLog();
    return 0;
}
