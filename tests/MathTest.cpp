#include "ulm/Math.h"
#include "ulm/system/CPU.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <limits>
#include <random>
#include <string>

namespace ulm
{

// The instruction paths one by one, whatever the dispatch would pick on this machine.
class MathPrimitives
{
public:
    static float AvxF(float x) { return Math::Sqrt_AVX(x); }
    static double AvxD(double x) { return Math::Sqrt_AVX(x); }
    static float Sse(float x) { return Math::Sqrt_SSE(x); }
    static double Sse2(double x) { return Math::Sqrt_SSE2(x); }
};

} // namespace ulm

using namespace ulm;

namespace
{

constexpr float kInfF = std::numeric_limits<float>::infinity();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr float kNanF = std::numeric_limits<float>::quiet_NaN();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// Distance in units in the last place between two non-negative finite values.
template <typename T>
UInt_64 Ulps(T a, T b)
{
    using U = std::conditional_t<sizeof(T) == 4, UInt_32, UInt_64>;
    U x = std::bit_cast<U>(a);
    U y = std::bit_cast<U>(b);
    return x > y ? x - y : y - x;
}

template <typename T>
bool SameBits(T a, T b)
{
    return std::isnan(a) ? std::isnan(b) : Ulps(a, b) == 0;
}

} // namespace

TEST(Math, ConstantsHaveTheirExactBits)
{
    EXPECT_EQ(std::bit_cast<UInt_32>(Math::fltEpsilon), 0x33d6bf95u);
    EXPECT_EQ(std::bit_cast<UInt_64>(Math::dblEpsilon), 0x3c9cd2b297d889bcull);
    EXPECT_EQ(std::bit_cast<UInt_32>(Math::Pi<float>()), 0x40490fdbu);
    EXPECT_EQ(Math::Pi(), Math::Pi<float>());
}

TEST(Math, TolerantComparisons)
{
    struct Case
    {
        const char* name;
        bool got;
        bool want;
    };
    const Case cases[] = {
        // The double overloads of AbsCmp and RelCmp use the float epsilon widened, a little above 1e-7.
        {"AbsCmp(0, 1.000000005e-7)", Math::AbsCmp(0.0, 1.000000005e-7), true},
        {"AbsCmp(0, widened eps)", Math::AbsCmp(0.0, 1.0000000116860974e-7), true},
        {"AbsCmp(0, 1.0000000117e-7)", Math::AbsCmp(0.0, 1.0000000117e-7), false},
        {"AbsCmp(0, 2e-7)", Math::AbsCmp(0.0, 2e-7), false},
        {"AbsCmp(0f, 1e-7f)", Math::AbsCmp(0.0f, 1e-7f), true},
        {"AbsCmp(1e6f, 1e6f + ulp)", Math::AbsCmp(1e6f, std::nextafter(1e6f, kInfF)), false},
        {"RelCmp(0, 0)", Math::RelCmp(0.0, 0.0), true},
        {"RelCmp(0f, 0f)", Math::RelCmp(0.0f, 0.0f), true},
        {"RelCmp(0, 1e-30)", Math::RelCmp(0.0, 1e-30), false},
        {"RelCmp(1e10, 1e10 + 500)", Math::RelCmp(1e10, 1e10 + 500), true},
        {"RelCmp(1e10, 1e10 + 2000)", Math::RelCmp(1e10, 1e10 + 2000), false},
        {"ComCmp(0f, 5e-8f)", Math::ComCmp(0.0f, 5e-8f), true},
        {"ComCmp(0, 5e-8)", Math::ComCmp(0.0, 5e-8), false},
        {"ComCmp(0, 1e-16)", Math::ComCmp(0.0, 1e-16), true},
        {"ComCmp(1e8f, 1e8f + 8)", Math::ComCmp(1e8f, 1e8f + 8), true},
        {"AbsCmp NaN", Math::AbsCmp(kNan, kNan), false},
        {"AbsCmp NaN f", Math::AbsCmp(kNanF, 0.0f), false},
        {"RelCmp NaN", Math::RelCmp(1.0, kNan), false},
        {"RelCmp NaN f", Math::RelCmp(kNanF, 1.0f), false},
        {"ComCmp NaN", Math::ComCmp(kNan, 0.0), false},
        {"ComCmp NaN f", Math::ComCmp(0.0f, kNanF), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want) << c.name;
}

TEST(Math, MaxAndAbsKeepTheirNaNAndZeroRules)
{
    EXPECT_TRUE(std::isnan(Math::Max(1.0f, kNanF))); // b when the comparison fails
    EXPECT_EQ(Math::Max(kNan, 2.0), 2.0);
    EXPECT_TRUE(std::signbit(Math::Abs(-0.0)));
    EXPECT_TRUE(std::isnan(Math::Abs(kNanF)));
    EXPECT_EQ(Math::Abs(-3), 3);
    EXPECT_EQ(Math::Abs(-2.5f), 2.5f);
}

TEST(Math, RoundingUsesTheInstructionsModesNotTheCurrentOne)
{
    struct Case
    {
        double x, near, floor, ceil, trunc;
    };
    const Case cases[] = {
        {2.5, 2, 2, 3, 2},
        {3.5, 4, 3, 4, 3},
        {-1.5, -2, -2, -1, -1},
        {-0.5, -0.0, -1, -0.0, -0.0},
        {0.49999997, 0, 0, 1, 0},
        {-7.0, -7, -7, -7, -7},
        {1e300, 1e300, 1e300, 1e300, 1e300},
    };
    // The rounding mode in MXCSR must not matter.
    const int oldMode = std::fegetround();
    for (int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD})
    {
        std::fesetround(mode);
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.x);
            EXPECT_TRUE(SameBits(Math::Near(c.x), c.near));
            EXPECT_TRUE(SameBits(Math::Floor(c.x), c.floor));
            EXPECT_TRUE(SameBits(Math::Ceil(c.x), c.ceil));
            EXPECT_TRUE(SameBits(Math::Trunc(c.x), c.trunc));
            const float f = static_cast<float>(c.x);
            if (static_cast<double>(f) == c.x)
            {
                EXPECT_TRUE(SameBits(Math::Near(f), static_cast<float>(c.near)));
                EXPECT_TRUE(SameBits(Math::Floor(f), static_cast<float>(c.floor)));
                EXPECT_TRUE(SameBits(Math::Ceil(f), static_cast<float>(c.ceil)));
                EXPECT_TRUE(SameBits(Math::Trunc(f), static_cast<float>(c.trunc)));
            }
        }
    }
    std::fesetround(oldMode);
    EXPECT_TRUE(std::isnan(Math::Floor(kNanF)));
    EXPECT_EQ(Math::Ceil(-kInf), -kInf);
}

TEST(Math, ModIsTheTruncatedRemainder)
{
    EXPECT_EQ(Math::Mod(7.0f, 3.0f), 1.0f);
    EXPECT_EQ(Math::Mod(-7.0f, 3.0f), -1.0f);
    EXPECT_EQ(Math::Mod(7.0, -3.0), 1.0);
    EXPECT_EQ(Math::Mod(-7.0, 3.0), -1.0);
    EXPECT_EQ(Math::Mod(5.5, 2.0), 1.5);
    EXPECT_TRUE(std::isnan(Math::Mod(1.0f, 0.0f)));
    EXPECT_TRUE(std::isnan(Math::Mod(1.0, 0.0)));
}

TEST(Math, SeriesExpLnPow)
{
    EXPECT_EQ(Math::Exp(0.0f), 1.0f);
    EXPECT_NEAR(Math::Exp(1.0f), 2.7182817f, 1e-6);
    EXPECT_EQ(Math::Ln(1.0f), 0.0f);
    EXPECT_EQ(Math::Ln(0.0f), -1.0f);
    EXPECT_EQ(Math::Ln(-3.0f), -1.0f);
    EXPECT_NEAR(Math::Ln(2.7182817f), 1.0f, 1e-6);
    EXPECT_NEAR(Math::Ln(1e-10f), -23.02585f, 1e-4);
    // Negative arguments: the alternating sum alone would give e^-13 as thousands.
    for (float x : {-1.0f, -4.6f, -7.0f, -9.2f})
    {
        SCOPED_TRACE(x);
        EXPECT_NEAR(Math::Exp(x) / std::exp(x), 1.0f, 1e-3);
    }
    EXPECT_NEAR(Math::Exp(-13.17f) / std::exp(-13.17f), 1.0f, 0.05);
    EXPECT_EQ(Math::Exp(-1.5f), 1.0f / Math::Exp(1.5f));
    EXPECT_NEAR(Math::Ln(3e38f), 88.5985f, 3e-3);
    EXPECT_TRUE(std::isnan(Math::Ln(kNanF)));
    // Halving never brings infinity down to 2; the answer is infinity, at once.
    EXPECT_EQ(Math::Ln(kInfF), kInfF);

    EXPECT_EQ(Math::Pow(0.0f, 0), 1.0f);
    EXPECT_EQ(Math::Pow(0.0f, 3), 0.0f);
    EXPECT_EQ(Math::Pow(0.0f, -2), 0.0f);
    EXPECT_EQ(Math::Pow(5.0f, 0), 1.0f);
    EXPECT_EQ(Math::Pow(5.0f, UInt_64(0)), 1.0f);
    EXPECT_NEAR(Math::Pow(-2.0f, 3), -8.0f, 1e-4);
    EXPECT_NEAR(Math::Pow(-2.0f, 2), 4.0f, 1e-4);
    EXPECT_NEAR(Math::Pow(2.0f, 10), 1024.0f, 0.05);
    EXPECT_NEAR(Math::Pow(4.0f, UInt_64(3)), 64.0f, 1e-3);
    EXPECT_NEAR(Math::Pow(9.0f, 0.5f), 3.0f, 1e-4);
    // A negative base with a fractional exponent gives the real part of the complex power.
    EXPECT_NEAR(Math::Pow(-8.0f, 1.0f / 3.0f), 1.0f, 2e-3);
    // Odd and even exponents of a negative base, signed and unsigned.
    EXPECT_LT(Math::Pow(-1.5f, UInt_64(5)), 0.0f);
    EXPECT_GT(Math::Pow(-1.5f, -2), 0.0f);
    // Small bases and negative exponents, as quaternion magnitudes and the arcsine series use them.
    EXPECT_NEAR(Math::Pow(0.03f, 2) / 0.0009f, 1.0f, 1e-4);
    EXPECT_NEAR(Math::Pow(-0.05f, 2) / 0.0025f, 1.0f, 1e-4);
    EXPECT_NEAR(Math::Pow(2.0f, -10) * 1024.0f, 1.0f, 1e-4);
    EXPECT_NEAR(Math::Pow(0.5f, UInt_64(19)) * 524288.0f, 1.0f, 0.05);
}

// An integer exponent is always whole: its parity comes from the low bit, also from 2^63 on, where a
// signed conversion would call it fractional and take the real part of a complex power (NaN).
TEST(Math, PowOfANegativeBaseToAHugeWholeExponent)
{
    const UInt_64 big = UInt_64(1) << 63;
    struct Case
    {
        float base;
        UInt_64 exponent;
        float expected;
    } cases[] = {
        {-1.0f, big, 1.0f},      {-1.0f, big + 1, -1.0f},  {-1.0f, ~UInt_64(0), -1.0f},
        {-2.0f, big, kInfF},     {-2.0f, big + 1, -kInfF}, {-0.5f, big, 0.0f},
        {-0.5f, big + 1, -0.0f}, {-1.0f, big - 1, -1.0f},  {-1.0f, big - 2, 1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.base) + "^" + std::to_string(c.exponent));
        float got = Math::Pow(c.base, c.exponent);
        EXPECT_TRUE(SameBits(got, c.expected)) << got;
    }
    // Floating exponents beyond 2^63 have no fraction bits: they are even whole numbers.
    EXPECT_EQ(Math::Pow(-1.0f, 1e19f), 1.0f);
    EXPECT_EQ(Math::Pow(-1.0f, -3e38f), 1.0f);
    EXPECT_TRUE(SameBits(Math::Pow(-0.5f, 1e19f), 0.0f));
    EXPECT_TRUE(std::isnan(Math::Pow(-1.0f, kInfF)));
}

TEST(Math, SinCosSeries)
{
    EXPECT_EQ(Math::Sin(0.0005f, 0.001f), 0.0005f);
    EXPECT_EQ(Math::Cos(0.0f, 0.001f), 1.0f);
    EXPECT_NEAR(Math::Sin(Math::Pi<float>() / 6, 0.001f), 0.5f, 1e-3);
    EXPECT_NEAR(Math::Cos(Math::Pi<float>() / 3, 0.001f), 0.5f, 1e-3);
    EXPECT_NEAR(Math::Sin(-1.0f, 0.001f), -0.841471f, 1e-3);
}

// The angle forms reduce to one turn before summing: raw, 20 radians gave a cosine of -3.31 and 100 NaN.
TEST(Math, AngleSinCosHoldForAnyAngle)
{
    for (double angle : {0.0, 0.5, -3.0, 3.2, 20.0, -100.0, 1000.0, 123456.0, 3.0e7})
    {
        SCOPED_TRACE(angle);
        // The turn is the double nearest 2 pi, so the reduction drifts by about 4e-17 per radian.
        const double tolerance = 1e-12 + std::abs(angle) * 1e-16;
        EXPECT_NEAR(Math::AngleSin(angle), std::sin(angle), tolerance);
        EXPECT_NEAR(Math::AngleCos(angle), std::cos(angle), tolerance);
        EXPECT_NEAR(Math::AngleSin(float(angle)), std::sin(double(float(angle))), 2e-6);
        EXPECT_NEAR(Math::AngleCos(float(angle)), std::cos(double(float(angle))), 2e-6);
    }
}

// The loops that would never end for these inputs end with the value the mathematics gives.
TEST(Math, UnboundedLoopsEnd)
{
    EXPECT_TRUE(std::isnan(Math::Sin(kInfF, 0.001f)));
    EXPECT_TRUE(std::isnan(Math::Sin(-kInfF, 0.001f)));
    EXPECT_TRUE(std::isnan(Math::Cos(kInfF, 0.001f)));
    EXPECT_TRUE(std::isnan(Math::Cos(-kInfF, 0.001f)));
    EXPECT_TRUE(std::isnan(Math::Sin(kNanF, 0.001f)));
    // Terms that overflow the float range before they shrink.
    EXPECT_TRUE(std::isnan(Math::Sin(200.0f, 0.001f)));
    EXPECT_TRUE(std::isnan(Math::Cos(1e20f, 0.001f)));
    // With no precision to stop at, the whole series: until the terms vanish.
    for (float precision : {0.0f, -1.0f, -kInfF})
    {
        SCOPED_TRACE(precision);
        EXPECT_NEAR(Math::Sin(1.0f, precision), 0.84147098f, 1e-6);
        EXPECT_NEAR(Math::Cos(1.0f, precision), 0.54030231f, 1e-6);
        EXPECT_EQ(Math::Sin(0.0f, precision), 0.0f);
        EXPECT_EQ(Math::Cos(0.0f, precision), 1.0f);
    }
    EXPECT_EQ(Math::Ln(kInfF), kInfF);
    for (float x : {-1.0f, -kInfF, kNanF})
    {
        EXPECT_TRUE(std::isnan(Math::Sqrt<float>(x)));
        EXPECT_TRUE(std::isnan(Math::Sqrt<double>(x)));
    }
    EXPECT_EQ(Math::Sqrt<float>(kInfF), kInfF);
    EXPECT_EQ(Math::Sqrt<double>(kInf), kInf);
}

TEST(Math, ASinACosSeries)
{
    EXPECT_EQ(Math::ASin(0.0f, UInt_64(10)), 0.0f);
    EXPECT_NEAR(Math::ASin(0.5f, UInt_64(10)), 0.5235988f, 1e-5);
    EXPECT_NEAR(Math::ACos(0.5f, UInt_64(10)), 1.0471976f, 1e-5);
    EXPECT_NEAR(Math::ACos(-0.5f, UInt_64(10)), 2.0943951f, 1e-5);
    EXPECT_EQ(Math::ASin(0.5f, UInt_64(0)), 0.0f);
}

TEST(Math, FactWrapsModulo2To64)
{
    EXPECT_EQ(Math::Fact(UInt_64(0)), 1u);
    EXPECT_EQ(Math::Fact(UInt_64(1)), 1u);
    EXPECT_EQ(Math::Fact(UInt_64(5)), 120u);
    EXPECT_EQ(Math::Fact(UInt_64(20)), 2432902008176640000ull);
    EXPECT_EQ(Math::Fact(UInt_64(21)), 14197454024290336768ull);
    EXPECT_EQ(Math::Fact(UInt_64(66)), 0u);
    // Huge arguments answer at once rather than recursing that deep.
    EXPECT_EQ(Math::Fact(std::numeric_limits<UInt_64>::max()), 0u);
}

TEST(Math, HardwareSquareRootsAreCorrectlyRounded)
{
    std::mt19937_64 rng(12345);
    std::uniform_real_distribution<double> exponent(-300, 300);
    const bool avx = CPU::HasAVX();
    for (int i = 0; i < 20000; ++i)
    {
        const double d = std::pow(10.0, exponent(rng));
        const float f = static_cast<float>(std::pow(10.0, exponent(rng) / 8.5));
        ASSERT_TRUE(SameBits(MathPrimitives::Sse2(d), std::sqrt(d))) << d;
        ASSERT_TRUE(SameBits(MathPrimitives::Sse(f), std::sqrt(f))) << f;
        if (avx)
        {
            ASSERT_TRUE(SameBits(MathPrimitives::AvxD(d), std::sqrt(d))) << d;
            ASSERT_TRUE(SameBits(MathPrimitives::AvxF(f), std::sqrt(f))) << f;
        }
        ASSERT_TRUE(SameBits(Math::Sqrt(d), std::sqrt(d))) << d;
        ASSERT_TRUE(SameBits(Math::Sqrt(f), std::sqrt(f))) << f;
    }
    // Special values: NaN for negative and NaN input, -0 for -0, infinity for infinity.
    for (double x : {-1.0, -kInf, kNan, -0.0, 0.0, kInf, 4.0})
    {
        SCOPED_TRACE(x);
        const float xf = static_cast<float>(x);
        EXPECT_TRUE(SameBits(Math::Sqrt(x), std::sqrt(x)));
        EXPECT_TRUE(SameBits(Math::Sqrt(xf), std::sqrt(xf)));
        EXPECT_TRUE(SameBits(MathPrimitives::Sse2(x), std::sqrt(x)));
        EXPECT_TRUE(SameBits(MathPrimitives::Sse(xf), std::sqrt(xf)));
        if (avx)
        {
            EXPECT_TRUE(SameBits(MathPrimitives::AvxD(x), std::sqrt(x)));
            EXPECT_TRUE(SameBits(MathPrimitives::AvxF(xf), std::sqrt(xf)));
        }
    }
}

TEST(Math, NewtonSquareRootIsWithinAnUlpOfTheHardware)
{
    std::mt19937_64 rng(777);
    std::uniform_real_distribution<double> exponent(-300, 300);
    std::uniform_real_distribution<double> mantissa(1, 10);
    for (int i = 0; i < 20000; ++i)
    {
        const double d = mantissa(rng) * std::pow(10.0, exponent(rng));
        const float f = static_cast<float>(mantissa(rng) * std::pow(10.0, exponent(rng) / 8.5));
        ASSERT_LE(Ulps(Math::Sqrt<double>(d), Math::Sqrt(d)), 1u) << d;
        ASSERT_LE(Ulps(Math::Sqrt<float>(f), Math::Sqrt(f)), 1u) << f;
    }
    for (double x : {0.0, 1.0, 2.0, 0.25, 1e-300, 1.7e308})
    {
        SCOPED_TRACE(x);
        EXPECT_LE(Ulps(Math::Sqrt<double>(x), std::sqrt(x)), 1u);
        EXPECT_LE(Ulps(Math::Sqrt<float>(static_cast<float>(x)), std::sqrt(static_cast<float>(x))), 1u);
    }
    EXPECT_TRUE(std::signbit(Math::Sqrt<float>(-0.0f)));
    EXPECT_EQ(Math::Sqrt<float>(0.0f), 0.0f);
    // Checked over every positive float: the smallest subnormal was the one root off by more than an ulp.
    const float tinyF = std::numeric_limits<float>::denorm_min();
    const double tiny = std::numeric_limits<double>::denorm_min();
    EXPECT_LE(Ulps(Math::Sqrt<float>(tinyF), std::sqrt(tinyF)), 1u);
    EXPECT_LE(Ulps(Math::Sqrt<double>(tiny), std::sqrt(tiny)), 1u);
}
