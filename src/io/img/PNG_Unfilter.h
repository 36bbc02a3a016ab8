#pragma once

// Reversing the scanline filters of PNG filter method 0 (private to the PNG decoder: not installed).
//
// Each row of the inflated image data is a filter-type byte followed by the row's filtered bytes. A decoded
// byte is its filtered byte plus a prediction, modulo 256, from bytes decoded before it: left (bpp bytes
// earlier in the row), up (same place in the row above) and upper-left. bpp is the bytes of a pixel,
// channels × bit depth / 8, at least 1. Rows of 16-bit samples are written least significant byte first
// as they are decoded (output byte i takes filtered byte i ^ 1); the pixel width is then even, so every
// prediction still comes from the same byte of its sample.
//
// UnfilterRow picks a kernel by pixel width and instruction set (SSE2 for pixels of 2 to 8 bytes on any
// processor; SSSE3 and SSE4.1, with a shorter chain from one pixel to the next, for pixels of 1 to 8 bytes
// where the processor has them) and UnfilterRowGeneric is the byte-at-a-time reference they must all agree
// with; the PNG tests compare every set the processor runs with it on random rows.

#include "ulm/Types.h"

namespace ulm::png
{

/// The byte that opens every scanline: which prediction its bytes were filtered with. A file may hold any
/// byte there; values above PAETH name no filter.
enum class FilterType : UInt_8
{
    NONE = 0,    // no prediction
    SUB = 1,     // left
    UP = 2,      // up
    AVERAGE = 3, // (left + up) / 2, rounded down
    PAETH = 4    // whichever of left, up and upper-left is nearest to left + up - upper-left
};

/// Whether the type names one of the five filters.
inline bool IsFilterType(FilterType type)
{
    return static_cast<UInt_8>(type) <= static_cast<UInt_8>(FilterType::PAETH);
}

/// The Paeth prediction from left `a`, up `b` and upper-left `c`: a when it is nearest to a + b - c (ties
/// included), else b when it is nearer than c, else c.
Byte Paeth(Byte a, Byte b, Byte c);

/// Which instructions the row kernels use: BASE runs on every x86-64 processor, SSE4_1 needs SSSE3 and
/// SSE4.1 as well.
enum class Kernels : UInt_8
{
    BASE = 0,
    SSE4_1 = 1
};

/// The fastest set this processor runs.
Kernels BestKernels();

/// Unfilters one row of `n` bytes from `in` (the bytes after its type) into `cur`, with `prev` the decoded
/// row above; a type that names no filter leaves `cur` as it was. False, with nothing written, for a
/// format it cannot take: a bit depth other than 8 or 16, or no channels. `cur` may start one byte or more
/// before `in` in the same buffer, as when the decoder unfilters in place: every kernel reads a byte before
/// it writes over it (at no distance, a 16-bit row would read a swapped byte already written). `prev`
/// must not overlap `cur`, and may be null for NONE and SUB. `kernels` must be a set the processor runs.
bool UnfilterRow(FilterType type, const Byte* in, const Byte* prev, Byte* cur, UInt_8 bitDepth, UInt_8 channels,
                 UInt_32 n, Kernels kernels = BestKernels());

/// Unfilters the first row, which has no row above: as UnfilterRow with a row of zeros above it.
bool UnfilterFirstRow(FilterType type, const Byte* in, Byte* cur, UInt_8 bitDepth, UInt_8 channels, UInt_32 n,
                      Kernels kernels = BestKernels());

/// Unfilters `height` inflated rows in place: row r is its type byte and `scanline` filtered bytes at
/// r × (scanline + 1), and its decoded bytes go to r × scanline. Each row moves back by r + 1 bytes and so
/// never overwrites bytes that a later row, or a later pixel of its own, has still to read. A row whose type
/// names no filter is left zero. False, with nothing written, for a format UnfilterRow does not take.
bool UnfilterRows(Byte* rows, UInt_32 height, UInt_32 scanline, UInt_8 bitDepth, UInt_8 channels,
                  Kernels kernels = BestKernels());

/// The reference for pixels of any `bpp` (at least 1), one byte at a time, with `swap16` for rows of 16-bit
/// samples; `prev` must not be null (a row of zeros for the first row) unless the type is NONE or SUB. A
/// type that names no filter leaves `cur` as it was.
void UnfilterRowGeneric(FilterType type, const Byte* in, const Byte* prev, Byte* cur, UInt_32 bpp, bool swap16,
                        UInt_32 n);

} // namespace ulm::png
