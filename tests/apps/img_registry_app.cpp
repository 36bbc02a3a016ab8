// Prints what the entry registered for each image extension, one line each: the extension, then the
// codec's id, its byte order and which callbacks it has, or "none".
#include "ulm/ULM.h"
#include "ulm/io/img/Img.h"

#include <cstdio>
#include <string>

using namespace ulm;

SInt_32 Main(Str_8*, Str_8*, Version*)
{
    const char* exts[] = {"png", "qoi", "PNG", "wav"};
    for (const char* ext : exts)
    {
        const ImgCodec* codec = Img::GetCodec(ext);
        if (!codec)
        {
            std::printf("%s none\n", ext);
            continue;
        }
        const Byte pixel[4] = {1, 2, 3, 4};
        Img img("probe", 1, 4, Vec2_u64(1, 1), pixel);
        Serializer<UInt_64> out;
        bool encodes = codec->Encode(out, &img);
        // A present decoder refuses empty data in its own words.
        Serializer<UInt_64> in;
        codec->Decode(in, &img);
        bool decodes = std::string(Log::GetLastLog().GetMsg()).rfind("Decoding is not supported", 0) != 0;
        std::printf("%s %s %s%s%s\n", ext, static_cast<const char*>(codec->GetId()),
                    codec->GetEndianness() == Endianness::LE ? "LE" : "BE", encodes ? " encode" : "",
                    decodes ? " decode" : "");
    }
    std::fflush(stdout);
    return 0;
}
