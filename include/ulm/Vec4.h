/*
 * Holds four components by value and does arithmetic, indexing and length on them. Each compound
 * assignment goes through its matching binary operator, so a formula is written once. Indexed
 * reads of a const vector pass through the mutable operator[], which holds the range check. A Vec3
 * plus a w builds a Vec4, and converting back drops w.
 */
#pragma once

#include "ulm/Log.h"
#include "ulm/Math.h"
#include "ulm/Types.h"
#include "ulm/Vec2.h"
#include "ulm/Vec3.h"

namespace ulm
{

/// A four-component vector of T (x, y, z, w); arithmetic works per component.
template <typename T>
class Vec4
{
public:
    T x;
    T y;
    T z;
    T w;

    Vec4() : x(0), y(0), z(0), w(0) {}
    // Not explicit, so a plain T converts implicitly: comparing a vector with 1 tests all four
    // components against 1.
    Vec4(T scalar) : x(scalar), y(scalar), z(scalar), w(scalar) {}
    Vec4(T x, T y, T z, T w) : x(x), y(y), z(z), w(w) {}
    Vec4(const Vec3<T>& v, T w) : x(v.x), y(v.y), z(v.z), w(w) {}

    bool operator==(const Vec4& v) const { return x == v.x && y == v.y && z == v.z && w == v.w; }
    bool operator!=(const Vec4& v) const { return !(*this == v); }

    Vec4 operator+(const Vec4& v) const { return Vec4(x + v.x, y + v.y, z + v.z, w + v.w); }
    // The sum is complete before it is assigned, so v += v reads only old values.
    Vec4& operator+=(const Vec4& v) { return *this = *this + v; }
    Vec4 operator+(T s) const { return Vec4(x + s, y + s, z + s, w + s); }
    Vec4& operator+=(T s) { return *this = *this + s; }

    Vec4 operator-(const Vec4& v) const { return Vec4(x - v.x, y - v.y, z - v.z, w - v.w); }
    Vec4& operator-=(const Vec4& v) { return *this = *this - v; }
    Vec4 operator-(T s) const { return Vec4(x - s, y - s, z - s, w - s); }
    Vec4& operator-=(T s) { return *this = *this - s; }

    Vec4 operator*(const Vec4& v) const { return Vec4(x * v.x, y * v.y, z * v.z, w * v.w); }
    Vec4& operator*=(const Vec4& v) { return *this = *this * v; }
    Vec4 operator*(T s) const { return Vec4(x * s, y * s, z * s, w * s); }
    Vec4& operator*=(T s) { return *this = *this * s; }

    Vec4 operator/(const Vec4& v) const { return Vec4(x / v.x, y / v.y, z / v.z, w / v.w); }
    Vec4& operator/=(const Vec4& v) { return *this = *this / v; }
    // No check for zero: floating-point T follows its own division rules, while an integer T must
    // never be given s == 0.
    Vec4 operator/(T s) const { return Vec4(x / s, y / s, z / s, w / s); }
    Vec4& operator/=(T s) { return *this = *this / s; }

    /// An index past the last component raises an error and yields x.
    T operator[](UInt_64 index) const { return const_cast<Vec4*>(this)->operator[](index); }

    // Returns a reference, so assigning through an out-of-range index overwrites x.
    T& operator[](UInt_64 index)
    {
        switch (index)
        {
        case 0:
            return x;
        case 1:
            return y;
        case 2:
            return z;
        case 3:
            return w;
        default:
            ULM_LOG(LogType::ERR, 0, "operator[]",
                    Str_8("Index of, \"") + Str_8::FromNum(index) + "\" is out of range for a Vector 4.");
            return x;
        }
    }

    // Copies x, y and z as they are, without dividing by w.
    operator Vec3<T>() const { return Vec3<T>(x, y, z); }
    operator Vec2<T>() const { return Vec2<T>(x, y); }

    T GetDotProduct(const Vec4& v) const { return x * v.x + y * v.y + z * v.z + w * v.w; }
    T GetMagnitude() const { return Math::Sqrt(GetMagnitude2()); }
    // Includes w and skips the square root: (1, 2, 2, 4) gives 1 + 4 + 4 + 16 = 25, so
    // GetMagnitude gives 5.
    T GetMagnitude2() const { return x * x + y * y + z * z + w * w; }
};

} // namespace ulm
