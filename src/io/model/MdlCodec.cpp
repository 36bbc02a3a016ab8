/*
 * Describes one model format: an id, an extension with its hash, a byte order and two callbacks.
 * Encode and Decode check their callback, then pass it this codec and return its result unchanged.
 * Either callback may be null, which marks a direction the format does not support.
 */
#include "ulm/io/mdl/MdlCodec.h"

#include "ulm/Log.h"

#include <utility>

namespace ulm
{

MdlCodec::MdlCodec() : hashExt(0), endianness(Endianness::LE), encoder(nullptr), decoder(nullptr) {}

// hashExt must be declared before ext, since members initialise in declaration order and ext is
// moved from.
MdlCodec::MdlCodec(Str_8 id, Str_8 ext, Endianness endianness, EnocdeMdlCb encoder, DecodeMdlCb decoder)
    : id(std::move(id)), hashExt(ext.Hash_64()), ext(std::move(ext)), endianness(endianness), encoder(encoder),
      decoder(decoder)
{
}

MdlCodec::MdlCodec(MdlCodec&& codec) noexcept
    : id(std::move(codec.id)), hashExt(codec.hashExt), ext(std::move(codec.ext)), endianness(codec.endianness),
      encoder(codec.encoder), decoder(codec.decoder)
{
    codec.hashExt = 0;
    codec.endianness = Endianness::LE;
    codec.encoder = nullptr;
    codec.decoder = nullptr;
}

MdlCodec& MdlCodec::operator=(const MdlCodec& codec)
{
    if (this == &codec)
        return *this;
    id = codec.id;
    hashExt = codec.hashExt;
    ext = codec.ext;
    endianness = codec.endianness;
    encoder = codec.encoder;
    decoder = codec.decoder;
    return *this;
}

MdlCodec& MdlCodec::operator=(MdlCodec&& codec) noexcept
{
    if (this == &codec)
        return *this;
    id = std::move(codec.id);
    hashExt = codec.hashExt;
    ext = std::move(codec.ext);
    endianness = codec.endianness;
    encoder = codec.encoder;
    decoder = codec.decoder;
    // Puts the source back to the default state, so a later Encode or Decode on it logs an error
    // and returns false instead of calling a callback.
    codec.hashExt = 0;
    codec.endianness = Endianness::LE;
    codec.encoder = nullptr;
    codec.decoder = nullptr;
    return *this;
}

bool MdlCodec::Encode(Serializer<UInt_64>& out, const Mdl* in) const
{
    if (!encoder)
    {
        ULM_LOG(LogType::ERR, 0, "Encode", "Encoding is not supported for the " + id + " format.");
        return false;
    }
    return encoder(this, out, in);
}

bool MdlCodec::Decode(Serializer<UInt_64>& in, Mdl* out) const
{
    if (!decoder)
    {
        ULM_LOG(LogType::ERR, 0, "Decode", "Decoding is not supported for the " + id + " format.");
        return false;
    }
    return decoder(this, in, out);
}

} // namespace ulm
