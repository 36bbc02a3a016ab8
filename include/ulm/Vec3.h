#pragma once

#include "ulm/Log.h"
#include "ulm/Math.h"
#include "ulm/Types.h"
#include "ulm/Vec2.h"

namespace ulm
{

/// A three-component vector of T (x, y, z); arithmetic works per component.
template <typename T>
class Vec3
{
public:
    T x;
    T y;
    T z;

    Vec3() : x(0), y(0), z(0) {}
    Vec3(T scalar) : x(scalar), y(scalar), z(scalar) {}
    Vec3(T x, T y, T z) : x(x), y(y), z(z) {}

    template <typename U>
    explicit Vec3(const Vec3<U>& v) : x(static_cast<T>(v.x)), y(static_cast<T>(v.y)), z(static_cast<T>(v.z))
    {
    }

    bool operator==(const Vec3& v) const { return x == v.x && y == v.y && z == v.z; }
    bool operator!=(const Vec3& v) const { return !(*this == v); }

    Vec3 operator+(const Vec3& v) const { return Vec3(x + v.x, y + v.y, z + v.z); }
    Vec3& operator+=(const Vec3& v) { return *this = *this + v; }
    Vec3 operator+(T s) const { return Vec3(x + s, y + s, z + s); }
    Vec3& operator+=(T s) { return *this = *this + s; }

    Vec3 operator-(const Vec3& v) const { return Vec3(x - v.x, y - v.y, z - v.z); }
    Vec3& operator-=(const Vec3& v) { return *this = *this - v; }
    Vec3 operator-(T s) const { return Vec3(x - s, y - s, z - s); }
    Vec3& operator-=(T s) { return *this = *this - s; }

    Vec3 operator*(const Vec3& v) const { return Vec3(x * v.x, y * v.y, z * v.z); }
    Vec3& operator*=(const Vec3& v) { return *this = *this * v; }
    Vec3 operator*(T s) const { return Vec3(x * s, y * s, z * s); }
    Vec3& operator*=(T s) { return *this = *this * s; }

    Vec3 operator/(const Vec3& v) const { return Vec3(x / v.x, y / v.y, z / v.z); }
    Vec3& operator/=(const Vec3& v) { return *this = *this / v; }
    Vec3 operator/(T s) const { return Vec3(x / s, y / s, z / s); }
    Vec3& operator/=(T s) { return *this = *this / s; }

    /// Orderings hold when they hold for every component, as for a point against a bound.
    bool operator<=(const Vec3& v) const { return x <= v.x && y <= v.y && z <= v.z; }
    bool operator<(const Vec3& v) const { return x < v.x && y < v.y && z < v.z; }
    bool operator>=(const Vec3& v) const { return x >= v.x && y >= v.y && z >= v.z; }
    bool operator>(const Vec3& v) const { return x > v.x && y > v.y && z > v.z; }

    Vec3 operator-() const { return Vec3(-x, -y, -z); }

    /// An index past the last component raises an error and yields x.
    T operator[](UInt_64 index) const
    {
        switch (index)
        {
        case 0:
            return x;
        case 1:
            return y;
        case 2:
            return z;
        default:
            OutOfRange(index);
            return x;
        }
    }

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
        default:
            OutOfRange(index);
            return x;
        }
    }

    operator Vec2<T>() const { return Vec2<T>(x, y); }

    Vec3 GetAbs() const { return Vec3(Math::Abs(x), Math::Abs(y), Math::Abs(z)); }
    void Abs() { *this = GetAbs(); }

    Vec3 GetNorm() const { return *this / GetMagnitude(); }
    void Norm() { *this = GetNorm(); }

    Vec3 GetCross(const Vec3& v) const { return Vec3(y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x); }

    T GetDot(const Vec3& v) const { return x * v.x + y * v.y + z * v.z; }

    /// Radians between the two directions.
    T GetAngle(const Vec3& v) const { return Math::ACos(GetDot(v) / (GetMagnitude() * v.GetMagnitude()), UInt_64(10)); }

    /// The part of this vector along `onto`.
    Vec3 GetProjection(const Vec3& onto) const { return onto * (GetDot(onto) / onto.GetMagnitude2()); }

    /// The part of this vector at right angles to `v`.
    Vec3 GetPerpendicular(const Vec3& v) const { return *this - GetProjection(v); }

    /// Mirrored about the plane whose unit normal is `normal`.
    Vec3 GetReflection(const Vec3& normal) const { return *this - normal * (2 * GetDot(normal)); }

    T GetMagnitude() const { return Math::Sqrt(GetMagnitude2()); }
    T GetMagnitude2() const { return x * x + y * y + z * z; }
    T GetDistance(const Vec3& v) const { return (v - *this).GetMagnitude(); }
    T GetDistance2(const Vec3& v) const { return (v - *this).GetMagnitude2(); }

    /// Components taken as degrees, in radians, and back.
    Vec3 GetRads() const { return *this * (Math::Pi<T>() / 180); }
    void ToRads() { *this = GetRads(); }
    Vec3 GetDegr() const { return *this * (180 / Math::Pi<T>()); }
    void ToDegr() { *this = GetDegr(); }

    /// Difference, then scaling, then sum; t is not clamped.
    static Vec3 Lerp(const Vec3& start, const Vec3& finish, T t) { return start + (finish - start) * t; }

private:
    static void OutOfRange(UInt_64 index)
    {
        ULM_LOG(LogType::ERR, 0, "operator[]",
                Str_8("Index of, \"") + Str_8::FromNum(index) + "\" is out of range for a Vector 3.");
    }
};

using Vec3_f = Vec3<float>;

} // namespace ulm
