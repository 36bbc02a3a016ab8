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
/// absent. Self is the concrete codec class handed to the callbacks; Obj the media object they fill.
template <typename Self, typename Obj>
class MediaCodec
{
public:
    /// Writes in into out; false, with an ERR log, when in cannot be encoded.
    using EncodeCb = bool (*)(const Self* codec, Serializer<UInt_64>& out, const Obj* in);
    /// Replaces *out by what in holds (keeping out's id); false, with an ERR log, when in cannot be decoded.
    using DecodeCb = bool (*)(const Self* codec, Serializer<UInt_64>& in, Obj* out);

private:
    Str_8 id;
    UInt_64 hashExt;
    Str_8 ext;
    Endianness endianness;
    EncodeCb encoder;
    DecodeCb decoder;

public:
    MediaCodec() : hashExt(0), endianness(Endianness::LE), encoder(nullptr), decoder(nullptr) {}

    /// A codec named id for files with extension ext (without the dot), read in this byte order; either
    /// callback may be null.
    MediaCodec(Str_8 id, Str_8 ext, Endianness endianness, EncodeCb encoder, DecodeCb decoder)
        : id(std::move(id)), hashExt(ext.Hash_64()), ext(std::move(ext)), endianness(endianness), encoder(encoder),
          decoder(decoder)
    {
    }

    MediaCodec(const MediaCodec& codec) = default;

    MediaCodec(MediaCodec&& codec) noexcept
        : id(std::move(codec.id)), hashExt(codec.hashExt), ext(std::move(codec.ext)), endianness(codec.endianness),
          encoder(codec.encoder), decoder(codec.decoder)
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
        codec.Reset();
        return *this;
    }

    Str_8 GetId() const { return id; }
    UInt_64 GetHashExt() const { return hashExt; }
    Str_8 GetExt() const { return ext; }
    Endianness GetEndianness() const { return endianness; }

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

private:
    void Reset()
    {
        hashExt = 0;
        endianness = Endianness::LE;
        encoder = nullptr;
        decoder = nullptr;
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

/// Reads the whole file with the byte order of its extension's codec and decodes it into out. A file that
/// could not be opened is reported by the file layer alone: decoding nothing would only add a second log. A
/// file that could not be read whole (memory refused its buffer, or it shrank) is an ERR log
/// (MediaError::NOT_READ_WHOLE) and is not decoded, since the decoder would blame the data. The bytes are
/// handed to the decoder marked disposable (Serializer::SetDisposable), so it may take them over.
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
    const UInt_64 size = file.Size();
    Serializer<UInt_64> in = file.ReadSerializer_64(codec->GetEndianness(), size);
    file.Release();
    if (in.Size() < size)
    {
        ULM_LOG(LogType::ERR, MediaError::NOT_READ_WHOLE, tag,
                "File at file path, \"" + file.GetPath() + "\", of " + Str_8::FromNum(size) +
                    " bytes could not be read into memory whole.");
        return false;
    }
    // Nothing reads these bytes after the decoder, so it may keep them instead of copying what it needs.
    in.SetDisposable(true);
    return codec->Decode(in, out);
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

} // namespace ulm
