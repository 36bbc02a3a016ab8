#pragma once

#include "ulm/Serializer.h"
#include "ulm/Str.h"
#include "ulm/Types.h"

namespace ulm
{

class Img;
class ImgCodec;

using EncodeImgCb = bool (*)(const ImgCodec* codec, Serializer<UInt_64>& out, const Img* in);
using DecodeImgCb = bool (*)(const ImgCodec* codec, Serializer<UInt_64>& in, Img* out);

// One entry of the image registry: the format's display name, the file extension it owns and the
// byte order its files are read in, with either callback optional.
class ImgCodec
{
private:
    Str_8 id;
    UInt_64 hashExt;
    Str_8 ext;
    Endianness endianness;
    EncodeImgCb encoder;
    DecodeImgCb decoder;

public:
    ImgCodec();
    ImgCodec(Str_8 id, Str_8 ext, Endianness end, EncodeImgCb encoder, DecodeImgCb decoder);
    ImgCodec(const ImgCodec& codec);
    ImgCodec(ImgCodec&& codec) noexcept;
    ImgCodec& operator=(const ImgCodec& codec);
    ImgCodec& operator=(ImgCodec&& codec) noexcept;

    Str_8 GetId() const { return id; }
    UInt_64 GetHashExt() const { return hashExt; }
    Str_8 GetExt() const { return ext; }
    Endianness GetEndianness() const { return endianness; }

    bool Encode(Serializer<UInt_64>& out, const Img* in) const;
    bool Decode(Serializer<UInt_64>& in, Img* out) const;
};

} // namespace ulm
