// Builds, copies, converts and writes media under an address-space limit of the process's present size plus
// a headroom, as an application short of memory would. Arguments: the headroom in MiB, then the case
// ("audio", "uxm" or "img"). Prints one line per step: what became of the object, then the newest log. A step that
// aborts on an allocation it cannot have ends this process by a signal, which the calling test sees.
#include "ulm/ULM.h"
#include "ulm/io/audio/Audio.h"
#include "ulm/io/audio/AudioMixer.h"
#include "ulm/io/audio/ChannelMix.h"
#include "ulm/io/audio/Voice.h"
#include "ulm/io/img/Img.h"
#include "ulm/io/img/QOI.h"
#include "ulm/io/mdl/Mdl.h"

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

namespace
{

void Step(const char* what, unsigned long long value)
{
    std::printf("%s %llu: %s\n", what, value, static_cast<const char*>(Log::GetLastLog().ToStr()));
}

void AudioSteps()
{
    // 256 MiB fit in the headroom; a second buffer of that size or a larger one does not.
    Audio big("big", 8000, DataType::SINT_8, 1, 256ull << 20);
    Step("made", big.GetFrameCount());
    Audio copy(big);
    Step("copy", copy.GetFrameCount());
    Audio small("small", 8000, DataType::SINT_8, 1, 4);
    small = big;
    Step("assigned", small.GetFrameCount());
    big.ToDataType(DataType::SINT_16);
    Step("type", static_cast<unsigned long long>(big.GetByteDepth()));
    big.ToChannels(2);
    Step("channels", big.GetChannels());
    Step("as type", big.GetAsDataType(DataType::FLOAT).GetFrameCount());
    Step("as channels", big.GetAsChannels(8).GetFrameCount());
    Serializer<UInt_64> file;
    Step("encoded", EncodeUXA(Audio::GetCodec("uxa"), file, &big));
    Step("remixed", ChannelMix::Apply(big, 2).GetFrameCount());
    AudioMixer wide(8000, 1, DataType::SINT_16, 0xFFFFFFFFu);
    Step("mixer", wide.IsValid());
    // A voice plays a copy of its own, which does not fit beside the audio.
    AudioMixer mixer(8000, 1, DataType::SINT_16);
    Step("played", mixer.Play(big).IsValid());
}

void ModelSteps()
{
    // Every mesh record repeats the animations, 480 KB here, so 2000 meshes make a file of about 1 GB.
    Array<KeyFrame, UInt_64> frames(10000);
    for (UInt_64 i = 0; i < frames.Size(); ++i)
        frames[i] = KeyFrame(static_cast<float>(i), static_cast<float>(i));
    Array<AnimBone, UInt_64> tracks({AnimBone(0, frames)});
    Array<Mesh, UInt_64> meshes(2000);
    for (UInt_64 i = 0; i < meshes.Size(); ++i)
        meshes[i].SetId("m");
    const Mdl mdl("large", meshes, Bone("root", 0, Mat4_f::Identity(), Mat4_f::Identity()),
                  Array<Animation, UInt_64>({Animation("walk", 1.0f, tracks)}));
    Serializer<UInt_64> out;
    Step("encoded", EncodeUXM(Mdl::GetCodec("uxm"), out, &mdl));
}

void ImageSteps()
{
    // 256 MiB of pixels fit; the QOI encoder's worst-case stream of 320 MiB beside them does not.
    Img big("big", 1, 4, Vec2_u64(8192, 8192));
    Step("made", big.IsValid());
    Serializer<UInt_64> out;
    Step("encoded", EncodeQOI(Img::GetCodec("qoi"), out, &big));
}

} // namespace

SInt_32 Main(Str_8*, Str_8*, Version*)
{
    Log::SetOutputCallback(nullptr);
    std::vector<std::string> args = Args();
    if (args.size() < 3)
        return 2;
    const unsigned long long limit = (AddressSpaceKiB() << 10) + (std::stoull(args[1]) << 20);
    rlimit rl{limit, limit};
    if (setrlimit(RLIMIT_AS, &rl) != 0)
        return 3;
    if (args[2] == "audio")
        AudioSteps();
    else if (args[2] == "uxm")
        ModelSteps();
    else if (args[2] == "img")
        ImageSteps();
    else
        return 2;
    std::fflush(stdout);
    return 0;
}
