#pragma once

#include "ulm/Serializer.h"
#include "ulm/Str.h"
#include "ulm/Types.h"

namespace ulm
{

class Audio;
class AudioCodec;

using AudioEncodeCb = bool (*)(const AudioCodec* codec, Serializer<UInt_64>& out, const Audio* in);
using AudioDecodeCb = bool (*)(const AudioCodec* codec, Serializer<UInt_64>& in, Audio* out);

// One entry of the audio registry: the format's name, the extension it owns and its callbacks.
class AudioCodec
{
private:
    Str_8 id;
    UInt_64 hashExt;
    Str_8 ext;
    Endianness endianness;
    AudioEncodeCb encodeCb;
    AudioDecodeCb decodeCb;

public:
    AudioCodec();
    AudioCodec(Str_8 id, Str_8 ext, Endianness end, AudioEncodeCb encodeCb, AudioDecodeCb decodeCb);
    AudioCodec(const AudioCodec& codec);
    AudioCodec(AudioCodec&& codec) noexcept;
    AudioCodec& operator=(const AudioCodec& codec);
    AudioCodec& operator=(AudioCodec&& codec) noexcept;

    Str_8 GetId() const;
    UInt_64 GetHashExt() const;
    Str_8 GetExt() const;
    Endianness GetEndianness() const;

    bool Encode(Serializer<UInt_64>& out, const Audio* in) const;
    bool Decode(Serializer<UInt_64>& in, Audio* out) const;
};

} // namespace ulm
