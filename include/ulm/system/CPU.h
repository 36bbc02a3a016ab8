#pragma once

#include "ulm/Types.h"

#include <atomic>

namespace ulm
{

/// One reading of the time-stamp counter with the auxiliary value that comes with it.
struct TSC
{
    UInt_32 coreId;    // ECX: the system keeps the core's number here
    UInt_32 highCount; // EDX
    UInt_32 lowCount;  // EAX
};

/// What machine this runs on: build target, vendor, brand, signature and feature bits.
/// Every query executes CPUID again: the answer is for the processor the calling thread runs on now.
class CPU
{
public:
    CPU() = delete;

    /// The architecture the library was built for: x86-64, its only target.
    static constexpr Architecture GetArchitecture() { return Architecture::X64; }

    static constexpr UInt_8 PointerSize() { return sizeof(void*); }

    /// The processor's byte order: little-endian, as on every x86-64.
    static constexpr Endianness GetEndianness() { return Endianness::LE; }

    /// Reads the counter once all earlier instructions have completed.
    static void RDTSCP(TSC* tsc);

    /// Counter ticks per second: read from "TSC_Frequencies.json" in the working directory, or measured
    /// over ten seconds and stored there when this processor is not listed yet; kept for the process.
    static UInt_64 GetTSC_Freq();

    /// The time-stamp counter now, in ticks (GetTSC_Freq ticks per second).
    static UInt_64 GetTSC();

    /// The 12-byte vendor id (leaf 0: EBX, EDX, ECX); no terminating zero is written.
    static void GetManufacturer(Char_8* input);

    /// Leaf 1 EAX, the processor signature.
    static UInt_32 GetInfoBits();

    /// The raw signature fields; the overloads taking a word decode a signature read earlier.
    static UInt_8 GetSteppingId() { return GetSteppingId(GetInfoBits()); }
    static UInt_8 GetModelId() { return GetModelId(GetInfoBits()); }
    static UInt_8 GetFamilyId() { return GetFamilyId(GetInfoBits()); }
    static UInt_8 GetProcessorTypeId() { return GetProcessorTypeId(GetInfoBits()); }
    static UInt_8 GetExtModelId() { return GetExtModelId(GetInfoBits()); }
    static UInt_8 GetExtFamilyId() { return GetExtFamilyId(GetInfoBits()); }
    static constexpr UInt_8 GetSteppingId(UInt_32 infoBits) { return infoBits & 0xF; }
    static constexpr UInt_8 GetModelId(UInt_32 infoBits) { return (infoBits >> 4) & 0xF; }
    static constexpr UInt_8 GetFamilyId(UInt_32 infoBits) { return (infoBits >> 8) & 0xF; }
    static constexpr UInt_8 GetProcessorTypeId(UInt_32 infoBits) { return (infoBits >> 12) & 0x3; }
    static constexpr UInt_8 GetExtModelId(UInt_32 infoBits) { return (infoBits >> 16) & 0xF; }
    static constexpr UInt_8 GetExtFamilyId(UInt_32 infoBits) { return (infoBits >> 20) & 0xFF; }

    /// Leaf 1 EDX.
    static UInt_32 GetFeatureBits_1();
    static bool HasFPU() { return GetFeatureBits_1() & (1u << 0); }
    static bool HasVME() { return GetFeatureBits_1() & (1u << 1); }
    static bool HasDE() { return GetFeatureBits_1() & (1u << 2); }
    static bool HasPSE() { return GetFeatureBits_1() & (1u << 3); }
    static bool HasTSC() { return GetFeatureBits_1() & (1u << 4); }
    static bool HasMSR() { return GetFeatureBits_1() & (1u << 5); }
    static bool HasPAE() { return GetFeatureBits_1() & (1u << 6); }
    static bool HasMCE() { return GetFeatureBits_1() & (1u << 7); }
    static bool HasCX8() { return GetFeatureBits_1() & (1u << 8); }
    static bool HasAPIC() { return GetFeatureBits_1() & (1u << 9); }
    static bool HasSEP() { return GetFeatureBits_1() & (1u << 11); }
    static bool HasMTRR() { return GetFeatureBits_1() & (1u << 12); }
    static bool HasPGE() { return GetFeatureBits_1() & (1u << 13); }
    static bool HasMCA() { return GetFeatureBits_1() & (1u << 14); }
    static bool HasCMOV() { return GetFeatureBits_1() & (1u << 15); }
    static bool HasPAT() { return GetFeatureBits_1() & (1u << 16); }
    static bool HasPSE_36() { return GetFeatureBits_1() & (1u << 17); }
    static bool HasPSN() { return GetFeatureBits_1() & (1u << 18); }
    static bool HasCLFSH() { return GetFeatureBits_1() & (1u << 19); }
    static bool HasDS() { return GetFeatureBits_1() & (1u << 21); }
    static bool HasACPI() { return GetFeatureBits_1() & (1u << 22); }
    static bool HasMMX() { return GetFeatureBits_1() & (1u << 23); }
    static bool HasFXSR() { return GetFeatureBits_1() & (1u << 24); }
    static bool HasSSE() { return GetFeatureBits_1() & (1u << 25); }
    static bool HasSSE2() { return GetFeatureBits_1() & (1u << 26); }
    static bool HasSS() { return GetFeatureBits_1() & (1u << 27); }
    static bool HasHTT() { return GetFeatureBits_1() & (1u << 28); }
    static bool HasTM() { return GetFeatureBits_1() & (1u << 29); }
    static bool HasIA64() { return GetFeatureBits_1() & (1u << 30); }
    static bool HasPBE() { return GetFeatureBits_1() & (1u << 31); }

    /// Leaf 1 ECX.
    static UInt_32 GetFeatureBits_2();
    static bool HasSSE3() { return GetFeatureBits_2() & (1u << 0); }
    static bool HasPCLMULQDQ() { return GetFeatureBits_2() & (1u << 1); }
    static bool HasDTES64() { return GetFeatureBits_2() & (1u << 2); }
    static bool HasMONITOR() { return GetFeatureBits_2() & (1u << 3); }
    static bool HasDS_CPL() { return GetFeatureBits_2() & (1u << 4); }
    static bool HasVMX() { return GetFeatureBits_2() & (1u << 5); }
    static bool HasSMX() { return GetFeatureBits_2() & (1u << 6); }
    static bool HasEST() { return GetFeatureBits_2() & (1u << 7); }
    static bool HasTM2() { return GetFeatureBits_2() & (1u << 8); }
    static bool HasSSSE3() { return GetFeatureBits_2() & (1u << 9); }
    static bool HasCNXT_ID() { return GetFeatureBits_2() & (1u << 10); }
    static bool HasSDBG() { return GetFeatureBits_2() & (1u << 11); }
    static bool HasFMA() { return GetFeatureBits_2() & (1u << 12); }
    static bool HasCX16() { return GetFeatureBits_2() & (1u << 13); }
    static bool HasXTPR() { return GetFeatureBits_2() & (1u << 14); }
    static bool HasPDCM() { return GetFeatureBits_2() & (1u << 15); }
    static bool HasPCID() { return GetFeatureBits_2() & (1u << 17); }
    static bool HasDCA() { return GetFeatureBits_2() & (1u << 18); }
    static bool HasSSE4_1() { return GetFeatureBits_2() & (1u << 19); }
    static bool HasSSE4_2() { return GetFeatureBits_2() & (1u << 20); }
    static bool HasX2APIC() { return GetFeatureBits_2() & (1u << 21); }
    static bool HasMOVBE() { return GetFeatureBits_2() & (1u << 22); }
    static bool HasPOPCNT() { return GetFeatureBits_2() & (1u << 23); }
    static bool HasTSC_DEADLINE() { return GetFeatureBits_2() & (1u << 24); }
    static bool HasAES() { return GetFeatureBits_2() & (1u << 25); }
    static bool HasXSAVE() { return GetFeatureBits_2() & (1u << 26); }
    static bool HasOSXSAVE() { return GetFeatureBits_2() & (1u << 27); }
    static bool HasAVX() { return GetFeatureBits_2() & (1u << 28); }
    static bool HasF16C() { return GetFeatureBits_2() & (1u << 29); }
    static bool HasRDRND() { return GetFeatureBits_2() & (1u << 30); }
    static bool HasHYPERVISOR() { return GetFeatureBits_2() & (1u << 31); }

    /// Leaf 7 sub-leaf 0 EBX.
    static UInt_32 GetExtFeatureBits_1();
    static bool HasAVX2() { return GetExtFeatureBits_1() & (1u << 5); }
    static bool HasRDSEED() { return GetExtFeatureBits_1() & (1u << 18); }
    static bool HasADX() { return GetExtFeatureBits_1() & (1u << 19); }

    /// Leaf 7 sub-leaf 0 ECX and EDX.
    static UInt_32 GetExtFeatureBits_2();
    static UInt_32 GetExtFeatureBits_3();

    /// The 48-byte brand string (leaves 0x80000002 to 0x80000004); no terminating zero is written.
    static void GetBrand(Char_8* input);

private:
    /// Atomic because any thread may make the first request; two that race both measure, which is harmless.
    static std::atomic<UInt_64> TSC_Freq;

    // Reads and writes the JSON cache file, so it is defined with the files it uses, in src/io/TSC_Cache.cpp.
    static UInt_64 RetrieveTSC_Freq();
    static UInt_64 CalculateTSC_Freq();
};

} // namespace ulm
