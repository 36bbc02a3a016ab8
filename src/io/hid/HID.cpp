/*
 * Turns raw button events into states that change once per poll. ButtonDown and ButtonUp record
 * only a level for a button already listed, and Poll then advances its state from that level and
 * the previous state. Events between two polls thus collapse into the last level. The queries
 * share one set of predicates and return pointers into the states array, or null when nothing
 * matches.
 */
#include "ulm/io/hid/HID.h"

#include <utility>

namespace ulm
{

namespace
{

bool InTouched(State s)
{
    return s == State::TOUCHED;
}

bool InDown(State s)
{
    // TOUCHED counts as down too, so a new press satisfies both IsTouched and IsDown.
    return s == State::PRESSED || s == State::TOUCHED;
}

bool InJustReleased(State s)
{
    return s == State::JUST_RELEASED;
}

bool InUp(State s)
{
    return s == State::RELEASED || s == State::JUST_RELEASED;
}

// The state after one poll depends only on the raw level and the state before it.
State Advance(bool pressed, State old)
{
    // From RELEASED, a press gives TOUCHED for one poll and then PRESSED while it is held: three
    // polls with the level set give TOUCHED, PRESSED, PRESSED.
    if (pressed)
        return old == State::RELEASED ? State::TOUCHED : State::PRESSED;
    // A release shows for one poll: two polls with the level clear after PRESSED give
    // JUST_RELEASED, then RELEASED.
    if (old == State::PRESSED || old == State::TOUCHED)
        return State::JUST_RELEASED;
    return State::RELEASED;
}

const ButtonState* FirstIn(const Array<ButtonState, UInt_64>& states, bool (*inClass)(State))
{
    for (UInt_64 i = 0; i < states.Size(); ++i)
        if (inClass(states[i].GetState()))
            return &states[i];
    return nullptr;
}

// The pointers lead into the array itself, so they are good only while its elements stay in place.
Vector<const ButtonState*, UInt_64> AllIn(const Array<ButtonState, UInt_64>& states, bool (*inClass)(State))
{
    Vector<const ButtonState*, UInt_64> result(0, states.Size() + 1);
    for (UInt_64 i = 0; i < states.Size(); ++i)
        if (inClass(states[i].GetState()))
            result.Push(&states[i]);
    return result;
}

} // namespace

HID::HID() : type(0), hashName(0), id(0) {}

// The hash must be read before the parameter is moved from; members initialise in declaration
// order, so hashName has to be declared ahead of name.
HID::HID(UInt_8 type, Str_8 name, UInt_64 id) : type(type), hashName(name.Hash_64()), name(std::move(name)), id(id) {}

HID::HID(const HID& hid) : type(hid.type), hashName(hid.hashName), name(hid.name), id(hid.id), states(hid.states) {}

HID::HID(HID&& hid) noexcept
    : type(hid.type), hashName(hid.hashName), name(std::move(hid.name)), id(hid.id), states(std::move(hid.states))
{
    hid.type = 0;
    hid.hashName = 0;
    hid.id = 0;
}

HID& HID::operator=(const HID& hid)
{
    if (this == &hid)
        return *this;
    type = hid.type;
    hashName = hid.hashName;
    name = hid.name;
    id = hid.id;
    states = hid.states;
    return *this;
}

HID& HID::operator=(HID&& hid) noexcept
{
    if (this == &hid)
        return *this;
    type = hid.type;
    hashName = hid.hashName;
    name = std::move(hid.name);
    id = hid.id;
    states = std::move(hid.states);
    hid.type = 0;
    hid.hashName = 0;
    hid.id = 0;
    return *this;
}

bool HID::operator==(const HID& other) const
{
    // The id is left out, so two devices with different ids can compare equal; the UInt_64
    // overload matches by id.
    return type == other.type && hashName == other.hashName;
}

bool HID::operator!=(const HID& other) const
{
    return !(*this == other);
}

bool HID::operator==(UInt_64 otherId) const
{
    return id == otherId;
}

bool HID::operator!=(UInt_64 otherId) const
{
    return id != otherId;
}

void HID::Poll()
{
    for (UInt_64 i = 0; i < states.Size(); ++i)
        states[i].SetState(Advance(states[i].IsPressed(), states[i].GetState()));
}

HID* HID::Clone() const
{
    return new HID(*this);
}

UInt_8 HID::GetType() const
{
    return type;
}

Str_8 HID::GetName() const
{
    return name;
}

UInt_64 HID::GetId() const
{
    return id;
}

bool HID::IsValid() const
{
    return id != 0;
}

void HID::ReleaseAll()
{
    // Only the level drops here; a held button becomes JUST_RELEASED at the next Poll.
    for (UInt_64 i = 0; i < states.Size(); ++i)
        states[i].SetPressed(false);
}

// An unknown button is added as RELEASED with its level already set by the ButtonState
// constructor, so the next Poll makes it TOUCHED.
void HID::ButtonDown(const Button& button)
{
    if (ButtonState* state = GetState(button))
        state->SetPressed(true);
    else
        states.Push(ButtonState(button, State::RELEASED));
}

void HID::ButtonUp(const Button& button)
{
    if (ButtonState* state = GetState(button))
    {
        state->SetPressed(false);
        return;
    }
    // A button first heard of through its release can be read as JUST_RELEASED until the next
    // Poll, which makes it RELEASED because the level is cleared below.
    ButtonState fresh(button, State::JUST_RELEASED);
    fresh.SetPressed(false);
    states.Push(fresh);
}

const ButtonState* HID::GetState(const Button& button) const
{
    for (UInt_64 i = 0; i < states.Size(); ++i)
        if (states[i] == button)
            return &states[i];
    return nullptr;
}

ButtonState* HID::GetState(const Button& button)
{
    for (UInt_64 i = 0; i < states.Size(); ++i)
        if (states[i] == button)
            return &states[i];
    return nullptr;
}

bool HID::HasState(const Button& button) const
{
    return GetState(button) != nullptr;
}

bool HID::AddState(const ButtonState& state)
{
    // Keeps one entry per button: GetState stops at the first match, so a second entry would miss
    // every later ButtonDown and ButtonUp.
    if (HasState(state.GetButton()))
        return false;
    states.Push(state);
    return true;
}

const ButtonState* HID::IsTouched(const Button& button) const
{
    const ButtonState* state = GetState(button);
    return state && InTouched(state->GetState()) ? state : nullptr;
}

const ButtonState* HID::IsDown(const Button& button) const
{
    const ButtonState* state = GetState(button);
    return state && InDown(state->GetState()) ? state : nullptr;
}

const ButtonState* HID::IsJustReleased(const Button& button) const
{
    const ButtonState* state = GetState(button);
    return state && InJustReleased(state->GetState()) ? state : nullptr;
}

const ButtonState* HID::IsUp(const Button& button) const
{
    const ButtonState* state = GetState(button);
    // A button with no entry gives null here as well, so it is reported as neither up nor down.
    return state && InUp(state->GetState()) ? state : nullptr;
}

const ButtonState* HID::IsTouched() const
{
    return FirstIn(states, InTouched);
}

const ButtonState* HID::IsDown() const
{
    return FirstIn(states, InDown);
}

const ButtonState* HID::IsJustReleased() const
{
    return FirstIn(states, InJustReleased);
}

const ButtonState* HID::IsUp() const
{
    return FirstIn(states, InUp);
}

Vector<const ButtonState*, UInt_64> HID::GetAllTouched() const
{
    return AllIn(states, InTouched);
}

Vector<const ButtonState*, UInt_64> HID::GetAllDown() const
{
    return AllIn(states, InDown);
}

Vector<const ButtonState*, UInt_64> HID::GetAllJustReleased() const
{
    return AllIn(states, InJustReleased);
}

Vector<const ButtonState*, UInt_64> HID::GetAllUp() const
{
    return AllIn(states, InUp);
}

} // namespace ulm
