#pragma once

#include "ulm/BaseObj.h"
#include "ulm/Util.h"

#include <initializer_list>
#include <type_traits>
#include <utility>

namespace ulm
{

/// Owned array of exactly Size() elements; every Push reallocates, so it suits lists that grow rarely.
template <typename T, typename N = UInt_64>
class Array : public BaseObj
{
private:
    T* data;
    N size;

public:
    Array() : data(nullptr), size(0) { AddType("Array"); }

    /// size elements, default-initialised (indeterminate for plain numbers).
    explicit Array(N size) : data(size ? new T[size] : nullptr), size(size) { AddType("Array"); }

    Array(std::initializer_list<T> list) : data(nullptr), size(static_cast<N>(list.size()))
    {
        AddType("Array");
        if (size)
            data = new T[size];
        N i = 0;
        for (const T& v : list)
            data[i++] = v;
    }

    /// A copy of size elements from values.
    Array(const T* values, N size) : data(size ? new T[size] : nullptr), size(size)
    {
        AddType("Array");
        for (N i = 0; i < size; ++i)
            data[i] = values[i];
    }

    Array(const Array& arr) : BaseObj(arr), data(arr.size ? new T[arr.size] : nullptr), size(arr.size)
    {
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
        BaseObj::operator=(arr);
        N n = arr.size;
        T* buf = n ? new T[n] : nullptr;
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
        T* buf = new T[size + 1];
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
        T* buf = newSize ? new T[newSize] : nullptr;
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
