#pragma once

#include "ulm/Color3.h"
#include "ulm/Log.h"
#include "ulm/Types.h"

namespace ulm
{

/// A red, green, blue, alpha colour with float channels, usually 0 to 1.
class Color4
{
public:
    float r;
    float g;
    float b;
    float a;

    Color4() : r(0), g(0), b(0), a(0) {}
    Color4(float scalar) : r(scalar), g(scalar), b(scalar), a(scalar) {}
    /// An opaque colour.
    Color4(const Color3& c) : r(c.r), g(c.g), b(c.b), a(1) {}
    Color4(float r, float g, float b, float a) : r(r), g(g), b(b), a(a) {}
    Color4(const Color4& c) = default;

    Color4& operator=(float scalar)
    {
        r = g = b = a = scalar;
        return *this;
    }

    /// Takes the colour's channels and makes it opaque, as the constructor does.
    Color4& operator=(const Color3& c)
    {
        r = c.r;
        g = c.g;
        b = c.b;
        a = 1;
        return *this;
    }

    Color4& operator=(const Color4& c) = default;

    bool operator==(const Color4& c) const { return r == c.r && g == c.g && b == c.b && a == c.a; }
    bool operator!=(const Color4& c) const { return !(*this == c); }

    /// Index 0 is red; an index past the last channel raises an error and yields red.
    float operator[](UInt_64 index) const { return const_cast<Color4*>(this)->operator[](index); }

    float& operator[](UInt_64 index)
    {
        switch (index)
        {
        case 0:
            return r;
        case 1:
            return g;
        case 2:
            return b;
        case 3:
            return a;
        default:
            ULM_LOG(LogType::ERR, 0, "operator[]",
                    Str_8("Index of, \"") + Str_8::FromNum(index) + "\" is out of range for a Color 4.");
            return r;
        }
    }

    Color4& operator*=(const Color4& c)
    {
        r *= c.r;
        g *= c.g;
        b *= c.b;
        a *= c.a;
        return *this;
    }

    Color4 operator*(const Color4& c) const { return Color4(r * c.r, g * c.g, b * c.b, a * c.a); }
};

} // namespace ulm
