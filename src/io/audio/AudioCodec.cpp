/*
 * Describes an audio format as a value: an identifier, a file extension with its hash, a byte
 * order and two callbacks that do the actual work. Encode and Decode hand the call to the matching
 * callback together with the codec itself, so one callback can serve several codecs and tell them
 * apart by their fields. A codec may lack either callback; that direction then logs an error and
 * returns false.
 */
#include "ulm/io/audio/AudioCodec.h"

#include "ulm/Log.h"

#include <utility>

namespace ulm
{

AudioCodec::AudioCodec() : hashExt(0), endianness(Endianness::LE), encodeCb(nullptr), decodeCb(nullptr) {}

// The hash is taken from the parameter before its string is moved away. Members are initialised in
// the order the class declares them, not in the order of this list, so hashExt has to be declared
// ahead of ext.
AudioCodec::AudioCodec(Str_8 id, Str_8 ext, Endianness end, AudioEncodeCb encodeCb, AudioDecodeCb decodeCb)
    : id(std::move(id)), hashExt(ext.Hash_64()), ext(std::move(ext)), endianness(end), encodeCb(encodeCb),
      decodeCb(decodeCb)
{
}

AudioCodec::AudioCodec(const AudioCodec& codec)
    : id(codec.id), hashExt(codec.hashExt), ext(codec.ext), endianness(codec.endianness), encodeCb(codec.encodeCb),
      decodeCb(codec.decodeCb)
{
}

AudioCodec::AudioCodec(AudioCodec&& codec) noexcept
    : id(std::move(codec.id)), hashExt(codec.hashExt), ext(std::move(codec.ext)), endianness(codec.endianness),
      encodeCb(codec.encodeCb), decodeCb(codec.decodeCb)
{
    // Without its callbacks the moved-from codec reports both directions as unsupported.
    codec.hashExt = 0;
    codec.endianness = Endianness::LE;
    codec.encodeCb = nullptr;
    codec.decodeCb = nullptr;
}

AudioCodec& AudioCodec::operator=(const AudioCodec& codec)
{
    if (this == &codec)
        return *this;
    id = codec.id;
    hashExt = codec.hashExt;
    ext = codec.ext;
    endianness = codec.endianness;
    encodeCb = codec.encodeCb;
    decodeCb = codec.decodeCb;
    return *this;
}

AudioCodec& AudioCodec::operator=(AudioCodec&& codec) noexcept
{
    if (this == &codec)
        return *this;
    id = std::move(codec.id);
    hashExt = codec.hashExt;
    ext = std::move(codec.ext);
    endianness = codec.endianness;
    encodeCb = codec.encodeCb;
    decodeCb = codec.decodeCb;
    codec.hashExt = 0;
    codec.endianness = Endianness::LE;
    codec.encodeCb = nullptr;
    codec.decodeCb = nullptr;
    return *this;
}

Str_8 AudioCodec::GetId() const
{
    return id;
}

UInt_64 AudioCodec::GetHashExt() const
{
    return hashExt;
}

Str_8 AudioCodec::GetExt() const
{
    return ext;
}

Endianness AudioCodec::GetEndianness() const
{
    return endianness;
}

bool AudioCodec::Encode(Serializer<UInt_64>& out, const Audio* in) const
{
    if (encodeCb)
        return encodeCb(this, out, in);
    ULM_LOG(LogType::ERR, 0, "Encode", "Encoding is not supported for the " + id + " format.");
    return false;
}

bool AudioCodec::Decode(Serializer<UInt_64>& in, Audio* out) const
{
    if (decodeCb)
        return decodeCb(this, in, out);
    ULM_LOG(LogType::ERR, 0, "Decode", "Decoding is not supported for the " + id + " format.");
    return false;
}

} // namespace ulm
