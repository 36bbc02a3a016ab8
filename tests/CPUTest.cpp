/*
 * Checks the processor queries of CPU against known signature words and against the machine the
 * tests run on. Signature decoding is tested with fixed inputs, so those results are the same
 * everywhere. Vendor, brand and feature tests can't know the exact answer, so they check its form,
 * compare it with a list, or recompute it from the raw words. The tests share no state and can run
 * in any order.
 */
#include "ulm/system/CPU.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace ulm;

TEST(CPU, BuildTargetIsLittleEndianX64)
{
    // Checked while compiling, so a build for another target stops here instead of failing at run
    // time.
    static_assert(CPU::GetArchitecture() == Architecture::X64);
    static_assert(CPU::PointerSize() == 8);
    static_assert(CPU::GetEndianness() == Endianness::LE);
}

TEST(CPU, SignatureFieldsAreTheRawBitFields)
{
    struct Case
    {
        UInt_32 word;
        UInt_8 stepping, model, family, type, extModel, extFamily;
    };
    // Fields stay separate and nothing is summed: 0x00A60F12 gives stepping 2, model 1, family 15,
    // extended model 6 and extended family 0x0A, not a combined family of 25.
    const Case cases[] = {
        {0x6FB, 11, 15, 6, 0, 0, 0},
        {0x00090000, 0, 0, 0, 0, 9, 0},
        {0xFFF9FFFF, 15, 15, 15, 3, 9, 0xFF}, // bits 31..28 never reach the extended family
        {0xF0A00F00 | 0x3000, 0, 0, 15, 3, 0, 0x0A},
        {0x00A60F12, 2, 1, 15, 0, 6, 0x0A},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(CPU::GetSteppingId(c.word), c.stepping);
        EXPECT_EQ(CPU::GetModelId(c.word), c.model);
        EXPECT_EQ(CPU::GetFamilyId(c.word), c.family);
        EXPECT_EQ(CPU::GetProcessorTypeId(c.word), c.type);
        EXPECT_EQ(CPU::GetExtModelId(c.word), c.extModel);
        EXPECT_EQ(CPU::GetExtFamilyId(c.word), c.extFamily);
    }

    // The no-argument forms decode this processor's own signature the same way.
    UInt_32 sig = CPU::GetInfoBits();
    EXPECT_EQ(CPU::GetFamilyId(), CPU::GetFamilyId(sig));
    EXPECT_EQ(CPU::GetExtFamilyId(), CPU::GetExtFamilyId(sig));
}

TEST(CPU, VendorIsAKnownIdAndTheBufferEndIsUntouched)
{
    Char_8 first[16];
    Char_8 second[16];
    // The two fills differ so that a byte left unwritten among the first 12 shows up as 0x7E
    // against 0x5A in the comparison. Byte 12 must keep its fill, which proves no terminator is
    // added.
    std::memset(first, 0x7E, sizeof(first));
    std::memset(second, 0x5A, sizeof(second));
    CPU::GetManufacturer(first);
    CPU::GetManufacturer(second);
    EXPECT_EQ(std::memcmp(first, second, 12), 0);
    EXPECT_EQ(first[12], 0x7E);
    EXPECT_EQ(second[12], 0x5A);

    // The length is passed because the 12 characters have no zero after them.
    const std::string vendor(first, 12);
    const char* known[] = {"GenuineIntel", "AuthenticAMD", "HygonGenuine", "CentaurHauls", "  Shanghai  ",
                           "GenuineIotel", "TransmetaCPU", "GenuineTMx86", "CyrixInstead", "NexGenDriven",
                           "UMC UMC UMC ", "SiS SiS SiS ", "Geode by NSC", "RiseRiseRise", "Vortex86 SoC",
                           "VIA VIA VIA ", "AMDisbetter!", "  Intel ZX  "};
    bool found = false;
    for (const char* k : known)
        found = found || vendor == k;
    EXPECT_TRUE(found) << vendor;
}

TEST(CPU, BrandFillsExactly48Bytes)
{
    // Two bytes longer than the brand, so a write past byte 47 changes the fill.
    Char_8 brand[50];
    std::memset(brand, 0x7E, sizeof(brand));
    CPU::GetBrand(brand);
    EXPECT_EQ(brand[48], 0x7E);
    EXPECT_EQ(brand[49], 0x7E);
    // The text is printable up to its end, then zero bytes up to 48.
    UInt_64 len = 0;
    // The bound matters when the text uses all 48 bytes: without it the scan would run on into the
    // fill.
    while (len < 48 && brand[len] != 0)
        ++len;
    EXPECT_GT(len, 0u);
    for (UInt_64 i = 0; i < len; ++i)
        EXPECT_TRUE(brand[i] >= 0x20 && brand[i] < 0x7F) << i;
    for (UInt_64 i = len; i < 48; ++i)
        EXPECT_EQ(brand[i], 0) << i;
}

TEST(CPU, FeatureTestsFollowTheirWordsBits)
{
    // Expected values come from the same words, so these checks hold whether or not the processor
    // has a feature.
    const UInt_32 edx = CPU::GetFeatureBits_1();
    const UInt_32 ecx = CPU::GetFeatureBits_2();
    const UInt_32 ext = CPU::GetExtFeatureBits_1();
    EXPECT_EQ(CPU::HasFPU(), (edx & 1) != 0);
    EXPECT_EQ(CPU::HasSEP(), ((edx >> 11) & 1) != 0);
    EXPECT_EQ(CPU::HasSSE2(), ((edx >> 26) & 1) != 0);
    EXPECT_EQ(CPU::HasPBE(), ((edx >> 31) & 1) != 0);
    EXPECT_EQ(CPU::HasSSE3(), (ecx & 1) != 0);
    EXPECT_EQ(CPU::HasPCID(), ((ecx >> 17) & 1) != 0);
    EXPECT_EQ(CPU::HasAVX(), ((ecx >> 28) & 1) != 0);
    EXPECT_EQ(CPU::HasHYPERVISOR(), ((ecx >> 31) & 1) != 0);
    EXPECT_EQ(CPU::HasAVX2(), ((ext >> 5) & 1) != 0);
    EXPECT_EQ(CPU::HasADX(), ((ext >> 19) & 1) != 0);

    // Every x86-64 processor has these; the library also requires SSE4.1.
    EXPECT_TRUE(CPU::HasFPU());
    EXPECT_TRUE(CPU::HasTSC());
    EXPECT_TRUE(CPU::HasCX8());
    EXPECT_TRUE(CPU::HasCMOV());
    EXPECT_TRUE(CPU::HasSSE());
    EXPECT_TRUE(CPU::HasSSE2());
    EXPECT_TRUE(CPU::HasSSE4_1());
}
