// Loads one media file by its extension under an address-space limit, as an application would, and prints
// the newest log. Arguments: the limit in MiB (0 for none; "+N" for N MiB above the process's present size),
// the file, and optionally a path that a loaded image is then exported to. A decoder or encoder that aborts
// or faults on a size it cannot back ends this process by a signal, which the calling test sees.
#include "ulm/ULM.h"
#include "ulm/io/RIFF.h"
#include "ulm/io/audio/Audio.h"
#include "ulm/io/img/Img.h"
#include "ulm/io/mdl/Mdl.h"
#include "ulm/json/Json.h"

#include "../support/LimitedApp.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <vector>

using namespace ulm;
using ulm::test::AddressSpaceKiB;
using ulm::test::Args;

SInt_32 Main(Str_8*, Str_8*, Version*)
{
    Log::SetOutputCallback(nullptr);
    std::vector<std::string> args = Args();
    if (args.size() < 3)
        return 2;
    // The framework's own threads reserve stacks and heap arenas before Main runs, so a headroom keeps a
    // limit independent of what they take.
    const bool headroom = args[1][0] == '+';
    unsigned long long limit = std::stoull(args[1].substr(headroom ? 1 : 0)) << 20;
    if (headroom)
        limit += AddressSpaceKiB() << 10;
    if (limit)
    {
        rlimit rl{limit, limit};
        if (setrlimit(RLIMIT_AS, &rl) != 0)
            return 3;
    }
    Str_8 path(args[2].c_str());
    std::string ext = args[2].substr(args[2].rfind('.') + 1);
    if (ext == "png" || ext == "qoi")
    {
        Img img(path);
        std::printf("image %llux%llu\n", static_cast<unsigned long long>(img.GetResolution().x),
                    static_cast<unsigned long long>(img.GetResolution().y));
        if (args.size() > 3)
            std::printf("export %s\n", img.Export(Str_8(args[3].c_str())) ? "true" : "false");
    }
    else if (ext == "wav" || ext == "uxa")
    {
        Audio audio(path);
        std::printf("audio %llu frames\n", static_cast<unsigned long long>(audio.GetFrameCount()));
    }
    else if (ext == "uxm")
    {
        Mdl mdl(path);
        std::printf("model %llu meshes\n", static_cast<unsigned long long>(mdl.GetMeshes().Size()));
    }
    else if (ext == "riff")
    {
        RIFF riff(path);
        std::printf("riff of %llu type bytes\n", static_cast<unsigned long long>(riff.GetType().Size()));
    }
    else if (ext == "json")
    {
        // A document is parsed, then written compact and, when that could be had, indented, which is where
        // its size can grow past its text.
        std::ifstream in(args[2], std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Json json(text.data(), text.size(), 5);
        UInt_64 compact = json.ToStr(true).Size();
        std::printf("json %llu bytes compact\n", static_cast<unsigned long long>(compact));
        if (compact)
            std::printf("json %llu bytes indented\n", static_cast<unsigned long long>(json.ToStr(false).Size()));
    }
    std::printf("%s\n", static_cast<const char*>(Log::GetLastLog().ToStr()));
    std::fflush(stdout);
    return 0;
}
