/*
 * Pairs a button's name with its 32-bit hash, taken once at construction, so that comparing
 * buttons is a single integer test.
 */
#include "ulm/io/hid/Button.h"

namespace ulm
{

Button::Button() : hash(0) {}

Button::Button(const Str_8& name) : name(name), hash(name.Hash_32()) {}

Button::Button(const Button& button) : name(button.name), hash(button.hash) {}

Button& Button::operator=(const Button& button)
{
    if (this == &button)
        return *this;
    name = button.name;
    hash = button.hash;
    return *this;
}

bool Button::operator==(const Button& button) const
{
    // Names are not compared, so two names that hash alike count as the same button.
    return hash == button.hash;
}

bool Button::operator!=(const Button& button) const
{
    return hash != button.hash;
}

Str_8 Button::GetName() const
{
    return name;
}

UInt_32 Button::GetHash() const
{
    return hash;
}

} // namespace ulm
