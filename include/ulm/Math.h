#pragma once

#include "ulm/Types.h"

#include <cmath>
#include <limits>

namespace ulm
{

/// Scalar functions computed by the framework's own series, not the C library's: the series and their
/// term counts decide the values callers get. Square roots choose their instruction set on every call.
class Math
{
private:
    static float Sqrt_AVX(float from);
    static double Sqrt_AVX(double from);
    static float Sqrt_SSE(float from);
    static double Sqrt_SSE2(double from);

    friend class MathPrimitives; // lets the tests reach each instruction path on its own

public:
    static constexpr float fltEpsilon = 1e-7f;
    static constexpr double dblEpsilon = 1e-16;

    Math() = delete;

    /// Whether a and b differ by at most fltEpsilon (the same tolerance for double).
    static bool AbsCmp(float a, float b);
    static bool AbsCmp(double a, double b);
    /// Whether a and b differ by at most fltEpsilon times the larger magnitude.
    static bool RelCmp(float a, float b);
    static bool RelCmp(double a, double b);
    /// AbsCmp near zero and RelCmp beyond 1: within epsilon times max(1, |a|, |b|), dblEpsilon for double.
    static bool ComCmp(float a, float b);
    static bool ComCmp(double a, double b);

    /// The larger of a and b (b when they compare equal).
    template <typename T>
    static T Max(T a, T b)
    {
        return a > b ? a : b;
    }

    template <typename T>
    static T Abs(T from)
    {
        return from < 0 ? -from : from;
    }

    /// Pi in T.
    template <typename T = float>
    static constexpr T Pi()
    {
        return static_cast<T>(3.14159265358979323846264338327950288L);
    }

    /// A fixed 21-term Maclaurin sum, without range reduction. Below zero the alternating sum cancels into
    /// noise (it gives e^-13 as thousands), so a negative x takes the reciprocal of the sum for -x.
    template <typename T>
    static T Exp(T x)
    {
        if (x < 0)
            return 1 / Exp(-x);
        T sum = 1;
        T term = 1;
        for (UInt_64 n = 1; n <= 20; ++n)
        {
            term = (x / static_cast<T>(n)) * term;
            sum += term;
        }
        return sum;
    }

    /// ln x = 2 atanh((x - 1) / (x + 1)), 100 terms; accurate near 1.
    template <typename T>
    static T Ln_Taylor(T x)
    {
        T term = (x - 1) / (x + 1);
        T termSquared = term * term;
        T result = 0;
        T denominator = 1;
        T currentTerm = term;
        for (UInt_32 i = 0; i < 100; ++i)
        {
            result += currentTerm / denominator;
            currentTerm *= termSquared;
            denominator += 2;
        }
        return 2 * result;
    }

    /// Out of domain (x <= 0) gives -1.
    template <typename T>
    static T Ln(T x)
    {
        if (x <= 0)
            return -1;
        if (x == 1)
            return 0;
        // Halving never brings infinity down to 2.
        if (x == std::numeric_limits<T>::infinity())
            return x;
        SInt_64 exp = 0;
        while (x > 2)
        {
            x /= 2;
            ++exp;
        }
        while (x < 0.5)
        {
            x = x + x;
            --exp;
        }
        return Ln_Taylor(x) + Ln_Taylor(static_cast<T>(2)) * static_cast<T>(exp);
    }

    /// Through Exp and Ln, so even small integer powers are approximations.
    template <typename T, typename E>
    static T Pow(T base, E exponent)
    {
        if (base == 0)
            return exponent == 0 ? 1 : 0;
        if (exponent == 0)
            return 1;
        bool isInteger = IsWhole(exponent);
        if (base < 0)
        {
            T magnitude = Exp(Ln(-base) * static_cast<T>(exponent));
            if (isInteger)
                return IsOdd(exponent) ? -magnitude : magnitude;
            // The real part of the complex power.
            return magnitude * Cos(Pi<T>() * static_cast<T>(exponent), static_cast<T>(0.001));
        }
        return Exp(Ln(base) * static_cast<T>(exponent));
    }

    /// Rounds to the nearest whole value, ties to even (SSE4.1).
    static float Near(float from);
    static double Near(double from);
    /// Rounds down to a whole value (SSE4.1).
    static float Floor(float from);
    static double Floor(double from);
    /// Rounds up to a whole value (SSE4.1).
    static float Ceil(float from);
    static double Ceil(double from);
    /// Rounds towards zero (SSE4.1).
    static float Trunc(float from);
    static double Trunc(double from);

    /// Truncated remainder: the result has the sign of `from`.
    static float Mod(float from, float divisor);
    static double Mod(double from, double divisor);

    /// Newton's iteration, never the instruction. Negative and NaN input give NaN, +infinity itself.
    template <typename T>
    static T Sqrt(T from)
    {
        if (!(from >= 0))
            return std::numeric_limits<T>::quiet_NaN();
        if (from == std::numeric_limits<T>::infinity())
            return from;
        T temp = 0;
        T result = from / 2;
        // Half the smallest subnormal rounds to 0, which would end the loop at once with the wrong root.
        if (result == 0)
            result = from;
        T before = 0;
        while (result != temp)
        {
            // Rounding can trap the estimate in a two-value cycle; either value is within an ulp.
            if (result == before)
                break;
            before = temp;
            temp = result;
            result = (from / temp + temp) / 2;
        }
        return result;
    }

    /// The square root by the best instruction the processor has (AVX, else SSE2, else the Newton form).
    static double Sqrt(double from);
    /// The square root by the best instruction the processor has (AVX, else SSE, else the Newton form).
    static float Sqrt(float from);

    /// The series summed until a term falls below `precision`; the angle is not reduced to one period.
    /// An infinite angle (or one whose terms overflow) gives NaN.
    template <typename T>
    static T Sin(T angle, T precision)
    {
        T sum = angle;
        T term = angle;
        for (UInt_64 i = 1; Abs(term) >= precision; ++i)
        {
            term = term * ((-angle * angle) / static_cast<T>((4 * i + 2) * i));
            if (term == 0)
                return sum + term;
            if (!IsFinite(term))
                return std::numeric_limits<T>::quiet_NaN();
            sum += term;
        }
        return sum;
    }

    /// The arcsine in radians from precision terms of its series, for yPos in -1 to 1.
    template <typename T, typename P>
    static T ASin(T yPos, P precision)
    {
        T sum = 0;
        for (P n = 0; n < precision; ++n)
        {
            T c = static_cast<T>(Fact(2 * n)) /
                  (static_cast<T>(2 * n + 1) * (Pow(static_cast<T>(4), n) * Pow(static_cast<T>(Fact(n)), 2)));
            sum = Pow(yPos, 2 * n + 1) * c + sum;
        }
        return sum;
    }

    /// The cosine of angle (radians) by its series, summed until a term falls below precision; NaN when
    /// the angle is infinite or a term overflows.
    template <typename T>
    static T Cos(T angle, T precision)
    {
        T sum = 1;
        T term = 1;
        for (UInt_64 i = 2; Abs(term) >= precision; i += 2)
        {
            term = term * ((-angle * angle) / static_cast<T>(i * (i - 1)));
            if (term == 0)
                return sum + term;
            if (!IsFinite(term))
                return std::numeric_limits<T>::quiet_NaN();
            sum += term;
        }
        return sum;
    }

    /// The arccosine in radians, pi/2 - ASin(xPos, precision).
    template <typename T, typename P>
    static T ACos(T xPos, P precision)
    {
        return Pi<T>() / 2 - ASin(xPos, precision);
    }

    /// The sine and cosine of an angle in radians of any size, as the geometry types build rotations from
    /// it: the angle is brought to [-pi, pi] first, then the series are summed to the type's precision.
    template <typename T>
    static T AngleSin(T angle)
    {
        return Sin(OneTurn(angle), std::numeric_limits<T>::epsilon());
    }

    template <typename T>
    static T AngleCos(T angle)
    {
        return Cos(OneTurn(angle), std::numeric_limits<T>::epsilon());
    }

    /// n!, wrapping modulo the type's range. Past 65! the product holds 64 factors of 2 and stays 0.
    template <typename T>
    static T Fact(T n)
    {
        T result = 1;
        for (; n > 1 && result != 0; --n)
            result *= n;
        return result;
    }

private:
    // Far from 0 the series lose all accuracy (a cosine of -3.3 at 20 radians, NaN at 100). The remainder
    // is exact, so angles within a half turn of 0 are summed as they are.
    template <typename T>
    static T OneTurn(T angle)
    {
        return static_cast<T>(std::remainder(static_cast<double>(angle), 6.283185307179586476925286766559));
    }

    template <typename T>
    static bool IsFinite(T x)
    {
        return x - x == 0;
    }

    // An integer exponent is whole whatever its size (a UInt_64 of 2^63 or more included), and so is every
    // finite floating value beyond 2^63, where the format has no fraction bits left.
    template <typename E>
    static bool IsWhole(E exponent)
    {
        if constexpr (std::numeric_limits<E>::is_integer)
            return true;
        else if (exponent >= -9223372036854775808.0 && exponent < 9223372036854775808.0)
            return static_cast<E>(static_cast<SInt_64>(exponent)) == exponent;
        else
            return exponent - exponent == 0;
    }

    // The parity from the low bit; floating values beyond 2^63 are even.
    template <typename E>
    static bool IsOdd(E exponent)
    {
        if constexpr (std::numeric_limits<E>::is_integer)
            return (exponent & 1) != 0;
        else if (exponent >= -9223372036854775808.0 && exponent < 9223372036854775808.0)
            return static_cast<SInt_64>(exponent) % 2 != 0;
        else
            return false;
    }
};

} // namespace ulm
