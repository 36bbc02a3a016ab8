#pragma once

// Samples of every DataType read as fractions of full scale and written back, shared by the mixer and the
// channel mix. Integers of N bits are read as value / 2^(N-1), so a 16-bit sample survives the way to float and
// back bit for bit; unsigned types are offset by half their range.

#include "support/Endian.h"
#include "ulm/DataType.h"
#include "ulm/Types.h"

#include <cmath>
#include <cstring>

namespace ulm::pcm
{

template <typename F>
inline F Finite(F x)
{
    return std::isfinite(x) ? x : F(0);
}

// Samples sit in the processor's byte order at any alignment.
using endian::Load;
using endian::Store;

// The shared helpers move up to 8 bytes; a long double sample takes 16.
inline long double LoadLongDouble(const Byte* p)
{
    long double v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

inline void StoreLongDouble(Byte* p, long double v)
{
    std::memcpy(p, &v, sizeof(v));
}

// 24-bit samples are three bytes, least significant first.
inline SInt_32 LoadS24(const Byte* p)
{
    const UInt_32 u = static_cast<UInt_32>(endian::LoadLEBytes<3>(p));
    return static_cast<SInt_32>(u ^ 0x800000u) - 0x800000;
}

inline void StoreS24(Byte* p, SInt_32 v)
{
    endian::StoreLEBytes<3>(p, static_cast<UInt_32>(v));
}

// True for the types a sample can be read from.
inline bool Readable(DataType type)
{
    return static_cast<UInt_8>(type) <= static_cast<UInt_8>(DataType::UINT_8);
}

// count samples of the given type from src into out as fractions of full scale; non-finite floats read as 0.
template <typename F>
void Read(DataType type, const Byte* src, UInt_64 count, F* out)
{
    switch (type)
    {
    case DataType::LDOUBLE:
        for (UInt_64 i = 0; i < count; ++i)
            out[i] = Finite(static_cast<F>(LoadLongDouble(src + i * 16)));
        break;
    case DataType::DOUBLE:
        for (UInt_64 i = 0; i < count; ++i)
            out[i] = static_cast<F>(Finite(Load<double>(src + i * 8)));
        break;
    case DataType::FLOAT:
        for (UInt_64 i = 0; i < count; ++i)
            out[i] = static_cast<F>(Finite(Load<float>(src + i * 4)));
        break;
    case DataType::SINT_64:
        for (UInt_64 i = 0; i < count; ++i)
            out[i] = static_cast<F>(static_cast<double>(Load<SInt_64>(src + i * 8)) * 0x1p-63);
        break;
    case DataType::UINT_64:
        // The flipped top bit turns the offset value into the two's complement one.
        for (UInt_64 i = 0; i < count; ++i)
            out[i] = static_cast<F>(
                static_cast<double>(static_cast<SInt_64>(Load<UInt_64>(src + i * 8) ^ 0x8000000000000000ull)) *
                0x1p-63);
        break;
    case DataType::SINT_32:
        for (UInt_64 i = 0; i < count; ++i)
            out[i] = static_cast<F>(static_cast<double>(Load<SInt_32>(src + i * 4)) * 0x1p-31);
        break;
    case DataType::UINT_32:
        for (UInt_64 i = 0; i < count; ++i)
            out[i] = static_cast<F>((static_cast<double>(Load<UInt_32>(src + i * 4)) - 2147483648.0) * 0x1p-31);
        break;
    case DataType::SINT_24:
        for (UInt_64 i = 0; i < count; ++i)
            out[i] = static_cast<F>(static_cast<double>(LoadS24(src + i * 3)) * 0x1p-23);
        break;
    case DataType::UINT_24:
        for (UInt_64 i = 0; i < count; ++i)
            out[i] = static_cast<F>((static_cast<double>(LoadS24(src + i * 3) & 0xFFFFFF) - 8388608.0) * 0x1p-23);
        break;
    case DataType::SINT_16:
        for (UInt_64 i = 0; i < count; ++i)
            out[i] = static_cast<F>(Load<SInt_16>(src + i * 2)) * F(0x1p-15);
        break;
    case DataType::UINT_16:
        for (UInt_64 i = 0; i < count; ++i)
            out[i] = static_cast<F>(static_cast<SInt_32>(Load<UInt_16>(src + i * 2)) - 32768) * F(0x1p-15);
        break;
    case DataType::SINT_8:
        for (UInt_64 i = 0; i < count; ++i)
            out[i] = static_cast<F>(static_cast<SInt_8>(src[i])) * F(0x1p-7);
        break;
    case DataType::UINT_8:
        for (UInt_64 i = 0; i < count; ++i)
            out[i] = static_cast<F>(static_cast<SInt_32>(src[i]) - 128) * F(0x1p-7);
        break;
    default:
        for (UInt_64 i = 0; i < count; ++i)
            out[i] = F(0);
        break;
    }
}

// v scaled by 2^(Bits-1), rounded to nearest and clipped to [-2^(Bits-1), 2^(Bits-1) - 1], in double so that
// no out-of-range value ever reaches an integer conversion.
template <int Bits>
inline SInt_64 ToInt(double v)
{
    constexpr double scale = static_cast<double>(1ull << (Bits - 1));
    if (v != v)
        return 0;
    double x = std::nearbyint(v * scale);
    if (x >= scale)
        return static_cast<SInt_64>((1ull << (Bits - 1)) - 1);
    if (x < -scale)
        x = -scale;
    return static_cast<SInt_64>(x);
}

// count samples from in, written in the given type; integers are clipped, floats clamped to [-1, 1] when clamp
// is set. Types that cannot be written leave out as it is.
template <typename F>
void Write(DataType type, const F* in, UInt_64 count, Byte* out, bool clamp)
{
    auto c = [clamp](F v) -> F
    {
        if (v != v)
            return F(0);
        if (clamp)
            return v > F(1) ? F(1) : (v < F(-1) ? F(-1) : v);
        return v;
    };
    switch (type)
    {
    case DataType::LDOUBLE:
        for (UInt_64 i = 0; i < count; ++i)
            StoreLongDouble(out + i * 16, static_cast<long double>(c(in[i])));
        break;
    case DataType::DOUBLE:
        for (UInt_64 i = 0; i < count; ++i)
            Store<double>(out + i * 8, static_cast<double>(c(in[i])));
        break;
    case DataType::FLOAT:
        for (UInt_64 i = 0; i < count; ++i)
            Store<float>(out + i * 4, static_cast<float>(c(in[i])));
        break;
    case DataType::SINT_64:
        for (UInt_64 i = 0; i < count; ++i)
            Store<SInt_64>(out + i * 8, ToInt<64>(static_cast<double>(in[i])));
        break;
    case DataType::UINT_64:
        for (UInt_64 i = 0; i < count; ++i)
            Store<UInt_64>(out + i * 8,
                           static_cast<UInt_64>(ToInt<64>(static_cast<double>(in[i]))) ^ 0x8000000000000000ull);
        break;
    case DataType::SINT_32:
        for (UInt_64 i = 0; i < count; ++i)
            Store<SInt_32>(out + i * 4, static_cast<SInt_32>(ToInt<32>(static_cast<double>(in[i]))));
        break;
    case DataType::UINT_32:
        for (UInt_64 i = 0; i < count; ++i)
            Store<UInt_32>(out + i * 4, static_cast<UInt_32>(ToInt<32>(static_cast<double>(in[i])) + 2147483648ll));
        break;
    case DataType::SINT_24:
        for (UInt_64 i = 0; i < count; ++i)
            StoreS24(out + i * 3, static_cast<SInt_32>(ToInt<24>(static_cast<double>(in[i]))));
        break;
    case DataType::UINT_24:
        for (UInt_64 i = 0; i < count; ++i)
            StoreS24(out + i * 3, static_cast<SInt_32>(ToInt<24>(static_cast<double>(in[i])) + 8388608));
        break;
    case DataType::SINT_16:
        for (UInt_64 i = 0; i < count; ++i)
            Store<SInt_16>(out + i * 2, static_cast<SInt_16>(ToInt<16>(static_cast<double>(in[i]))));
        break;
    case DataType::UINT_16:
        for (UInt_64 i = 0; i < count; ++i)
            Store<UInt_16>(out + i * 2, static_cast<UInt_16>(ToInt<16>(static_cast<double>(in[i])) + 32768));
        break;
    case DataType::SINT_8:
        for (UInt_64 i = 0; i < count; ++i)
            out[i] = static_cast<Byte>(static_cast<SInt_8>(ToInt<8>(static_cast<double>(in[i]))));
        break;
    case DataType::UINT_8:
        for (UInt_64 i = 0; i < count; ++i)
            out[i] = static_cast<Byte>(ToInt<8>(static_cast<double>(in[i])) + 128);
        break;
    default:
        break;
    }
}

} // namespace ulm::pcm
