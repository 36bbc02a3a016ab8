/*
 * Describes one image format as a value: its names, byte order and two callbacks, either of which
 * may be null. Img looks its codecs up by the hash of ext. Encode and Decode pass the codec itself
 * to the callback, which can thus read its fields.
 */
#include "ulm/io/img/ImgCodec.h"

#include "ulm/Log.h"

#include <utility>

namespace ulm
{

ImgCodec::ImgCodec() : hashExt(0), endianness(Endianness::LE), encoder(nullptr), decoder(nullptr) {}

// Members are initialised in declaration order, so hashExt must be declared ahead of ext to hash
// the text before it is moved.
ImgCodec::ImgCodec(Str_8 id, Str_8 ext, Endianness end, EncodeImgCb encoder, DecodeImgCb decoder)
    : id(std::move(id)), hashExt(ext.Hash_64()), ext(std::move(ext)), endianness(end), encoder(encoder),
      decoder(decoder)
{
}

ImgCodec::ImgCodec(const ImgCodec& codec) = default;

ImgCodec::ImgCodec(ImgCodec&& codec) noexcept
    : id(std::move(codec.id)), hashExt(codec.hashExt), ext(std::move(codec.ext)), endianness(codec.endianness),
      encoder(codec.encoder), decoder(codec.decoder)
{
    // The moved-from codec has no callbacks, so using it logs an error and returns false.
    codec.hashExt = 0;
    codec.endianness = Endianness::LE;
    codec.encoder = nullptr;
    codec.decoder = nullptr;
}

ImgCodec& ImgCodec::operator=(const ImgCodec& codec)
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

ImgCodec& ImgCodec::operator=(ImgCodec&& codec) noexcept
{
    // Without this test a self-move would clear its own callbacks below.
    if (this == &codec)
        return *this;
    id = std::move(codec.id);
    hashExt = codec.hashExt;
    ext = std::move(codec.ext);
    endianness = codec.endianness;
    encoder = codec.encoder;
    decoder = codec.decoder;
    codec.hashExt = 0;
    codec.endianness = Endianness::LE;
    codec.encoder = nullptr;
    codec.decoder = nullptr;
    return *this;
}

bool ImgCodec::Encode(Serializer<UInt_64>& out, const Img* in) const
{
    // A decode-only format leaves encoder null and ends here.
    if (!encoder)
    {
        ULM_LOG(LogType::ERR, 0, "Encode", "Encoding is not supported for the " + id + " format.");
        return false;
    }
    return encoder(this, out, in);
}

bool ImgCodec::Decode(Serializer<UInt_64>& in, Img* out) const
{
    if (!decoder)
    {
        ULM_LOG(LogType::ERR, 0, "Decode", "Decoding is not supported for the " + id + " format.");
        return false;
    }
    return decoder(this, in, out);
}

} // namespace ulm
