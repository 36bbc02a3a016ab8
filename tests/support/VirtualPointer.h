/*
 * Connects to the compositor's socket as a Wayland client of its own and turns each movement,
 * click or scroll into one request followed by a frame. The constructor collects a seat and the
 * pointer manager from the registry and creates the device from both. Check Ready() before the
 * first call, because the requests use the device without testing it.
 */
#pragma once

// A pointer device that a test moves and clicks under sway, through the wlroots virtual-pointer protocol
// (tests/data/window/virtual-pointer.xml; the client glue is generated at build time). The device exists
// from construction to destruction, and every call returns once the compositor has handled it.

#include "virtual-pointer-client.h"

#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <wayland-client.h>

namespace ulm::test
{

class VirtualPointer
{
public:
    // Linux event codes and Wayland's axis numbers.
    static constexpr uint32_t left = 0x110, right = 0x111, middle = 0x112, side = 0x113;
    static constexpr uint32_t vertical = 0, horizontal = 1;

    VirtualPointer(const std::string& runtimeDir, const std::string& socketName)
    {
        display = wl_display_connect((runtimeDir + "/" + socketName).c_str());
        if (!display)
            return;
        registry = wl_display_get_registry(display);
        // Static because libwayland keeps the address of the listener, not a copy, and uses it
        // after this constructor has returned.
        static const wl_registry_listener events = {&VirtualPointer::Global, &VirtualPointer::GlobalRemoved};
        wl_registry_add_listener(registry, &events, this);
        // The announcements arrive during this roundtrip, so Global() has filled in manager and
        // seat, where offered, by the time it returns.
        wl_display_roundtrip(display);
        if (!manager || !seat)
            return;
        pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, seat);
        // A protocol error over the new device shows here as -1 and leaves ok false.
        ok = wl_display_roundtrip(display) != -1;
    }

    ~VirtualPointer()
    {
        if (pointer)
            zwlr_virtual_pointer_v1_destroy(pointer);
        if (manager)
            zwlr_virtual_pointer_manager_v1_destroy(manager);
        if (seat)
            wl_seat_destroy(seat);
        if (registry)
            wl_registry_destroy(registry);
        if (display)
        {
            // Sends the destroy requests still buffered and waits for them to be handled before
            // the connection closes.
            wl_display_roundtrip(display);
            wl_display_disconnect(display);
        }
    }

    VirtualPointer(const VirtualPointer&) = delete;
    VirtualPointer& operator=(const VirtualPointer&) = delete;

    bool Ready() const { return ok; }

    bool Move(double dx, double dy)
    {
        // Distances travel as fixed-point numbers in steps of 1/256, so 1.5 is sent as 384.
        zwlr_virtual_pointer_v1_motion(pointer, Now(), wl_fixed_from_double(dx), wl_fixed_from_double(dy));
        return Frame();
    }

    // To (x, y) of an area of the given size that stands for the whole output.
    bool MoveTo(uint32_t x, uint32_t y, uint32_t width, uint32_t height)
    {
        // For example, (50, 25) of 100 by 100 is halfway across and a quarter of the way down.
        zwlr_virtual_pointer_v1_motion_absolute(pointer, Now(), x, y, width, height);
        return Frame();
    }

    bool Button(uint32_t button, bool pressed)
    {
        zwlr_virtual_pointer_v1_button(pointer, Now(), button, pressed ? 1 : 0);
        return Frame();
    }

    bool Scroll(uint32_t axis, double value)
    {
        zwlr_virtual_pointer_v1_axis(pointer, Now(), axis, wl_fixed_from_double(value));
        return Frame();
    }

private:
    static uint32_t Now()
    {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        // Milliseconds: 12 s and 345678901 ns give 12345. The cast wraps after about 49.7 days.
        return static_cast<uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
    }

    // Ends the group of events; false once the connection has failed.
    bool Frame()
    {
        zwlr_virtual_pointer_v1_frame(pointer);
        return ok && wl_display_roundtrip(display) != -1;
    }

    static void Global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t)
    {
        VirtualPointer* self = static_cast<VirtualPointer*>(data);
        // The first seat announced wins; later ones are ignored.
        if (std::strcmp(interface, "wl_seat") == 0 && !self->seat)
            self->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        else if (std::strcmp(interface, "zwlr_virtual_pointer_manager_v1") == 0 && !self->manager)
            self->manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
                wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    }

    // Needed although empty, since libwayland aborts on an event whose handler is null.
    static void GlobalRemoved(void*, wl_registry*, uint32_t) {}

    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_seat* seat = nullptr;
    zwlr_virtual_pointer_manager_v1* manager = nullptr;
    zwlr_virtual_pointer_v1* pointer = nullptr;
    bool ok = false;
};

} // namespace ulm::test
