#pragma once

// Inflating a PNG's joined image data (private to the PNG decoder: not installed).
//
// The image data is one zlib stream whose inflated size the header fixes exactly. Where the library is
// built with libdeflate, the stream is first inflated by it in one call into the caller's buffer; anything
// short of an exact success (a stream shorter or longer than the image, a wrong Adler-32 sum, bad data) is
// inflated again through zlib, whose result and logs are then the decoder's (zlib, for one, fills the image
// from a stream that runs on past it). The result differs from zlib's alone only where libdeflate takes a
// stream that zlib refuses: a dynamic block header that declares more than 286 length or 30 distance
// codes, or whose code-length repeats run past the codes declared.

#include "ulm/Types.h"

namespace ulm::png
{

/// Inflates the zlib stream of `size` bytes at `in` until `out` holds `outSize` bytes (below 2^32): false,
/// with an ERR log from "DecodePNG", for a stream that breaks or ends before then. The bytes of `out` are
/// then undefined.
bool Inflate(const Byte* in, UInt_64 size, Byte* out, UInt_64 outSize);

/// As Inflate, through zlib alone.
bool InflateZlib(const Byte* in, UInt_64 size, Byte* out, UInt_64 outSize);

/// Inflates through libdeflate alone: true only for a whole stream that fills `out` exactly and whose sum
/// is right; never logs. Always false without libdeflate, or when its state cannot be allocated.
bool InflateWhole(const Byte* in, UInt_64 size, Byte* out, UInt_64 outSize);

/// Whether the library was built with libdeflate.
bool HasLibdeflate();

} // namespace ulm::png
