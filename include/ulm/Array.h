#pragma once

#include "ulm/BaseObj.h"
#include "ulm/Util.h"

#include <initializer_list>
#include <limits>
#include <type_traits>
#include <utility>

namespace ulm
{

/// Owned array of exactly Size() elements; every Push reallocates, so it suits lists that grow rarely.
/// A buffer that cannot be allocated is an ERR log: a constructor then leaves the array empty, and Push,
/// Resize and assignment leave it as it was.
template <typename T, typename N = UInt_64>
class Array : public BaseObj
{
private:
    T* data;
    N size;

    void Take(T* buf, N count)
    {
        data = buf;
        size = buf ? count : 0;
    }

public:
    Array() : data(nullptr), size(0) { AddType("Array"); }

    /// size elements, default-initialised (indeterminate for plain numbers).
    explicit Array(N size) : data(nullptr), size(0)
    {
        AddType("Array");
        Take(Util::NewArray<T>(size, "Array"), size);
    }

    /// size elements that are not constructed, for a reader that writes every element whole before any is
    /// read: a default constructor that zeroes them is not run. Only for types whose objects need no
    /// constructor to exist (trivially copyable and destructible); empty, with the ERR log, when the room
    /// cannot be had.
    static Array Unconstructed(N size)
    {
        Array arr;
        arr.Take(Util::NewStorage<T>(size, "Array"), size);
        return arr;
    }

    Array(std::initializer_list<T> list) : data(nullptr), size(0)
    {
        AddType("Array");
        Take(Util::NewArray<T>(list.size(), "Array"), static_cast<N>(list.size()));
        N i = 0;
        for (const T& v : list)
            if (i < size)
                data[i++] = v;
    }

    /// A copy of size elements from values.
    Array(const T* values, N size) : data(nullptr), size(0)
    {
        AddType("Array");
        Take(Util::NewArray<T>(size, "Array"), size);
        for (N i = 0; i < this->size; ++i)
            data[i] = values[i];
    }

    Array(const Array& arr) : BaseObj(arr), data(nullptr), size(0)
    {
        Take(Util::NewArray<T>(arr.size, "Array"), arr.size);
        for (N i = 0; i < size; ++i)
            data[i] = arr.data[i];
    }

    Array(Array&& arr) noexcept : BaseObj(static_cast<BaseObj&&>(arr)), data(arr.data), size(arr.size)
    {
        arr.data = nullptr;
        arr.size = 0;
    }

    ~Array() override { delete[] data; }

    Array& operator=(const Array& arr)
    {
        if (this == &arr)
            return *this;
        // The source may live inside this array's own buffer, so it is read whole before that is freed.
        N n = arr.size;
        T* buf = Util::NewArray<T>(n, "operator=");
        if (n && !buf)
            return *this;
        BaseObj::operator=(arr);
        for (N i = 0; i < n; ++i)
            buf[i] = arr.data[i];
        T* old = data;
        data = buf;
        size = n;
        delete[] old;
        return *this;
    }

    Array& operator=(Array&& arr) noexcept
    {
        if (this == &arr)
            return *this;
        BaseObj::operator=(static_cast<BaseObj&&>(arr));
        T* old = data;
        data = arr.data;
        size = arr.size;
        arr.data = nullptr;
        arr.size = 0;
        delete[] old;
        return *this;
    }

    N Size() const { return size; }

    /// The elements, null when empty; the array keeps owning them.
    operator T*() const { return data; }

    /// Appends value, moving every element into a buffer one larger.
    void Push(T value)
    {
        if (size == std::numeric_limits<N>::max())
        {
            Util::AllocFailed(static_cast<UInt_64>(size) + 1, sizeof(T), "Push");
            return;
        }
        T* buf = Util::NewArray<T>(static_cast<UInt_64>(size) + 1, "Push");
        if (!buf)
            return;
        for (N i = 0; i < size; ++i)
            buf[i] = std::move(data[i]);
        buf[size] = std::move(value);
        delete[] data;
        data = buf;
        ++size;
    }

    /// Removes and returns the last element; a default value when empty.
    T Pop()
    {
        if (!size)
            return T();
        T last = std::move(data[size - 1]);
        Resize(size - 1);
        return last;
    }

    /// Keeps the first newSize elements; places added are default-initialised.
    void Resize(N newSize)
    {
        if (newSize == size)
            return;
        T* buf = Util::NewArray<T>(newSize, "Resize");
        if (newSize && !buf)
            return;
        N keep = newSize < size ? newSize : size;
        for (N i = 0; i < keep; ++i)
            buf[i] = std::move(data[i]);
        delete[] data;
        data = buf;
        size = newSize;
    }

    void Clear()
    {
        if (!data)
            return;
        delete[] data;
        data = nullptr;
        size = 0;
    }

    bool operator==(const Array& arr) const
    {
        if (size != arr.size)
            return false;
        if constexpr (std::is_trivially_copyable_v<T>)
            return Util::Compare(data, arr.data, static_cast<UInt_64>(size) * sizeof(T));
        else
        {
            for (N i = 0; i < size; ++i)
                if (!(data[i] == arr.data[i]))
                    return false;
            return true;
        }
    }

    bool operator!=(const Array& arr) const { return !(*this == arr); }
};

} // namespace ulm
