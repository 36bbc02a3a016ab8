/*
 * Adds scrolling to HID: AddScroll sums deltas and Poll publishes the total, so 1 and 2 before one
 * poll read as 3.
 */
#include "ulm/io/hid/Mouse.h"

#include <utility>

namespace ulm
{

Mouse::Mouse() : Mouse("Mouse", deviceId) {}

Mouse::Mouse(Str_8 name, UInt_64 id) : HID(deviceType, std::move(name), id), scroll(0, 0), pendingScroll(0, 0) {}

void Mouse::Poll()
{
    HID::Poll();
    scroll = pendingScroll;
    // Without this reset, old scrolling would count again at the next poll.
    pendingScroll = Vec2_f(0, 0);
}

HID* Mouse::Clone() const
{
    return new Mouse(*this);
}

Vec2_f Mouse::GetScroll() const
{
    return scroll;
}

void Mouse::AddScroll(const Vec2_f& delta)
{
    pendingScroll += delta;
}

} // namespace ulm
