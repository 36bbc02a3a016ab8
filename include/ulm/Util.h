#pragma once

#include "ulm/Types.h"

namespace ulm
{

/// Raw memory helpers used by every container and string in place of the C library's.
class Util
{
public:
    static bool Compare(const void* a, const void* b, UInt_64 size);
    static void Copy(void* out, const void* in, UInt_64 size);
    static void Fill(void* out, UInt_64 outSize, const void* in, UInt_64 inSize);
    static void Zero(void* in, UInt_64 size);
};

} // namespace ulm
