/*
 * Adds typed text and modifier bits to HID, gathering both in pending fields that Poll publishes
 * right after the button states.
 */
#include "ulm/io/hid/Keyboard.h"

#include <utility>

namespace ulm
{

Keyboard::Keyboard() : Keyboard("Keyboard", deviceId) {}

Keyboard::Keyboard(Str_8 name, UInt_64 id) : HID(deviceType, std::move(name), id), modifiers(0), pendingModifiers(0) {}

void Keyboard::Poll()
{
    HID::Poll();
    text = std::move(pendingText);
    // Typed text is readable for one poll only, whereas pendingModifiers is kept, so modifiers
    // last until SetModifiers changes them.
    pendingText = Str_8();
    modifiers = pendingModifiers;
}

HID* Keyboard::Clone() const
{
    return new Keyboard(*this);
}

Str_8 Keyboard::GetText() const
{
    return text;
}

void Keyboard::AddText(const Str_8& typed)
{
    pendingText += typed;
}

UInt_32 Keyboard::GetModifiers() const
{
    return modifiers;
}

bool Keyboard::HasModifier(Modifier modifier) const
{
    return (modifiers & static_cast<UInt_32>(modifier)) != 0;
}

void Keyboard::SetModifiers(UInt_32 active)
{
    pendingModifiers = active;
}

} // namespace ulm
