#pragma once

#include "ulm/Serializer.h"
#include "ulm/Str.h"
#include "ulm/Vector.h"
#include "ulm/io/RIFF_Chunk.h"

namespace ulm
{

/// The codes of the ERR logs of the RIFF reader (function tag "RIFF"). The numbers stay as they are, so a
/// caller may compare Log::GetCode() with them.
struct RIFFError
{
    /// Memory failures of the list and of the file's read share a code: both leave no chunks.
    enum Code : UInt_64
    {
        NOT_RIFF = 0,       ///< the data or file does not begin with a RIFF header
        NO_MEMORY = 1,      ///< the chunk list or a chunk's copy did not fit in memory
        NOT_READ_WHOLE = 1, ///< RIFF(path): the file could not be read into memory whole
    };
};

/// Reads a RIFF container: the form type and the chunks in the order they appear, found by id or hash.
class RIFF
{
private:
    Str_8 type;
    Vector<RIFF_Chunk> chunks;

    // Reads the chunks from the cursor, which stands at the first one; form is the four-character form type.
    void Parse(Serializer<UInt_64>& data, const Byte* form);
    // Steps over the chunk at the cursor, copying it into out unless that is null; false when no chunk
    // header is left, or when memory refused the copy.
    static bool NextChunk(Serializer<UInt_64>& data, RIFF_Chunk* out);

public:
    RIFF();
    /// Reads the file's chunks; a file that is no RIFF container gives no chunks and an ERR log. A chunk that
    /// runs past the data ends the walk, the chunks before it kept.
    RIFF(const Str_8& filePath);
    /// Reads the chunks of data from its start, as the file form does.
    RIFF(Serializer<UInt_64>& data);
    RIFF(const RIFF& riff);

    operator const RIFF_Chunk*() const;
    /// The form type, such as "WAVE".
    Str_8 GetType() const;
    bool HasChunk(UInt_64 hashId) const;
    bool HasChunk(const Str_8& id) const;
    /// A copy of the first chunk with this id hash (or id), an empty chunk when there is none.
    RIFF_Chunk GetChunk(UInt_64 hashId) const;
    RIFF_Chunk GetChunk(const Str_8& id) const;
    /// The first chunk with that hash in place, or null; it lives as long as the container.
    const RIFF_Chunk* FindChunk(UInt_64 hashId) const;
    const RIFF_Chunk* FindChunk(const Str_8& id) const;
    RIFF_Chunk* FindChunk(UInt_64 hashId);
    RIFF_Chunk* FindChunk(const Str_8& id);
};

} // namespace ulm
