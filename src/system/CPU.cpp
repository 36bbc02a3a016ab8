#include "ulm/system/CPU.h"

#include "ulm/system/Thread.h"

#include <ctime>

// The build-target queries answer for x86-64 and the readers below are its instructions.
#ifndef __x86_64__
#error "The framework builds for x86-64 only."
#endif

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

std::atomic<UInt_64> CPU::TSC_Freq(0);

void CPU::RDTSCP(TSC* tsc)
{
    asm volatile("rdtscp" : "=c"(tsc->coreId), "=d"(tsc->highCount), "=a"(tsc->lowCount));
}

UInt_64 CPU::GetTSC()
{
    TSC tsc;
    RDTSCP(&tsc);
    return (static_cast<UInt_64>(tsc.highCount) << 32) | tsc.lowCount;
}

UInt_64 CPU::GetTSC_Freq()
{
    UInt_64 freq = TSC_Freq.load(std::memory_order_relaxed);
    if (!freq)
    {
        freq = RetrieveTSC_Freq();
        TSC_Freq.store(freq, std::memory_order_relaxed);
    }
    return freq;
}

UInt_64 CPU::CalculateTSC_Freq()
{
    // A signal ends a sleep early, and a rate divided by the ten seconds asked for would then be stored
    // too low for every later process: sleep on for what is left, and divide by the time that passed.
    constexpr SInt_64 wanted = 10000000000;
    timespec start;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &start);
    UInt_64 t0 = GetTSC();
    SInt_64 elapsed = 0;
    for (;;)
    {
        SInt_64 leftMs = (wanted - elapsed + 999999) / 1000000;
        Thread::SleepFor(static_cast<UInt_32>(leftMs));
        UInt_64 t1 = GetTSC();
        clock_gettime(CLOCK_MONOTONIC, &now);
        elapsed = (now.tv_sec - start.tv_sec) * 1000000000 + (now.tv_nsec - start.tv_nsec);
        if (elapsed >= wanted)
            return static_cast<UInt_64>(static_cast<unsigned __int128>(t1 - t0) * 1000000000 /
                                        static_cast<UInt_64>(elapsed));
    }
}

} // namespace ulm
