#pragma once

#include "ulm/Serializer.h"
#include "ulm/Str.h"
#include "ulm/Types.h"

namespace ulm
{

class Mdl;
class MdlCodec;

using EnocdeMdlCb = bool (*)(const MdlCodec* codec, Serializer<UInt_64>& out, const Mdl* in);
using EncodeMdlCb = EnocdeMdlCb;
using DecodeMdlCb = bool (*)(const MdlCodec* codec, Serializer<UInt_64>& in, Mdl* out);

// A model format known by its file extension; either callback may be absent.
class MdlCodec
{
private:
    Str_8 id;
    UInt_64 hashExt;
    Str_8 ext;
    Endianness endianness;
    EnocdeMdlCb encoder;
    DecodeMdlCb decoder;

public:
    MdlCodec();
    MdlCodec(Str_8 id, Str_8 ext, Endianness endianness, EnocdeMdlCb encoder, DecodeMdlCb decoder);
    MdlCodec(const MdlCodec& codec) = default;
    MdlCodec(MdlCodec&& codec) noexcept;
    MdlCodec& operator=(const MdlCodec& codec);
    MdlCodec& operator=(MdlCodec&& codec) noexcept;

    Str_8 GetId() const { return id; }
    UInt_64 GetHashExt() const { return hashExt; }
    Str_8 GetExt() const { return ext; }
    Endianness GetEndianness() const { return endianness; }

    bool Encode(Serializer<UInt_64>& out, const Mdl* in) const;
    bool Decode(Serializer<UInt_64>& in, Mdl* out) const;
};

} // namespace ulm
