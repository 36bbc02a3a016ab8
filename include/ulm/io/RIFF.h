#pragma once

#include "ulm/Serializer.h"
#include "ulm/Str.h"
#include "ulm/Vector.h"
#include "ulm/io/RIFF_Chunk.h"

namespace ulm
{

// Reads a RIFF container: the form type and the chunks in the order they appear, found by id or hash.
class RIFF
{
private:
    Str_8 type;
    Vector<RIFF_Chunk> chunks;

    void Parse(Serializer<UInt_64>& data);
    // Steps over the chunk at the cursor, copying it into out unless that is null; false when no chunk
    // header is left.
    static bool NextChunk(Serializer<UInt_64>& data, RIFF_Chunk* out);

public:
    RIFF();
    RIFF(const Str_8& filePath);
    RIFF(Serializer<UInt_64>& data);
    RIFF(const RIFF& riff);

    operator const RIFF_Chunk*() const;
    Str_8 GetType() const;
    bool HasChunk(UInt_64 hashId) const;
    bool HasChunk(const Str_8& id) const;
    RIFF_Chunk GetChunk(UInt_64 hashId) const;
    RIFF_Chunk GetChunk(const Str_8& id) const;
    // The first chunk with that hash in place, or null; it lives as long as the container.
    const RIFF_Chunk* FindChunk(UInt_64 hashId) const;
    const RIFF_Chunk* FindChunk(const Str_8& id) const;
    RIFF_Chunk* FindChunk(UInt_64 hashId);
    RIFF_Chunk* FindChunk(const Str_8& id);
};

} // namespace ulm
