#pragma once

#include "ulm/Types.h"

namespace ulm
{

/// The pixels of one frame that a window lends the application to draw into: rows top to bottom, each pixel
/// a 32-bit XRGB value (0xXXRRGGBB, blue in the lowest byte). Set X to 0xFF: some compositors' screenshots
/// read it as alpha. The window owns the memory; a frame without pixels (null) means none could be had.
struct WindowFrame
{
    UInt_32* pixels = nullptr;
    UInt_32 width = 0;  ///< in pixels
    UInt_32 height = 0; ///< in pixels
    UInt_32 stride = 0; ///< bytes from one row to the next

    /// Whether the frame has pixels to draw into.
    bool IsValid() const { return pixels != nullptr; }

    /// The first pixel of row y (no bounds check).
    UInt_32* Row(UInt_32 y) const
    {
        return reinterpret_cast<UInt_32*>(reinterpret_cast<Byte*>(pixels) + static_cast<UInt_64>(y) * stride);
    }
};

} // namespace ulm
