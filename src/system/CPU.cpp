#include "ulm/system/CPU.h"

namespace ulm
{

namespace
{

struct Regs
{
    UInt_32 eax, ebx, ecx, edx;
};

// Volatile so that every call executes the instruction: the answer may change as the thread migrates.
Regs CpuId(UInt_32 leaf, UInt_32 subLeaf = 0)
{
    Regs r;
    asm volatile("cpuid" : "=a"(r.eax), "=b"(r.ebx), "=c"(r.ecx), "=d"(r.edx) : "a"(leaf), "c"(subLeaf));
    return r;
}

void Put(Char_8* out, UInt_32 reg)
{
    // Register bytes in memory order, low byte first.
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<Char_8>((reg >> (8 * i)) & 0xFF);
}

} // namespace

void CPU::GetManufacturer(Char_8* input)
{
    Regs r = CpuId(0);
    Put(input, r.ebx);
    Put(input + 4, r.edx);
    Put(input + 8, r.ecx);
}

UInt_32 CPU::GetInfoBits()
{
    return CpuId(1).eax;
}

UInt_32 CPU::GetFeatureBits_1()
{
    return CpuId(1).edx;
}

UInt_32 CPU::GetFeatureBits_2()
{
    return CpuId(1).ecx;
}

UInt_32 CPU::GetExtFeatureBits_1()
{
    return CpuId(7, 0).ebx;
}

UInt_32 CPU::GetExtFeatureBits_2()
{
    return CpuId(7, 0).ecx;
}

UInt_32 CPU::GetExtFeatureBits_3()
{
    return CpuId(7, 0).edx;
}

void CPU::GetBrand(Char_8* input)
{
    for (UInt_32 i = 0; i < 3; ++i)
    {
        Regs r = CpuId(0x80000002 + i);
        Put(input + 16 * i, r.eax);
        Put(input + 16 * i + 4, r.ebx);
        Put(input + 16 * i + 8, r.ecx);
        Put(input + 16 * i + 12, r.edx);
    }
}

} // namespace ulm
