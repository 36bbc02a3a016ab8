#pragma once

#include "ulm/io/hid/Button.h"

namespace ulm
{

/// A button's state at the last poll: TOUCHED the poll it went down, PRESSED while it stays down,
/// JUST_RELEASED the poll it came up, RELEASED while it stays up.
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
    /// The button in this state, its raw level pressed, threshold 1.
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
    /// Records the raw level the device reports; the state follows it at the next poll.
    void SetPressed(bool value);
    /// The raw level last reported, whatever the state says.
    bool IsPressed() const;
    /// The level at which an analogue input counts as pressed, for devices that have one.
    void SetThreshold(float value);
    float GetThreshold() const;
};

} // namespace ulm
