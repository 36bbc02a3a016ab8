// Prints what the entry registered for each model extension, one line each: the extension, then the
// codec's id, byte order and callbacks, or "none".
#include "ulm/ULM.h"
#include "ulm/io/mdl/Mdl.h"

#include <cstdio>

using namespace ulm;

SInt_32 Main(Str_8*, Str_8*, Version*)
{
    const char* exts[] = {"uxm", "UXM"};
    for (const char* ext : exts)
    {
        const MdlCodec* codec = Mdl::GetCodec(ext);
        if (!codec)
        {
            std::printf("%s none\n", ext);
            continue;
        }
        // A round trip through the registered callbacks shows that both are wired in.
        Serializer<UInt_64> bytes;
        Mdl quad("quad", Array<Mesh, UInt_64>({portrait}));
        Mdl back;
        const bool encodes = codec->Encode(bytes, &quad);
        bytes.SetOffset(0);
        const bool decodes = encodes && codec->Decode(bytes, &back) && back.GetMesh("Portrait");
        std::printf("%s %s %s%s%s\n", ext, static_cast<const char*>(codec->GetId()),
                    codec->GetEndianness() == Endianness::LE ? "LE" : "BE", encodes ? " encode" : "",
                    decodes ? " decode" : "");
    }
    std::fflush(stdout);
    return 0;
}
