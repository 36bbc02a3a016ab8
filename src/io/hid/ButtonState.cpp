/*
 * Keeps for one button the raw level last reported (pressed) beside the state derived from it,
 * which HID::Poll advances; setting one leaves the other unchanged.
 */
#include "ulm/io/hid/ButtonState.h"

namespace ulm
{

ButtonState::ButtonState() : state(State::RELEASED), pressed(false), threshold(1.0f) {}

// The level starts as pressed whatever state is given: HID::ButtonDown relies on this, while
// HID::ButtonUp has to clear it afterwards.
ButtonState::ButtonState(const Button& button, State state)
    : button(button), state(state), pressed(true), threshold(1.0f)
{
}

ButtonState::ButtonState(const ButtonState& bs)
    : button(bs.button), state(bs.state), pressed(bs.pressed), threshold(bs.threshold)
{
}

ButtonState& ButtonState::operator=(const ButtonState& bs)
{
    if (this == &bs)
        return *this;
    button = bs.button;
    state = bs.state;
    pressed = bs.pressed;
    threshold = bs.threshold;
    return *this;
}

bool ButtonState::operator==(const Button& other) const
{
    // Looks at the button only, so an entry can be found by button whatever its level or state.
    return button == other;
}

bool ButtonState::operator!=(const Button& other) const
{
    return button != other;
}

bool ButtonState::operator==(State other) const
{
    return state == other;
}

bool ButtonState::operator!=(State other) const
{
    return state != other;
}

Button ButtonState::GetButton() const
{
    return button;
}

void ButtonState::SetState(State newState)
{
    state = newState;
}

State ButtonState::GetState() const
{
    return state;
}

void ButtonState::SetPressed(bool value)
{
    pressed = value;
}

bool ButtonState::IsPressed() const
{
    return pressed;
}

void ButtonState::SetThreshold(float value)
{
    threshold = value;
}

float ButtonState::GetThreshold() const
{
    return threshold;
}

} // namespace ulm
