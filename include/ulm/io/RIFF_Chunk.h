#pragma once

#include "ulm/Serializer.h"
#include "ulm/Str.h"

namespace ulm
{

/// One chunk of a RIFF container: its four-character id, the id's hash, and a private copy of its bytes.
class RIFF_Chunk
{
private:
    Str_8 id;
    UInt_64 hashId;
    Serializer<UInt_64> data;

public:
    RIFF_Chunk();
    /// A chunk with its four-character id and a copy of data (the && form takes data over).
    RIFF_Chunk(const Str_8& id, const Serializer<UInt_64>& data);
    RIFF_Chunk(const Str_8& id, Serializer<UInt_64>&& data);
    RIFF_Chunk(const RIFF_Chunk& chunk);
    RIFF_Chunk(RIFF_Chunk&& chunk) noexcept;
    RIFF_Chunk& operator=(const RIFF_Chunk& chunk);
    RIFF_Chunk& operator=(RIFF_Chunk&& chunk) noexcept;

    Str_8 GetId() const;
    UInt_64 GetHashId() const;
    Serializer<UInt_64> GetData() const;
    /// The bytes in place, for readers that only look and would rather not copy a large chunk.
    const Serializer<UInt_64>& ViewData() const;
    /// Moves the bytes out, leaving the chunk its id and no data.
    Serializer<UInt_64> TakeData();
    bool IsValid() const;
};

} // namespace ulm
