#pragma once

#include "ulm/io/hid/Button.h"

namespace ulm
{

enum class State : UInt_32
{
    JUST_RELEASED = 0,
    RELEASED = 1,
    PRESSED = 2,
    TOUCHED = 3
};

/// One button with the state it had at the last poll and the raw level the device reported since.
class ButtonState
{
private:
    Button button;
    State state;
    bool pressed;
    float threshold;

public:
    ButtonState();
    ButtonState(const Button& button, State state);
    ButtonState(const ButtonState& bs);
    ButtonState& operator=(const ButtonState& bs);

    bool operator==(const Button& other) const;
    bool operator!=(const Button& other) const;
    bool operator==(State other) const;
    bool operator!=(State other) const;

    Button GetButton() const;
    void SetState(State newState);
    State GetState() const;
    void SetPressed(bool value);
    bool IsPressed() const;
    void SetThreshold(float value);
    float GetThreshold() const;
};

} // namespace ulm
