#pragma once

#include "ulm/Log.h"
#include "ulm/Mat4.h"
#include "ulm/Math.h"
#include "ulm/Types.h"
#include "ulm/Vec3.h"

namespace ulm
{

/// A quaternion, scalar part first. The default is the zero quaternion, not the identity rotation.
template <typename T>
class Quat
{
public:
    T w;
    T x;
    T y;
    T z;

    Quat() : w(0), x(0), y(0), z(0) {}
    Quat(T w, T x, T y, T z) : w(w), x(x), y(y), z(z) {}

    /// From angles in radians about the x, y and z axes, applied x first, then y, then z.
    Quat(T pitch, T yaw, T roll) { *this = FromEuler(pitch, yaw, roll); }
    explicit Quat(const Vec3<T>& angles) { *this = FromEuler(angles.x, angles.y, angles.z); }

    /// A rotation by `angle` radians about the unit `axis`.
    Quat(const Vec3<T>& axis, T angle)
    {
        const T s = Math::AngleSin(angle / 2);
        w = Math::AngleCos(angle / 2);
        x = axis.x * s;
        y = axis.y * s;
        z = axis.z * s;
    }

    explicit Quat(const Mat4<T>& m) { *this = ToQuaternion(m); }

    Quat(const Quat& q) : w(q.w), x(q.x), y(q.y), z(q.z) {}

    /// A real number as a quaternion.
    explicit Quat(T scalar) : w(scalar), x(0), y(0), z(0) {}

    Quat& operator=(const Quat& q)
    {
        w = q.w;
        x = q.x;
        y = q.y;
        z = q.z;
        return *this;
    }

    Quat& operator=(const Mat4<T>& m) { return *this = ToQuaternion(m); }

    Quat operator+(const Quat& q) const { return Quat(w + q.w, x + q.x, y + q.y, z + q.z); }
    Quat operator-() const { return Quat(-w, -x, -y, -z); }
    Quat operator-(const Quat& q) const { return Quat(w - q.w, x - q.x, y - q.y, z - q.z); }
    Quat operator*(T s) const { return Quat(w * s, x * s, y * s, z * s); }

    /// The Hamilton product: the rotation q applied first, then this one.
    Quat operator*(const Quat& q) const
    {
        return Quat(w * q.w - x * q.x - y * q.y - z * q.z, w * q.x + x * q.w + y * q.z - z * q.y,
                    w * q.y - x * q.z + y * q.w + z * q.x, w * q.z + x * q.y - y * q.x + z * q.w);
    }

    /// The vector rotated by this unit quaternion (q v q*).
    Vec3<T> operator*(const Vec3<T>& v) const
    {
        const Vec3<T> u(x, y, z);
        const Vec3<T> t = u.GetCross(v) * 2;
        return v + t * w + u.GetCross(t);
    }

    /// A unit quaternion raised to a power: the same axis, the angle scaled by `t`.
    Quat operator^(T t) const
    {
        Vec3<T> axis;
        T angle;
        ToAxisAngle(&axis, &angle);
        return Quat(axis, angle * t);
    }

    bool operator==(const Quat& q) const { return w == q.w && x == q.x && y == q.y && z == q.z; }
    bool operator!=(const Quat& q) const { return !(*this == q); }

    /// Index 0 is w; an index past the last component raises an error and yields w.
    T operator[](UInt_64 index) const { return const_cast<Quat*>(this)->operator[](index); }

    T& operator[](UInt_64 index)
    {
        switch (index)
        {
        case 0:
            return w;
        case 1:
            return x;
        case 2:
            return y;
        case 3:
            return z;
        default:
            ULM_LOG(LogType::ERR, 0, "operator[]",
                    Str_8("Index of, \"") + Str_8::FromNum(index) + "\" is out of range for a Quaternion.");
            return w;
        }
    }

    /// The unit axis and the angle in radians of this unit quaternion; the identity gives the x axis.
    void ToAxisAngle(Vec3<T>* axis, T* angle) const
    {
        T c = w < -1 ? -1 : (w > 1 ? 1 : w);
        *angle = 2 * Math::ACos(c, UInt_64(10));
        const T s = Math::Sqrt(1 - c * c);
        if (s < static_cast<T>(0.001))
            *axis = Vec3<T>(1, 0, 0);
        else
            *axis = Vec3<T>(x / s, y / s, z / s);
    }

    /// The inverse of ToMatrix for a rotation matrix: Quat(q.ToMatrix()) gives q back up to sign.
    static Quat ToQuaternion(const Mat4<T>& m)
    {
        const T* d = m.data;
        const T trace = d[0] + d[5] + d[10];
        Quat q;
        if (trace > 0)
        {
            const T s = Math::Sqrt(trace + 1) * 2;
            q = Quat(s / 4, (d[9] - d[6]) / s, (d[2] - d[8]) / s, (d[4] - d[1]) / s);
        }
        else if (d[0] > d[5] && d[0] > d[10])
        {
            const T s = Math::Sqrt(1 + d[0] - d[5] - d[10]) * 2;
            q = Quat((d[9] - d[6]) / s, s / 4, (d[1] + d[4]) / s, (d[2] + d[8]) / s);
        }
        else if (d[5] > d[10])
        {
            const T s = Math::Sqrt(1 + d[5] - d[0] - d[10]) * 2;
            q = Quat((d[2] - d[8]) / s, (d[1] + d[4]) / s, s / 4, (d[6] + d[9]) / s);
        }
        else
        {
            const T s = Math::Sqrt(1 + d[10] - d[0] - d[5]) * 2;
            q = Quat((d[4] - d[1]) / s, (d[2] + d[8]) / s, (d[6] + d[9]) / s, s / 4);
        }
        return q;
    }

    Mat4<T> ToMatrix() const
    {
        const T x2 = x + x;
        const T y2 = y + y;
        const T z2 = z + z;
        const T x2w = x2 * w;
        const T y2w = y2 * w;
        const T z2w = z2 * w;
        const T x2x = x2 * x;
        const T y2x = y2 * x;
        const T z2x = z2 * x;
        const T y2y = y2 * y;
        const T z2y = z2 * y;
        const T z2z = z2 * z;

        Mat4<T> m;
        m.data[0] = 1 - (y2y + z2z);
        m.data[1] = y2x - z2w;
        m.data[2] = z2x + y2w;
        m.data[4] = y2x + z2w;
        m.data[5] = 1 - (x2x + z2z);
        m.data[6] = z2y - x2w;
        m.data[8] = z2x - y2w;
        m.data[9] = z2y + x2w;
        m.data[10] = 1 - (x2x + y2y);
        m.data[15] = 1;
        return m;
    }

    /// Through the series power and Newton's square root, never the square-root instruction.
    T GetMagnitude() const
    {
        return Math::Sqrt<T>(((Math::Pow(w, 2) + Math::Pow(x, 2)) + Math::Pow(y, 2)) + Math::Pow(z, 2));
    }

    /// A zero quaternion gives NaNs.
    Quat GetNormalized() const
    {
        const T m = GetMagnitude();
        return Quat(w / m, x / m, y / m, z / m);
    }

    void Normalize() { *this = GetNormalized(); }

    T Dot(const Quat& q) const { return ((w * q.w + x * q.x) + y * q.y) + z * q.z; }

    Quat GetConjugate() const { return Quat(w, -x, -y, -z); }
    void Conjugate() { *this = GetConjugate(); }

    Quat GetInverse() const
    {
        const T m2 = Dot(*this);
        return Quat(w / m2, -x / m2, -y / m2, -z / m2);
    }

    void Inverse() { *this = GetInverse(); }

    /// No sign flip toward the shorter arc and no normalisation of the result.
    static Quat Slerp(Quat start, Quat finish, T t)
    {
        const T cosHalfTheta = start.Dot(finish);
        if (Math::Abs(cosHalfTheta) >= 1)
            return start;

        const T halfTheta = Math::ACos(cosHalfTheta, UInt_64(10));
        const T sinHalfTheta = Math::Sqrt(1 - cosHalfTheta * cosHalfTheta);

        T ratioA;
        T ratioB;
        if (Math::Abs(sinHalfTheta) < static_cast<T>(0.001))
        {
            ratioA = static_cast<T>(0.5);
            ratioB = static_cast<T>(0.5);
        }
        else
        {
            ratioA = Math::Sin((1 - t) * halfTheta, static_cast<T>(0.001)) / sinHalfTheta;
            ratioB = Math::Sin(t * halfTheta, static_cast<T>(0.001)) / sinHalfTheta;
        }

        return Quat(start.w * ratioA + finish.w * ratioB, start.x * ratioA + finish.x * ratioB,
                    start.y * ratioA + finish.y * ratioB, start.z * ratioA + finish.z * ratioB);
    }

private:
    static Quat FromEuler(T pitch, T yaw, T roll)
    {
        const T cx = Math::AngleCos(pitch / 2), sx = Math::AngleSin(pitch / 2);
        const T cy = Math::AngleCos(yaw / 2), sy = Math::AngleSin(yaw / 2);
        const T cz = Math::AngleCos(roll / 2), sz = Math::AngleSin(roll / 2);
        return Quat(cx * cy * cz + sx * sy * sz, sx * cy * cz - cx * sy * sz, cx * sy * cz + sx * cy * sz,
                    cx * cy * sz - sx * sy * cz);
    }
};

using Quat_f = Quat<float>;

} // namespace ulm
