#include "ulm/io/RIFF.h"

#include "ulm/Log.h"
#include "ulm/io/File_UNX.h"

namespace ulm
{

namespace
{

// "RIFF", the container size (not trusted, never compared) and the four-character form type.
constexpr UInt_64 headerSize = 12;
// Each chunk: its four-character id and its data size n, then n bytes and a pad byte when n is odd.
constexpr UInt_64 chunkHeaderSize = 8;

// A container whose header is cut short is no more a RIFF container than one with the wrong signature.
bool StartsWithHeader(const Serializer<UInt_64>& data)
{
    if (data.Remaining() < headerSize)
        return false;
    const Byte* at = static_cast<const Byte*>(data) + data.GetOffset();
    return at[0] == 'R' && at[1] == 'I' && at[2] == 'F' && at[3] == 'F';
}

} // namespace

RIFF::RIFF() {}

RIFF::RIFF(const Str_8& filePath)
{
    File file(filePath, Mode::READ, Disposition::OPEN);
    // A file that failed to open is already reported; asking its size would only add a second report.
    Serializer<UInt_64> data =
        file.IsValid() ? file.ReadSerializer_64(Endianness::LE, file.Size()) : Serializer<UInt_64>(Endianness::LE);
    file.Release();
    if (!StartsWithHeader(data))
    {
        ULM_LOG(LogType::ERR, 0, "RIFF", "File at file path, \"" + filePath + "\", is not a valid RIFF file.");
        return;
    }
    Parse(data);
}

RIFF::RIFF(Serializer<UInt_64>& data)
{
    if (!StartsWithHeader(data))
    {
        ULM_LOG(LogType::ERR, 0, "RIFF", "Data is not in RIFF format.");
        return;
    }
    Parse(data);
}

RIFF::RIFF(const RIFF& riff) = default;

void RIFF::Parse(Serializer<UInt_64>& data)
{
    data.SetOffset(data.GetOffset() + 8);
    type = data.ReadStr<Char_8, UInt_64>(4);
    while (data.Remaining())
    {
        // A chunk that claims more than is left ends the walk; the chunks before it stay.
        if (data.Remaining() < chunkHeaderSize)
            break;
        Str_8 id = data.ReadStr<Char_8, UInt_64>(4);
        UInt_64 n = data.Read<UInt_32>();
        if (n > data.Remaining())
            break;
        UInt_64 at = data.GetOffset();
        chunks.Push(RIFF_Chunk(id, Serializer<UInt_64>(Endianness::LE, static_cast<const Byte*>(data) + at, n, 0)));
        // The pad byte of an odd-sized chunk may be missing at the very end of the data.
        UInt_64 next = at + n + (n & 1);
        data.SetOffset(next < data.Size() ? next : data.Size());
    }
    data.SetOffset(data.Size());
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
