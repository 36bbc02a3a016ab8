#pragma once

#include "ulm/BaseObj.h"
#include "ulm/Util.h"

#include <limits>
#include <utility>

namespace ulm
{

/// Growable array: the buffer grows and shrinks by a fixed stride chosen per vector (0: always exact).
/// RawSize() >= Size() always: a step or a rounding that would pass the largest N is clamped to it, and a
/// buffer that cannot be allocated is an ERR log that leaves the vector as it was (a constructor: empty).
template <typename T, typename N = UInt_64>
class Vector : public BaseObj
{
private:
    N rawSize;
    N size;
    N stride;
    T* data;

    static constexpr N maxSize = std::numeric_limits<N>::max();

    // a + b, or the largest N when the sum would wrap.
    static N Sum(N a, N b) { return b > maxSize - a ? maxSize : static_cast<N>(a + b); }

    // False, with nothing changed, when the new buffer cannot be had.
    bool Reallocate(N newRawSize, const Char_8* func)
    {
        T* buf = Util::NewArray<T>(newRawSize, func);
        if (newRawSize && !buf)
            return false;
        N keep = size < newRawSize ? size : newRawSize;
        for (N i = 0; i < keep; ++i)
            buf[i] = std::move(data[i]);
        delete[] data;
        data = buf;
        rawSize = newRawSize;
        return true;
    }

    // Room for `count` more elements, grown in whole strides as repeated single pushes would (so a free
    // place stays after them while N can count it). False when the elements cannot be held.
    bool Reserve(N count, const Char_8* func)
    {
        if (count > maxSize - size)
        {
            Util::AllocFailed(static_cast<UInt_64>(size) + count, sizeof(T), func);
            return false;
        }
        N need = static_cast<N>(size + count);
        if (need < rawSize)
            return true;
        N newRaw = need;
        if (stride)
        {
            // The smallest rawSize + k * stride above `need`.
            N steps = static_cast<N>((need - rawSize) / stride);
            newRaw = steps >= maxSize / stride ? maxSize : Sum(rawSize, static_cast<N>((steps + 1) * stride));
        }
        return Reallocate(newRaw, func);
    }

public:
    Vector() : rawSize(0), size(0), stride(5), data(nullptr) { AddType("Vector"); }

    /// `size` elements in use in a buffer of `size` + `stride` places (fewer when that sum passes the
    /// largest N); an empty vector, with an ERR log, when the buffer cannot be allocated.
    Vector(N size, N stride) : rawSize(0), size(0), stride(stride), data(nullptr)
    {
        AddType("Vector");
        N raw = Sum(size, stride);
        data = Util::NewArray<T>(raw, "Vector");
        if (raw && !data)
            return;
        rawSize = raw;
        this->size = size;
    }

    Vector(const Vector& vec) : BaseObj(vec), rawSize(0), size(0), stride(vec.stride), data(nullptr)
    {
        data = Util::NewArray<T>(vec.rawSize, "Vector");
        if (vec.rawSize && !data)
            return;
        rawSize = vec.rawSize;
        size = vec.size;
        for (N i = 0; i < size; ++i)
            data[i] = vec.data[i];
    }

    Vector(Vector&& vec) noexcept
        : BaseObj(static_cast<BaseObj&&>(vec)), rawSize(vec.rawSize), size(vec.size), stride(vec.stride), data(vec.data)
    {
        vec.rawSize = 0;
        vec.size = 0;
        vec.stride = 0;
        vec.data = nullptr;
    }

    ~Vector() override { delete[] data; }

    Vector& operator=(const Vector& vec)
    {
        if (this == &vec)
            return *this;
        // The source may live inside this vector's own buffer, so it is read whole before that is freed.
        N raw = vec.rawSize, n = vec.size, step = vec.stride;
        T* buf = Util::NewArray<T>(raw, "operator=");
        if (raw && !buf)
            return *this;
        BaseObj::operator=(vec);
        for (N i = 0; i < n; ++i)
            buf[i] = vec.data[i];
        T* old = data;
        data = buf;
        rawSize = raw;
        size = n;
        stride = step;
        delete[] old;
        return *this;
    }

    Vector& operator=(Vector&& vec) noexcept
    {
        if (this == &vec)
            return *this;
        BaseObj::operator=(static_cast<BaseObj&&>(vec));
        T* old = data;
        rawSize = vec.rawSize;
        size = vec.size;
        stride = vec.stride;
        data = vec.data;
        vec.rawSize = 0;
        vec.size = 0;
        vec.stride = 0;
        vec.data = nullptr;
        delete[] old;
        return *this;
    }

    N Size() const { return size; }
    /// Places allocated, in use or spare.
    N RawSize() const { return rawSize; }
    /// How many places the buffer grows or shrinks by at a time.
    N Stride() const { return stride; }

    /// The elements, null when nothing is allocated; the vector keeps owning them.
    operator T*() const { return data; }

    /// The index of the last element, 0 when empty.
    N End() const { return size ? size - 1 : 0; }

    /// Appends value, growing the buffer by one stride when it is full. An element that cannot be stored
    /// (no memory, or N cannot count it) is dropped with an ERR log.
    void Push(T value)
    {
        if (!Reserve(1, "Push"))
            return;
        data[size++] = std::move(value);
    }

    /// Appends copies of `count` elements, growing in whole strides as repeated single pushes would.
    /// `values` may point into this vector's own buffer.
    void Push(const T* values, N count)
    {
        if (!count)
            return;
        // Growing frees the old buffer, and writing places may overwrite values not read yet, so values
        // from this vector's own buffer are copied out first.
        const UInt_64 at = reinterpret_cast<UInt_64>(values), from = reinterpret_cast<UInt_64>(data);
        if (data && at >= from && at < from + static_cast<UInt_64>(rawSize) * sizeof(T))
        {
            Vector copy(0, 0);
            if (!copy.Reserve(count, "Push"))
                return;
            for (N i = 0; i < count; ++i)
                copy.data[i] = values[i];
            copy.size = count;
            Push(static_cast<const T*>(copy.data), count);
            return;
        }
        if (!Reserve(count, "Push"))
            return;
        for (N i = 0; i < count; ++i)
            data[size + i] = values[i];
        size += count;
    }

    /// Removes and returns the last element (a default value when empty), shrinking once a whole stride is spare.
    T Pop()
    {
        if (!size)
            return T();
        --size;
        T value = std::move(data[size]);
        // A buffer already no larger than one stride (a vector built with fewer places) does not shrink.
        if (!stride)
            Reallocate(size, "Pop");
        else if (rawSize > stride && size < rawSize - stride)
            Reallocate(rawSize - stride, "Pop");
        return value;
    }

    /// Swaps elements a and b; both must be below Size().
    void Swap(N a, N b)
    {
        T tmp = std::move(data[a]);
        data[a] = std::move(data[b]);
        data[b] = std::move(tmp);
    }

    /// Sets the element count; the buffer is a whole number of strides and places added hold default values.
    void Resize(N newSize)
    {
        if (newSize == size)
            return;
        // Rounded up to a whole number of strides, or exact when that rounding would pass the largest N.
        N newRaw = newSize;
        if (stride && newSize % stride && stride - newSize % stride <= maxSize - newSize)
            newRaw = static_cast<N>(newSize + (stride - newSize % stride));
        // Only the elements that stay in use move; spare places past the new size hold default values.
        N oldSize = size;
        if (newSize < size)
            size = newSize;
        if (!Reallocate(newRaw, "Resize"))
        {
            size = oldSize;
            return;
        }
        size = newSize;
    }

    /// Removes every element and keeps room for one stride.
    void Clear()
    {
        if (!size)
            return;
        delete[] data;
        size = 0;
        data = Util::NewArray<T>(stride, "Clear");
        rawSize = data ? stride : 0;
    }
};

} // namespace ulm
