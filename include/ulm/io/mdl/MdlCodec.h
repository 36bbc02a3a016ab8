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

/// A model format known by its file extension; any callback may be absent (the file callback is described
/// with MediaCodec; the built-in UXM codec has none).
class MdlCodec : public MediaCodec<MdlCodec, Mdl>
{
public:
    using MediaCodec::MediaCodec;
};

} // namespace ulm
