#include "ulm/io/Window_Way.h"

#include "ulm/Log.h"
#include "ulm/UTF.h"
#include "ulm/io/Console.h"

#include "xdg-decoration.h"
#include "xdg-shell-client-protocol.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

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

// Rows of the binding table: each interface the window binds and the table offset of its field.
struct Binding
{
    const char* name;
    const wl_interface* interface;
    UInt_64 offset;
};

const Binding bindingRows[] = {
    {"wl_compositor", &wl_compositor_interface, 0},
    {"xdg_wm_base", &xdg_wm_base_interface, 8},
    {"wl_shm", &wl_shm_interface, 16},
    {"zxdg_decoration_manager_v1", &zxdg_decoration_manager_v1_interface, 24},
};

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
    // The registry listener's user data: the addresses of the handle fields it fills in.
    Serializer<UInt_64> bindings;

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

    explicit Wayland(Window* owner) : owner(owner), bindings(Endianness::LE)
    {
        bindings.Write<UInt_64>(reinterpret_cast<UInt_64>(&compositor));
        bindings.Write<UInt_64>(reinterpret_cast<UInt_64>(&xdgShell));
        bindings.Write<UInt_64>(reinterpret_cast<UInt_64>(&shm));
        bindings.Write<UInt_64>(reinterpret_cast<UInt_64>(&decManager));
    }

    ~Wayland()
    {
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

    bool ExactSize() const { return fullscreen || maximized; }

    bool CreateBuffer(ShmBuffer& slot, const Vec2_u32& scale);
    void DestroyBuffer(ShmBuffer& slot);
    void ApplyConfigure();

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
};

void Window::Wayland::RegistryHandler(void* data, wl_registry* registry, UInt_32 name, const char* interface, UInt_32)
{
    Serializer<UInt_64>* table = static_cast<Serializer<UInt_64>*>(data);
    UInt_64 length = std::strlen(interface);
    for (const Binding& row : bindingRows)
    {
        if (length != std::strlen(row.name) || std::memcmp(interface, row.name, length) != 0)
            continue;
        table->SetOffset(row.offset);
        void** field = reinterpret_cast<void**>(table->Read<UInt_64>());
        // A second announcement of the same interface would leak the first proxy; keep the first.
        if (!*field)
            *field = wl_registry_bind(registry, name, row.interface, 1);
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
    : wl(nullptr), size(0, 0), resizable(true), fullscreenWanted(false), closeRequested(false), connectionLost(false)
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
    created = window.created;
    state = window.state;

    window.wl = nullptr;
    window.size = Vec2_u32(0, 0);
    window.resizable = true;
    window.fullscreenWanted = false;
    window.closeRequested = false;
    window.connectionLost = false;
    window.created = false;
    window.state = WindowState::NONE;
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

    ShmBuffer& first = wl->buffers[0];
    if (wl->shm && !wl->CreateBuffer(first, scale))
    {
        wl->failedSize = scale;
        wl->hasFailedSize = true;
    }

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
    if (wl_display_dispatch(wl->display) == -1)
    {
        ConnectionFailed(function);
        return false;
    }
    return true;
}

bool Window::Poll()
{
    if (!wl || connectionLost)
        return false;
    // After the close event this still waits for events, so that a loop which ignores the result stays idle
    // and the compositor's pings are answered.
    Dispatch("Poll");
    return !closeRequested && !connectionLost;
}

bool Window::PollNow()
{
    if (!wl || connectionLost)
        return false;
    wl_display* display = wl->display;
    if (wl_display_dispatch_pending(display) == -1)
    {
        ConnectionFailed("PollNow");
        return false;
    }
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
    if (wl_display_dispatch_pending(display) == -1)
    {
        ConnectionFailed("PollNow");
        return false;
    }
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
    if (!wl || !wl->xdgToplevel)
        return;
    // Zero lifts a limit; equal limits ask the compositor for a window of exactly the window's own size (not
    // the one it has while fullscreen or maximised, which sway also uses for tiled windows).
    const Vec2_u32 own = wl->ExactSize() ? wl->windowedSize : size;
    const SInt_32 width = resizable ? 0 : static_cast<SInt_32>(own.x);
    const SInt_32 height = resizable ? 0 : static_cast<SInt_32>(own.y);
    xdg_toplevel_set_min_size(wl->xdgToplevel, width, height);
    xdg_toplevel_set_max_size(wl->xdgToplevel, width, height);
}

void Window::EnableResizing(bool enable)
{
    resizable = enable;
    if (!wl || !wl->xdgToplevel)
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
    if (!wl || !wl->xdgToplevel)
        return;
    if (enable)
        xdg_toplevel_set_fullscreen(wl->xdgToplevel, nullptr);
    else
        xdg_toplevel_unset_fullscreen(wl->xdgToplevel);
    wl_display_flush(wl->display);
}

void Window::Minimize()
{
    if (!wl || !wl->xdgToplevel)
        return;
    xdg_toplevel_set_minimized(wl->xdgToplevel);
    wl_display_flush(wl->display);
}

void Window::Show() {}

void Window::Hide() {}

void Window::ShowCursor(bool) {}

void Window::ConstrainCursor(bool) {}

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
    if (!wl || !wl->xdgToplevel)
        return;
    xdg_toplevel_set_title(wl->xdgToplevel, title.Size() ? static_cast<const Char_8*>(WireTitle(title)) : "");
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
    if (!resizable && wl && wl->xdgToplevel)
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
    return Serializer<UInt_64>();
}

void Window::SetClipboard(Serializer<UInt_64>) {}

void Window::SetCursorImg(CursorImg) {}

} // namespace ulm
