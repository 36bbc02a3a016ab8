#pragma once

#include "ulm/Types.h"

namespace ulm
{

/// A 3x3 matrix, column-major like Mat4: row r, column c is data[3c + r].
template <typename T>
class Mat3
{
public:
    T data[9];

    Mat3() : data{} {}

    explicit Mat3(const T* values)
    {
        for (UInt_8 i = 0; i < 9; ++i)
            data[i] = values[i];
    }

    operator const T*() const { return data; }
    operator T*() { return data; }

    T GetDeterminant() const
    {
        return data[0] * (data[4] * data[8] - data[7] * data[5]) - data[3] * (data[1] * data[8] - data[7] * data[2]) +
               data[6] * (data[1] * data[5] - data[4] * data[2]);
    }
};

} // namespace ulm
