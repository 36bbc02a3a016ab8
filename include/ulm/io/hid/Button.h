#pragma once

#include "ulm/Str.h"

namespace ulm
{

/// A named button; two buttons are the same button when their name hashes match.
class Button
{
private:
    Str_8 name;
    UInt_32 hash;

public:
    Button();
    /// A button named name; buttons compare by the 32-bit hash of their names.
    Button(const Str_8& name);
    Button(const Button& button);
    Button& operator=(const Button& button);

    bool operator==(const Button& button) const;
    bool operator!=(const Button& button) const;

    Str_8 GetName() const;
    UInt_32 GetHash() const;
};

} // namespace ulm
