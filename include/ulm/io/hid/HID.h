#pragma once

#include "ulm/Array.h"
#include "ulm/Str.h"
#include "ulm/Vector.h"
#include "ulm/io/hid/ButtonState.h"

namespace ulm
{

/// The base of every input device: the states of the buttons it has seen, advanced once per poll.
class HID
{
protected:
    UInt_8 type;
    UInt_64 hashName;
    Str_8 name;
    UInt_64 id;
    Array<ButtonState, UInt_64> states;

public:
    HID();
    /// A device of a type the platform defines, with a name and an id (0 marks an invalid device).
    HID(UInt_8 type, Str_8 name, UInt_64 id);
    HID(const HID& hid);
    HID(HID&& hid) noexcept;
    HID& operator=(const HID& hid);
    HID& operator=(HID&& hid) noexcept;

    bool operator==(const HID& other) const;
    bool operator!=(const HID& other) const;
    bool operator==(UInt_64 otherId) const;
    bool operator!=(UInt_64 otherId) const;

    /// Advances every button's state by its raw level: the step from TOUCHED to PRESSED, from JUST_RELEASED to
    /// RELEASED.
    virtual void Poll();
    /// A heap copy that the caller owns; subclasses return a copy of themselves.
    virtual HID* Clone() const;
    /// Handlers delete their devices through this base, so the whole device must go.
    virtual ~HID() = default;

    UInt_8 GetType() const;
    Str_8 GetName() const;
    UInt_64 GetId() const;
    /// Whether the device has a non-zero id.
    bool IsValid() const;

    /// Sets every button's raw level to not pressed; the states follow at the next poll.
    void ReleaseAll();
    /// Records that button is down (ButtonUp: up), found by its 32-bit name hash; a button not seen before is
    /// added. The state follows at the next poll.
    void ButtonDown(const Button& button);
    void ButtonUp(const Button& button);

    /// The state of button, null when the device has not seen it; the device owns it.
    const ButtonState* GetState(const Button& button) const;
    ButtonState* GetState(const Button& button);
    bool HasState(const Button& button) const;
    /// Adds a button's state; false when the device has that button already.
    bool AddState(const ButtonState& state);

    /// The button's state when it matches the question (down: TOUCHED or PRESSED; up: RELEASED or
    /// JUST_RELEASED), else null; the forms without a button answer for the first button that matches.
    const ButtonState* IsTouched(const Button& button) const;
    const ButtonState* IsDown(const Button& button) const;
    const ButtonState* IsJustReleased(const Button& button) const;
    const ButtonState* IsUp(const Button& button) const;

    const ButtonState* IsTouched() const;
    const ButtonState* IsDown() const;
    const ButtonState* IsJustReleased() const;
    const ButtonState* IsUp() const;

    /// Every button state that matches, in the order the device saw them; the device owns them.
    Vector<const ButtonState*, UInt_64> GetAllTouched() const;
    Vector<const ButtonState*, UInt_64> GetAllDown() const;
    Vector<const ButtonState*, UInt_64> GetAllJustReleased() const;
    Vector<const ButtonState*, UInt_64> GetAllUp() const;
};

} // namespace ulm
