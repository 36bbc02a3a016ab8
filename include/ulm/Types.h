#pragma once

#include <cstddef>
#include <cstdint>

namespace ulm
{

using UInt_8 = std::uint8_t;
using UInt_16 = std::uint16_t;
using UInt_32 = std::uint32_t;
using UInt_64 = std::uint64_t;
using SInt_8 = std::int8_t;
using SInt_16 = std::int16_t;
using SInt_32 = std::int32_t;
using SInt_64 = std::int64_t;
using Byte = UInt_8;
using Size = UInt_64;
using SSize = SInt_64;

using Char_8 = char;
/// The platform's wide character: 32 bits on the target, holding UTF-16 units one per element.
using Char_16 = wchar_t;
using Char_32 = char32_t;

/// The byte order of stored data: little- or big-endian.
enum class Endianness : UInt_8
{
    LE = 0,
    BE = 1
};

/// Processor architectures.
enum class Architecture : UInt_8
{
    X64 = 0,
    X86 = 1,
    ARM64 = 2,
    ARM = 3,
    UNKNOWN = 4
};

/// How a file is opened: for reading, writing or both.
enum class Mode : UInt_32
{
    READ = 0,
    WRITE = 1,
    READ_WRITE = 2
};

/// What opening a file does to it: CREATE_PERSISTENT and OPEN_PERSISTENT open or create it, CREATE
/// only creates a new one (it fails when the file exists), OPEN only opens an existing one, TRUNCATE opens
/// an existing one and empties it. Created files get permission bits 0600.
enum class Disposition : UInt_32
{
    CREATE_PERSISTENT = 0,
    CREATE = 1,
    OPEN_PERSISTENT = 2,
    OPEN = 3,
    TRUNCATE = 4
};

} // namespace ulm
