#pragma once

// A growable byte buffer for the library's own sources (private: not installed, included as
// "support/ByteBuffer.h" from any file under src/).
//
// Encoders, writers and decoders build their bytes in one: it frees them on every path, grows
// geometrically where the total is not known, sizes exactly where it is, and hands its block on without a
// copy. Two ways to fill it:
//
//   Appends        Append, Push and Fill check for room and grow as needed (doubling, so n appends cost
//                  O(n) in all); each returns false when the room cannot be had.
//   Known totals   Reserve(n) once, write up to n bytes from End() with no checks in the hot loop, then
//                  Commit(written). A first Reserve of an empty buffer allocates exactly n bytes.
//
//   ByteBuffer out;
//   if (!out.Reserve(worstCase))
//       return Fail();                      // the caller's own log says what could not be built
//   Byte* at = out.End();
//   ... write at most worstCase bytes through at ...
//   out.Commit(at - out.End());
//
// Nothing here raises a log: a growth that fails (a size that cannot be counted, or memory the system
// refuses) returns false and leaves the buffer as it was, so the caller raises the one log that names what
// it was building. Bytes beyond Size() are not initialised. The block comes from new[], so Release() hands
// it to anything that frees with delete[] (Img::Adopt, for one).

#include "ulm/Types.h"
#include "ulm/Util.h"

#include <limits>
#include <new>

namespace ulm
{

class ByteBuffer
{
private:
    Byte* data;
    UInt_64 size;
    UInt_64 capacity;

    // No allocator serves more than the largest signed size.
    static constexpr UInt_64 maxCapacity = static_cast<UInt_64>(std::numeric_limits<SInt_64>::max());

    bool Grow(UInt_64 more)
    {
        if (more > maxCapacity - size)
            return false;
        UInt_64 need = size + more;
        UInt_64 grown = capacity > maxCapacity / 2 ? maxCapacity : capacity * 2;
        if (grown < need)
            grown = need;
        Byte* buf = new (std::nothrow) Byte[grown];
        if (!buf)
            return false;
        if (size)
            Util::Copy(buf, data, size);
        delete[] data;
        data = buf;
        capacity = grown;
        return true;
    }

public:
    ByteBuffer() : data(nullptr), size(0), capacity(0) {}
    ~ByteBuffer() { delete[] data; }

    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;

    ByteBuffer(ByteBuffer&& buf) noexcept : data(buf.data), size(buf.size), capacity(buf.capacity)
    {
        buf.data = nullptr;
        buf.size = 0;
        buf.capacity = 0;
    }

    ByteBuffer& operator=(ByteBuffer&& buf) noexcept
    {
        if (this == &buf)
            return *this;
        delete[] data;
        data = buf.data;
        size = buf.size;
        capacity = buf.capacity;
        buf.data = nullptr;
        buf.size = 0;
        buf.capacity = 0;
        return *this;
    }

    /// The bytes, null before the first growth; the buffer keeps owning them.
    Byte* Data() { return data; }
    const Byte* Data() const { return data; }
    /// Where the next byte goes: Data() + Size().
    Byte* End() { return data + size; }
    /// The bytes written so far.
    UInt_64 Size() const { return size; }
    /// The bytes allocated; Size() up to Capacity() can be written without growing.
    UInt_64 Capacity() const { return capacity; }
    bool IsEmpty() const { return size == 0; }

    /// Makes room for `more` bytes after Size(): at least double the old capacity, exactly `more` for an
    /// empty buffer. False, with the buffer as it was, when the size cannot be counted or allocated.
    bool Reserve(UInt_64 more) { return more <= capacity - size || Grow(more); }

    /// Counts `count` bytes written at End() as part of the buffer; they must fit in the room reserved.
    void Commit(UInt_64 count) { size += count; }

    /// Appends `count` bytes from `bytes`, which must not lie inside this buffer; false (nothing appended)
    /// when the room cannot be had.
    bool Append(const void* bytes, UInt_64 count)
    {
        if (!count)
            return true;
        if (!Reserve(count))
            return false;
        Util::Copy(data + size, bytes, count);
        size += count;
        return true;
    }

    /// Appends one byte; false when the room cannot be had.
    bool Push(Byte value)
    {
        if (!Reserve(1))
            return false;
        data[size++] = value;
        return true;
    }

    /// Appends `count` copies of `value`; false (nothing appended) when the room cannot be had.
    bool Fill(Byte value, UInt_64 count)
    {
        if (!Reserve(count))
            return false;
        Byte* at = data + size;
        for (UInt_64 i = 0; i < count; ++i)
            at[i] = value;
        size += count;
        return true;
    }

    /// Forgets the bytes but keeps the room.
    void Clear() { size = 0; }

    /// Hands the block (a new[] allocation of Capacity() bytes, or null) to the caller, who frees it with
    /// delete[]; the buffer is left empty.
    Byte* Release()
    {
        Byte* taken = data;
        data = nullptr;
        size = 0;
        capacity = 0;
        return taken;
    }
};

} // namespace ulm
