#pragma once

#include "ulm/Types.h"

namespace ulm
{

/// Raw memory helpers used by every container and string in place of the C library's.
class Util
{
public:
    /// True when the size bytes at a and b are equal.
    static bool Compare(const void* a, const void* b, UInt_64 size);
    /// Copies size bytes; the two ranges must not overlap.
    static void Copy(void* out, const void* in, UInt_64 size);
    /// Repeats the inSize bytes at in over outSize bytes; does nothing unless outSize is a whole multiple of inSize.
    static void Fill(void* out, UInt_64 outSize, const void* in, UInt_64 inSize);
    /// Sets size bytes to 0.
    static void Zero(void* in, UInt_64 size);
};

} // namespace ulm
