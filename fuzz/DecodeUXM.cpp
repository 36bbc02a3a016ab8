#include "ulm/Log.h"
#include "ulm/Util.h"
#include "ulm/io/mdl/Mdl.h"

#include <cstddef>
#include <cstdint>

using namespace ulm;

// Bytes in, one decode. A failed decode leaves the model as it was; a model that decoded is written, and
// what was written loads back into a model that writes the same bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t len)
{
    static const MdlCodec codec("Ulmarin Model", "uxm", Endianness::LE, EncodeUXM, DecodeUXM);
    Serializer<UInt_64> in(Endianness::LE, bytes, len, 0);
    Mdl mdl;
    if (!codec.Decode(in, &mdl))
    {
        if (mdl.GetMeshes().Size() || mdl.GetAnimations().Size() || mdl.GetSkeleton().GetChildren().Size())
            __builtin_trap();
        Log::GetLastLog();
        return 0;
    }
    mdl.Calculate();
    Serializer<UInt_64> out;
    if (!codec.Encode(out, &mdl))
        __builtin_trap();
    out.SetOffset(0);
    Mdl back;
    Serializer<UInt_64> again;
    if (!codec.Decode(out, &back) || !codec.Encode(again, &back) || again.Size() != out.Size() ||
        !Util::Compare(static_cast<const Byte*>(again), static_cast<const Byte*>(out), out.Size()))
        __builtin_trap();
    Log::GetLastLog();
    return 0;
}
