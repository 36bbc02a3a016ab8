#pragma once

// Byte-order loads and stores for the library's own sources (private: not installed, included as
// "support/Endian.h" from any file under src/).
//
// A stored layout has the byte order its format or serializer declares, never the processor's. The
// library is built for little-endian x86-64 only, so a little-endian field is one native move and a
// big-endian one a native move and a byte swap; each helper compiles to a single instruction or two
// (mov, bswap or movbe). Every pointer may have any alignment.
//
//   Load<T>(p), Store(p, v)              the processor's own order: samples that are already native
//   LoadLE<T>(p), StoreLE(p, v)          little-endian fields (RIFF, WAV, UXA, UXM)
//   LoadBE<T>(p), StoreBE(p, v)          big-endian fields (PNG, QOI)
//   LoadLEBytes<N>(p), StoreLEBytes<N>   1 to 8 bytes as the low bytes of a UInt_64, least significant
//                                        first: 24-bit samples, pixels of 3 or 6 bytes
//   Swap(v)                              v with its bytes reversed
//
// T is an integer, floating-point or enumeration type of 1, 2, 4 or 8 bytes.

#include "ulm/Types.h"

#include <bit>
#include <cstring>
#include <type_traits>

namespace ulm::endian
{

static_assert(std::endian::native == std::endian::little, "the library is built for little-endian processors only");

/// A value these helpers can move: 1, 2, 4 or 8 bytes of integer, floating point or enumeration.
template <typename T>
concept Value = (std::is_arithmetic_v<T> || std::is_enum_v<T>)&&!std::is_same_v<T, bool> &&
                (sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8);

namespace detail
{

template <UInt_64 W>
using Bits = std::conditional_t<W == 1, UInt_8,
                                std::conditional_t<W == 2, UInt_16, std::conditional_t<W == 4, UInt_32, UInt_64>>>;

} // namespace detail

/// `value` with its bytes in the reverse order.
template <Value T>
T Swap(T value)
{
    using U = detail::Bits<sizeof(T)>;
    U bits = std::bit_cast<U>(value);
    if constexpr (sizeof(T) == 2)
        bits = __builtin_bswap16(bits);
    else if constexpr (sizeof(T) == 4)
        bits = __builtin_bswap32(bits);
    else if constexpr (sizeof(T) == 8)
        bits = __builtin_bswap64(bits);
    return std::bit_cast<T>(bits);
}

/// The T stored at `at` in the processor's order.
template <Value T>
T Load(const void* at)
{
    T value;
    std::memcpy(&value, at, sizeof(T));
    return value;
}

/// Stores `value` at `at` in the processor's order.
template <Value T>
void Store(void* at, T value)
{
    std::memcpy(at, &value, sizeof(T));
}

/// The little-endian T stored at `at`.
template <Value T>
T LoadLE(const void* at)
{
    return Load<T>(at);
}

/// Stores `value` at `at` little-endian.
template <Value T>
void StoreLE(void* at, T value)
{
    Store(at, value);
}

/// The big-endian T stored at `at`.
template <Value T>
T LoadBE(const void* at)
{
    return Swap(Load<T>(at));
}

/// Stores `value` at `at` big-endian.
template <Value T>
void StoreBE(void* at, T value)
{
    Store(at, Swap(value));
}

/// The N bytes (1 to 8) at `at`, least significant first, as the low bytes of the result; exactly N bytes
/// are read. Widths that are no power of two are read as two whole pieces (3 as 2 + 1, 6 as 4 + 2): a
/// byte loop or a copy through the stack would stall a hot loop on a failed store-to-load forward.
template <UInt_32 N>
UInt_64 LoadLEBytes(const void* at)
{
    static_assert(N >= 1 && N <= 8, "between 1 and 8 bytes");
    if constexpr (N == 1 || N == 2 || N == 4 || N == 8)
        return Load<detail::Bits<N>>(at);
    else
    {
        constexpr UInt_32 low = N > 4 ? 4 : 2;
        const Byte* p = static_cast<const Byte*>(at);
        return LoadLEBytes<low>(p) | LoadLEBytes<N - low>(p + low) << (8 * low);
    }
}

/// Stores the low N bytes (1 to 8) of `value` at `at`, least significant first; exactly N bytes are written.
template <UInt_32 N>
void StoreLEBytes(void* at, UInt_64 value)
{
    static_assert(N >= 1 && N <= 8, "between 1 and 8 bytes");
    if constexpr (N == 1 || N == 2 || N == 4 || N == 8)
        Store(at, static_cast<detail::Bits<N>>(value));
    else
    {
        constexpr UInt_32 low = N > 4 ? 4 : 2;
        Byte* p = static_cast<Byte*>(at);
        StoreLEBytes<low>(p, value);
        StoreLEBytes<N - low>(p + low, value >> (8 * low));
    }
}

} // namespace ulm::endian
