#include "ulm/Math.h"

// The square root chooses its instructions by the processor's features: one of the core's allowed uses of
// the system layer (docs/architecture.md).
#include "ulm/system/CPU.h"

#include <immintrin.h>

namespace ulm
{

// The tolerances of AbsCmp and RelCmp stay the float epsilon in the double overloads, widened.

bool Math::AbsCmp(float a, float b)
{
    return Abs(a - b) <= fltEpsilon;
}

bool Math::AbsCmp(double a, double b)
{
    return Abs(a - b) <= static_cast<double>(fltEpsilon);
}

bool Math::RelCmp(float a, float b)
{
    return Abs(a - b) <= Max(Abs(a), Abs(b)) * fltEpsilon;
}

bool Math::RelCmp(double a, double b)
{
    return Abs(a - b) <= Max(Abs(a), Abs(b)) * static_cast<double>(fltEpsilon);
}

bool Math::ComCmp(float a, float b)
{
    return Abs(a - b) <= Max(1.0f, Max(Abs(a), Abs(b))) * fltEpsilon;
}

bool Math::ComCmp(double a, double b)
{
    return Abs(a - b) <= Max(1.0, Max(Abs(a), Abs(b))) * dblEpsilon;
}

// The instruction paths carry their own target, so the library builds without global -mavx or -msse4.1.
// The rounding mode is the instruction's immediate (0 nearest-even, 1 down, 2 up, 3 toward zero), not
// whatever MXCSR holds.

__attribute__((target("avx"))) float Math::Sqrt_AVX(float from)
{
    return _mm_cvtss_f32(_mm_sqrt_ps(_mm_set_ss(from)));
}

__attribute__((target("avx"))) double Math::Sqrt_AVX(double from)
{
    return _mm_cvtsd_f64(_mm_sqrt_pd(_mm_set_sd(from)));
}

__attribute__((target("sse"))) float Math::Sqrt_SSE(float from)
{
    return _mm_cvtss_f32(_mm_sqrt_ps(_mm_set_ss(from)));
}

__attribute__((target("sse2"))) double Math::Sqrt_SSE2(double from)
{
    return _mm_cvtsd_f64(_mm_sqrt_pd(_mm_set_sd(from)));
}

__attribute__((target("sse4.1"))) float Math::Near(float from)
{
    return _mm_cvtss_f32(_mm_round_ps(_mm_set_ss(from), 0));
}

__attribute__((target("sse4.1"))) double Math::Near(double from)
{
    return _mm_cvtsd_f64(_mm_round_pd(_mm_set_sd(from), 0));
}

__attribute__((target("sse4.1"))) float Math::Floor(float from)
{
    return _mm_cvtss_f32(_mm_round_ps(_mm_set_ss(from), 1));
}

__attribute__((target("sse4.1"))) double Math::Floor(double from)
{
    return _mm_cvtsd_f64(_mm_round_pd(_mm_set_sd(from), 1));
}

__attribute__((target("sse4.1"))) float Math::Ceil(float from)
{
    return _mm_cvtss_f32(_mm_round_ps(_mm_set_ss(from), 2));
}

__attribute__((target("sse4.1"))) double Math::Ceil(double from)
{
    return _mm_cvtsd_f64(_mm_round_pd(_mm_set_sd(from), 2));
}

__attribute__((target("sse4.1"))) float Math::Trunc(float from)
{
    return _mm_cvtss_f32(_mm_round_ps(_mm_set_ss(from), 3));
}

__attribute__((target("sse4.1"))) double Math::Trunc(double from)
{
    return _mm_cvtsd_f64(_mm_round_pd(_mm_set_sd(from), 3));
}

float Math::Mod(float from, float divisor)
{
    return from - Trunc(from / divisor) * divisor;
}

double Math::Mod(double from, double divisor)
{
    return from - Trunc(from / divisor) * divisor;
}

// Decided on every call: the feature tests execute CPUID each time.

float Math::Sqrt(float from)
{
    if (CPU::HasAVX())
        return Sqrt_AVX(from);
    if (CPU::HasSSE())
        return Sqrt_SSE(from);
    return Sqrt<float>(from);
}

double Math::Sqrt(double from)
{
    if (CPU::HasAVX())
        return Sqrt_AVX(from);
    if (CPU::HasSSE2())
        return Sqrt_SSE2(from);
    return Sqrt<double>(from);
}

} // namespace ulm
