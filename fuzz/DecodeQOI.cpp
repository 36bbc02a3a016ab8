#include "ulm/Log.h"
#include "ulm/io/img/Img.h"
#include "ulm/io/img/QOI.h"

extern "C" int LLVMFuzzerTestOneInput(const ulm::Byte* data, size_t size)
{
    // Skip headers that declare more than 65536 pixels: a short stream still fills the whole declared
    // image, so large declarations would only spend the run on filling memory.
    if (size >= 12)
    {
        ulm::UInt_64 w = ulm::UInt_64(data[4]) << 24 | data[5] << 16 | data[6] << 8 | data[7];
        ulm::UInt_64 h = ulm::UInt_64(data[8]) << 24 | data[9] << 16 | data[10] << 8 | data[11];
        if (w * h > (1u << 16))
            return 0;
    }
    ulm::Serializer<ulm::UInt_64> in(ulm::Endianness::BE, data, size, 0);
    ulm::Img img;
    ulm::DecodeQOI(nullptr, in, &img);
    ulm::Log::GetLastLog();
    return 0;
}
