#pragma once

#include "ulm/Array.h"
#include "ulm/BaseObj.h"
#include "ulm/Color3.h"
#include "ulm/Color4.h"
#include "ulm/Log.h"
#include "ulm/Mat4.h"
#include "ulm/Quat.h"
#include "ulm/Str.h"
#include "ulm/Types.h"
#include "ulm/Util.h"
#include "ulm/Vec2.h"
#include "ulm/Vec3.h"
#include "ulm/Vec4.h"
#include "ulm/Version.h"

#include <bit>
#include <limits>
#include <type_traits>

namespace ulm
{

/// An owned byte buffer with one cursor and a declared byte order: the one place where binary layouts are
/// decided. Writes grow the buffer to exactly what they need; reads never leave the buffer: a read that
/// would reach past Size() yields a zero value and parks the cursor at Size(). Decoders ask Remaining()
/// before they trust a declared count.
template <typename N>
class Serializer : public BaseObj
{
    static_assert(std::is_unsigned_v<N> && !std::is_same_v<N, bool>, "Serializer sizes are unsigned integers");

private:
    Endianness endianness;
    // Set by a holder that is done with the buffer once the next reader has run (see SetDisposable); it
    // sits in what would be padding, so the layout keeps its size.
    bool disposable;
    Byte* data;
    N size;
    N offset;

    // The host keeps values least significant byte first, so a little-endian serializer copies them as
    // they are and a big-endian one reverses them.
    static_assert(std::endian::native == std::endian::little, "the framework targets little-endian x86-64");
    static constexpr Endianness host = Endianness::LE;

    template <typename T>
    static constexpr bool IsValue = (std::is_arithmetic_v<T> || std::is_enum_v<T> ||
                                     std::is_pointer_v<T>)&&!std::is_same_v<T, bool> &&
                                    (sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8);

    template <UInt_64 W>
    using Bits = std::conditional_t<W == 1, UInt_8,
                                    std::conditional_t<W == 2, UInt_16, std::conditional_t<W == 4, UInt_32, UInt_64>>>;

    template <typename U>
    static U Swap(U bits)
    {
        if constexpr (sizeof(U) == 2)
            return __builtin_bswap16(bits);
        else if constexpr (sizeof(U) == 4)
            return __builtin_bswap32(bits);
        else if constexpr (sizeof(U) == 8)
            return __builtin_bswap64(bits);
        else
            return bits;
    }

    /// One native store, reversed first when the stored order is not the processor's.
    template <typename T>
    void Store(Byte* at, T value) const
    {
        using U = Bits<sizeof(T)>;
        U bits = std::bit_cast<U>(value);
        if constexpr (sizeof(T) > 1)
            if (endianness != host)
                bits = Swap(bits);
        __builtin_memcpy(at, &bits, sizeof(U));
    }

    template <typename T>
    T Load(const Byte* at) const
    {
        using U = Bits<sizeof(T)>;
        U bits;
        __builtin_memcpy(&bits, at, sizeof(U));
        if constexpr (sizeof(T) > 1)
            if (endianness != host)
                bits = Swap(bits);
        return std::bit_cast<T>(bits);
    }

    bool Fits(N width) const { return offset <= size && size - offset >= width; }

    /// Where `width` bytes can be written at the cursor; null when the size type cannot express the end.
    Byte* Reserve(N width)
    {
        if (!Fits(width) && !Grow(width)) [[unlikely]]
            return nullptr;
        return data + offset;
    }

    [[gnu::noinline]] bool Grow(N width)
    {
        if (width > std::numeric_limits<N>::max() - offset)
        {
            ULM_LOG(LogType::ERR, 0, "Write",
                    "Write at offset, \"" + Str_8::FromNum(static_cast<UInt_64>(offset)) +
                        "\" is past the largest size the serializer can hold.");
            return false;
        }
        N newSize = offset + width;
        Byte* buf = Util::NewArray<Byte>(newSize, "Write");
        if (!buf)
            return false;
        if (size)
            Util::Copy(buf, data, size);
        // A cursor set beyond the end leaves a gap; zero it rather than ship stale heap bytes.
        if (offset > size)
            Util::Zero(buf + size, offset - size);
        delete[] data;
        data = buf;
        size = newSize;
        return true;
    }

    /// Where `width` bytes can be read at the cursor, which moves past them; null (cursor at the end) if
    /// fewer remain.
    const Byte* Take(N width)
    {
        if (Fits(width)) [[likely]]
        {
            const Byte* at = data + offset;
            offset += width;
            return at;
        }
        offset = size;
        return nullptr;
    }

    /// Byte count of `count` elements of `unit` bytes, or false when it does not fit in N.
    static bool Width(UInt_64 count, UInt_64 unit, N* out)
    {
        if (count > std::numeric_limits<N>::max() / unit)
            return false;
        *out = static_cast<N>(count * unit);
        return true;
    }

public:
    Serializer() : endianness(Endianness::BE), disposable(false), data(nullptr), size(0), offset(0)
    {
        AddType("Serializer");
    }

    /// An empty buffer whose values are stored in this byte order.
    explicit Serializer(Endianness endianness)
        : endianness(endianness), disposable(false), data(nullptr), size(0), offset(0)
    {
        AddType("Serializer");
    }

    /// A buffer of `size` bytes, not cleared: encoders that size it first overwrite every byte. A buffer
    /// that cannot be allocated leaves the serializer empty (Size() 0) with an ERR log.
    Serializer(Endianness endianness, N size)
        : endianness(endianness), disposable(false), data(Util::NewArray<Byte>(size, "Serializer")),
          size(data ? size : 0), offset(0)
    {
        AddType("Serializer");
    }

    /// A copy of size bytes from data, with the cursor at offset.
    Serializer(Endianness endianness, const Byte* data, N size, N offset = 0)
        : endianness(endianness), disposable(false), data(Util::NewArray<Byte>(size, "Serializer")),
          size(this->data ? size : 0), offset(offset)
    {
        AddType("Serializer");
        if (this->size)
            Util::Copy(this->data, data, size);
    }

    Serializer(const Serializer& ser)
        : BaseObj(ser), endianness(ser.endianness), disposable(false),
          data(Util::NewArray<Byte>(ser.size, "Serializer")), size(data ? ser.size : 0), offset(ser.offset)
    {
        if (size)
            Util::Copy(data, ser.data, size);
    }

    Serializer(Serializer&& ser) noexcept
        : BaseObj(static_cast<BaseObj&&>(ser)), endianness(ser.endianness), disposable(ser.disposable), data(ser.data),
          size(ser.size), offset(ser.offset)
    {
        ser.disposable = false;
        ser.data = nullptr;
        ser.size = 0;
        ser.offset = 0;
    }

    ~Serializer() override { delete[] data; }

    Serializer& operator=(const Serializer& ser)
    {
        if (this == &ser)
            return *this;
        Byte* buf = Util::NewArray<Byte>(ser.size, "operator=");
        if (ser.size && !buf)
            return *this;
        BaseObj::operator=(ser);
        if (ser.size)
            Util::Copy(buf, ser.data, ser.size);
        delete[] data;
        endianness = ser.endianness;
        disposable = false;
        data = buf;
        size = ser.size;
        offset = ser.offset;
        return *this;
    }

    Serializer& operator=(Serializer&& ser) noexcept
    {
        if (this == &ser)
            return *this;
        BaseObj::operator=(static_cast<BaseObj&&>(ser));
        delete[] data;
        endianness = ser.endianness;
        disposable = ser.disposable;
        data = ser.data;
        size = ser.size;
        offset = ser.offset;
        ser.disposable = false;
        ser.data = nullptr;
        ser.size = 0;
        ser.offset = 0;
        return *this;
    }

    /// The bytes, null when empty; the serializer keeps owning them.
    operator const Byte*() const { return data; }
    operator Byte*() { return data; }

    N Size() const { return size; }
    /// The cursor: where the next read or write happens, in bytes from the start.
    N GetOffset() const { return offset; }
    /// Moves the cursor; a read beyond Size() yields zero values, a write there grows the buffer.
    void SetOffset(N newOffset) { offset = newOffset; }

    /// Bytes between the cursor and the end; 0 when the cursor stands at or beyond the end.
    N Remaining() const { return offset < size ? size - offset : 0; }

    /// Hands the buffer (an array allocation, or null) to the caller, who frees it with delete[]; the
    /// serializer is left empty. Lets a large buffer change owner without a copy.
    Byte* TakeBuffer()
    {
        Byte* taken = data;
        disposable = false;
        data = nullptr;
        size = 0;
        offset = 0;
        return taken;
    }

    /// A serializer that takes over `data`, an array allocation (freed with delete[]) of at least `size`
    /// bytes, as its `size` bytes, with the cursor at 0: TakeBuffer's other direction. Null `data` gives an
    /// empty serializer.
    static Serializer Adopt(Endianness endianness, Byte* data, N size)
    {
        Serializer ser(endianness);
        ser.data = data;
        ser.size = data ? size : 0;
        return ser;
    }

    /// Says that the holder is done with the buffer once the next reader has run, so that the reader may
    /// take it over (TakeBuffer) instead of copying what it keeps: a loader that read a file only to decode
    /// it marks the file's bytes so. Readers that keep nothing ignore the mark; copies are never marked,
    /// moves carry the mark along, and TakeBuffer clears it.
    void SetDisposable(bool isDisposable) { disposable = isDisposable; }
    bool IsDisposable() const { return disposable; }

    void SetEndianness(Endianness newEndianness) { endianness = newEndianness; }
    Endianness GetEndianness() const { return endianness; }

    /// Keeps the first min(Size(), newSize) bytes; added bytes are zero. The cursor stays where it is. A
    /// buffer that cannot be allocated leaves the serializer as it was (ERR log).
    void Resize(N newSize)
    {
        if (newSize == size)
            return;
        Byte* buf = Util::NewArray<Byte>(newSize, "Resize");
        if (newSize && !buf)
            return;
        N keep = newSize < size ? newSize : size;
        if (keep)
            Util::Copy(buf, data, keep);
        if (newSize > keep)
            Util::Zero(buf + keep, newSize - keep);
        delete[] data;
        data = buf;
        size = newSize;
    }

    /// Writes one integer, floating-point value, 1-byte enum or pointer at the cursor in the serializer's byte
    /// order and advances it; refused with an ERR log when a 32-bit serializer would pass 4 GiB.
    template <typename T>
    void Write(T value)
    {
        static_assert(IsValue<T>, "Write takes integers, floating-point values, 1-byte enums and pointers");
        if (!Fits(sizeof(T)) && !Grow(sizeof(T))) [[unlikely]]
            return;
        Store(data + offset, value);
        offset += sizeof(T);
    }

    /// Reads one value at the cursor and advances it; 0 (cursor at the end) when fewer bytes remain.
    template <typename T>
    T Read()
    {
        static_assert(IsValue<T>, "Read takes integers, floating-point values, 1-byte enums and pointers");
        const Byte* at = Take(sizeof(T));
        if (!at) [[unlikely]]
            return T();
        return Load<T>(at);
    }

    /// Appends `count` zero bytes.
    void WritePadding(N count)
    {
        if (!count)
            return;
        Byte* at = Reserve(count);
        if (!at)
            return;
        Util::Zero(at, count);
        offset += count;
    }

    /// The string's units, then one 0 unit; no length prefix.
    template <typename T, typename S>
    void WriteStr(const Str<T, S>& str)
    {
        N width;
        if (!Width(static_cast<UInt_64>(str.Size()) + 1, sizeof(T), &width))
        {
            ULM_LOG(LogType::ERR, 0, "WriteStr", "String is too long for the serializer.");
            return;
        }
        Byte* at = Reserve(width);
        if (!at)
            return;
        const T* units = str;
        if constexpr (sizeof(T) == 1)
        {
            if (str.Size())
                Util::Copy(at, units, str.Size());
            at[str.Size()] = 0;
        }
        else
        {
            for (S i = 0; i < str.Size(); ++i)
                Store(at + i * sizeof(T), units[i]);
            Store(at + str.Size() * sizeof(T), static_cast<T>(0));
        }
        offset += width;
    }

    /// With a size of 0 the string runs to the first 0 unit, which is skipped; otherwise exactly `size`
    /// units are taken. An unterminated or overlong string yields an empty one with the cursor at the end.
    template <typename T = Char_8, typename S = UInt_64>
    Str<T, S> ReadStr(std::type_identity_t<S> count = 0)
    {
        N width;
        bool terminated = !count;
        if (terminated)
        {
            N avail = Remaining() / sizeof(T);
            const Byte* at = data + (avail ? offset : 0);
            N n = 0;
            while (n < avail && Load<T>(at + n * sizeof(T)) != 0)
                ++n;
            bool tooLong = false;
            if constexpr (sizeof(N) > sizeof(S))
                tooLong = n > std::numeric_limits<S>::max();
            if (n == avail || tooLong)
            {
                offset = size;
                return Str<T, S>();
            }
            count = static_cast<S>(n);
        }
        if (!Width(count, sizeof(T), &width) || width > Remaining())
        {
            offset = size;
            return Str<T, S>();
        }
        const Byte* at = data + offset;
        Str<T, S> result(count);
        if (result.Size() != count)
        {
            offset = size;
            return result;
        }
        T* units = result;
        if constexpr (sizeof(T) == 1)
            Util::Copy(units, at, width);
        else
            for (S i = 0; i < count; ++i)
                units[i] = Load<T>(at + i * sizeof(T));
        offset += width + (terminated ? sizeof(T) : 0);
        return result;
    }

    /// Major, minor and patch as three 32-bit values.
    void WriteVersion(const Version& ver)
    {
        Byte* at = Reserve(12);
        if (!at)
            return;
        Store(at, ver.major);
        Store(at + 4, ver.minor);
        Store(at + 8, ver.patch);
        offset += 12;
    }

    Version ReadVersion()
    {
        const Byte* at = Take(12);
        if (!at)
            return Version();
        return Version(Load<UInt_32>(at), Load<UInt_32>(at + 4), Load<UInt_32>(at + 8));
    }

    // Composite values are their fields one after another, each in the serializer's byte order.

    template <typename T>
    void WriteVec2(const Vec2<T>& vec)
    {
        const T fields[] = {vec.x, vec.y};
        WriteFields(fields);
    }

    template <typename T>
    Vec2<T> ReadVec2()
    {
        T f[2];
        return ReadFields(f) ? Vec2<T>(f[0], f[1]) : Vec2<T>();
    }

    template <typename T>
    void WriteVec3(const Vec3<T>& vec)
    {
        const T fields[] = {vec.x, vec.y, vec.z};
        WriteFields(fields);
    }

    template <typename T>
    Vec3<T> ReadVec3()
    {
        T f[3];
        return ReadFields(f) ? Vec3<T>(f[0], f[1], f[2]) : Vec3<T>();
    }

    template <typename T>
    void WriteVec4(const Vec4<T>& vec)
    {
        const T fields[] = {vec.x, vec.y, vec.z, vec.w};
        WriteFields(fields);
    }

    template <typename T>
    Vec4<T> ReadVec4()
    {
        T f[4];
        return ReadFields(f) ? Vec4<T>(f[0], f[1], f[2], f[3]) : Vec4<T>();
    }

    /// The scalar part first.
    template <typename T>
    void WriteQuat(const Quat<T>& quat)
    {
        const T fields[] = {quat.w, quat.x, quat.y, quat.z};
        WriteFields(fields);
    }

    template <typename T>
    Quat<T> ReadQuat()
    {
        T f[4];
        return ReadFields(f) ? Quat<T>(f[0], f[1], f[2], f[3]) : Quat<T>();
    }

    /// The 16 stored elements in storage (column-major) order.
    template <typename T>
    void WriteMat4(const Mat4<T>& mat)
    {
        WriteFields(mat.data);
    }

    template <typename T>
    Mat4<T> ReadMat4()
    {
        Mat4<T> result;
        if (!ReadFields(result.data))
            return Mat4<T>();
        return result;
    }

    void WriteColor3(const Color3& color)
    {
        const float fields[] = {color.r, color.g, color.b};
        WriteFields(fields);
    }

    Color3 ReadColor3()
    {
        float f[3];
        return ReadFields(f) ? Color3(f[0], f[1], f[2]) : Color3();
    }

    void WriteColor4(const Color4& color)
    {
        const float fields[] = {color.r, color.g, color.b, color.a};
        WriteFields(fields);
    }

    Color4 ReadColor4()
    {
        float f[4];
        return ReadFields(f) ? Color4(f[0], f[1], f[2], f[3]) : Color4();
    }

    /// With a size of 0 a count of type S is read first. A count that the remaining bytes cannot hold
    /// yields an empty array (nothing allocated) with the cursor at the end.
    template <typename T, typename S = UInt_64>
    Array<T, S> ReadArray(std::type_identity_t<S> count)
    {
        static_assert(IsValue<T>, "ReadArray takes the element types that Read takes");
        if (!count)
        {
            count = Read<S>();
            if (!count)
                return Array<T, S>();
        }
        N width;
        if (!Width(count, sizeof(T), &width) || width > Remaining())
        {
            offset = size;
            return Array<T, S>();
        }
        Array<T, S> result(count);
        if (result.Size() == count)
            ReadInto(static_cast<T*>(result), count);
        else
            offset = size;
        return result;
    }

    /// Two calls: with *count 0 only the count is read into it; otherwise *count elements are read into
    /// the caller's `values`, which are zeroed instead when the remaining bytes cannot hold them.
    template <typename T, typename S>
    void ReadArray(T* values, S* count)
    {
        static_assert(IsValue<T>, "ReadArray takes the element types that Read takes");
        if (!*count)
        {
            *count = Read<S>();
            return;
        }
        N width;
        if (!Width(*count, sizeof(T), &width) || width > Remaining())
        {
            offset = size;
            Util::Zero(values, static_cast<UInt_64>(*count) * sizeof(T));
            return;
        }
        ReadInto(values, *count);
    }

    /// Appends all of another serializer's bytes, from its start; nothing when the byte orders differ.
    void WriteSer(const Serializer& ser)
    {
        if (ser.endianness != endianness || !ser.size)
            return;
        if (&ser == this)
        {
            Serializer copy(ser);
            WriteSer(copy);
            return;
        }
        Byte* at = Reserve(ser.size);
        if (!at)
            return;
        Util::Copy(at, ser.data, ser.size);
        offset += ser.size;
    }

private:
    template <typename T, UInt_64 C>
    void WriteFields(const T (&fields)[C])
    {
        static_assert(IsValue<T>, "composite fields are values that Write takes");
        Byte* at = Reserve(C * sizeof(T));
        if (!at)
            return;
        for (UInt_64 i = 0; i < C; ++i)
            Store(at + i * sizeof(T), fields[i]);
        offset += C * sizeof(T);
    }

    /// False, with the cursor at the end, when fewer bytes remain than the fields need.
    template <typename T, UInt_64 C>
    bool ReadFields(T (&fields)[C])
    {
        static_assert(IsValue<T>, "composite fields are values that Read takes");
        const Byte* at = Take(C * sizeof(T));
        if (!at)
            return false;
        for (UInt_64 i = 0; i < C; ++i)
            fields[i] = Load<T>(at + i * sizeof(T));
        return true;
    }

    /// The caller has checked that `count` elements remain.
    template <typename T, typename S>
    void ReadInto(T* values, S count)
    {
        const Byte* at = data + offset;
        if (sizeof(T) == 1 || endianness == host)
            Util::Copy(values, at, static_cast<UInt_64>(count) * sizeof(T));
        else
            for (S i = 0; i < count; ++i)
                values[i] = Load<T>(at + static_cast<UInt_64>(i) * sizeof(T));
        offset += static_cast<N>(count * sizeof(T));
    }
};

} // namespace ulm
