/*
 * Holds one PNG chunk as a value, with the hash of its id computed once at construction and then
 * carried along by copies and moves.
 */
#include "ulm/io/img/PNG_Chunk.h"

#include "ulm/Util.h"

#include <utility>

namespace ulm
{

PNG_Chunk::PNG_Chunk() : hashId(0), data(Endianness::BE), crc{0, 0, 0, 0} {}

// Reads exactly four bytes through crc, so it must not be null; they are stored as given, without
// being checked against data.
PNG_Chunk::PNG_Chunk(const Str_8& id, const Serializer<UInt_64>& data, const Byte* crc)
    : id(id), hashId(id.Hash_64()), data(data), crc{crc[0], crc[1], crc[2], crc[3]}
{
}

PNG_Chunk::PNG_Chunk(const PNG_Chunk& chunk)
    : id(chunk.id), hashId(chunk.hashId), data(chunk.data), crc{chunk.crc[0], chunk.crc[1], chunk.crc[2], chunk.crc[3]}
{
}

PNG_Chunk::PNG_Chunk(PNG_Chunk&& chunk) noexcept
    : id(std::move(chunk.id)), hashId(chunk.hashId),
      data(std::move(chunk.data)), crc{chunk.crc[0], chunk.crc[1], chunk.crc[2], chunk.crc[3]}
{
    // Matches the hash of a default-constructed chunk; the source's crc bytes stay as they were.
    chunk.hashId = 0;
}

PNG_Chunk& PNG_Chunk::operator=(const PNG_Chunk& chunk)
{
    if (this == &chunk)
        return *this;
    id = chunk.id;
    hashId = chunk.hashId;
    data = chunk.data;
    Util::Copy(crc, chunk.crc, 4);
    return *this;
}

PNG_Chunk& PNG_Chunk::operator=(PNG_Chunk&& chunk) noexcept
{
    // Without this check, a self-move would end by zeroing the chunk's own hashId.
    if (this == &chunk)
        return *this;
    id = std::move(chunk.id);
    hashId = chunk.hashId;
    data = std::move(chunk.data);
    Util::Copy(crc, chunk.crc, 4);
    chunk.hashId = 0;
    return *this;
}

} // namespace ulm
