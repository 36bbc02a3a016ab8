/*
 * Keeps one chunk's id, the hash of that id and its bytes together, so that lookups can compare
 * numbers instead of text. A hash of 0 marks the invalid chunk, which is what default construction
 * and being moved from leave behind.
 */
#include "ulm/io/RIFF_Chunk.h"

#include <utility>

namespace ulm
{

RIFF_Chunk::RIFF_Chunk() : hashId(0), data(Endianness::LE) {}

// The hash is taken from the copy, so a chunk whose id could not be copied is the invalid chunk.
RIFF_Chunk::RIFF_Chunk(const Str_8& id, const Serializer<UInt_64>& data)
    : id(id), hashId(this->id.Hash_64()), data(data)
{
}

RIFF_Chunk::RIFF_Chunk(const Str_8& id, Serializer<UInt_64>&& data)
    : id(id), hashId(this->id.Hash_64()), data(std::move(data))
{
}

RIFF_Chunk::RIFF_Chunk(const RIFF_Chunk& chunk) = default;

RIFF_Chunk::RIFF_Chunk(RIFF_Chunk&& chunk) noexcept
    : id(std::move(chunk.id)), hashId(chunk.hashId), data(std::move(chunk.data))
{
    // A move leaves a plain number in place; without this the emptied source would still pass
    // IsValid.
    chunk.hashId = 0;
}

RIFF_Chunk& RIFF_Chunk::operator=(const RIFF_Chunk& chunk)
{
    if (this == &chunk)
        return *this;
    id = chunk.id;
    hashId = chunk.hashId;
    data = chunk.data;
    return *this;
}

RIFF_Chunk& RIFF_Chunk::operator=(RIFF_Chunk&& chunk) noexcept
{
    if (this == &chunk)
        return *this;
    id = std::move(chunk.id);
    hashId = chunk.hashId;
    data = std::move(chunk.data);
    chunk.hashId = 0;
    return *this;
}

Str_8 RIFF_Chunk::GetId() const
{
    return id;
}

UInt_64 RIFF_Chunk::GetHashId() const
{
    return hashId;
}

Serializer<UInt_64> RIFF_Chunk::GetData() const
{
    return data;
}

const Serializer<UInt_64>& RIFF_Chunk::ViewData() const
{
    return data;
}

// Hands the bytes over without a copy. The id and hash stay, so IsValid remains true and says
// nothing about the data.
Serializer<UInt_64> RIFF_Chunk::TakeData()
{
    return std::move(data);
}

bool RIFF_Chunk::IsValid() const
{
    return hashId != 0;
}

} // namespace ulm
