#pragma once

#include "ulm/Types.h"

#include <cstddef>
#include <cstring>

namespace ulm
{

// Memory for the many small blocks a document is made of: values, and the short member and element arrays
// of objects and arrays. Each thread hands out blocks from a chunk of its own in order, without a lock; a
// chunk goes back to the system once every block taken from it has been given back, on whichever thread.
// Taking a block is a few instructions: a tree is mostly made in one go and freed in one go. A block given
// back while its chunk is still being handed out is handed out again (the smaller arrays that growing
// objects leave behind); others wait for their chunk to go. Larger blocks come from the heap.
class JsonPool
{
public:
    // Blocks up to this size come from chunks.
    static constexpr UInt_64 largest = 2048;

    // size bytes aligned for any value, or null when no memory holds them. Never throws.
    static void* Take(UInt_64 size) noexcept;
    // Gives back a block that Take handed out for the same size.
    static void Give(void* block, UInt_64 size) noexcept;
    // Counts off the blocks of other chunks that this thread gave back but has not counted yet, so that
    // their chunk can go; done after a whole tree is freed, and at the thread's exit.
    static void Settle() noexcept;

    // Text held in a block of its own, its length first: a short name or string without a string object's
    // buffer. Null, holding nothing, for no bytes, more than a block holds, or no room.
    static Byte* Hold(const Char_8* text, UInt_64 size) noexcept
    {
        if (!size || size > largest)
            return nullptr;
        Byte* held = static_cast<Byte*>(Take(sizeof(UInt_64) + size));
        if (held)
        {
            std::memcpy(held, &size, sizeof(UInt_64));
            std::memcpy(held + sizeof(UInt_64), text, size);
        }
        return held;
    }

    static UInt_64 HeldSize(const Byte* held) noexcept
    {
        UInt_64 size;
        std::memcpy(&size, held, sizeof(UInt_64));
        return size;
    }

    static const Char_8* HeldText(const Byte* held) noexcept
    {
        return reinterpret_cast<const Char_8*>(held + sizeof(UInt_64));
    }

    // Gives back what Hold made; null is nothing.
    static void Unhold(Byte* held) noexcept
    {
        if (held)
            Give(held, sizeof(UInt_64) + HeldSize(held));
    }
};

} // namespace ulm
