#pragma once

#include "ulm/Serializer.h"
#include "ulm/Types.h"
#include "ulm/io/img/ImgCodec.h"

namespace ulm
{

/// Writes `in` as a QOI stream with colourspace 1; images that are not 8-bit RGB or RGBA are converted first
/// (8-bit, with alpha when they have it).
bool EncodeQOI(const ImgCodec* codec, Serializer<UInt_64>& out, const Img* in);

/// Reads a QOI stream from `in`'s offset into a 4-channel 8-bit image, whatever channel count it declares.
bool DecodeQOI(const ImgCodec* codec, Serializer<UInt_64>& in, Img* out);

} // namespace ulm
