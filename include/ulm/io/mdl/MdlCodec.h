#pragma once

#include "ulm/io/MediaCodec.h"

namespace ulm
{

class Mdl;
class MdlCodec;

/// The encoder's type keeps its established spelling; EncodeMdlCb names the same type.
using EnocdeMdlCb = bool (*)(const MdlCodec* codec, Serializer<UInt_64>& out, const Mdl* in);
using EncodeMdlCb = EnocdeMdlCb;
using DecodeMdlCb = bool (*)(const MdlCodec* codec, Serializer<UInt_64>& in, Mdl* out);

/// A model format known by its file extension; either callback may be absent.
class MdlCodec : public MediaCodec<MdlCodec, Mdl>
{
public:
    using MediaCodec::MediaCodec;
};

} // namespace ulm
