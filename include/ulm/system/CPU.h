#pragma once

#include "ulm/Types.h"

namespace ulm
{

// What machine this runs on: build target, vendor, brand, signature and feature bits.
// Every query executes CPUID again; results are never cached.
class CPU
{
public:
    CPU() = delete;

    static constexpr Architecture GetArchitecture()
    {
#if defined(__x86_64__)
        return Architecture::X64;
#elif defined(__i386__)
        return Architecture::X86;
#elif defined(__aarch64__)
        return Architecture::ARM64;
#elif defined(__arm__)
        return Architecture::ARM;
#else
        return Architecture::UNKNOWN;
#endif
    }

    static constexpr UInt_8 PointerSize()
    {
        return sizeof(void*);
    }

    static constexpr Endianness GetEndianness()
    {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        return Endianness::BE;
#else
        return Endianness::LE;
#endif
    }
};

} // namespace ulm
