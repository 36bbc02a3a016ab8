#pragma once

#include "ulm/io/hid/HID.h"

namespace ulm
{

/// Modifier bits of `Keyboard::GetModifiers`.
enum class Modifier : UInt_32
{
    SHIFT = 1,
    CAPS_LOCK = 2,
    CONTROL = 4,
    ALT = 8,
    NUM_LOCK = 16,
    SUPER = 32
};

/// A keyboard: one button per key, named by the key's symbol without modifiers ("a", "Return", "Control_L",
/// "F1"), the text typed, and the active modifiers. Like the button states, the text and the modifiers change
/// only when the device is polled: each poll shows what arrived since the one before.
class Keyboard : public HID
{
private:
    Str_8 text;
    Str_8 pendingText;
    UInt_32 modifiers;
    UInt_32 pendingModifiers;

public:
    /// The device type of keyboards (`HID::GetType`).
    static constexpr UInt_8 deviceType = 1;
    /// The id of the keyboard a window adds to its input handler.
    static constexpr UInt_64 deviceId = 1;

    /// A keyboard named "Keyboard" with the window's keyboard id.
    Keyboard();
    /// A keyboard with its own name and id (0 marks an invalid device).
    Keyboard(Str_8 name, UInt_64 id);

    /// Advances the button states, and makes the text and modifiers that arrived since the previous poll
    /// the ones this poll reports.
    void Poll() override;
    /// A heap copy of this keyboard that the caller owns.
    HID* Clone() const override;

    /// The UTF-8 text typed between the two last polls, in order (empty when nothing was typed). Control
    /// characters are not text: Return, Tab, BackSpace and Control with a letter show only as buttons.
    Str_8 GetText() const;
    /// Adds typed text, shown from the next poll on; for the source that feeds the keyboard.
    void AddText(const Str_8& typed);

    /// The modifiers active at the last poll: `Modifier` values or'ed together.
    UInt_32 GetModifiers() const;
    /// Whether the modifier was active at the last poll.
    bool HasModifier(Modifier modifier) const;
    /// Sets the modifiers active now (`Modifier` values or'ed together), reported from the next poll on; for
    /// the source that feeds the keyboard.
    void SetModifiers(UInt_32 active);
};

} // namespace ulm
