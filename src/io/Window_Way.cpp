#include "ulm/io/Window_Way.h"

#include "ulm/Log.h"
#include "ulm/UTF.h"
#include "ulm/io/Console.h"

#include "pointer-constraints.h"
#include "xdg-decoration.h"
#include "xdg-shell-client-protocol.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wayland-client.h>
#include <wayland-cursor.h>
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>
#ifdef ULM_HAVE_LIBDECOR
#include <libdecor.h>
#endif

namespace ulm
{

namespace
{

constexpr const char* appId = "keprqmrdfHV";

// Two buffers let the application draw while the compositor reads; a third covers a compositor that holds
// the previous one a little longer, so drawing never waits for a release in practice.
constexpr UInt_32 bufferCount = 3;

// A request is at most 4096 bytes on the wire; a longer title would end the connection.
constexpr UInt_64 maxTitleBytes = 4000;

// Rows of the binding table: each interface the window binds, the table offset of its field and the highest
// version it uses.
struct Binding
{
    const char* name;
    const wl_interface* interface;
    UInt_64 offset;
    UInt_32 version;
};

constexpr UInt_64 seatOffset = 32;
// After the rows the table holds the connection block itself, for the listeners of what a row binds.
constexpr UInt_64 blockOffset = 48;

const Binding bindingRows[] = {
    {"wl_compositor", &wl_compositor_interface, 0, 1},
    {"xdg_wm_base", &xdg_wm_base_interface, 8, 1},
    {"wl_shm", &wl_shm_interface, 16, 1},
    {"zxdg_decoration_manager_v1", &zxdg_decoration_manager_v1_interface, 24, 1},
    // Version 5: the keyboard tells its repeat rate (4), the pointer groups its events (5), and both can be
    // released (3) when the seat loses them.
    {"wl_seat", &wl_seat_interface, seatOffset, 5},
    {"zwp_pointer_constraints_v1", &zwp_pointer_constraints_v1_interface, 40, 1},
    // Version 3: the data device can be released (2), and drags carry actions (3).
    {"wl_data_device_manager", &wl_data_device_manager_interface, 56, 3},
};

// The names under which clipboard text travels, in the order a paste prefers them: the standard type, then
// the X11 names that many programs still offer.
const char* const textTypes[] = {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain", "TEXT", "STRING"};
constexpr UInt_32 textTypeCount = sizeof(textTypes) / sizeof(textTypes[0]);

// A paste waits this long for the owner's next bytes, and this long in all, before it gives up: an owner that
// hangs must not hang the application with it.
constexpr int clipboardIdleMs = 1000;
constexpr UInt_64 clipboardTotalNs = 5000000000;
// Clipboard text beyond this is refused rather than read into memory without end.
constexpr UInt_64 maxClipboardBytes = 64 << 20;
// Pastes of the window's own text served at once; further requests are refused (their pipe closed).
constexpr UInt_64 maxTransfers = 16;

// The cursor size in pixels of the theme that wl_cursor loads.
constexpr int cursorSize = 24;

// Keys that are down, each with the button it was reported as: the release names the same button even when
// a new keymap arrived in between.
struct HeldKey
{
    UInt_32 keycode;
    Button button;
};

UInt_64 NowNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<UInt_64>(now.tv_sec) * 1000000000 + static_cast<UInt_64>(now.tv_nsec);
}

// Text without control characters (C0, DEL and C1): those keys are buttons, not text.
Str_8 Printable(const char* text, UInt_64 length)
{
    Str_8 kept(length);
    if (kept.Size() != length)
        return Str_8();
    UInt_64 n = 0;
    for (UInt_64 i = 0; i < length; ++i)
    {
        const Byte b = static_cast<Byte>(text[i]);
        if (b < 0x20 || b == 0x7F)
            continue;
        if (b == 0xC2 && i + 1 < length && static_cast<Byte>(text[i + 1]) >= 0x80 &&
            static_cast<Byte>(text[i + 1]) <= 0x9F)
        {
            ++i;
            continue;
        }
        kept[n++] = static_cast<Char_8>(b);
    }
    kept.Resize(n);
    return kept;
}

// The UTF-8 that an xkbcommon text call gives, whatever its length: such calls report the size they need.
template <typename F>
Str_8 XkbText(F get)
{
    char small[64];
    const int needed = get(small, sizeof(small));
    if (needed <= 0)
        return Str_8();
    if (static_cast<UInt_64>(needed) < sizeof(small))
        return Printable(small, static_cast<UInt_64>(needed));
    Str_8 large(static_cast<UInt_64>(needed) + 1);
    if (large.Size() != static_cast<UInt_64>(needed) + 1)
        return Str_8();
    get(&large[0], large.Size());
    return Printable(large, static_cast<UInt_64>(needed));
}

// A pipe write that cannot end the process: a paste whose reader has gone raises SIGPIPE, which is held back
// for this thread and taken again if this write raised it.
ssize_t WriteQuietly(int fd, const Byte* data, UInt_64 size)
{
    sigset_t pipeOnly;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
    sigset_t old;
    pthread_sigmask(SIG_BLOCK, &pipeOnly, &old);
    ssize_t n;
    do
        n = write(fd, data, size);
    while (n == -1 && errno == EINTR);
    const int err = errno;
    if (n == -1 && err == EPIPE && !wasPending)
    {
        const timespec zero = {0, 0};
        sigtimedwait(&pipeOnly, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = err;
    return n;
}

// The window's own clipboard text on its way to one reader.
struct Transfer
{
    int fd = -1;
    UInt_64 done = 0;
    Serializer<UInt_64> bytes;
};

// What a clipboard offer holds: one bit per entry of textTypes.
struct Offer
{
    wl_data_offer* offer = nullptr;
    UInt_32 types = 0;
};

// Takes the offer that an event names out of the one announced last; null when it names none or another.
Offer* Claim(Offer*& announced, wl_data_offer* offer)
{
    if (!offer || !announced || announced->offer != offer)
        return nullptr;
    Offer* claimed = announced;
    announced = nullptr;
    return claimed;
}

// One shared-memory buffer, mapped for drawing for as long as it exists.
struct ShmBuffer
{
    wl_buffer* buffer = nullptr;
    void* data = nullptr;
    UInt_64 bytes = 0;
    UInt_32 width = 0;
    UInt_32 height = 0;
    UInt_32 stride = 0;
    bool busy = false; // attached and not yet released: the compositor may still read it
};

// The title as sent: cut at a code point boundary so that the request stays within the wire's limit.
Str_8 WireTitle(const Str_8& title)
{
    UInt_64 length = title.Size();
    if (length <= maxTitleBytes)
        return title;
    length = maxTitleBytes;
    while (length && (static_cast<Byte>(title[length]) & 0xC0) == 0x80)
        --length;
    return length ? title.Sub(0, length) : Str_8();
}

} // namespace

struct Window::Wayland
{
    Window* owner;
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_compositor* compositor = nullptr;
    wl_surface* wlSurface = nullptr;
    xdg_wm_base* xdgShell = nullptr;
    xdg_surface* xdgSurface = nullptr;
    xdg_toplevel* xdgToplevel = nullptr;
    wl_shm* shm = nullptr;
    zxdg_decoration_manager_v1* decManager = nullptr;
    zxdg_toplevel_decoration_v1* dec = nullptr;
    wl_seat* seat = nullptr;
    zwp_pointer_constraints_v1* constraints = nullptr;
    wl_data_device_manager* dataManager = nullptr;
    // The registry listener's user data: the addresses of the handle fields it fills in.
    Serializer<UInt_64> bindings;

    // Client-side decorations: libdecor's frame around the surface, which then owns the xdg objects.
#ifdef ULM_HAVE_LIBDECOR
    libdecor* decor = nullptr;
    libdecor_frame* frame = nullptr;
    bool frameConfigured = false;
#endif

    // Clipboard: the seat's data device, the selection on offer (with the types it has), the offer of a drag
    // that passes over the window, and the window's own selection with the pastes of it under way.
    wl_data_device* dataDevice = nullptr;
    Offer* newOffer = nullptr; // introduced, not yet named as selection or drag
    Offer* selection = nullptr;
    Offer* dragOffer = nullptr;
    wl_data_source* source = nullptr;
    Serializer<UInt_64> sourceBytes;
    Array<Transfer, UInt_64> transfers;

    ShmBuffer buffers[bufferCount];
    ShmBuffer* held = nullptr; // the frame lent to the application
    wl_callback* frameCallback = nullptr;

    // The top-level configure, applied when its surface configure arrives.
    SInt_32 pendingWidth = 0;
    SInt_32 pendingHeight = 0;
    bool pendingFullscreen = false;
    bool pendingMaximized = false;
    bool fullscreen = false;
    bool maximized = false;
    Vec2_u32 windowedSize;      // the size to return to when fullscreen or maximised ends
    Vec2_u32 failedSize;        // a size whose buffer could not be made: not tried again until the size changes
    bool hasFailedSize = false; // (a failed size is logged once, not on every frame)

    // The serial of the latest input event (key, button, enter), which requests made on the user's behalf
    // (setting the clipboard, moving the window) must quote.
    UInt_32 inputSerial = 0;

    // Keyboard: the compositor's keymap and modifiers, compose sequences of the user's locale, the keys held,
    // and the repeat done here at the compositor's rate.
    wl_keyboard* keyboard = nullptr;
    xkb_context* xkb = nullptr;
    xkb_keymap* keymap = nullptr;
    xkb_state* xkbState = nullptr;
    xkb_compose_table* composeTable = nullptr;
    xkb_compose_state* compose = nullptr;
    bool composeTried = false;
    Array<HeldKey, UInt_64> heldKeys;
    SInt_32 repeatRate = 25;   // per second; what seats older than version 4, which do not say, used
    SInt_32 repeatDelay = 600; // milliseconds
    bool repeating = false;
    UInt_32 repeatKey = 0;
    UInt_64 repeatNext = 0; // monotonic nanoseconds

    // Pointer: where it entered, the cursor drawn from the theme, and the confinement asked for.
    wl_pointer* pointer = nullptr;
    bool pointerInside = false;
    UInt_32 pointerSerial = 0; // of the latest enter, which cursor changes quote
    wl_cursor_theme* cursorTheme = nullptr;
    wl_surface* cursorSurface = nullptr;
    bool cursorFailed = false; // a missing theme or image is logged once
    zwp_confined_pointer_v1* confined = nullptr;

    explicit Wayland(Window* owner) : owner(owner), bindings(Endianness::LE)
    {
        bindings.Write<UInt_64>(reinterpret_cast<UInt_64>(&compositor));
        bindings.Write<UInt_64>(reinterpret_cast<UInt_64>(&xdgShell));
        bindings.Write<UInt_64>(reinterpret_cast<UInt_64>(&shm));
        bindings.Write<UInt_64>(reinterpret_cast<UInt_64>(&decManager));
        bindings.Write<UInt_64>(reinterpret_cast<UInt_64>(&seat));
        bindings.Write<UInt_64>(reinterpret_cast<UInt_64>(&constraints));
        bindings.Write<UInt_64>(reinterpret_cast<UInt_64>(this));
        bindings.Write<UInt_64>(reinterpret_cast<UInt_64>(&dataManager));
    }

    ~Wayland()
    {
        // Clipboard first, while its seat exists: pastes under way end here (their readers see the text so far).
        for (UInt_64 i = 0; i < transfers.Size(); ++i)
            close(transfers[i].fd);
        transfers = Array<Transfer, UInt_64>();
        if (source)
            wl_data_source_destroy(source);
        for (Offer* offer : {newOffer, selection, dragOffer})
            DestroyOffer(offer);
        if (dataDevice)
        {
            if (wl_data_device_get_version(dataDevice) >= WL_DATA_DEVICE_RELEASE_SINCE_VERSION)
                wl_data_device_release(dataDevice);
            else
                wl_data_device_destroy(dataDevice);
        }
        if (dataManager)
            wl_data_device_manager_destroy(dataManager);

        // Then input: the confinement names the surface and the pointer, the cursor image is the theme's.
        ReleasePointer();
        ReleaseKeyboard();
        if (constraints)
            zwp_pointer_constraints_v1_destroy(constraints);
        if (seat)
        {
            if (wl_seat_get_version(seat) >= WL_SEAT_RELEASE_SINCE_VERSION)
                wl_seat_release(seat);
            else
                wl_seat_destroy(seat);
        }
        if (cursorSurface)
            wl_surface_destroy(cursorSurface);
        if (cursorTheme)
            wl_cursor_theme_destroy(cursorTheme);
        if (compose)
            xkb_compose_state_unref(compose);
        if (composeTable)
            xkb_compose_table_unref(composeTable);
        if (xkb)
            xkb_context_unref(xkb);

#ifdef ULM_HAVE_LIBDECOR
        // The frame's xdg objects and title bar surfaces go before the surface they decorate.
        if (frame)
            libdecor_frame_unref(frame);
        if (decor)
            libdecor_unref(decor);
#endif
        // The decoration goes before its top-level, which the protocol requires.
        if (dec)
            zxdg_toplevel_decoration_v1_destroy(dec);
        if (xdgToplevel)
            xdg_toplevel_destroy(xdgToplevel);
        if (xdgSurface)
            xdg_surface_destroy(xdgSurface);
        if (xdgShell)
            xdg_wm_base_destroy(xdgShell);
        if (wlSurface)
            wl_surface_destroy(wlSurface);
        if (frameCallback)
            wl_callback_destroy(frameCallback);
        for (ShmBuffer& slot : buffers)
            DestroyBuffer(slot);
        if (decManager)
            zxdg_decoration_manager_v1_destroy(decManager);
        if (shm)
            wl_shm_destroy(shm);
        if (compositor)
            wl_compositor_destroy(compositor);
        if (registry)
            wl_registry_destroy(registry);
        if (display)
            wl_display_disconnect(display);
    }

    Wayland(const Wayland&) = delete;
    Wayland& operator=(const Wayland&) = delete;

    bool ExactSize() const
    {
        return fullscreen || maximized;
    }

    // Whether there is a top-level, made by the window or by libdecor.
    bool HasToplevel() const
    {
#ifdef ULM_HAVE_LIBDECOR
        if (frame)
            return true;
#endif
        return xdgToplevel != nullptr;
    }

    bool CreateBuffer(ShmBuffer& slot, const Vec2_u32& scale);
    void DestroyBuffer(ShmBuffer& slot);
    void ApplyConfigure();

    // Input.
    void ReleaseKeyboard();
    void ReleasePointer();
    void DropKeymap();
    void KeyboardGone();
    Button KeyButton(UInt_32 keycode) const;
    Str_8 KeyText(UInt_32 keycode);
    void TypeRepeats(UInt_64 now);
    int RepeatTimeout(UInt_64 now) const;
    void ApplyCursor();
    void UpdateConfinement();

    // Clipboard.
    void MakeDataDevice();
    static void DestroyOffer(Offer* offer);
    static const char* BestTextType(const Offer* offer);
    void StartTransfer(int fd);
    bool PumpTransfer(Transfer& transfer);
    void PumpTransfers();

#ifdef ULM_HAVE_LIBDECOR
    bool Decorate(const Str_8& title);
    void CommitFrame(libdecor_configuration* configuration);
    static void DecorError(libdecor* context, libdecor_error error, const char* message);
    static void FrameConfigure(libdecor_frame* frame, libdecor_configuration* configuration, void* data);
    static void FrameClose(libdecor_frame* frame, void* data);
    static void FrameCommit(libdecor_frame* frame, void* data);
    static void FrameDismissPopup(libdecor_frame* frame, const char* seat, void* data);
#endif

    static void RegistryHandler(void* data, wl_registry* registry, UInt_32 name, const char* interface,
                                UInt_32 version);
    static void RegistryRemoved(void* data, wl_registry* registry, UInt_32 name);
    static void ShellPing(void* data, xdg_wm_base* shell, UInt_32 serial);
    static void SurfaceConfigure(void* data, xdg_surface* surface, UInt_32 serial);
    static void Resolution(void* data, xdg_toplevel* toplevel, SInt_32 width, SInt_32 height, wl_array* states);
    static void ToplevelClose(void* data, xdg_toplevel* toplevel);
    static void ToplevelBounds(void* data, xdg_toplevel* toplevel, SInt_32 width, SInt_32 height);
    static void ToplevelCapabilities(void* data, xdg_toplevel* toplevel, wl_array* capabilities);
    static void BufferRelease(void* data, wl_buffer* buffer);
    static void FrameDone(void* data, wl_callback* callback, UInt_32 time);

    static void SeatCapabilities(void* data, wl_seat* seat, UInt_32 capabilities);
    static void SeatName(void* data, wl_seat* seat, const char* name);
    static void KeyboardKeymap(void* data, wl_keyboard* keyboard, UInt_32 format, SInt_32 fd, UInt_32 size);
    static void KeyboardEnter(void* data, wl_keyboard* keyboard, UInt_32 serial, wl_surface* surface, wl_array* keys);
    static void KeyboardLeave(void* data, wl_keyboard* keyboard, UInt_32 serial, wl_surface* surface);
    static void KeyboardKey(void* data, wl_keyboard* keyboard, UInt_32 serial, UInt_32 time, UInt_32 key,
                            UInt_32 state);
    static void KeyboardModifiers(void* data, wl_keyboard* keyboard, UInt_32 serial, UInt_32 depressed, UInt_32 latched,
                                  UInt_32 locked, UInt_32 group);
    static void KeyboardRepeatInfo(void* data, wl_keyboard* keyboard, SInt_32 rate, SInt_32 delay);
    static void PointerEnter(void* data, wl_pointer* pointer, UInt_32 serial, wl_surface* surface, wl_fixed_t x,
                             wl_fixed_t y);
    static void PointerLeave(void* data, wl_pointer* pointer, UInt_32 serial, wl_surface* surface);
    static void PointerMotion(void* data, wl_pointer* pointer, UInt_32 time, wl_fixed_t x, wl_fixed_t y);
    static void PointerButton(void* data, wl_pointer* pointer, UInt_32 serial, UInt_32 time, UInt_32 button,
                              UInt_32 state);
    static void PointerAxis(void* data, wl_pointer* pointer, UInt_32 time, UInt_32 axis, wl_fixed_t value);
    static void PointerFrame(void* data, wl_pointer* pointer);
    static void PointerAxisSource(void* data, wl_pointer* pointer, UInt_32 source);
    static void PointerAxisStop(void* data, wl_pointer* pointer, UInt_32 time, UInt_32 axis);
    static void PointerAxisDiscrete(void* data, wl_pointer* pointer, UInt_32 axis, SInt_32 discrete);
    static void PointerAxisValue120(void* data, wl_pointer* pointer, UInt_32 axis, SInt_32 value120);
    static void Confined(void* data, zwp_confined_pointer_v1* confined);
    static void Unconfined(void* data, zwp_confined_pointer_v1* confined);

    static void DataOffer(void* data, wl_data_device* device, wl_data_offer* offer);
    static void DataEnter(void* data, wl_data_device* device, UInt_32 serial, wl_surface* surface, wl_fixed_t x,
                          wl_fixed_t y, wl_data_offer* offer);
    static void DataLeave(void* data, wl_data_device* device);
    static void DataMotion(void* data, wl_data_device* device, UInt_32 time, wl_fixed_t x, wl_fixed_t y);
    static void DataDrop(void* data, wl_data_device* device);
    static void DataSelection(void* data, wl_data_device* device, wl_data_offer* offer);
    static void OfferType(void* data, wl_data_offer* offer, const char* type);
    static void OfferSourceActions(void* data, wl_data_offer* offer, UInt_32 actions);
    static void OfferAction(void* data, wl_data_offer* offer, UInt_32 action);
    static void SourceTarget(void* data, wl_data_source* source, const char* type);
    static void SourceSend(void* data, wl_data_source* source, const char* type, SInt_32 fd);
    static void SourceCancelled(void* data, wl_data_source* source);
    static void SourceDropPerformed(void* data, wl_data_source* source);
    static void SourceFinished(void* data, wl_data_source* source);
    static void SourceAction(void* data, wl_data_source* source, UInt_32 action);
};

void Window::Wayland::RegistryHandler(void* data, wl_registry* registry, UInt_32 name, const char* interface,
                                      UInt_32 version)
{
    static const wl_seat_listener seatEvents = {&Wayland::SeatCapabilities, &Wayland::SeatName};

    Serializer<UInt_64>* table = static_cast<Serializer<UInt_64>*>(data);
    UInt_64 length = std::strlen(interface);
    for (const Binding& row : bindingRows)
    {
        if (length != std::strlen(row.name) || std::memcmp(interface, row.name, length) != 0)
            continue;
        table->SetOffset(row.offset);
        void** field = reinterpret_cast<void**>(table->Read<UInt_64>());
        // A second announcement of the same interface would leak the first proxy; keep the first.
        if (*field)
            return;
        *field = wl_registry_bind(registry, name, row.interface, version < row.version ? version : row.version);
        // The seat tells its devices at once, so it needs its listener before anything is dispatched.
        if (row.offset == seatOffset && *field)
        {
            table->SetOffset(blockOffset);
            Wayland* wl = reinterpret_cast<Wayland*>(table->Read<UInt_64>());
            wl_seat_add_listener(static_cast<wl_seat*>(*field), &seatEvents, wl);
        }
        return;
    }
}

void Window::Wayland::RegistryRemoved(void*, wl_registry*, UInt_32) {}

void Window::Wayland::ShellPing(void*, xdg_wm_base* shell, UInt_32 serial)
{
    xdg_wm_base_pong(shell, serial);
}

void Window::Wayland::SurfaceConfigure(void* data, xdg_surface* surface, UInt_32 serial)
{
    static_cast<Wayland*>(data)->ApplyConfigure();
    xdg_surface_ack_configure(surface, serial);
}

void Window::Wayland::Resolution(void* data, xdg_toplevel*, SInt_32 width, SInt_32 height, wl_array* states)
{
    Console::Write_8("Resolution: " + Str_8::FromNum(width) + "x" + Str_8::FromNum(height), true);

    Wayland* wl = static_cast<Wayland*>(data);
    wl->pendingWidth = width;
    wl->pendingHeight = height;
    wl->pendingFullscreen = false;
    wl->pendingMaximized = false;
    const UInt_64 count = states && states->data ? states->size / sizeof(UInt_32) : 0;
    const UInt_32* state = static_cast<const UInt_32*>(states ? states->data : nullptr);
    for (UInt_64 i = 0; i < count; ++i)
    {
        wl->pendingFullscreen = wl->pendingFullscreen || state[i] == XDG_TOPLEVEL_STATE_FULLSCREEN;
        wl->pendingMaximized = wl->pendingMaximized || state[i] == XDG_TOPLEVEL_STATE_MAXIMIZED;
    }
}

void Window::Wayland::ApplyConfigure()
{
    Window& win = *owner;
    const bool wasExact = ExactSize();
    fullscreen = pendingFullscreen;
    maximized = pendingMaximized;

    // Fullscreen and maximised sizes must be obeyed; otherwise only a resizable window takes the offer.
    // A zero dimension leaves that one to the window.
    Vec2_u32 next = wasExact && !ExactSize() ? windowedSize : win.size;
    if (ExactSize() || win.resizable)
    {
        if (pendingWidth > 0)
            next.x = static_cast<UInt_32>(pendingWidth);
        if (pendingHeight > 0)
            next.y = static_cast<UInt_32>(pendingHeight);
    }
    if (!ExactSize())
        windowedSize = next;
    win.size = next;
    win.state = fullscreen ? WindowState::FULLSCREEN : WindowState::NONE;
}

void Window::Wayland::ToplevelClose(void* data, xdg_toplevel*)
{
    static_cast<Wayland*>(data)->owner->closeRequested = true;
}

void Window::Wayland::ToplevelBounds(void*, xdg_toplevel*, SInt_32, SInt_32) {}

void Window::Wayland::ToplevelCapabilities(void*, xdg_toplevel*, wl_array*) {}

void Window::Wayland::BufferRelease(void* data, wl_buffer*)
{
    static_cast<ShmBuffer*>(data)->busy = false;
}

void Window::Wayland::FrameDone(void* data, wl_callback* callback, UInt_32)
{
    Wayland* wl = static_cast<Wayland*>(data);
    if (wl->frameCallback == callback)
        wl->frameCallback = nullptr;
    wl_callback_destroy(callback);
}

// ---- Seat: devices that come and go

void Window::Wayland::SeatCapabilities(void* data, wl_seat* seat, UInt_32 capabilities)
{
    static const wl_keyboard_listener keyboardEvents = {&Wayland::KeyboardKeymap,    &Wayland::KeyboardEnter,
                                                        &Wayland::KeyboardLeave,     &Wayland::KeyboardKey,
                                                        &Wayland::KeyboardModifiers, &Wayland::KeyboardRepeatInfo};
    static const wl_pointer_listener pointerEvents = {&Wayland::PointerEnter,        &Wayland::PointerLeave,
                                                      &Wayland::PointerMotion,       &Wayland::PointerButton,
                                                      &Wayland::PointerAxis,         &Wayland::PointerFrame,
                                                      &Wayland::PointerAxisSource,   &Wayland::PointerAxisStop,
                                                      &Wayland::PointerAxisDiscrete, &Wayland::PointerAxisValue120};

    Wayland* wl = static_cast<Wayland*>(data);
    const bool hasKeyboard = capabilities & WL_SEAT_CAPABILITY_KEYBOARD;
    const bool hasPointer = capabilities & WL_SEAT_CAPABILITY_POINTER;
    if (hasKeyboard && !wl->keyboard)
    {
        wl->keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(wl->keyboard, &keyboardEvents, wl);
    }
    else if (!hasKeyboard && wl->keyboard)
        wl->ReleaseKeyboard();
    if (hasPointer && !wl->pointer)
    {
        wl->pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(wl->pointer, &pointerEvents, wl);
        wl->UpdateConfinement();
    }
    else if (!hasPointer && wl->pointer)
        wl->ReleasePointer();
}

void Window::Wayland::SeatName(void*, wl_seat*, const char*) {}

void Window::Wayland::ReleaseKeyboard()
{
    if (!keyboard)
        return;
    KeyboardGone();
    if (wl_keyboard_get_version(keyboard) >= WL_KEYBOARD_RELEASE_SINCE_VERSION)
        wl_keyboard_release(keyboard);
    else
        wl_keyboard_destroy(keyboard);
    keyboard = nullptr;
    // A keyboard that comes back sends its keymap again.
    DropKeymap();
}

void Window::Wayland::ReleasePointer()
{
    if (confined)
    {
        zwp_confined_pointer_v1_destroy(confined);
        confined = nullptr;
        owner->cursorConstrained = false;
    }
    if (!pointer)
        return;
    if (pointerInside)
    {
        if (Mouse* mouse = owner->GetMouse())
            mouse->ReleaseAll();
        pointerInside = false;
    }
    if (wl_pointer_get_version(pointer) >= WL_POINTER_RELEASE_SINCE_VERSION)
        wl_pointer_release(pointer);
    else
        wl_pointer_destroy(pointer);
    pointer = nullptr;
}

// ---- Keyboard

void Window::Wayland::DropKeymap()
{
    if (xkbState)
        xkb_state_unref(xkbState);
    if (keymap)
        xkb_keymap_unref(keymap);
    xkbState = nullptr;
    keymap = nullptr;
}

// Focus lost, or the keyboard itself: nothing stays held, repeats or composes.
void Window::Wayland::KeyboardGone()
{
    if (Keyboard* kb = owner->GetKeyboard())
    {
        for (UInt_64 i = 0; i < heldKeys.Size(); ++i)
            kb->ButtonUp(heldKeys[i].button);
        kb->ReleaseAll();
        kb->SetModifiers(0);
    }
    heldKeys = Array<HeldKey, UInt_64>();
    repeating = false;
    if (compose)
        xkb_compose_state_reset(compose);
    owner->focused = false;
}

void Window::Wayland::KeyboardKeymap(void* data, wl_keyboard*, UInt_32 format, SInt_32 fd, UInt_32 size)
{
    Wayland* wl = static_cast<Wayland*>(data);
    wl->DropKeymap();
    if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || !size)
    {
        // Without a keymap keys are still buttons, named by number, but type nothing.
        if (fd >= 0)
            close(fd);
        return;
    }
    // A file shorter than the size announced would fault when read past its end.
    struct stat file
    {
    };
    if (fstat(fd, &file) == -1 || file.st_size < 0 || static_cast<UInt_64>(file.st_size) < size)
    {
        close(fd);
        ULM_LOG(LogType::ERR, 2, "KeyboardKeymap",
                "Keyboard's keymap is smaller than the " + Str_8::FromNum(size) + " bytes announced.");
        return;
    }
    // Private: from version 7 on the compositor may share one read-only mapping with every client.
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    const int err = errno;
    close(fd);
    if (map == MAP_FAILED)
    {
        ULM_LOG(LogType::ERR, 0, "KeyboardKeymap",
                "Failed to map the keyboard's keymap with error #" + Str_8::FromNum(static_cast<SInt_32>(err)) + ".");
        return;
    }
    if (!wl->xkb)
        wl->xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (wl->xkb)
    {
        // The keymap is text up to its terminating zero, which the size may or may not count.
        const char* text = static_cast<const char*>(map);
        wl->keymap = xkb_keymap_new_from_buffer(wl->xkb, text, strnlen(text, size), XKB_KEYMAP_FORMAT_TEXT_V1,
                                                XKB_KEYMAP_COMPILE_NO_FLAGS);
    }
    munmap(map, size);
    if (wl->keymap)
        wl->xkbState = xkb_state_new(wl->keymap);
    if (!wl->xkbState)
    {
        wl->DropKeymap();
        ULM_LOG(LogType::ERR, 1, "KeyboardKeymap", "Keyboard's keymap could not be compiled.");
        return;
    }

    if (!wl->composeTried)
    {
        // Compose sequences follow the user's locale, as in every other program of the session.
        wl->composeTried = true;
        const char* locale = nullptr;
        for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"})
        {
            locale = std::getenv(name);
            if (locale && *locale)
                break;
        }
        wl->composeTable =
            xkb_compose_table_new_from_locale(wl->xkb, locale && *locale ? locale : "C", XKB_COMPOSE_COMPILE_NO_FLAGS);
        if (wl->composeTable)
            wl->compose = xkb_compose_state_new(wl->composeTable, XKB_COMPOSE_STATE_NO_FLAGS);
    }
}

Button Window::Wayland::KeyButton(UInt_32 keycode) const
{
    if (keymap)
    {
        const xkb_keysym_t* syms = nullptr;
        if (xkb_keymap_key_get_syms_by_level(keymap, keycode, 0, 0, &syms) > 0)
        {
            char name[64];
            const int length = xkb_keysym_get_name(syms[0], name, sizeof(name));
            if (length > 0 && static_cast<UInt_64>(length) < sizeof(name))
                return Button(Str_8(name));
        }
    }
    // A key without a symbol is known by its Linux event code.
    return Button(Str_8::FromNum(keycode - 8));
}

Str_8 Window::Wayland::KeyText(UInt_32 keycode)
{
    if (!xkbState)
        return Str_8();
    const xkb_keysym_t sym = xkb_state_key_get_one_sym(xkbState, keycode);
    if (compose && sym != XKB_KEY_NoSymbol && xkb_compose_state_feed(compose, sym) == XKB_COMPOSE_FEED_ACCEPTED)
    {
        switch (xkb_compose_state_get_status(compose))
        {
        case XKB_COMPOSE_COMPOSING:
            return Str_8();
        case XKB_COMPOSE_COMPOSED:
        {
            Str_8 text =
                XkbText([&](char* buf, size_t size) { return xkb_compose_state_get_utf8(compose, buf, size); });
            xkb_compose_state_reset(compose);
            return text;
        }
        case XKB_COMPOSE_CANCELLED:
            xkb_compose_state_reset(compose);
            return Str_8();
        case XKB_COMPOSE_NOTHING:
            break;
        }
    }
    return XkbText([&](char* buf, size_t size) { return xkb_state_key_get_utf8(xkbState, keycode, buf, size); });
}

void Window::Wayland::KeyboardEnter(void* data, wl_keyboard*, UInt_32 serial, wl_surface* surface, wl_array* keys)
{
    Wayland* wl = static_cast<Wayland*>(data);
    if (!surface || surface != wl->wlSurface)
        return;
    wl->inputSerial = serial;
    wl->owner->focused = true;
    // Keys already down when focus came are held, but were typed elsewhere: no text, no repeat.
    Keyboard* kb = wl->owner->GetKeyboard();
    const UInt_64 count = keys && keys->data ? keys->size / sizeof(UInt_32) : 0;
    const UInt_32* key = static_cast<const UInt_32*>(keys ? keys->data : nullptr);
    for (UInt_64 i = 0; i < count; ++i)
    {
        const HeldKey held = {key[i] + 8, wl->KeyButton(key[i] + 8)};
        wl->heldKeys.Push(held);
        if (kb)
            kb->ButtonDown(held.button);
    }
}

void Window::Wayland::KeyboardLeave(void* data, wl_keyboard*, UInt_32, wl_surface*)
{
    static_cast<Wayland*>(data)->KeyboardGone();
}

void Window::Wayland::KeyboardKey(void* data, wl_keyboard*, UInt_32 serial, UInt_32, UInt_32 key, UInt_32 state)
{
    Wayland* wl = static_cast<Wayland*>(data);
    wl->inputSerial = serial;
    Keyboard* kb = wl->owner->GetKeyboard();
    // xkbcommon numbers keys as X does, 8 above the Linux event codes.
    const UInt_32 keycode = key + 8;
    UInt_64 at = 0;
    while (at < wl->heldKeys.Size() && wl->heldKeys[at].keycode != keycode)
        ++at;

    if (state == WL_KEYBOARD_KEY_STATE_RELEASED)
    {
        if (at < wl->heldKeys.Size())
        {
            if (kb)
                kb->ButtonUp(wl->heldKeys[at].button);
            // Order does not matter: the last takes the released key's place.
            wl->heldKeys[at] = wl->heldKeys[wl->heldKeys.Size() - 1];
            wl->heldKeys.Pop();
        }
        if (wl->repeating && wl->repeatKey == keycode)
            wl->repeating = false;
        return;
    }
    if (state != WL_KEYBOARD_KEY_STATE_PRESSED)
        return;
    if (at == wl->heldKeys.Size())
        wl->heldKeys.Push({keycode, wl->KeyButton(keycode)});
    if (kb)
    {
        kb->ButtonDown(wl->heldKeys[at].button);
        kb->AddText(wl->KeyText(keycode));
    }
    // A key that does not repeat (a modifier) leaves the repeat of the one before going.
    if (wl->repeatRate > 0 && wl->keymap && xkb_keymap_key_repeats(wl->keymap, keycode))
    {
        wl->repeating = true;
        wl->repeatKey = keycode;
        wl->repeatNext = NowNs() + static_cast<UInt_64>(wl->repeatDelay) * 1000000;
    }
}

void Window::Wayland::KeyboardModifiers(void* data, wl_keyboard*, UInt_32, UInt_32 depressed, UInt_32 latched,
                                        UInt_32 locked, UInt_32 group)
{
    static const struct
    {
        const char* name;
        Modifier modifier;
    } names[] = {{XKB_MOD_NAME_SHIFT, Modifier::SHIFT},  {XKB_MOD_NAME_CAPS, Modifier::CAPS_LOCK},
                 {XKB_MOD_NAME_CTRL, Modifier::CONTROL}, {XKB_MOD_NAME_ALT, Modifier::ALT},
                 {XKB_MOD_NAME_NUM, Modifier::NUM_LOCK}, {XKB_MOD_NAME_LOGO, Modifier::SUPER}};

    Wayland* wl = static_cast<Wayland*>(data);
    if (!wl->xkbState)
        return;
    xkb_state_update_mask(wl->xkbState, depressed, latched, locked, 0, 0, group);
    UInt_32 active = 0;
    for (const auto& entry : names)
        if (xkb_state_mod_name_is_active(wl->xkbState, entry.name, XKB_STATE_MODS_EFFECTIVE) > 0)
            active |= static_cast<UInt_32>(entry.modifier);
    if (Keyboard* kb = wl->owner->GetKeyboard())
        kb->SetModifiers(active);
}

void Window::Wayland::KeyboardRepeatInfo(void* data, wl_keyboard*, SInt_32 rate, SInt_32 delay)
{
    Wayland* wl = static_cast<Wayland*>(data);
    // A rate of 0 turns repeating off; nonsense values do too.
    wl->repeatRate = rate > 0 && delay >= 0 ? rate : 0;
    wl->repeatDelay = delay >= 0 ? delay : 0;
    if (!wl->repeatRate)
        wl->repeating = false;
}

void Window::Wayland::TypeRepeats(UInt_64 now)
{
    if (!repeating || now < repeatNext)
        return;
    Keyboard* kb = owner->GetKeyboard();
    const UInt_64 interval = 1000000000 / static_cast<UInt_64>(repeatRate);
    UInt_64 due = (now - repeatNext) / interval + 1;
    // A program that did not poll for a long time gets at most a second's worth, not a flood.
    const UInt_64 most = static_cast<UInt_64>(repeatRate);
    if (due > most)
    {
        due = most;
        repeatNext = now + interval;
    }
    else
        repeatNext += due * interval;
    for (UInt_64 i = 0; i < due; ++i)
    {
        Str_8 text = KeyText(repeatKey);
        if (kb)
            kb->AddText(text);
    }
}

// Milliseconds until the next repeat is due (rounded up), or -1 when none is.
int Window::Wayland::RepeatTimeout(UInt_64 now) const
{
    if (!repeating)
        return -1;
    if (now >= repeatNext)
        return 0;
    const UInt_64 ms = (repeatNext - now + 999999) / 1000000;
    return ms > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(ms);
}

// ---- Pointer

void Window::Wayland::PointerEnter(void* data, wl_pointer*, UInt_32 serial, wl_surface* surface, wl_fixed_t x,
                                   wl_fixed_t y)
{
    Wayland* wl = static_cast<Wayland*>(data);
    if (!surface || surface != wl->wlSurface)
        return;
    wl->pointerInside = true;
    wl->pointerSerial = serial;
    wl->inputSerial = serial;
    wl->owner->cursorPos = Vec2_s32(static_cast<SInt_32>(std::floor(wl_fixed_to_double(x))),
                                    static_cast<SInt_32>(std::floor(wl_fixed_to_double(y))));
    // Every enter asks for the cursor anew; the compositor shows none of its own over the window.
    wl->ApplyCursor();
}

void Window::Wayland::PointerLeave(void* data, wl_pointer*, UInt_32, wl_surface*)
{
    Wayland* wl = static_cast<Wayland*>(data);
    if (!wl->pointerInside)
        return;
    wl->pointerInside = false;
    // The releases of buttons held now go to wherever the pointer is.
    if (Mouse* mouse = wl->owner->GetMouse())
        mouse->ReleaseAll();
}

// Over a title bar that libdecor draws the pointer is on another surface: what it does there is not the
// window's content's.
void Window::Wayland::PointerMotion(void* data, wl_pointer*, UInt_32, wl_fixed_t x, wl_fixed_t y)
{
    Wayland* wl = static_cast<Wayland*>(data);
    if (!wl->pointerInside)
        return;
    wl->owner->cursorPos = Vec2_s32(static_cast<SInt_32>(std::floor(wl_fixed_to_double(x))),
                                    static_cast<SInt_32>(std::floor(wl_fixed_to_double(y))));
}

void Window::Wayland::PointerButton(void* data, wl_pointer*, UInt_32 serial, UInt_32, UInt_32 button, UInt_32 state)
{
    // Linux event codes: BTN_LEFT, BTN_RIGHT, BTN_MIDDLE.
    constexpr UInt_32 btnLeft = 0x110, btnRight = 0x111, btnMiddle = 0x112;

    Wayland* wl = static_cast<Wayland*>(data);
    wl->inputSerial = serial;
    Mouse* mouse = wl->owner->GetMouse();
    if (!mouse || !wl->pointerInside)
        return;
    const Button named(button == btnLeft     ? Str_8("Left")
                       : button == btnRight  ? Str_8("Right")
                       : button == btnMiddle ? Str_8("Middle")
                                             : Str_8::FromNum(button));
    if (state == WL_POINTER_BUTTON_STATE_PRESSED)
        mouse->ButtonDown(named);
    else
        mouse->ButtonUp(named);
}

void Window::Wayland::PointerAxis(void* data, wl_pointer*, UInt_32, UInt_32 axis, wl_fixed_t value)
{
    Wayland* wl = static_cast<Wayland*>(data);
    Mouse* mouse = wl->owner->GetMouse();
    if (!mouse || !wl->pointerInside)
        return;
    const float amount = static_cast<float>(wl_fixed_to_double(value));
    if (axis == WL_POINTER_AXIS_VERTICAL_SCROLL)
        mouse->AddScroll(Vec2_f(0, amount));
    else if (axis == WL_POINTER_AXIS_HORIZONTAL_SCROLL)
        mouse->AddScroll(Vec2_f(amount, 0));
}

void Window::Wayland::PointerFrame(void*, wl_pointer*) {}

void Window::Wayland::PointerAxisSource(void*, wl_pointer*, UInt_32) {}

void Window::Wayland::PointerAxisStop(void*, wl_pointer*, UInt_32, UInt_32) {}

void Window::Wayland::PointerAxisDiscrete(void*, wl_pointer*, UInt_32, SInt_32) {}

void Window::Wayland::PointerAxisValue120(void*, wl_pointer*, UInt_32, SInt_32) {}

void Window::Wayland::ApplyCursor()
{
    if (!pointer || !pointerInside)
        return;
    if (!owner->cursorVisible)
    {
        wl_pointer_set_cursor(pointer, pointerSerial, nullptr, 0, 0);
        return;
    }
    if (!cursorTheme && shm)
        cursorTheme = wl_cursor_theme_load(nullptr, cursorSize, shm);
    if (!cursorSurface && cursorTheme)
        cursorSurface = wl_compositor_create_surface(compositor);
    if (!cursorTheme || !cursorSurface)
    {
        if (!cursorFailed)
            ULM_LOG(LogType::ERR, 0, "SetCursorImg", "Failed to load a cursor theme.");
        cursorFailed = true;
        return;
    }
    // The names of the X cursor themes first, which every theme and wl_cursor's own fallback have.
    static const char* const defaultNames[] = {"left_ptr", "default", nullptr};
    static const char* const beamNames[] = {"xterm", "text", nullptr};
    const char* const* names = owner->cursorImg == CursorImg::I_BEAM ? beamNames : defaultNames;
    wl_cursor* cursor = nullptr;
    for (UInt_64 i = 0; names[i] && !cursor; ++i)
        cursor = wl_cursor_theme_get_cursor(cursorTheme, names[i]);
    wl_buffer* buffer = cursor && cursor->image_count ? wl_cursor_image_get_buffer(cursor->images[0]) : nullptr;
    if (!buffer)
    {
        if (!cursorFailed)
            ULM_LOG(LogType::ERR, 1, "SetCursorImg", Str_8("Cursor theme has no \"") + names[0] + "\" cursor.");
        cursorFailed = true;
        return;
    }
    const wl_cursor_image* image = cursor->images[0];
    wl_surface_attach(cursorSurface, buffer, 0, 0);
    wl_surface_damage(cursorSurface, 0, 0, static_cast<SInt_32>(image->width), static_cast<SInt_32>(image->height));
    wl_surface_commit(cursorSurface);
    wl_pointer_set_cursor(pointer, pointerSerial, cursorSurface, static_cast<SInt_32>(image->hotspot_x),
                          static_cast<SInt_32>(image->hotspot_y));
}

// Confines the pointer while the window wants it and both a pointer and the protocol are there.
void Window::Wayland::UpdateConfinement()
{
    static const zwp_confined_pointer_v1_listener confinedEvents = {&Wayland::Confined, &Wayland::Unconfined};

    const bool wanted = owner->constrainWanted && pointer && constraints && wlSurface;
    if (wanted && !confined)
    {
        confined = zwp_pointer_constraints_v1_confine_pointer(constraints, wlSurface, pointer, nullptr,
                                                              ZWP_POINTER_CONSTRAINTS_V1_LIFETIME_PERSISTENT);
        zwp_confined_pointer_v1_add_listener(confined, &confinedEvents, this);
    }
    else if (!wanted && confined)
    {
        zwp_confined_pointer_v1_destroy(confined);
        confined = nullptr;
        owner->cursorConstrained = false;
    }
}

void Window::Wayland::Confined(void* data, zwp_confined_pointer_v1*)
{
    static_cast<Wayland*>(data)->owner->cursorConstrained = true;
}

void Window::Wayland::Unconfined(void* data, zwp_confined_pointer_v1*)
{
    static_cast<Wayland*>(data)->owner->cursorConstrained = false;
}

// ---- Clipboard

void Window::Wayland::MakeDataDevice()
{
    static const wl_data_device_listener deviceEvents = {&Wayland::DataOffer, &Wayland::DataEnter,
                                                         &Wayland::DataLeave, &Wayland::DataMotion,
                                                         &Wayland::DataDrop,  &Wayland::DataSelection};
    if (dataDevice || !dataManager || !seat)
        return;
    dataDevice = wl_data_device_manager_get_data_device(dataManager, seat);
    wl_data_device_add_listener(dataDevice, &deviceEvents, this);
}

void Window::Wayland::DestroyOffer(Offer* offer)
{
    if (!offer)
        return;
    wl_data_offer_destroy(offer->offer);
    delete offer;
}

const char* Window::Wayland::BestTextType(const Offer* offer)
{
    for (UInt_32 i = 0; offer && i < textTypeCount; ++i)
        if (offer->types & (1u << i))
            return textTypes[i];
    return nullptr;
}

void Window::Wayland::DataOffer(void* data, wl_data_device*, wl_data_offer* offer)
{
    static const wl_data_offer_listener offerEvents = {&Wayland::OfferType, &Wayland::OfferSourceActions,
                                                       &Wayland::OfferAction};
    Wayland* wl = static_cast<Wayland*>(data);
    // An offer that was announced and never named as selection or drag is of no more use.
    DestroyOffer(wl->newOffer);
    wl->newOffer = new (std::nothrow) Offer;
    if (!wl->newOffer)
    {
        wl_data_offer_destroy(offer);
        return;
    }
    wl->newOffer->offer = offer;
    wl_data_offer_add_listener(offer, &offerEvents, wl->newOffer);
}

void Window::Wayland::DataEnter(void* data, wl_data_device*, UInt_32, wl_surface*, wl_fixed_t, wl_fixed_t,
                                wl_data_offer* offer)
{
    // Drops are not taken: the offer is kept only until the drag leaves, as the protocol asks.
    Wayland* wl = static_cast<Wayland*>(data);
    DestroyOffer(wl->dragOffer);
    wl->dragOffer = Claim(wl->newOffer, offer);
}

void Window::Wayland::DataLeave(void* data, wl_data_device*)
{
    Wayland* wl = static_cast<Wayland*>(data);
    DestroyOffer(wl->dragOffer);
    wl->dragOffer = nullptr;
}

void Window::Wayland::DataMotion(void*, wl_data_device*, UInt_32, wl_fixed_t, wl_fixed_t) {}

void Window::Wayland::DataDrop(void* data, wl_data_device* device)
{
    DataLeave(data, device);
}

void Window::Wayland::DataSelection(void* data, wl_data_device*, wl_data_offer* offer)
{
    Wayland* wl = static_cast<Wayland*>(data);
    DestroyOffer(wl->selection);
    wl->selection = Claim(wl->newOffer, offer);
}

void Window::Wayland::OfferType(void* data, wl_data_offer*, const char* type)
{
    Offer* offer = static_cast<Offer*>(data);
    for (UInt_32 i = 0; type && i < textTypeCount; ++i)
        if (strcasecmp(type, textTypes[i]) == 0)
            offer->types |= 1u << i;
}

void Window::Wayland::OfferSourceActions(void*, wl_data_offer*, UInt_32) {}

void Window::Wayland::OfferAction(void*, wl_data_offer*, UInt_32) {}

void Window::Wayland::SourceTarget(void*, wl_data_source*, const char*) {}

void Window::Wayland::SourceSend(void* data, wl_data_source* source, const char*, SInt_32 fd)
{
    Wayland* wl = static_cast<Wayland*>(data);
    if (fd < 0)
        return;
    if (source != wl->source)
    {
        close(fd);
        return;
    }
    wl->StartTransfer(fd);
}

void Window::Wayland::SourceCancelled(void* data, wl_data_source* source)
{
    // Another client's selection took its place.
    Wayland* wl = static_cast<Wayland*>(data);
    if (source == wl->source)
    {
        wl->source = nullptr;
        wl->sourceBytes = Serializer<UInt_64>();
    }
    wl_data_source_destroy(source);
}

void Window::Wayland::SourceDropPerformed(void*, wl_data_source*) {}

void Window::Wayland::SourceFinished(void*, wl_data_source*) {}

void Window::Wayland::SourceAction(void*, wl_data_source*, UInt_32) {}

void Window::Wayland::StartTransfer(int fd)
{
    if (transfers.Size() >= maxTransfers)
    {
        close(fd);
        return;
    }
    // The reader may be slow or large text may not fit the pipe: the rest goes whenever the pipe takes it,
    // while the window polls.
    const int flags = fcntl(fd, F_GETFL);
    if (flags == -1 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) == -1)
    {
        close(fd);
        return;
    }
    Transfer transfer;
    transfer.fd = fd;
    transfer.bytes = sourceBytes;
    if (transfer.bytes.Size() != sourceBytes.Size() || !PumpTransfer(transfer))
    {
        close(fd);
        return;
    }
    transfers.Push(std::move(transfer));
}

// Writes what the pipe takes; false once the transfer is over (done, or its reader gone).
bool Window::Wayland::PumpTransfer(Transfer& transfer)
{
    const Byte* bytes = transfer.bytes;
    while (transfer.done < transfer.bytes.Size())
    {
        const ssize_t n = WriteQuietly(transfer.fd, bytes + transfer.done, transfer.bytes.Size() - transfer.done);
        if (n > 0)
            transfer.done += static_cast<UInt_64>(n);
        else if (n == -1 && errno == EAGAIN)
            return true;
        else
            return false;
    }
    return false;
}

void Window::Wayland::PumpTransfers()
{
    UInt_64 i = 0;
    while (i < transfers.Size())
    {
        if (PumpTransfer(transfers[i]))
        {
            ++i;
            continue;
        }
        close(transfers[i].fd);
        // Order does not matter: the last takes the finished one's place.
        if (i + 1 < transfers.Size())
            transfers[i] = std::move(transfers[transfers.Size() - 1]);
        transfers.Pop();
    }
}

// ---- Client-side decorations

#ifdef ULM_HAVE_LIBDECOR
// libdecor makes the xdg surface and top-level of the surface itself, with a frame that it draws around it.
bool Window::Wayland::Decorate(const Str_8& title)
{
    // The reserved entries stay null.
    static libdecor_interface decorEvents = []
    {
        libdecor_interface events{};
        events.error = &Wayland::DecorError;
        return events;
    }();
    static libdecor_frame_interface frameEvents = []
    {
        libdecor_frame_interface events{};
        events.configure = &Wayland::FrameConfigure;
        events.close = &Wayland::FrameClose;
        events.commit = &Wayland::FrameCommit;
        events.dismiss_popup = &Wayland::FrameDismissPopup;
        return events;
    }();

    decor = libdecor_new(display, &decorEvents);
    if (!decor)
        return false;
    frame = libdecor_decorate(decor, wlSurface, &frameEvents, this);
    if (!frame)
    {
        libdecor_unref(decor);
        decor = nullptr;
        return false;
    }
    const Str_8 wire = WireTitle(title);
    libdecor_frame_set_title(frame, wire.Size() ? static_cast<const Char_8*>(wire) : "");
    libdecor_frame_set_app_id(frame, appId);
    libdecor_frame_map(frame);

    // libdecor reads the globals and makes the top-level in roundtrips of its own; some requests need the
    // top-level to exist (fullscreen would fault before), and a frame that never gets one is given up.
    for (int i = 0; !libdecor_frame_get_xdg_toplevel(frame) && i < 8; ++i)
        if (wl_display_roundtrip(display) == -1)
            break;
    if (!libdecor_frame_get_xdg_toplevel(frame))
    {
        libdecor_frame_unref(frame);
        libdecor_unref(decor);
        frame = nullptr;
        decor = nullptr;
        return false;
    }
    // What the application asked for before creation; nothing is sent for the defaults.
    if (!owner->resizable)
        owner->SendSizeLimits();
    const bool configuredEarly = frameConfigured;
    if (owner->fullscreenWanted)
        libdecor_frame_set_fullscreen(frame, nullptr);
    // A configure that came before the fullscreen request is followed by one that answers it.
    if (owner->fullscreenWanted && configuredEarly)
        wl_display_roundtrip(display);
    for (int i = 0; !frameConfigured && i < 8; ++i)
        if (wl_display_roundtrip(display) == -1)
            break;
    return true;
}

// Tells libdecor the content's size, which it draws the frame around; with a configuration this also
// acknowledges it.
void Window::Wayland::CommitFrame(libdecor_configuration* configuration)
{
    libdecor_state* state = libdecor_state_new(static_cast<int>(owner->size.x ? owner->size.x : 1),
                                               static_cast<int>(owner->size.y ? owner->size.y : 1));
    if (!state)
        return;
    libdecor_frame_commit(frame, state, configuration);
    libdecor_state_free(state);
}

void Window::Wayland::DecorError(libdecor*, libdecor_error, const char* message)
{
    ULM_LOG(LogType::ERR, 0, "Decorate", Str_8("Window decorations failed: ") + (message ? message : "") + ".");
}

void Window::Wayland::FrameConfigure(libdecor_frame* frame, libdecor_configuration* configuration, void* data)
{
    Wayland* wl = static_cast<Wayland*>(data);
    // The content's size: the compositor's size less the frame; none when the size is the window's choice.
    int width = 0, height = 0;
    if (!libdecor_configuration_get_content_size(configuration, frame, &width, &height))
        width = height = 0;
    Console::Write_8("Resolution: " + Str_8::FromNum(static_cast<SInt_32>(width)) + "x" +
                         Str_8::FromNum(static_cast<SInt_32>(height)),
                     true);
    wl->pendingWidth = width;
    wl->pendingHeight = height;
    libdecor_window_state state = LIBDECOR_WINDOW_STATE_NONE;
    if (libdecor_configuration_get_window_state(configuration, &state))
    {
        wl->pendingFullscreen = state & LIBDECOR_WINDOW_STATE_FULLSCREEN;
        wl->pendingMaximized = state & LIBDECOR_WINDOW_STATE_MAXIMIZED;
    }
    else
    {
        wl->pendingFullscreen = wl->fullscreen;
        wl->pendingMaximized = wl->maximized;
    }
    wl->ApplyConfigure();
    wl->CommitFrame(configuration);
    wl->frameConfigured = true;
}

void Window::Wayland::FrameClose(libdecor_frame*, void* data)
{
    static_cast<Wayland*>(data)->owner->closeRequested = true;
}

void Window::Wayland::FrameCommit(libdecor_frame*, void* data)
{
    // The frame's parts are synchronised subsurfaces: they show with the next commit of the surface.
    Wayland* wl = static_cast<Wayland*>(data);
    wl_surface_commit(wl->wlSurface);
}

void Window::Wayland::FrameDismissPopup(libdecor_frame*, const char*, void*) {}
#endif

bool Window::Wayland::CreateBuffer(ShmBuffer& slot, const Vec2_u32& scale)
{
    static const wl_buffer_listener bufferEvents = {&Wayland::BufferRelease};

    // The stride, the height and the pool's size all travel as signed 32-bit values. Each side is checked
    // before the product is formed, so the product cannot wrap.
    constexpr UInt_64 limit = 0x7FFFFFFF;
    if (scale.x > limit / 4 || scale.y > limit || static_cast<UInt_64>(scale.x) * 4 * scale.y > limit)
    {
        ULM_LOG(LogType::ERR, 1, "CreateBuffer",
                "Buffer of " + Str_8::FromNum(scale.x) + "x" + Str_8::FromNum(scale.y) +
                    " pixels is too large for shared memory.");
        return false;
    }
    const UInt_64 stride = static_cast<UInt_64>(scale.x) * 4;
    const UInt_64 bytes = stride * scale.y;

    int fd = CreateShmFile(bytes);
    void* pixels = fd == -1 || !bytes ? MAP_FAILED : mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED)
    {
        ULM_LOG(LogType::ERR, 0, "CreateBuffer", "Failed to map shared memory file.");
        if (fd != -1)
            close(fd);
        return false;
    }

    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<SInt_32>(bytes));
    slot.buffer = wl_shm_pool_create_buffer(pool, 0, static_cast<SInt_32>(scale.x), static_cast<SInt_32>(scale.y),
                                            static_cast<SInt_32>(stride), WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    wl_buffer_add_listener(slot.buffer, &bufferEvents, &slot);
    slot.data = pixels;
    slot.bytes = bytes;
    slot.width = scale.x;
    slot.height = scale.y;
    slot.stride = static_cast<UInt_32>(stride);
    slot.busy = false;
    return true;
}

void Window::Wayland::DestroyBuffer(ShmBuffer& slot)
{
    if (slot.buffer)
        wl_buffer_destroy(slot.buffer);
    if (slot.data)
        munmap(slot.data, slot.bytes);
    if (held == &slot)
        held = nullptr;
    slot = ShmBuffer();
}

Window::~Window()
{
    Release();
}

Window::Window()
    : wl(nullptr), size(0, 0), resizable(true), fullscreenWanted(false), closeRequested(false), connectionLost(false),
      cursorImg(CursorImg::DEFAULT), constrainWanted(false), clientDecorations(true)
{
}

Window::Window(const Window&) : Window() {}

Window::Window(Window&& window) noexcept : Window()
{
    TakeOver(window);
}

Window& Window::operator=(const Window& window)
{
    if (this == &window)
        return *this;
    Release();
    ResetBase();
    // Nothing of either window survives: the result is a window that was never created.
    title = Str_8();
    size = Vec2_u32(0, 0);
    resizable = true;
    fullscreenWanted = false;
    cursorImg = CursorImg::DEFAULT;
    constrainWanted = false;
    clientDecorations = true;
    return *this;
}

Window& Window::operator=(Window&& window) noexcept
{
    if (this == &window)
        return *this;
    Release();
    ResetBase();
    TakeOver(window);
    return *this;
}

void Window::TakeOver(Window& window)
{
    // The listeners' user data is the connection's own block, so only its way back needs to change.
    wl = window.wl;
    if (wl)
        wl->owner = this;
    title = std::move(window.title);
    size = window.size;
    resizable = window.resizable;
    fullscreenWanted = window.fullscreenWanted;
    closeRequested = window.closeRequested;
    connectionLost = window.connectionLost;
    cursorImg = window.cursorImg;
    constrainWanted = window.constrainWanted;
    clientDecorations = window.clientDecorations;
    created = window.created;
    state = window.state;
    // What the connection keeps up to date goes with it, the devices it feeds included.
    focused = window.focused;
    cursorPos = window.cursorPos;
    cursorVisible = window.cursorVisible;
    cursorConstrained = window.cursorConstrained;
    ih = std::move(window.ih);

    window.wl = nullptr;
    window.size = Vec2_u32(0, 0);
    window.resizable = true;
    window.fullscreenWanted = false;
    window.closeRequested = false;
    window.connectionLost = false;
    window.cursorImg = CursorImg::DEFAULT;
    window.constrainWanted = false;
    window.clientDecorations = true;
    window.ResetBase();
}

void Window::Create_32(const Str_32& title, const Vec2_s32& pos, Vec2_u32 scale)
{
    Create_8(UTF::To_8(title), pos, scale);
}

void Window::Create_16(const Str_16& title, const Vec2_s32& pos, Vec2_u32 scale)
{
    Create_8(UTF::To_8(title), pos, scale);
}

void Window::Create_8(const Str_8& newTitle, const Vec2_s32&, Vec2_u32 scale)
{
    static const wl_registry_listener registryEvents = {&Wayland::RegistryHandler, &Wayland::RegistryRemoved};
    static const xdg_wm_base_listener shellEvents = {&Wayland::ShellPing};
    static const xdg_surface_listener surfaceEvents = {&Wayland::SurfaceConfigure};
    static const xdg_toplevel_listener toplevelEvents = {&Wayland::Resolution, &Wayland::ToplevelClose,
                                                         &Wayland::ToplevelBounds, &Wayland::ToplevelCapabilities};

    // A second creation starts over rather than leaking the first connection.
    Release();
    created = false;
    title = newTitle;
    size = scale;
    AddDevices();

    wl = new (std::nothrow) Wayland(this);
    if (!wl)
    {
        ULM_LOG(LogType::ERR, 4, "Create_8", "Failed to allocate the window's connection state.");
        return;
    }
    wl->windowedSize = scale;

    wl->display = wl_display_connect(nullptr);
    if (!wl->display)
    {
        ULM_LOG(LogType::ERR, 0, "Create_8", "Failed to connect to display server.");
        Release();
        return;
    }

    wl->registry = wl_display_get_registry(wl->display);
    wl_registry_add_listener(wl->registry, &registryEvents, &wl->bindings);
    wl_display_dispatch(wl->display);
    wl_display_roundtrip(wl->display);

    // A half-made window keeps no connection, so nobody polls it.
    if (!wl->compositor || !wl->xdgShell)
    {
        ULM_LOG(LogType::ERR, 1, "Create_8", "Can't find required interfaces.");
        Release();
        return;
    }

    xdg_wm_base_add_listener(wl->xdgShell, &shellEvents, nullptr);
    wl->wlSurface = wl_compositor_create_surface(wl->compositor);
    if (!wl->wlSurface)
    {
        ULM_LOG(LogType::ERR, 2, "Create_8", "Can't create surface.");
        Release();
        return;
    }
    wl->MakeDataDevice();

    ShmBuffer& first = wl->buffers[0];
    if (wl->shm && !wl->CreateBuffer(first, scale))
    {
        wl->failedSize = scale;
        wl->hasFailedSize = true;
    }

    bool decorated = false;
#ifdef ULM_HAVE_LIBDECOR
    // Where the compositor draws title bars itself it is asked to, below; elsewhere libdecor draws them.
    if (!wl->decManager && clientDecorations)
    {
        decorated = wl->Decorate(title);
        if (!decorated)
            ULM_LOG(LogType::WARN, 0, "Decorate", "Window decorations are not available; the window has none.");
    }
#endif
    if (!decorated)
    {
        wl->xdgSurface = xdg_wm_base_get_xdg_surface(wl->xdgShell, wl->wlSurface);
        xdg_surface_add_listener(wl->xdgSurface, &surfaceEvents, wl);
        wl->xdgToplevel = xdg_surface_get_toplevel(wl->xdgSurface);
        xdg_toplevel_add_listener(wl->xdgToplevel, &toplevelEvents, wl);

        xdg_toplevel_set_title(wl->xdgToplevel, title.Size() ? static_cast<const Char_8*>(WireTitle(title)) : "");
        xdg_toplevel_set_app_id(wl->xdgToplevel, appId);
        // What the application asked for before creation; nothing is sent for the defaults.
        if (!resizable)
            SendSizeLimits();
        if (fullscreenWanted)
            xdg_toplevel_set_fullscreen(wl->xdgToplevel, nullptr);

        if (wl->decManager)
        {
            wl->dec = zxdg_decoration_manager_v1_get_toplevel_decoration(wl->decManager, wl->xdgToplevel);
            zxdg_toplevel_decoration_v1_set_mode(wl->dec, ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
        }

        wl_surface_commit(wl->wlSurface);
        wl_display_roundtrip(wl->display);
    }

    // A window that starts fullscreen must not show a buffer larger than the output: the first buffer then
    // takes the configured size.
    if (wl->ExactSize() && first.buffer && (first.width != size.x || first.height != size.y))
    {
        wl->DestroyBuffer(first);
        wl->CreateBuffer(first, size);
    }
    wl_surface_attach(wl->wlSurface, first.buffer, 0, 0);
    first.busy = first.buffer != nullptr;
    wl_surface_commit(wl->wlSurface);
    // Creation is done only once the compositor has taken all of it; it disconnects a client whose requests
    // it refuses, and that shows here.
    if (wl_display_roundtrip(wl->display) == -1)
    {
        int err = wl_display_get_error(wl->display);
        ULM_LOG(LogType::ERR, 3, "Create_8",
                "Compositor ended the connection during creation with error #" +
                    Str_8::FromNum(static_cast<SInt_32>(err ? err : errno)) + ".");
        Release();
        return;
    }

    created = true;
    // A confinement asked for before creation; it starts once the seat has a pointer.
    if (constrainWanted)
        ConstrainCursor(true);
    OnCreated();
}

void Window::OnCreated() {}

int Window::CreateShmFile(UInt_64 size)
{
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    if (!dir)
    {
        ULM_LOG(LogType::ERR, 0, "CreateShmFile", "XDG_RUNTIME_DIR is not set.");
        return -1;
    }

    Str_8 path = Str_8(dir) + "/wl_shm_XXXXXX";
    int fd = mkstemp(path);
    if (fd == -1)
    {
        ULM_LOG(LogType::ERR, 1, "CreateShmFile", "Failed to create shared memory file.");
        return -1;
    }

    if (unlink(path) == -1)
    {
        ULM_LOG(LogType::ERR, 2, "CreateShmFile", "Failed to unlink shared memory file.");
        close(fd);
        return -1;
    }

    if (ftruncate(fd, static_cast<off_t>(size)) == -1)
    {
        ULM_LOG(LogType::ERR, 3, "CreateShmFile",
                "Failed to set size of shared memory file to " + Str_8::FromNum(size) + ".");
        close(fd);
        return -1;
    }

    Log::Raise(Log());
    return fd;
}

void Window::Close()
{
    Release();
    created = false;
}

void Window::Release()
{
    delete wl;
    wl = nullptr;
    closeRequested = false;
    connectionLost = false;
    // Nothing stays held once the window is gone; the devices themselves stay for a new creation.
    focused = false;
    if (Keyboard* kb = GetKeyboard())
    {
        kb->ReleaseAll();
        kb->SetModifiers(0);
    }
    if (Mouse* mouse = GetMouse())
        mouse->ReleaseAll();
    cursorConstrained = false;
}

void Window::AddDevices()
{
    // A device of the same id that the application added itself keeps its place.
    if (!GetKeyboard())
    {
        Keyboard* kb = new (std::nothrow) Keyboard();
        if (kb && !ih.AddDevice(kb))
            delete kb;
    }
    if (!GetMouse())
    {
        Mouse* mouse = new (std::nothrow) Mouse();
        if (mouse && !ih.AddDevice(mouse))
            delete mouse;
    }
}

void Window::ConnectionFailed(const Char_8* function)
{
    if (connectionLost)
        return;
    connectionLost = true;
    int err = wl_display_get_error(wl->display);
    if (!err)
        err = errno;
    ULM_LOG(LogType::ERR, 0, function,
            "Failed to dispatch display events with error #" + Str_8::FromNum(static_cast<SInt_32>(err)) + ".");
    const wl_interface* interface = nullptr;
    UInt_32 id = 0;
    UInt_32 code = wl_display_get_protocol_error(wl->display, &interface, &id);
    if (err == EPROTO && interface)
    {
        ULM_LOG(LogType::ERR, 1, function,
                "Compositor reported protocol error #" + Str_8::FromNum(code) + " on " + Str_8(interface->name) + "@" +
                    Str_8::FromNum(id) + ".");
    }
}

bool Window::Dispatch(const Char_8* function)
{
    // As wl_display_dispatch, but the wait also ends when a key repeat is due.
    wl_display* display = wl->display;
    if (wl_display_prepare_read(display) != 0)
        return DispatchPending(function);

    short events = POLLIN;
    if (wl_display_flush(display) == -1)
    {
        if (errno == EAGAIN)
            events |= POLLOUT;   // the rest goes once the socket takes it
        else if (errno != EPIPE) // a closed connection shows when reading
        {
            wl_display_cancel_read(display);
            ConnectionFailed(function);
            return false;
        }
    }
    while (true)
    {
        // The pastes of the window's own clipboard text go on while it waits.
        pollfd ready[1 + maxTransfers];
        ready[0] = {wl_display_get_fd(display), events, 0};
        const UInt_64 count = wl->transfers.Size() < maxTransfers ? wl->transfers.Size() : maxTransfers;
        for (UInt_64 i = 0; i < count; ++i)
            ready[1 + i] = {wl->transfers[i].fd, POLLOUT, 0};
        // A signal (the framework's own watch for SIGINT and SIGTERM, or the application's) only interrupts
        // the wait.
        const int n = poll(ready, static_cast<nfds_t>(1 + count), wl->RepeatTimeout(NowNs()));
        if (n == -1 && errno == EINTR)
            continue;
        if (n == -1)
        {
            wl_display_cancel_read(display);
            ConnectionFailed(function);
            return false;
        }
        if (n == 0)
        {
            wl_display_cancel_read(display);
            wl->TypeRepeats(NowNs());
            return true;
        }
        bool transferReady = false;
        for (UInt_64 i = 0; i < count; ++i)
            transferReady = transferReady || ready[1 + i].revents;
        if (transferReady)
            wl->PumpTransfers();
        if (ready[0].revents & POLLOUT)
        {
            events = POLLIN;
            if (wl_display_flush(display) == -1 && errno == EAGAIN)
                events |= POLLOUT;
        }
        if (ready[0].revents & (POLLIN | POLLERR | POLLHUP))
            break;
    }
    if (wl_display_read_events(display) == -1)
    {
        ConnectionFailed(function);
        return false;
    }
    return DispatchPending(function);
}

bool Window::DispatchPending(const Char_8* function)
{
    if (wl_display_dispatch_pending(wl->display) == -1)
    {
        ConnectionFailed(function);
        return false;
    }
    wl->TypeRepeats(NowNs());
    wl->PumpTransfers();
    return true;
}

bool Window::Poll()
{
    if (!wl || connectionLost)
        return false;
    // After the close event this still waits for events, so that a loop which ignores the result stays idle
    // and the compositor's pings are answered.
    Dispatch("Poll");
    ih.Poll();
    return !closeRequested && !connectionLost;
}

bool Window::PollNow()
{
    if (!wl || connectionLost)
        return false;
    wl_display* display = wl->display;
    if (!DispatchPending("PollNow"))
        return false;
    // A full socket (EAGAIN) keeps the rest for the next flush; a broken one shows when reading.
    wl_display_flush(display);
    if (wl_display_prepare_read(display) == 0)
    {
        pollfd ready = {wl_display_get_fd(display), POLLIN, 0};
        if (poll(&ready, 1, 0) > 0)
        {
            if (wl_display_read_events(display) == -1)
            {
                ConnectionFailed("PollNow");
                return false;
            }
        }
        else
            wl_display_cancel_read(display);
    }
    if (!DispatchPending("PollNow"))
        return false;
    ih.Poll();
    return !closeRequested && !connectionLost;
}

bool Window::IsCloseRequested() const
{
    return closeRequested;
}

WindowFrame Window::GetFrame()
{
    if (!wl || !wl->wlSurface || !wl->shm || connectionLost)
        return WindowFrame();
    Wayland& w = *wl;
    auto frameOf = [](const ShmBuffer& slot)
    {
        WindowFrame frame;
        frame.pixels = static_cast<UInt_32*>(slot.data);
        frame.width = slot.width;
        frame.height = slot.height;
        frame.stride = slot.stride;
        return frame;
    };

    if (w.held && w.held->width == size.x && w.held->height == size.y)
        return frameOf(*w.held);
    w.held = nullptr;

    while (true)
    {
        ShmBuffer* empty = nullptr;
        for (ShmBuffer& slot : w.buffers)
        {
            if (slot.buffer && slot.busy)
                continue;
            if (slot.buffer && slot.width == size.x && slot.height == size.y)
            {
                w.held = &slot;
                return frameOf(slot);
            }
            // A free buffer of another size is of no more use.
            w.DestroyBuffer(slot);
            if (!empty)
                empty = &slot;
        }
        if (empty)
        {
            if (w.hasFailedSize && w.failedSize == size)
                return WindowFrame();
            if (!w.CreateBuffer(*empty, size))
            {
                w.failedSize = size;
                w.hasFailedSize = true;
                return WindowFrame();
            }
            w.held = empty;
            return frameOf(*empty);
        }
        // Every buffer is still the compositor's: one comes back once it has read the newer frame.
        if (!Dispatch("GetFrame"))
            return WindowFrame();
    }
}

bool Window::Present()
{
    static const wl_callback_listener frameEvents = {&Wayland::FrameDone};

    if (!wl || !wl->held || connectionLost)
        return false;
    Wayland& w = *wl;
    // The compositor says when it has shown the last frame; drawing faster than that only burns time. After
    // the close event nothing is waited for, so the application can end promptly.
    while (w.frameCallback && !closeRequested)
    {
        if (!Dispatch("Present"))
            return false;
    }

    ShmBuffer* slot = w.held;
    w.held = nullptr;
    if (!slot || slot->width != size.x || slot->height != size.y)
        return false;

    wl_surface_attach(w.wlSurface, slot->buffer, 0, 0);
    wl_surface_damage(w.wlSurface, 0, 0, static_cast<SInt_32>(slot->width), static_cast<SInt_32>(slot->height));
    if (w.frameCallback)
        wl_callback_destroy(w.frameCallback);
    w.frameCallback = wl_surface_frame(w.wlSurface);
    wl_callback_add_listener(w.frameCallback, &frameEvents, &w);
    wl_surface_commit(w.wlSurface);
    slot->busy = true;
    wl_display_flush(w.display);
    return true;
}

bool Window::IsFrameReady() const
{
    return wl && !connectionLost && !wl->frameCallback;
}

void Window::SendSizeLimits()
{
    if (!wl || !wl->HasToplevel())
        return;
    // Zero lifts a limit; equal limits ask the compositor for a window of exactly the window's own size (not
    // the one it has while fullscreen or maximised, which sway also uses for tiled windows).
    const Vec2_u32 own = wl->ExactSize() ? wl->windowedSize : size;
    const SInt_32 width = resizable ? 0 : static_cast<SInt_32>(own.x);
    const SInt_32 height = resizable ? 0 : static_cast<SInt_32>(own.y);
#ifdef ULM_HAVE_LIBDECOR
    if (wl->frame)
    {
        // The frame adds its own parts to the limits, and sends them with its next commit.
        if (resizable)
            libdecor_frame_set_capabilities(wl->frame, LIBDECOR_ACTION_RESIZE);
        else
            libdecor_frame_unset_capabilities(wl->frame, LIBDECOR_ACTION_RESIZE);
        libdecor_frame_set_min_content_size(wl->frame, width, height);
        libdecor_frame_set_max_content_size(wl->frame, width, height);
        // Before the first configure they go with its answer.
        if (wl->frameConfigured)
            wl->CommitFrame(nullptr);
        return;
    }
#endif
    xdg_toplevel_set_min_size(wl->xdgToplevel, width, height);
    xdg_toplevel_set_max_size(wl->xdgToplevel, width, height);
}

void Window::EnableResizing(bool enable)
{
    resizable = enable;
    if (!wl || !wl->HasToplevel())
        return;
    SendSizeLimits();
    // The limits are part of the surface's state, which takes effect with a commit.
    wl_surface_commit(wl->wlSurface);
    wl_display_flush(wl->display);
}

bool Window::IsResizable() const
{
    return resizable;
}

void Window::SetFullscreen(bool enable)
{
    fullscreenWanted = enable;
    if (!wl || !wl->HasToplevel())
        return;
#ifdef ULM_HAVE_LIBDECOR
    if (wl->frame)
    {
        if (enable)
            libdecor_frame_set_fullscreen(wl->frame, nullptr);
        else
            libdecor_frame_unset_fullscreen(wl->frame);
        wl_display_flush(wl->display);
        return;
    }
#endif
    if (enable)
        xdg_toplevel_set_fullscreen(wl->xdgToplevel, nullptr);
    else
        xdg_toplevel_unset_fullscreen(wl->xdgToplevel);
    wl_display_flush(wl->display);
}

void Window::Minimize()
{
    if (!wl || !wl->HasToplevel())
        return;
#ifdef ULM_HAVE_LIBDECOR
    if (wl->frame)
        libdecor_frame_set_minimized(wl->frame);
    else
#endif
        xdg_toplevel_set_minimized(wl->xdgToplevel);
    wl_display_flush(wl->display);
}

void Window::Show() {}

void Window::Hide() {}

void Window::ShowCursor(bool toggle)
{
    cursorVisible = toggle;
    if (!wl || connectionLost)
        return;
    wl->ApplyCursor();
    wl_display_flush(wl->display);
}

void Window::ConstrainCursor(bool toggle)
{
    constrainWanted = toggle;
    if (!wl || connectionLost || !wl->wlSurface)
        return;
    if (toggle && !wl->constraints)
        ULM_LOG(LogType::ERR, 0, "ConstrainCursor", "Compositor offers no pointer constraints; the cursor stays free.");
    wl->UpdateConfinement();
    wl_display_flush(wl->display);
}

void Window::SetTitle_32(const Str_32& newTitle)
{
    SetTitle_8(UTF::To_8(newTitle));
}

Str_32 Window::GetTitle_32()
{
    return UTF::To_32<UInt_64>(title, title.Size());
}

void Window::SetTitle_16(const Str_16& newTitle)
{
    SetTitle_8(UTF::To_8(newTitle));
}

Str_16 Window::GetTitle_16()
{
    return UTF::To_16<UInt_64>(title, title.Size());
}

void Window::SetTitle_8(const Str_8& newTitle)
{
    title = newTitle;
    if (!wl || !wl->HasToplevel())
        return;
    const Str_8 wire = WireTitle(title);
    const Char_8* text = wire.Size() ? static_cast<const Char_8*>(wire) : "";
#ifdef ULM_HAVE_LIBDECOR
    // The frame shows the title in its title bar too.
    if (wl->frame)
        libdecor_frame_set_title(wl->frame, text);
    else
#endif
        xdg_toplevel_set_title(wl->xdgToplevel, text);
    wl_display_flush(wl->display);
}

Str_8 Window::GetTitle_8()
{
    return title;
}

void Window::SetPos(const Vec2_s32&) {}

Vec2_s32 Window::GetPos()
{
    return Vec2_s32(0, 0);
}

void Window::SetScale(const Vec2_u32& scale)
{
    if (!scale.x || !scale.y)
    {
        ULM_LOG(LogType::ERR, 0, "SetScale",
                "Window size of " + Str_8::FromNum(scale.x) + "x" + Str_8::FromNum(scale.y) + " has no pixels.");
        return;
    }
    // While fullscreen or maximised the compositor's size holds; the new one is where the window returns.
    if (wl && wl->ExactSize())
    {
        wl->windowedSize = scale;
        return;
    }
    size = scale;
    if (wl)
        wl->windowedSize = scale;
    if (!resizable && wl && wl->HasToplevel())
    {
        SendSizeLimits();
        wl_surface_commit(wl->wlSurface);
        wl_display_flush(wl->display);
    }
}

Vec2_u32 Window::GetScale()
{
    return size;
}

Serializer<UInt_64> Window::GetClipboard()
{
    if (!wl || connectionLost)
    {
        ULM_LOG(LogType::ERR, 0, "GetClipboard", "Window has no connection for the clipboard.");
        return Serializer<UInt_64>();
    }
    Wayland& w = *wl;
    if (!w.dataDevice)
    {
        ULM_LOG(LogType::ERR, 1, "GetClipboard", "Compositor offers no clipboard.");
        return Serializer<UInt_64>();
    }
    // The window's own text is at hand: asking the compositor would have it ask this very loop to write it.
    if (w.source)
        return Serializer<UInt_64>(Endianness::LE, w.sourceBytes, w.sourceBytes.Size());
    // An empty clipboard, or one without text, has nothing to paste; that is no failure.
    const char* type = Wayland::BestTextType(w.selection);
    if (!type)
        return Serializer<UInt_64>();

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) == -1)
    {
        ULM_LOG(LogType::ERR, 2, "GetClipboard",
                "Failed to make a pipe for the clipboard with error #" + Str_8::FromNum(static_cast<SInt_32>(errno)) +
                    ".");
        return Serializer<UInt_64>();
    }
    wl_data_offer_receive(w.selection->offer, type, fds[1]);
    close(fds[1]);
    wl_display_flush(w.display);

    Serializer<UInt_64> text(Endianness::LE);
    UInt_64 length = 0;
    const UInt_64 deadline = NowNs() + clipboardTotalNs;
    while (true)
    {
        const UInt_64 now = NowNs();
        if (now >= deadline)
        {
            ULM_LOG(LogType::ERR, 3, "GetClipboard", "Clipboard's owner did not send its text in time.");
            close(fds[0]);
            return Serializer<UInt_64>();
        }
        const UInt_64 leftMs = (deadline - now) / 1000000 + 1;
        pollfd ready = {fds[0], POLLIN, 0};
        const int n = poll(&ready, 1, leftMs < clipboardIdleMs ? static_cast<int>(leftMs) : clipboardIdleMs);
        if (n == -1 && errno == EINTR)
            continue;
        if (n == 0)
        {
            ULM_LOG(LogType::ERR, 3, "GetClipboard", "Clipboard's owner did not send its text in time.");
            close(fds[0]);
            return Serializer<UInt_64>();
        }
        if (n == -1)
            break;
        if (text.Size() - length < 4096)
        {
            const UInt_64 grown = text.Size() ? text.Size() * 2 : 4096;
            text.Resize(grown);
            if (text.Size() != grown)
            {
                close(fds[0]);
                return Serializer<UInt_64>();
            }
        }
        const ssize_t got = read(fds[0], static_cast<Byte*>(text) + length, text.Size() - length);
        if (got == -1 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0)
        {
            if (got == -1)
            {
                ULM_LOG(LogType::ERR, 4, "GetClipboard",
                        "Failed to read the clipboard with error #" + Str_8::FromNum(static_cast<SInt_32>(errno)) +
                            ".");
                close(fds[0]);
                return Serializer<UInt_64>();
            }
            break;
        }
        length += static_cast<UInt_64>(got);
        if (length > maxClipboardBytes)
        {
            ULM_LOG(LogType::ERR, 5, "GetClipboard",
                    "Clipboard text is larger than " + Str_8::FromNum(maxClipboardBytes) + " bytes; nothing was read.");
            close(fds[0]);
            return Serializer<UInt_64>();
        }
    }
    close(fds[0]);
    text.Resize(length);
    return text;
}

void Window::SetClipboard(Serializer<UInt_64> data)
{
    if (!wl || connectionLost)
    {
        ULM_LOG(LogType::ERR, 0, "SetClipboard", "Window has no connection for the clipboard.");
        return;
    }
    Wayland& w = *wl;
    if (!w.dataDevice)
    {
        ULM_LOG(LogType::ERR, 1, "SetClipboard", "Compositor offers no clipboard.");
        return;
    }
    // The compositor takes a selection only in answer to the user's input, which it knows by its serial.
    if (!w.inputSerial)
    {
        ULM_LOG(LogType::ERR, 2, "SetClipboard", "Clipboard can be set only after input to the window.");
        return;
    }
    static const wl_data_source_listener sourceEvents = {&Wayland::SourceTarget,    &Wayland::SourceSend,
                                                         &Wayland::SourceCancelled, &Wayland::SourceDropPerformed,
                                                         &Wayland::SourceFinished,  &Wayland::SourceAction};
    wl_data_source* source = wl_data_device_manager_create_data_source(w.dataManager);
    for (const char* type : textTypes)
        wl_data_source_offer(source, type);
    wl_data_source_add_listener(source, &sourceEvents, &w);
    // The previous selection's pastes under way keep their own copy of its text.
    if (w.source)
        wl_data_source_destroy(w.source);
    w.source = source;
    w.sourceBytes = std::move(data);
    wl_data_device_set_selection(w.dataDevice, source, w.inputSerial);
    wl_display_flush(w.display);
}

void Window::EnableClientDecorations(bool enable)
{
    clientDecorations = enable;
}

bool Window::IsClientDecorated() const
{
#ifdef ULM_HAVE_LIBDECOR
    return wl && wl->frame;
#else
    return false;
#endif
}

void Window::SetCursorImg(CursorImg img)
{
    cursorImg = img;
    if (!wl || connectionLost)
        return;
    wl->ApplyCursor();
    wl_display_flush(wl->display);
}

CursorImg Window::GetCursorImg() const
{
    return cursorImg;
}

} // namespace ulm
