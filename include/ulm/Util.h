#pragma once

#include "ulm/Types.h"

#include <limits>
#include <new>
#include <type_traits>

namespace ulm
{

/// Raw memory helpers used by every container and string in place of the C library's.
class Util
{
public:
    /// True when the size bytes at a and b are equal.
    static bool Compare(const void* a, const void* b, UInt_64 size);
    /// Copies size bytes; the two ranges must not overlap.
    static void Copy(void* out, const void* in, UInt_64 size);
    /// Repeats the inSize bytes at in over outSize bytes; does nothing unless outSize is a whole multiple of inSize.
    static void Fill(void* out, UInt_64 outSize, const void* in, UInt_64 inSize);
    /// Sets size bytes to 0.
    static void Zero(void* in, UInt_64 size);

    /// A new[] array of `count` elements that the caller owns (free it with delete[]). Null for a count of
    /// 0, and null with an ERR log from `func` when the bytes pass 2^63 - 1 or the system refuses them.
    template <typename T>
    static T* NewArray(UInt_64 count, const Char_8* func)
    {
        if (!count)
            return nullptr;
        // No allocator hands out more than the largest signed size, so larger requests are not even tried.
        if (count <= static_cast<UInt_64>(std::numeric_limits<SInt_64>::max()) / sizeof(T))
            if (T* buf = new (std::nothrow) T[count])
                return buf;
        AllocFailed(count, sizeof(T), func);
        return nullptr;
    }

    /// Room for `count` elements of a type whose objects need no constructor to exist (trivially copyable and
    /// destructible), none of them constructed: the caller writes each before it is read. Freed with delete[]
    /// like NewArray's, which for such a type runs no destructor and only hands the block back. Null for a
    /// count of 0, and null with an ERR log from `func` when the bytes pass 2^63 - 1 or the system refuses them.
    template <typename T>
    static T* NewStorage(UInt_64 count, const Char_8* func)
    {
        static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                      "elements that exist without construction");
        if (!count)
            return nullptr;
        if (count <= static_cast<UInt_64>(std::numeric_limits<SInt_64>::max()) / sizeof(T))
            if (void* buf = ::operator new[](count * sizeof(T), std::nothrow))
                return static_cast<T*>(buf);
        AllocFailed(count, sizeof(T), func);
        return nullptr;
    }

    /// Raises the ERR log of a refused allocation of `count` elements of `unitBytes` bytes each.
    static void AllocFailed(UInt_64 count, UInt_64 unitBytes, const Char_8* func);
};

} // namespace ulm
