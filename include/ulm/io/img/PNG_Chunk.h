#pragma once

#include "ulm/Serializer.h"
#include "ulm/Str.h"
#include "ulm/Types.h"

namespace ulm
{

/// One chunk of a PNG file: its four-character type, a copy of its data bytes and its stored CRC.
class PNG_Chunk
{
private:
    Str_8 id;
    UInt_64 hashId;
    Serializer<UInt_64> data;
    Byte crc[4];

    /// The parser sizes each chunk's buffer once and fills it in place.
    friend class PNG;

public:
    PNG_Chunk();
    /// A chunk of type id with a copy of data and of the 4 CRC bytes at crc.
    PNG_Chunk(const Str_8& id, const Serializer<UInt_64>& data, const Byte* crc);
    PNG_Chunk(const PNG_Chunk& chunk);
    PNG_Chunk(PNG_Chunk&& chunk) noexcept;
    PNG_Chunk& operator=(const PNG_Chunk& chunk);
    PNG_Chunk& operator=(PNG_Chunk&& chunk) noexcept;

    Str_8 GetId() const { return id; }
    UInt_64 GetHashId() const { return hashId; }
    /// The chunk's own serializer: callers read it in place and may move its offset.
    Serializer<UInt_64>* GetData() { return &data; }
    const Byte* GetCRC() const { return crc; }
};

} // namespace ulm
