#pragma once

#include "ulm/io/MediaCodec.h"

namespace ulm
{

class Img;
class ImgCodec;

using EncodeImgCb = bool (*)(const ImgCodec* codec, Serializer<UInt_64>& out, const Img* in);
using DecodeImgCb = bool (*)(const ImgCodec* codec, Serializer<UInt_64>& in, Img* out);

/// One entry of the image registry: the format's display name, the file extension it owns and the
/// byte order its files are read in, with every callback optional (the file callback is described with
/// MediaCodec; no built-in image codec has one).
class ImgCodec : public MediaCodec<ImgCodec, Img>
{
public:
    using MediaCodec::MediaCodec;
};

} // namespace ulm
