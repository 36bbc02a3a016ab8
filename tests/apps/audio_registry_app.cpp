// Prints what the entry registered for each audio extension, one line each: the extension, then the
// codec's id, its byte order and "file" when it loads straight from files, or "none".
#include "ulm/ULM.h"
#include "ulm/io/audio/Audio.h"

#include <cstdio>

using namespace ulm;

SInt_32 Main(Str_8*, Str_8*, Version*)
{
    const char* exts[] = {"wav", "uxa", "WAV", "png"};
    for (const char* ext : exts)
    {
        const AudioCodec* codec = Audio::GetCodec(ext);
        if (!codec)
        {
            std::printf("%s none\n", ext);
            continue;
        }
        std::printf("%s %s %s%s\n", ext, static_cast<const char*>(codec->GetId()),
                    codec->GetEndianness() == Endianness::LE ? "LE" : "BE", codec->HasLoader() ? " file" : "");
    }
    std::fflush(stdout);
    return 0;
}
