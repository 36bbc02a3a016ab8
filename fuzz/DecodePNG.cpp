#include "ulm/Log.h"
#include "ulm/io/img/Img.h"
#include "ulm/io/img/PNG.h"

extern "C" int LLVMFuzzerTestOneInput(const ulm::Byte* data, size_t size)
{
    // An application's own limit: the decoder has to refuse larger declarations itself.
    ulm::Img::SetPixelLimit(1u << 24);
    ulm::Serializer<ulm::UInt_64> in(ulm::Endianness::BE, data, size, 0);
    ulm::Img img;
    ulm::DecodePNG(nullptr, in, &img);
    ulm::Log::GetLastLog();
    return 0;
}
