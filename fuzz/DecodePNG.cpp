#include "ulm/Log.h"
#include "ulm/io/img/Img.h"
#include "ulm/io/img/PNG.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const ulm::Byte* data, size_t size)
{
    // Skip headers that declare more than about a million pixels, so that runs stay fast.
    const void* ihdr = memmem(data, size, "IHDR", 4);
    if (ihdr && static_cast<const ulm::Byte*>(ihdr) + 12 <= data + size)
    {
        const ulm::Byte* p = static_cast<const ulm::Byte*>(ihdr) + 4;
        ulm::UInt_64 w = ulm::UInt_64(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
        ulm::UInt_64 h = ulm::UInt_64(p[4]) << 24 | p[5] << 16 | p[6] << 8 | p[7];
        if (w * h > (1u << 20))
            return 0;
    }
    ulm::Serializer<ulm::UInt_64> in(ulm::Endianness::BE, data, size, 0);
    ulm::Img img;
    ulm::DecodePNG(nullptr, in, &img);
    ulm::Log::GetLastLog();
    return 0;
}
