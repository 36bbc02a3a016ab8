#include "ulm/Serializer.h"

#include <cstddef>
#include <cstdint>

using namespace ulm;

// The first byte picks the byte order, each later byte one read; the reads then run over the whole input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t len)
{
    if (len < 2)
        return 0;
    Serializer<UInt_64> ser(bytes[0] & 1 ? Endianness::BE : Endianness::LE, bytes, len, 0);
    for (size_t op = 1; op < len && op < 64; ++op)
    {
        switch (bytes[op] % 8)
        {
        case 0:
            ser.Read<UInt_32>();
            break;
        case 1:
            ser.Read<double>();
            break;
        case 2:
            ser.ReadStr(0);
            break;
        case 3:
            ser.ReadStr(bytes[op] >> 3);
            break;
        case 4:
            ser.ReadArray<UInt_32, UInt_64>(0);
            break;
        case 5:
            ser.ReadArray<Byte, UInt_32>(0);
            break;
        case 6:
            ser.ReadVersion();
            break;
        default:
            ser.SetOffset(ser.GetOffset() / 2);
            break;
        }
    }
    return 0;
}
