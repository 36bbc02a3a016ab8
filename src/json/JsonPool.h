#pragma once

#include "ulm/Types.h"

#include <cstddef>

namespace ulm
{

// Memory for the many small blocks a document is made of: values, and the short member and element arrays
// of objects and arrays. Each thread hands out blocks from a chunk of its own in order, without a lock; a
// chunk goes back to the system once every block taken from it has been given back, on whichever thread.
// Freed blocks are not handed out again, which is what makes taking one a few instructions: a tree is
// mostly made in one go and freed in one go. Larger blocks come from the heap.
class JsonPool
{
public:
    // Blocks up to this size come from chunks.
    static constexpr UInt_64 largest = 2048;

    // size bytes aligned for any value, or null when no memory holds them. Never throws.
    static void* Take(UInt_64 size) noexcept;
    // Gives back a block that Take handed out for the same size.
    static void Give(void* block, UInt_64 size) noexcept;
};

} // namespace ulm
