#include "ulm/io/RIFF.h"

#include "io/RIFF_Walk.h"
#include "ulm/Log.h"
#include "ulm/io/File_UNX.h"

namespace ulm
{

// The header: "RIFF", the container size (not trusted, never compared) and the four-character form type.
// Each chunk: its four-character id and its data size n, then n bytes and a pad byte when n is odd.
using riff::chunkHeaderSize;
using riff::headerSize;

namespace riff
{

// A container whose header is cut short is no more a RIFF container than one with the wrong signature.
bool HasHeader(const Serializer<UInt_64>& data)
{
    if (data.Remaining() < headerSize)
        return false;
    const Byte* at = static_cast<const Byte*>(data) + data.GetOffset();
    return at[0] == 'R' && at[1] == 'I' && at[2] == 'F' && at[3] == 'F';
}

void NotRiff()
{
    ULM_LOG(LogType::ERR, RIFFError::NOT_RIFF, "RIFF", "Data is not in RIFF format.");
}

bool Begin(Serializer<UInt_64>& data, const Byte*& type)
{
    if (!HasHeader(data))
    {
        NotRiff();
        return false;
    }
    type = static_cast<const Byte*>(data) + data.GetOffset() + 8;
    data.SetOffset(data.GetOffset() + headerSize);
    return true;
}

bool Next(Serializer<UInt_64>& data, Span& chunk)
{
    // Fewer bytes than a chunk header end the walk.
    if (data.Remaining() < chunkHeaderSize)
        return false;
    chunk.id = static_cast<const Byte*>(data) + data.GetOffset();
    data.SetOffset(data.GetOffset() + 4);
    UInt_64 n = data.Read<UInt_32>();
    // A chunk that claims more than is left can only be the last one: a streaming writer leaves its size
    // unset and a cut recording ends inside it. It keeps the bytes that are there.
    if (n > data.Remaining())
        n = data.Remaining();
    chunk.at = data.GetOffset();
    chunk.size = n;
    // The pad byte of an odd-sized chunk may be missing at the very end of the data.
    const UInt_64 next = chunk.at + n + (n & 1);
    data.SetOffset(next < data.Size() ? next : data.Size());
    return true;
}

} // namespace riff

RIFF::RIFF() {}

RIFF::RIFF(const Str_8& filePath)
{
    File file(filePath, Mode::READ, Disposition::OPEN);
    // A file that failed to open is already reported; asking its size would only add a second report.
    const UInt_64 size = file.IsValid() ? file.Size() : 0;
    Serializer<UInt_64> data =
        file.IsValid() ? file.ReadSerializer_64(Endianness::LE, size) : Serializer<UInt_64>(Endianness::LE);
    file.Release();
    // Part of a file is no container to judge.
    if (data.Size() < size)
    {
        ULM_LOG(LogType::ERR, RIFFError::NOT_READ_WHOLE, "RIFF",
                "File at file path, \"" + filePath + "\", of " + Str_8::FromNum(size) +
                    " bytes could not be read into memory whole.");
        return;
    }
    if (!riff::HasHeader(data))
    {
        ULM_LOG(LogType::ERR, RIFFError::NOT_RIFF, "RIFF",
                "File at file path, \"" + filePath + "\", is not a valid RIFF file.");
        return;
    }
    const Byte* form;
    riff::Begin(data, form);
    Parse(data, form);
}

RIFF::RIFF(Serializer<UInt_64>& data)
{
    const Byte* form;
    if (riff::Begin(data, form))
        Parse(data, form);
}

RIFF::RIFF(const RIFF& riff) = default;

void RIFF::Parse(Serializer<UInt_64>& data, const Byte* form)
{
    type = Str_8(reinterpret_cast<const Char_8*>(form), 4);
    const UInt_64 first = data.GetOffset();
    // The chunks are counted first and the list sized once: grown a few places at a time, a file of many
    // small chunks would move every chunk again for each few added.
    UInt_64 count = 0;
    while (NextChunk(data, nullptr))
        ++count;
    data.SetOffset(first);
    // Each chunk costs more in memory than its eight header bytes, so a size that the data backs may still
    // not be had; that is reported, and no chunk is kept.
    chunks.Resize(count);
    bool held = chunks.Size() == count;
    RIFF_Chunk* list = chunks;
    for (UInt_64 i = 0; i < count && held; ++i)
        held = NextChunk(data, &list[i]);
    if (!held)
    {
        chunks = Vector<RIFF_Chunk>();
        ULM_LOG(LogType::ERR, RIFFError::NO_MEMORY, "RIFF",
                "RIFF data of " + Str_8::FromNum(data.Size()) + " bytes and " + Str_8::FromNum(count) +
                    " chunks does not fit in memory.");
    }
    data.SetOffset(data.Size());
}

bool RIFF::NextChunk(Serializer<UInt_64>& data, RIFF_Chunk* out)
{
    riff::Span chunk;
    if (!riff::Next(data, chunk))
        return false;
    if (!out)
        return true;
    *out = RIFF_Chunk(Str_8(reinterpret_cast<const Char_8*>(chunk.id), 4),
                      Serializer<UInt_64>(Endianness::LE, static_cast<const Byte*>(data) + chunk.at, chunk.size, 0));
    // A copy that memory refused comes back empty: an id without a hash, or no bytes.
    return out->IsValid() && out->ViewData().Size() == chunk.size;
}

RIFF::operator const RIFF_Chunk*() const
{
    return chunks;
}

Str_8 RIFF::GetType() const
{
    return type;
}

bool RIFF::HasChunk(UInt_64 hashId) const
{
    for (UInt_64 i = 0; i < chunks.Size(); ++i)
        if (chunks[i].GetHashId() == hashId)
            return true;
    return false;
}

bool RIFF::HasChunk(const Str_8& id) const
{
    return HasChunk(id.Hash_64());
}

RIFF_Chunk RIFF::GetChunk(UInt_64 hashId) const
{
    const RIFF_Chunk* chunk = FindChunk(hashId);
    return chunk ? *chunk : RIFF_Chunk();
}

RIFF_Chunk RIFF::GetChunk(const Str_8& id) const
{
    return GetChunk(id.Hash_64());
}

const RIFF_Chunk* RIFF::FindChunk(UInt_64 hashId) const
{
    const RIFF_Chunk* list = chunks;
    for (UInt_64 i = 0; i < chunks.Size(); ++i)
        if (list[i].GetHashId() == hashId)
            return &list[i];
    return nullptr;
}

const RIFF_Chunk* RIFF::FindChunk(const Str_8& id) const
{
    return FindChunk(id.Hash_64());
}

RIFF_Chunk* RIFF::FindChunk(UInt_64 hashId)
{
    return const_cast<RIFF_Chunk*>(static_cast<const RIFF&>(*this).FindChunk(hashId));
}

RIFF_Chunk* RIFF::FindChunk(const Str_8& id)
{
    return FindChunk(id.Hash_64());
}

} // namespace ulm
