#pragma once

#include "ulm/Types.h"

namespace ulm
{

class Version
{
public:
    UInt_32 major;
    UInt_32 minor;
    UInt_32 patch;

    constexpr Version() : major(0), minor(0), patch(0) {}
    constexpr Version(UInt_32 major, UInt_32 minor, UInt_32 patch) : major(major), minor(minor), patch(patch) {}
    constexpr Version(const Version&) = default;
    constexpr Version& operator=(const Version&) = default;

    constexpr bool operator==(const Version& v) const
    {
        return major == v.major && minor == v.minor && patch == v.patch;
    }
    constexpr bool operator!=(const Version& v) const { return !(*this == v); }

    // Index 1 is minor, 2 is patch; every other index selects major.
    constexpr UInt_32 operator[](UInt_32 i) const { return i == 1 ? minor : i == 2 ? patch : major; }
    constexpr UInt_32& operator[](UInt_32 i) { return i == 1 ? minor : i == 2 ? patch : major; }
};

} // namespace ulm
