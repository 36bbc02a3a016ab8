#pragma once

#include "ulm/Types.h"

// <sys/sysmacros.h> defines major() and minor() as function-like macros, which would expand inside the
// constructor below; they are set aside for this class and restored after it.
#pragma push_macro("major")
#pragma push_macro("minor")
#undef major
#undef minor

namespace ulm
{

/// A version number: major, minor and patch.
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

    /// Index 1 is minor, 2 is patch; every other index selects major.
    constexpr UInt_32 operator[](UInt_32 i) const { return i == 1 ? minor : i == 2 ? patch : major; }
    constexpr UInt_32& operator[](UInt_32 i) { return i == 1 ? minor : i == 2 ? patch : major; }
};

} // namespace ulm

#pragma pop_macro("minor")
#pragma pop_macro("major")
