#pragma once

#include "ulm/Array.h"
#include "ulm/Log.h"
#include "ulm/Serializer.h"
#include "ulm/Str.h"
#include "ulm/Types.h"
#include "ulm/io/File_UNX.h"

#include <utility>

namespace ulm
{

/// The codes of the ERR logs that the media registries raise, the same for audio, images and models. The
/// numbers stay as they are, so a caller may compare Log::GetCode() with them; read them with the function
/// tag, since the objects' own failures number theirs from 0 too.
struct MediaError
{
    /// The tag of a load is the class's name: "Audio", "Img" or "Mdl".
    enum Code : UInt_64
    {
        NO_CODEC = 0,       ///< a load, or "Export": no codec is registered for the file's extension
        NO_ENCODER = 0,     ///< "Encode": the codec has no encode callback
        NO_DECODER = 0,     ///< "Decode": the codec has no decode callback
        NOT_READ_WHOLE = 3, ///< a load: the file could not be read into memory whole, so it is not decoded
    };
};

/// The record every media registry keeps: the format's name, the file extension it owns (with its hash,
/// the lookup key), the byte order its files are read in, and the two callbacks, either of which may be
/// absent. A third, optional callback decodes straight from an open file: when a codec has one, loading a
/// file by path (`Audio(path)`, `Img(path)`, `Mdl(path)`) hands it the file instead of reading the whole
/// file into memory for the decode callback, so it can read the samples or pixels where they end up. It
/// gives the same results, logs, codes and texts as the decode callback over the file's bytes, and the
/// same "could not be read into memory whole." log (MediaError::NOT_READ_WHOLE) when the file cannot be
/// read or shrinks while it is read. Self is the concrete codec class handed to the callbacks; Obj the
/// media object they fill.
template <typename Self, typename Obj>
class MediaCodec
{
public:
    /// Writes in into out; false, with an ERR log, when in cannot be encoded.
    using EncodeCb = bool (*)(const Self* codec, Serializer<UInt_64>& out, const Obj* in);
    /// Replaces *out by what in holds (keeping out's id); false, with an ERR log, when in cannot be decoded.
    using DecodeCb = bool (*)(const Self* codec, Serializer<UInt_64>& in, Obj* out);
    /// Replaces *out by what the open file holds (keeping out's id), as the decode callback would from the
    /// file's bytes; false, with an ERR log, when it cannot. The file is read from its start; the caller
    /// closes it.
    using LoadCb = bool (*)(const Self* codec, File& file, Obj* out);

private:
    Str_8 id;
    UInt_64 hashExt;
    Str_8 ext;
    Endianness endianness;
    EncodeCb encoder;
    DecodeCb decoder;
    LoadCb loader;

public:
    MediaCodec() : hashExt(0), endianness(Endianness::LE), encoder(nullptr), decoder(nullptr), loader(nullptr) {}

    /// A codec named id for files with extension ext (without the dot), read in this byte order; any
    /// callback may be null.
    MediaCodec(Str_8 id, Str_8 ext, Endianness endianness, EncodeCb encoder, DecodeCb decoder, LoadCb loader = nullptr)
        : id(std::move(id)), hashExt(ext.Hash_64()), ext(std::move(ext)), endianness(endianness), encoder(encoder),
          decoder(decoder), loader(loader)
    {
    }

    MediaCodec(const MediaCodec& codec) = default;

    MediaCodec(MediaCodec&& codec) noexcept
        : id(std::move(codec.id)), hashExt(codec.hashExt), ext(std::move(codec.ext)), endianness(codec.endianness),
          encoder(codec.encoder), decoder(codec.decoder), loader(codec.loader)
    {
        codec.Reset();
    }

    MediaCodec& operator=(const MediaCodec& codec) = default;

    MediaCodec& operator=(MediaCodec&& codec) noexcept
    {
        if (this == &codec)
            return *this;
        id = std::move(codec.id);
        hashExt = codec.hashExt;
        ext = std::move(codec.ext);
        endianness = codec.endianness;
        encoder = codec.encoder;
        decoder = codec.decoder;
        loader = codec.loader;
        codec.Reset();
        return *this;
    }

    Str_8 GetId() const { return id; }
    UInt_64 GetHashExt() const { return hashExt; }
    Str_8 GetExt() const { return ext; }
    Endianness GetEndianness() const { return endianness; }
    /// Whether the codec decodes straight from an open file (LoadFrom).
    bool HasLoader() const { return loader != nullptr; }

    /// Runs the encoder; false with an ERR log when there is none, else what the encoder returns.
    bool Encode(Serializer<UInt_64>& out, const Obj* in) const
    {
        if (!encoder)
        {
            ULM_LOG(LogType::ERR, MediaError::NO_ENCODER, "Encode",
                    "Encoding is not supported for the " + id + " format.");
            return false;
        }
        return encoder(static_cast<const Self*>(this), out, in);
    }

    /// Runs the decoder; false with an ERR log when there is none, else what the decoder returns.
    bool Decode(Serializer<UInt_64>& in, Obj* out) const
    {
        if (!decoder)
        {
            ULM_LOG(LogType::ERR, MediaError::NO_DECODER, "Decode",
                    "Decoding is not supported for the " + id + " format.");
            return false;
        }
        return decoder(static_cast<const Self*>(this), in, out);
    }

    /// Runs the file callback when there is one; without it, reads the whole file and runs Decode, as a
    /// load by path does (a file that cannot be read whole is then logged with the tag "LoadFrom").
    bool LoadFrom(File& file, Obj* out) const;

private:
    void Reset()
    {
        hashExt = 0;
        endianness = Endianness::LE;
        encoder = nullptr;
        decoder = nullptr;
        loader = nullptr;
    }
};

// The registry and file steps that audio, images and models share.
namespace media
{

/// Lookups compare extension hashes only, front to back; the first match wins.
template <typename Codec>
const Codec* FindCodec(const Array<Codec, UInt_64>& codecs, UInt_64 hashExt)
{
    const Codec* list = codecs;
    for (UInt_64 i = 0; i < codecs.Size(); ++i)
        if (list[i].GetHashExt() == hashExt)
            return &list[i];
    return nullptr;
}

/// An extension that is already registered is refused without a log; a registry that cannot grow refuses
/// with the array's ERR log.
template <typename Codec>
bool AddCodec(Array<Codec, UInt_64>& codecs, Codec codec)
{
    if (FindCodec(codecs, codec.GetHashExt()))
        return false;
    const UInt_64 before = codecs.Size();
    codecs.Push(std::move(codec));
    return codecs.Size() != before;
}

/// The ERR log of a file that could not be read whole (MediaError::NOT_READ_WHOLE), with the tag of the
/// object that loads it: "Audio", "Img" or "Mdl".
inline void NotReadWhole(const File& file, UInt_64 size, const Char_8* tag)
{
    ULM_LOG(LogType::ERR, MediaError::NOT_READ_WHOLE, tag,
            "File at file path, \"" + file.GetPath() + "\", of " + Str_8::FromNum(size) +
                " bytes could not be read into memory whole.");
}

/// Reads the whole file with the byte order of the codec and decodes it into out. A file that could not be
/// read whole (memory refused its buffer, or it shrank) is an ERR log (MediaError::NOT_READ_WHOLE) and is
/// not decoded, since the decoder would blame the data. The bytes are handed to the decoder marked
/// disposable (Serializer::SetDisposable), so it may take them over.
template <typename Codec, typename Obj>
bool ReadAndDecode(const Codec& codec, File& file, Obj* out, const Char_8* tag)
{
    const UInt_64 size = file.Size();
    Serializer<UInt_64> in = file.ReadSerializer_64(codec.GetEndianness(), size);
    file.Release();
    if (in.Size() < size)
    {
        NotReadWhole(file, size, tag);
        return false;
    }
    // Nothing reads these bytes after the decoder, so it may keep them instead of copying what it needs.
    in.SetDisposable(true);
    return codec.Decode(in, out);
}

/// Loads the open file with the codec of its extension: through the codec's file callback when it has one,
/// else by ReadAndDecode. A file that could not be opened is reported by the file layer alone: decoding
/// nothing would only add a second log. The file is closed when this returns.
template <typename Obj>
bool Load(File& file, Obj* out, const Char_8* tag)
{
    const Str_8 ext = file.GetExtension();
    const auto* codec = Obj::GetCodec(ext);
    if (!codec)
    {
        ULM_LOG(LogType::ERR, MediaError::NO_CODEC, tag, "Codec not found for file extension, \"" + ext + "\".");
        return false;
    }
    if (!file.IsValid())
        return false;
    if (!codec->HasLoader())
        return ReadAndDecode(*codec, file, out, tag);
    const bool loaded = codec->LoadFrom(file, out);
    file.Release();
    return loaded;
}

/// Encodes with the codec of the path's extension and writes the file. The open keeps an existing file's
/// length, so the file is cut to what was written: no tail of an older, longer file stays behind.
template <typename Obj>
bool Export(const Str_8& filePath, const Obj* in)
{
    const Str_8 ext = BaseFile::ParseExt_8(filePath);
    const auto* codec = Obj::GetCodec(ext);
    if (!codec)
    {
        ULM_LOG(LogType::ERR, MediaError::NO_CODEC, "Export", "Codec not found for file extension, \"" + ext + "\".");
        return false;
    }
    Serializer<UInt_64> out;
    if (!codec->Encode(out, in))
        return false;
    File file(filePath, Mode::WRITE, Disposition::CREATE_PERSISTENT);
    if (!file.IsValid())
        return false;
    file.WriteSerializer_64(out);
    file.Truncate(out.Size());
    const bool complete = file.Size() == out.Size();
    file.Release();
    return complete;
}

} // namespace media

template <typename Self, typename Obj>
bool MediaCodec<Self, Obj>::LoadFrom(File& file, Obj* out) const
{
    if (loader)
        return loader(static_cast<const Self*>(this), file, out);
    return media::ReadAndDecode(*static_cast<const Self*>(this), file, out, "LoadFrom");
}

} // namespace ulm
