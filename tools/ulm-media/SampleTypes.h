#pragma once

#include "ulm/Str.h"
#include "ulm/io/audio/Audio.h"

namespace ulm::media
{

// Sample-type changes of the convert command.
class SampleTypes
{
public:
    SampleTypes() = delete;

    /// Samples as fractions of full scale in the new type, truncated toward zero and clamped, as the
    /// framework converts them; also between the types its conversions leave out (24-bit, unsigned 8-bit,
    /// doubles). False with `error` for a type no conversion reads or writes.
    static bool ToDataType(const Audio& in, DataType type, Audio& out, Str_8& error);
};

} // namespace ulm::media
