#include "ulm/ULM.h"
#include "ulm/io/Console.h"
#include "ulm/io/audio/Audio.h"
#include "ulm/io/img/Img.h"
#include "ulm/io/img/PNG.h"
#include "ulm/io/img/QOI.h"
#include "ulm/io/mdl/Mdl.h"

int main()
{
    using namespace ulm;

    Console::Attach();

    Audio::AddCodec(AudioCodec("Waveform Audio", "wav", Endianness::LE, nullptr, DecodeWAV));
    Audio::AddCodec(AudioCodec("Ulmarin Audio", "uxa", Endianness::LE, EncodeUXA, DecodeUXA));
    Img::AddCodec(ImgCodec("Portable Network Graphic", "png", Endianness::BE, nullptr, DecodePNG));
    Img::AddCodec(ImgCodec("Quite OK Image", "qoi", Endianness::BE, EncodeQOI, DecodeQOI));
    Mdl::AddCodec(MdlCodec("Ulmarin Model", "uxm", Endianness::LE, EncodeUXM, DecodeUXM));

    GC::Start();

    SInt_32 result = Main(&appName, &appVerId, &appVer);
    if (result != 0)
        ULM_LOG(LogType::WARN, 0, "main", "Executable exited with code #" + Str_8::FromNum(result) + ".");

    GC::Stop();
    Log::OnExit();
    return result;
}
