#pragma once

#include "ulm/Log.h"
#include "ulm/Types.h"

namespace ulm
{

/// A red, green, blue colour with float channels, usually 0 to 1.
class Color3
{
public:
    float r;
    float g;
    float b;

    Color3() : r(0), g(0), b(0) {}
    Color3(float scalar) : r(scalar), g(scalar), b(scalar) {}
    Color3(float r, float g, float b) : r(r), g(g), b(b) {}
    Color3(const Color3& c) = default;

    Color3& operator=(float scalar)
    {
        r = g = b = scalar;
        return *this;
    }

    Color3& operator=(const Color3& c) = default;

    bool operator==(const Color3& c) const { return r == c.r && g == c.g && b == c.b; }
    bool operator!=(const Color3& c) const { return !(*this == c); }

    /// Index 0 is red; an index past the last channel raises an error and yields red.
    float operator[](UInt_64 index) const { return const_cast<Color3*>(this)->operator[](index); }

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
        default:
            ULM_LOG(LogType::ERR, 0, "operator[]",
                    Str_8("Index of, \"") + Str_8::FromNum(index) + "\" is out of range for a Color 3.");
            return r;
        }
    }

    /// Channel by channel, as one colour filters another.
    Color3& operator*=(const Color3& c)
    {
        r *= c.r;
        g *= c.g;
        b *= c.b;
        return *this;
    }

    Color3 operator*(const Color3& c) const { return Color3(r * c.r, g * c.g, b * c.b); }
};

} // namespace ulm
