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
    HID(UInt_8 type, Str_8 name, UInt_64 id);
    HID(const HID& hid);
    HID(HID&& hid) noexcept;
    HID& operator=(const HID& hid);
    HID& operator=(HID&& hid) noexcept;

    bool operator==(const HID& other) const;
    bool operator!=(const HID& other) const;
    bool operator==(UInt_64 otherId) const;
    bool operator!=(UInt_64 otherId) const;

    virtual void Poll();
    /// A heap copy that the caller owns; subclasses return a copy of themselves.
    virtual HID* Clone() const;
    /// Handlers delete their devices through this base, so the whole device must go.
    virtual ~HID() = default;

    UInt_8 GetType() const;
    Str_8 GetName() const;
    UInt_64 GetId() const;
    bool IsValid() const;

    void ReleaseAll();
    void ButtonDown(const Button& button);
    void ButtonUp(const Button& button);

    const ButtonState* GetState(const Button& button) const;
    ButtonState* GetState(const Button& button);
    bool HasState(const Button& button) const;
    bool AddState(const ButtonState& state);

    const ButtonState* IsTouched(const Button& button) const;
    const ButtonState* IsDown(const Button& button) const;
    const ButtonState* IsJustReleased(const Button& button) const;
    const ButtonState* IsUp(const Button& button) const;

    const ButtonState* IsTouched() const;
    const ButtonState* IsDown() const;
    const ButtonState* IsJustReleased() const;
    const ButtonState* IsUp() const;

    Vector<const ButtonState*, UInt_64> GetAllTouched() const;
    Vector<const ButtonState*, UInt_64> GetAllDown() const;
    Vector<const ButtonState*, UInt_64> GetAllJustReleased() const;
    Vector<const ButtonState*, UInt_64> GetAllUp() const;
};

} // namespace ulm
