#pragma once

// The RIFF container's walk over its chunks, without copying them (private: not installed, included as
// "io/RIFF_Walk.h" from any file under src/). RIFF keeps a copy of every chunk it finds this way; a decoder
// that needs one chunk's bytes and may not afford a copy of them (the samples of a long recording) walks
// the same chunks itself and reads them where they lie.

#include "ulm/Serializer.h"
#include "ulm/Types.h"

namespace ulm::riff
{

/// One chunk as it lies in the data: its four-character id, where its bytes begin and how many there are
/// (a size that runs past the data is cut to what is there).
struct Span
{
    const Byte* id;
    UInt_64 at;
    UInt_64 size;

    /// Whether the id is these four characters.
    bool Is(const Char_8 (&name)[5]) const
    {
        return id[0] == static_cast<Byte>(name[0]) && id[1] == static_cast<Byte>(name[1]) &&
               id[2] == static_cast<Byte>(name[2]) && id[3] == static_cast<Byte>(name[3]);
    }
};

/// Bytes of the container's header (the signature, the size, the form type) and of a chunk's (id, size).
constexpr UInt_64 headerSize = 12;
constexpr UInt_64 chunkHeaderSize = 8;

/// Raises the ERR log of data without a RIFF header (tag "RIFF", RIFFError::NOT_RIFF, "Data is not in RIFF
/// format."), as Begin does.
void NotRiff();

/// Whether a RIFF header (the signature, the size, the form type) begins at the cursor.
bool HasHeader(const Serializer<UInt_64>& data);

/// Checks the header at the cursor, which then moves to the first chunk, and points `type` at the
/// four-character form type. Without a header: an ERR log (tag "RIFF", RIFFError::NOT_RIFF, "Data is not in
/// RIFF format."), false, and the cursor where it was.
bool Begin(Serializer<UInt_64>& data, const Byte*& type);

/// Steps over the chunk at the cursor, its pad byte included; false, with the cursor where it was, when
/// fewer bytes than a chunk header remain.
bool Next(Serializer<UInt_64>& data, Span& chunk);

} // namespace ulm::riff
