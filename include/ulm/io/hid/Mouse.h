#pragma once

#include "ulm/Vec2.h"
#include "ulm/io/hid/HID.h"

namespace ulm
{

/// A mouse: its buttons ("Left", "Right", "Middle"; others by their Linux event code in decimal, such as
/// "275" for the side button) and the scrolling done between polls. The window it belongs to keeps the
/// pointer's position (`BaseWindow::GetCursorPos`).
class Mouse : public HID
{
private:
    Vec2_f scroll;
    Vec2_f pendingScroll;

public:
    /// The device type of mice (`HID::GetType`).
    static constexpr UInt_8 deviceType = 2;
    /// The id of the mouse a window adds to its input handler.
    static constexpr UInt_64 deviceId = 2;

    /// A mouse named "Mouse" with the window's mouse id.
    Mouse();
    /// A mouse with its own name and id (0 marks an invalid device).
    Mouse(Str_8 name, UInt_64 id);

    /// Advances the button states and makes the scrolling since the previous poll the one this poll reports.
    void Poll() override;
    /// A heap copy of this mouse that the caller owns.
    HID* Clone() const override;

    /// How far the wheel or touchpad scrolled between the two last polls: x to the right, y down, in the
    /// compositor's scroll units (about 15 per wheel notch under wlroots and weston). (0, 0) when it did not.
    Vec2_f GetScroll() const;
    /// Adds scrolling, shown from the next poll on; for the source that feeds the mouse.
    void AddScroll(const Vec2_f& delta);
};

} // namespace ulm
