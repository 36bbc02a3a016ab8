#pragma once

#include "ulm/Types.h"

namespace ulm
{

/// Numeric sample types; the comment gives each one's width in bytes.
enum class DataType : UInt_8
{
    LDOUBLE = 0,  // 16
    DOUBLE = 1,   // 8
    SINT_64 = 2,  // 8
    UINT_64 = 3,  // 8
    FLOAT = 4,    // 4
    SINT_32 = 5,  // 4
    UINT_32 = 6,  // 4
    SINT_24 = 7,  // 3
    UINT_24 = 8,  // 3
    SINT_16 = 9,  // 2
    UINT_16 = 10, // 2
    SINT_8 = 11,  // 1
    UINT_8 = 12   // 1
};

} // namespace ulm
