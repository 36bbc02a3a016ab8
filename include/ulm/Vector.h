#pragma once

#include "ulm/BaseObj.h"
#include "ulm/Util.h"

#include <utility>

namespace ulm
{

/// Growable array: the buffer grows and shrinks by a fixed stride chosen per vector (0: always exact).
template <typename T, typename N = UInt_64>
class Vector : public BaseObj
{
private:
    N rawSize;
    N size;
    N stride;
    T* data;

    void Reallocate(N newRawSize)
    {
        T* buf = newRawSize ? new T[newRawSize] : nullptr;
        N keep = size < newRawSize ? size : newRawSize;
        for (N i = 0; i < keep; ++i)
            buf[i] = std::move(data[i]);
        delete[] data;
        data = buf;
        rawSize = newRawSize;
    }

public:
    Vector() : rawSize(0), size(0), stride(5), data(nullptr) { AddType("Vector"); }

    /// size default-initialised elements with room for stride more; the buffer grows and shrinks by stride (0:
    /// exactly).
    Vector(N size, N stride)
        : rawSize(size + stride), size(size), stride(stride), data(rawSize ? new T[rawSize] : nullptr)
    {
        AddType("Vector");
    }

    Vector(const Vector& vec)
        : BaseObj(vec), rawSize(vec.rawSize), size(vec.size), stride(vec.stride),
          data(vec.rawSize ? new T[vec.rawSize] : nullptr)
    {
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
        BaseObj::operator=(vec);
        N raw = vec.rawSize, n = vec.size, step = vec.stride;
        T* buf = raw ? new T[raw] : nullptr;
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

    /// Appends value, growing the buffer by one stride when it is full.
    void Push(T value)
    {
        if (size + 1 >= rawSize)
            Reallocate(stride ? rawSize + stride : size + 1);
        data[size++] = std::move(value);
    }

    /// Appends count elements, growing in whole strides as repeated single pushes would.
    void Push(const T* values, N count)
    {
        if (!count)
            return;
        if (size + count >= rawSize)
        {
            N newRaw = rawSize;
            if (!stride)
                newRaw = size + count;
            else
                newRaw += ((size + count - rawSize) / stride + 1) * stride;
            Reallocate(newRaw);
        }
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
        if (!stride)
            Reallocate(size);
        else if (rawSize != stride && size < rawSize - stride)
            Reallocate(rawSize - stride);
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
        N newRaw = newSize;
        if (stride && newSize % stride)
            newRaw = newSize + (stride - newSize % stride);
        // Only the elements that stay in use move; spare places past the new size hold default values.
        if (newSize < size)
            size = newSize;
        Reallocate(newRaw);
        size = newSize;
    }

    /// Removes every element and keeps room for one stride.
    void Clear()
    {
        if (!size)
            return;
        delete[] data;
        rawSize = stride;
        size = 0;
        data = stride ? new T[stride] : nullptr;
    }
};

} // namespace ulm
