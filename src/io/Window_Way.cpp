#include "ulm/io/Window_Way.h"

#include "ulm/Log.h"
#include "ulm/UTF.h"
#include "ulm/io/Console.h"
#include "ulm/io/xdg-decoration.h"
#include "ulm/io/xdg-shell-client-protocol.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

namespace ulm
{

namespace
{

constexpr const char* appId = "keprqmrdfHV";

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

} // namespace

Window::~Window()
{
    Release();
}

Window::Window()
    : display(nullptr), registry(nullptr), compositor(nullptr), wlSurface(nullptr), xdgShell(nullptr),
      xdgSurface(nullptr), xdgToplevel(nullptr), shm(nullptr), buffer(nullptr), decManager(nullptr), dec(nullptr),
      bindings(Endianness::LE), closeRequested(false), connectionLost(false)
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
    display = window.display;
    registry = window.registry;
    compositor = window.compositor;
    wlSurface = window.wlSurface;
    xdgShell = window.xdgShell;
    xdgSurface = window.xdgSurface;
    xdgToplevel = window.xdgToplevel;
    shm = window.shm;
    buffer = window.buffer;
    decManager = window.decManager;
    dec = window.dec;
    closeRequested = window.closeRequested;
    connectionLost = window.connectionLost;
    created = window.created;

    window.display = nullptr;
    window.registry = nullptr;
    window.compositor = nullptr;
    window.wlSurface = nullptr;
    window.xdgShell = nullptr;
    window.xdgSurface = nullptr;
    window.xdgToplevel = nullptr;
    window.shm = nullptr;
    window.buffer = nullptr;
    window.decManager = nullptr;
    window.dec = nullptr;
    window.closeRequested = false;
    window.connectionLost = false;
    window.created = false;

    // The listeners were given the source's addresses; events from now on must reach this window.
    BuildBindings();
    if (registry)
        wl_proxy_set_user_data(reinterpret_cast<wl_proxy*>(registry), &bindings);
    if (xdgToplevel)
        wl_proxy_set_user_data(reinterpret_cast<wl_proxy*>(xdgToplevel), this);
}

void Window::BuildBindings()
{
    bindings = Serializer<UInt_64>(Endianness::LE);
    bindings.Write<UInt_64>(reinterpret_cast<UInt_64>(&compositor));
    bindings.Write<UInt_64>(reinterpret_cast<UInt_64>(&xdgShell));
    bindings.Write<UInt_64>(reinterpret_cast<UInt_64>(&shm));
    bindings.Write<UInt_64>(reinterpret_cast<UInt_64>(&decManager));
}

void Window::RegistryHandler(void* data, wl_registry* registry, UInt_32 name, const char* interface, UInt_32)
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

void Window::RegistryRemoved(void*, wl_registry*, UInt_32) {}

void Window::ShellPing(void*, xdg_wm_base* shell, UInt_32 serial)
{
    xdg_wm_base_pong(shell, serial);
}

void Window::SurfaceConfigure(void*, xdg_surface* surface, UInt_32 serial)
{
    xdg_surface_ack_configure(surface, serial);
}

void Window::Resolution(void*, xdg_toplevel*, SInt_32 width, SInt_32 height, wl_array*)
{
    Console::Write_8("Resolution: " + Str_8::FromNum(width) + "x" + Str_8::FromNum(height), true);
}

void Window::ToplevelClose(void* data, xdg_toplevel*)
{
    static_cast<Window*>(data)->closeRequested = true;
}

void Window::ToplevelBounds(void*, xdg_toplevel*, SInt_32, SInt_32) {}

void Window::ToplevelCapabilities(void*, xdg_toplevel*, wl_array*) {}

void Window::Create_32(const Str_32& title, const Vec2_s32& pos, Vec2_u32 scale)
{
    Create_8(UTF::To_8(title), pos, scale);
}

void Window::Create_16(const Str_16& title, const Vec2_s32& pos, Vec2_u32 scale)
{
    Create_8(UTF::To_8(title), pos, scale);
}

void Window::Create_8(const Str_8& title, const Vec2_s32&, Vec2_u32 scale)
{
    static const wl_registry_listener registryEvents = {&Window::RegistryHandler, &Window::RegistryRemoved};
    static const xdg_wm_base_listener shellEvents = {&Window::ShellPing};
    static const xdg_surface_listener surfaceEvents = {&Window::SurfaceConfigure};
    static const xdg_toplevel_listener toplevelEvents = {&Window::Resolution, &Window::ToplevelClose,
                                                         &Window::ToplevelBounds, &Window::ToplevelCapabilities};

    // A second creation starts over rather than leaking the first connection.
    Release();

    display = wl_display_connect(nullptr);
    if (!display)
    {
        ULM_LOG(LogType::ERR, 0, "Create_8", "Failed to connect to display server.");
        return;
    }

    BuildBindings();
    registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryEvents, &bindings);
    wl_display_dispatch(display);
    wl_display_roundtrip(display);

    // A half-made window keeps no connection, so nobody polls it.
    if (!compositor || !xdgShell)
    {
        ULM_LOG(LogType::ERR, 1, "Create_8", "Can't find required interfaces.");
        Release();
        return;
    }

    xdg_wm_base_add_listener(xdgShell, &shellEvents, nullptr);
    wlSurface = wl_compositor_create_surface(compositor);
    if (!wlSurface)
    {
        ULM_LOG(LogType::ERR, 2, "Create_8", "Can't create surface.");
        Release();
        return;
    }

    if (shm)
        CreateBuffer(scale);

    xdgSurface = xdg_wm_base_get_xdg_surface(xdgShell, wlSurface);
    xdg_surface_add_listener(xdgSurface, &surfaceEvents, nullptr);
    xdgToplevel = xdg_surface_get_toplevel(xdgSurface);
    // The window itself is the top-level's user data, so the close event can be recorded.
    xdg_toplevel_add_listener(xdgToplevel, &toplevelEvents, this);

    xdg_toplevel_set_title(xdgToplevel, title.Size() ? static_cast<const Char_8*>(title) : "");
    xdg_toplevel_set_app_id(xdgToplevel, appId);

    if (decManager)
    {
        dec = zxdg_decoration_manager_v1_get_toplevel_decoration(decManager, xdgToplevel);
        zxdg_toplevel_decoration_v1_set_mode(dec, ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
    }

    wl_surface_commit(wlSurface);
    wl_display_roundtrip(display);

    wl_surface_attach(wlSurface, buffer, 0, 0);
    wl_surface_commit(wlSurface);
    wl_display_roundtrip(display);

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

void Window::CreateBuffer(const Vec2_u32& scale)
{
    const UInt_64 stride = static_cast<UInt_64>(scale.x) * 4;
    const UInt_64 size = stride * scale.y;
    // The pool's size travels as a signed 32-bit value; anything larger would wrap.
    if (size > 0x7FFFFFFF)
    {
        ULM_LOG(LogType::ERR, 1, "CreateBuffer",
                "Buffer of " + Str_8::FromNum(scale.x) + "x" + Str_8::FromNum(scale.y) +
                    " pixels is too large for shared memory.");
        return;
    }

    int fd = CreateShmFile(size);
    void* pixels = fd == -1 || !size ? MAP_FAILED : mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED)
    {
        ULM_LOG(LogType::ERR, 0, "CreateBuffer", "Failed to map shared memory file.");
        if (fd != -1)
            close(fd);
        return;
    }
    // The window never draws, so the mapping is not kept; the compositor reads the file itself.
    munmap(pixels, size);

    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<SInt_32>(size));
    buffer = wl_shm_pool_create_buffer(pool, 0, static_cast<SInt_32>(scale.x), static_cast<SInt_32>(scale.y),
                                       static_cast<SInt_32>(stride), WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
}

void Window::Close()
{
    Release();
    created = false;
}

void Window::Release()
{
    // The decoration goes before its top-level, which the protocol requires.
    if (dec)
    {
        zxdg_toplevel_decoration_v1_destroy(dec);
        dec = nullptr;
    }
    if (xdgToplevel)
    {
        xdg_toplevel_destroy(xdgToplevel);
        xdgToplevel = nullptr;
    }
    if (xdgSurface)
    {
        xdg_surface_destroy(xdgSurface);
        xdgSurface = nullptr;
    }
    if (xdgShell)
    {
        xdg_wm_base_destroy(xdgShell);
        xdgShell = nullptr;
    }
    if (wlSurface)
    {
        wl_surface_destroy(wlSurface);
        wlSurface = nullptr;
    }
    if (buffer)
    {
        wl_buffer_destroy(buffer);
        buffer = nullptr;
    }
    if (decManager)
    {
        zxdg_decoration_manager_v1_destroy(decManager);
        decManager = nullptr;
    }
    if (shm)
    {
        wl_shm_destroy(shm);
        shm = nullptr;
    }
    if (compositor)
    {
        wl_compositor_destroy(compositor);
        compositor = nullptr;
    }
    if (registry)
    {
        wl_registry_destroy(registry);
        registry = nullptr;
    }
    if (display)
    {
        wl_display_disconnect(display);
        display = nullptr;
    }
    closeRequested = false;
    connectionLost = false;
}

bool Window::Poll()
{
    if (!display || connectionLost || closeRequested)
        return false;
    if (wl_display_dispatch(display) == -1)
    {
        int err = errno ? errno : wl_display_get_error(display);
        connectionLost = true;
        ULM_LOG(LogType::ERR, 0, "Poll",
                "Failed to dispatch display events with error #" + Str_8::FromNum(static_cast<SInt_32>(err)) + ".");
        return false;
    }
    return !closeRequested;
}

bool Window::IsCloseRequested() const
{
    return closeRequested;
}

void Window::Show() {}

void Window::Hide() {}

void Window::ShowCursor(bool) {}

void Window::ConstrainCursor(bool) {}

void Window::SetTitle_32(const Str_32&) {}

Str_32 Window::GetTitle_32()
{
    return Str_32();
}

void Window::SetTitle_16(const Str_16&) {}

Str_16 Window::GetTitle_16()
{
    return Str_16();
}

void Window::SetTitle_8(const Str_8&) {}

Str_8 Window::GetTitle_8()
{
    return Str_8();
}

void Window::SetPos(const Vec2_s32&) {}

Vec2_s32 Window::GetPos()
{
    return Vec2_s32(0, 0);
}

void Window::SetScale(const Vec2_u32&) {}

Vec2_u32 Window::GetScale()
{
    return Vec2_u32(0, 0);
}

Serializer<UInt_64> Window::GetClipboard()
{
    return Serializer<UInt_64>();
}

void Window::SetClipboard(Serializer<UInt_64>) {}

void Window::SetCursorImg(CursorImg) {}

} // namespace ulm
