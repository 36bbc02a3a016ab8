#pragma once

#include "ulm/Serializer.h"
#include "ulm/Types.h"
#include "ulm/io/img/ImgCodec.h"

namespace ulm
{

/// The codes of the ERR logs of the QOI codec, by function tag: "DecodeQOI" and "EncodeQOI" number their
/// failures each from 0. The numbers stay as they are, so a caller may compare Log::GetCode() with them.
struct QOIError
{
    /// The decoder's codes, then the encoder's.
    enum Code : UInt_64
    {
        NOT_QOI = 0,          ///< "DecodeQOI": the data does not begin with "qoif"
        SHORT_DATA = 1,       ///< "DecodeQOI": shorter than the header and the end marker
        PIXEL_BYTES = 2,      ///< "DecodeQOI": 4 GiB of pixel bytes or more
        PIXEL_LIMIT = 3,      ///< "DecodeQOI": more pixels than Img::GetPixelLimit()
        ENCODE_FORMAT = 0,    ///< "EncodeQOI": a channel count or sample depth outside 1 to 4
        ENCODE_SIZE = 1,      ///< "EncodeQOI": 4 GiB of pixel bytes or more
        ENCODE_NO_MEMORY = 2, ///< "EncodeQOI": the system refused the buffer of the stream
    };
};

/// Writes `in` as a QOI stream with colourspace 1; images that are not 8-bit RGB or RGBA are converted first
/// (8-bit, with alpha when they have it).
bool EncodeQOI(const ImgCodec* codec, Serializer<UInt_64>& out, const Img* in);

/// Reads a QOI stream from `in`'s offset into a 4-channel 8-bit image, whatever channel count it declares.
bool DecodeQOI(const ImgCodec* codec, Serializer<UInt_64>& in, Img* out);

} // namespace ulm
