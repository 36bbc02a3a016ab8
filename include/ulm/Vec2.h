/*
 * Componentwise arithmetic and plane geometry on an x, y pair, for floating-point and integer
 * component types. The arithmetic operators come in pairs, one changing the vector in place and
 * one returning a new one, each taking either a vector or a scalar. The geometric methods build on
 * these: lengths, distances, angles and projections reduce to the dot product or the squared
 * magnitude, and the in-place forms assign the result of their Get counterparts. The state is the
 * two public components, with no cached length to keep in step.
 */
#pragma once

#include "ulm/Log.h"
#include "ulm/Math.h"
#include "ulm/Types.h"

namespace ulm
{

/// A two-component vector of T (x, y); arithmetic works per component.
template <typename T>
class Vec2
{
public:
    T x;
    T y;

    Vec2() : x(0), y(0) {}
    Vec2(T x, T y) : x(x), y(y) {}
    // Not explicit, so a scalar converts where a vector is expected: v == 5 tests both components
    // against 5.
    Vec2(T scalar) : x(scalar), y(scalar) {}

    // Explicit because the cast can lose data: from float to SInt_32, (1.9, -1.9) becomes (1, -1).
    template <typename U>
    explicit Vec2(const Vec2<U>& v) : x(static_cast<T>(v.x)), y(static_cast<T>(v.y))
    {
    }

    bool operator==(const Vec2& v) const { return x == v.x && y == v.y; }
    // Defined as the negation of ==, so a vector holding a NaN is unequal even to itself.
    bool operator!=(const Vec2& v) const { return !(*this == v); }

    Vec2& operator+=(const Vec2& v)
    {
        x += v.x;
        y += v.y;
        return *this;
    }
    Vec2 operator+(const Vec2& v) const { return Vec2(x + v.x, y + v.y); }
    Vec2& operator+=(T s)
    {
        x += s;
        y += s;
        return *this;
    }
    Vec2 operator+(T s) const { return Vec2(x + s, y + s); }

    Vec2& operator-=(const Vec2& v)
    {
        x -= v.x;
        y -= v.y;
        return *this;
    }
    Vec2 operator-(const Vec2& v) const { return Vec2(x - v.x, y - v.y); }
    Vec2& operator-=(T s)
    {
        x -= s;
        y -= s;
        return *this;
    }
    Vec2 operator-(T s) const { return Vec2(x - s, y - s); }

    Vec2& operator/=(const Vec2& v)
    {
        x /= v.x;
        y /= v.y;
        return *this;
    }
    Vec2 operator/(const Vec2& v) const { return Vec2(x / v.x, y / v.y); }
    // s arrives by value, so v /= v.x divides y by the old x even though x has already changed.
    // Integer components truncate and need a nonzero divisor.
    Vec2& operator/=(T s)
    {
        x /= s;
        y /= s;
        return *this;
    }
    Vec2 operator/(T s) const { return Vec2(x / s, y / s); }

    Vec2& operator*=(const Vec2& v)
    {
        x *= v.x;
        y *= v.y;
        return *this;
    }
    Vec2 operator*(const Vec2& v) const { return Vec2(x * v.x, y * v.y); }
    Vec2& operator*=(T s)
    {
        x *= s;
        y *= s;
        return *this;
    }
    Vec2 operator*(T s) const { return Vec2(x * s, y * s); }

    /// Orderings hold when they hold for every component, as for a point against a bound.
    bool operator<=(const Vec2& v) const { return x <= v.x && y <= v.y; }
    // Not the negation of >=: (1, 5) and (2, 3) satisfy neither, so these comparisons cannot serve
    // as a sort order.
    bool operator<(const Vec2& v) const { return x < v.x && y < v.y; }
    bool operator>=(const Vec2& v) const { return x >= v.x && y >= v.y; }
    bool operator>(const Vec2& v) const { return x > v.x && y > v.y; }

    Vec2 operator-() const { return Vec2(-x, -y); }

    /// An index past the last component raises an error and yields x.
    T operator[](UInt_64 index) const
    {
        switch (index)
        {
        case 0:
            return x;
        case 1:
            return y;
        default:
            OutOfRange(index);
            return x;
        }
    }

    // Returns a reference so that a component can be assigned by index; the fallback is a
    // reference to x itself.
    T& operator[](UInt_64 index)
    {
        switch (index)
        {
        case 0:
            return x;
        case 1:
            return y;
        default:
            OutOfRange(index);
            return x;
        }
    }

    Vec2 GetAbs() const { return Vec2(Math::Abs(x), Math::Abs(y)); }
    void Abs() { *this = GetAbs(); }

    T GetDot(const Vec2& v) const { return x * v.x + y * v.y; }

    /// Radians between the two directions.
    T GetAngle(const Vec2& v) const { return Math::ACos(GetDot(v) / (GetMagnitude() * v.GetMagnitude()), UInt_64(10)); }

    /// The part of this vector along `onto`.
    Vec2 GetProjection(const Vec2& onto) const { return onto * (GetDot(onto) / onto.GetMagnitude2()); }

    /// This vector turned a quarter counter-clockwise.
    Vec2 GetPerpendicular() const { return Vec2(-y, x); }

    /// Mirrored about the line whose unit normal is `normal`.
    Vec2 GetReflection(const Vec2& normal) const { return *this - normal * (2 * GetDot(normal)); }

    T GetMagnitude() const { return Math::Sqrt(GetMagnitude2()); }
    // Needs no square root, so it is the cheaper choice for comparing lengths: (3, 4) gives 25,
    // where GetMagnitude gives 5.
    T GetMagnitude2() const { return x * x + y * y; }
    T GetDistance(const Vec2& v) const { return (v - *this).GetMagnitude(); }
    T GetDistance2(const Vec2& v) const { return (v - *this).GetMagnitude2(); }

    // The vector must have a nonzero length, since both components are divided by it.
    Vec2 GetNorm() const { return *this / GetMagnitude(); }
    void Norm() { *this = GetNorm(); }

    /// Components taken as degrees, in radians, and back.
    Vec2 GetRads() const { return *this * (Math::Pi<T>() / 180); }
    void ToRads() { *this = GetRads(); }
    Vec2 GetDegr() const { return *this * (180 / Math::Pi<T>()); }
    void ToDegr() { *this = GetDegr(); }

    // t is not clamped: 0 gives start, 1 gives finish and values outside that range extrapolate.
    // From (0, 10) to (10, 20), t = 0.25 gives (2.5, 12.5).
    static Vec2 Lerp(const Vec2& start, const Vec2& finish, T t) { return start + (finish - start) * t; }

private:
    static void OutOfRange(UInt_64 index)
    {
        ULM_LOG(LogType::ERR, 0, "operator[]",
                Str_8("Index of, \"") + Str_8::FromNum(index) + "\" is out of range for a Vector 2.");
    }
};

using Vec2_f = Vec2<float>;
using Vec2_d = Vec2<double>;
using Vec2_s32 = Vec2<SInt_32>;
using Vec2_u32 = Vec2<UInt_32>;
using Vec2_u64 = Vec2<UInt_64>;

} // namespace ulm
