#pragma once

#include "ulm/Mat3.h"
#include "ulm/Math.h"
#include "ulm/Types.h"
#include "ulm/Vec3.h"
#include "ulm/Vec4.h"

namespace ulm
{

/// A 4x4 matrix stored column-major: row r, column c is data[4c + r], so a transform's translation stands
/// in data[12..14] and matrices multiply column vectors from the left.
template <typename T>
class Mat4
{
public:
    T data[16];

    Mat4() : data{} {}

    explicit Mat4(const T* values)
    {
        for (UInt_8 i = 0; i < 16; ++i)
            data[i] = values[i];
    }

    Vec4<T> operator*(const Vec4<T>& v) const
    {
        Vec4<T> result;
        for (UInt_8 r = 0; r < 4; ++r)
            result[r] = data[r] * v.x + data[4 + r] * v.y + data[8 + r] * v.z + data[12 + r] * v.w;
        return result;
    }

    Mat4& operator*=(T s)
    {
        for (T& e : data)
            e *= s;
        return *this;
    }

    Mat4 operator*(T s) const
    {
        Mat4 result = *this;
        return result *= s;
    }

    /// The ordinary product (*this)·m, summed from 0 in the order k = 0..3 for every element.
    Mat4 operator*(const Mat4& m) const
    {
        Mat4 result;
        for (UInt_8 a = 0; a < 4; ++a)
        {
            for (UInt_8 b = 0; b < 4; ++b)
            {
                T sum = 0;
                for (UInt_8 k = 0; k < 4; ++k)
                    sum += m.data[4 * a + k] * data[4 * k + b];
                result.data[4 * a + b] = sum;
            }
        }
        return result;
    }

    Mat4& operator*=(const Mat4& m) { return *this = *this * m; }

    operator const T*() const { return data; }
    operator T*() { return data; }

    /// The images of the x, y and z axes: the first three columns.
    Vec3<T> GetRight() const { return Vec3<T>(data[0], data[1], data[2]); }
    Vec3<T> GetUp() const { return Vec3<T>(data[4], data[5], data[6]); }
    Vec3<T> GetForward() const { return Vec3<T>(data[8], data[9], data[10]); }

    Mat4 GetTranspose() const
    {
        Mat4 result;
        for (UInt_8 i = 0; i < 16; ++i)
            result.data[i] = data[4 * (i % 4) + i / 4];
        return result;
    }

    void Transpose() { *this = GetTranspose(); }

    /// The 3x3 matrix left when `row` and `column` are removed.
    Mat3<T> Cut(UInt_8 row, UInt_8 column) const
    {
        Mat3<T> result;
        UInt_8 i = 0;
        for (UInt_8 c = 0; c < 4; ++c)
        {
            if (c == column)
                continue;
            for (UInt_8 r = 0; r < 4; ++r)
                if (r != row)
                    result.data[i++] = data[4 * c + r];
        }
        return result;
    }

    Mat4 GetMinor() const
    {
        Mat4 result;
        for (UInt_8 c = 0; c < 4; ++c)
            for (UInt_8 r = 0; r < 4; ++r)
                result.data[4 * c + r] = Cut(r, c).GetDeterminant();
        return result;
    }

    void Minor() { *this = GetMinor(); }

    Mat4 GetCofactor() const
    {
        Mat4 result = GetMinor();
        for (UInt_8 c = 0; c < 4; ++c)
            for (UInt_8 r = 0; r < 4; ++r)
                if ((r + c) % 2)
                    result.data[4 * c + r] = -result.data[4 * c + r];
        return result;
    }

    void Cofactor() { *this = GetCofactor(); }

    T GetDeterminant() const
    {
        Mat4 cof = GetCofactor();
        T det = 0;
        for (UInt_8 c = 0; c < 4; ++c)
            det += data[4 * c] * cof.data[4 * c];
        return det;
    }

    Mat4 GetAdjugate() const { return GetCofactor().GetTranspose(); }
    void Adjugate() { *this = GetAdjugate(); }

    /// A singular matrix gives infinities or NaNs.
    Mat4 GetInverse() const { return GetAdjugate() * (1 / GetDeterminant()); }
    void Inverse() { *this = GetInverse(); }

    static Mat4 Identity()
    {
        Mat4 result;
        result.data[0] = 1;
        result.data[5] = 1;
        result.data[10] = 1;
        result.data[15] = 1;
        return result;
    }

    static Mat4 Scale(const Vec3<T>& scale)
    {
        Mat4 result;
        result.data[0] = scale.x;
        result.data[5] = scale.y;
        result.data[10] = scale.z;
        result.data[15] = 1;
        return result;
    }

    static Mat4 Translate(const Vec3<T>& pos)
    {
        Mat4 result = Identity();
        result.data[12] = pos.x;
        result.data[13] = pos.y;
        result.data[14] = pos.z;
        return result;
    }

    /// Right-handed rotations by an angle in radians about the x (pitch), y (yaw) and z (roll) axes.
    static Mat4 PitchRotate(T angle)
    {
        const T s = Math::AngleSin(angle);
        const T c = Math::AngleCos(angle);
        Mat4 result = Identity();
        result.data[5] = c;
        result.data[6] = s;
        result.data[9] = -s;
        result.data[10] = c;
        return result;
    }

    static Mat4 YawRotate(T angle)
    {
        const T s = Math::AngleSin(angle);
        const T c = Math::AngleCos(angle);
        Mat4 result = Identity();
        result.data[0] = c;
        result.data[2] = -s;
        result.data[8] = s;
        result.data[10] = c;
        return result;
    }

    static Mat4 RollRotate(T angle)
    {
        const T s = Math::AngleSin(angle);
        const T c = Math::AngleCos(angle);
        Mat4 result = Identity();
        result.data[0] = c;
        result.data[1] = s;
        result.data[4] = -s;
        result.data[5] = c;
        return result;
    }

    /// Angles about x (pitch), y (yaw) and z (roll), applied in that order, as Quat's Euler form does.
    static Mat4 Rotate(const Vec3<T>& angles)
    {
        return RollRotate(angles.z) * YawRotate(angles.y) * PitchRotate(angles.x);
    }

    /// Perspective projections to a depth range of 0 (near) to 1 (far); `fov` is the vertical field of
    /// view in radians and `aspect` the width over the height.
    static Mat4 RH_Perspective(T fov, T aspect, T zNear, T zFar)
    {
        const T f = Math::AngleCos(fov / 2) / Math::AngleSin(fov / 2);
        Mat4 result;
        result.data[0] = f / aspect;
        result.data[5] = f;
        result.data[10] = zFar / (zNear - zFar);
        result.data[11] = -1;
        result.data[14] = zNear * zFar / (zNear - zFar);
        return result;
    }

    static Mat4 LH_Perspective(T fov, T aspect, T zNear, T zFar)
    {
        const T f = Math::AngleCos(fov / 2) / Math::AngleSin(fov / 2);
        Mat4 result;
        result.data[0] = f / aspect;
        result.data[5] = f;
        result.data[10] = zFar / (zFar - zNear);
        result.data[11] = 1;
        result.data[14] = -zNear * zFar / (zFar - zNear);
        return result;
    }

    static Mat4 LH_Orthographic(T left, T right, T top, T bottom, T zNear, T zFar)
    {
        Mat4 result;
        result.data[0] = 2 / (right - left);
        result.data[5] = 2 / (top - bottom);
        result.data[10] = 1 / (zFar - zNear);
        result.data[12] = -(right + left) / (right - left);
        result.data[13] = -(top + bottom) / (top - bottom);
        result.data[14] = -zNear / (zFar - zNear);
        result.data[15] = 1;
        return result;
    }
};

using Mat4_f = Mat4<float>;

} // namespace ulm
