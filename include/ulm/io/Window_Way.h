#pragma once

#include "ulm/io/BaseWindow.h"

// The protocol objects stay opaque here, so users of the window need none of the generated glue.
struct wl_display;
struct wl_registry;
struct wl_compositor;
struct wl_surface;
struct wl_shm;
struct wl_buffer;
struct wl_array;
struct xdg_wm_base;
struct xdg_surface;
struct xdg_toplevel;
struct zxdg_decoration_manager_v1;
struct zxdg_toplevel_decoration_v1;

namespace ulm
{

/// A Wayland top-level window with a shared-memory buffer and, where offered, server-side decorations.
class Window : public BaseWindow
{
private:
    wl_display* display;
    wl_registry* registry;
    wl_compositor* compositor;
    wl_surface* wlSurface;
    xdg_wm_base* xdgShell;
    xdg_surface* xdgSurface;
    xdg_toplevel* xdgToplevel;
    wl_shm* shm;
    wl_buffer* buffer;
    zxdg_decoration_manager_v1* decManager;
    zxdg_toplevel_decoration_v1* dec;
    /// The registry listener's user data: the addresses of the handle fields it fills in.
    Serializer<UInt_64> bindings;
    bool closeRequested;
    bool connectionLost;

public:
    ~Window() override;
    Window();
    Window(const Window& window);
    Window(Window&& window) noexcept;
    Window& operator=(const Window& window);
    Window& operator=(Window&& window) noexcept;

    void Create_32(const Str_32& title, const Vec2_s32& pos, Vec2_u32 scale) override;
    void Create_16(const Str_16& title, const Vec2_s32& pos, Vec2_u32 scale) override;
    /// Connects to the compositor (WAYLAND_DISPLAY) and makes a top-level of this title and size with a
    /// shared-memory buffer; the compositor places it, so pos is not used. An ERR log and IsCreated() false when
    /// there is no compositor or it lacks wl_compositor or xdg_wm_base.
    void Create_8(const Str_8& title, const Vec2_s32& pos, Vec2_u32 scale) override;
    void OnCreated() override;
    void Close() override;
    void Show() override;
    void Hide() override;
    /// One blocking dispatch. False once the compositor asked to close the window, the connection
    /// failed, or there is no connection at all, so a loop over it ends instead of spinning.
    bool Poll() override;
    void ShowCursor(bool toggle) override;
    void ConstrainCursor(bool toggle) override;
    void SetTitle_32(const Str_32& title) override;
    Str_32 GetTitle_32() override;
    void SetTitle_16(const Str_16& title) override;
    Str_16 GetTitle_16() override;
    void SetTitle_8(const Str_8& title) override;
    Str_8 GetTitle_8() override;
    void SetPos(const Vec2_s32& pos) override;
    Vec2_s32 GetPos() override;
    void SetScale(const Vec2_u32& scale) override;
    Vec2_u32 GetScale() override;
    Serializer<UInt_64> GetClipboard() override;
    void SetClipboard(Serializer<UInt_64> data) override;
    void SetCursorImg(CursorImg img) override;

    /// Whether the compositor sent the top-level's close event (the user asked to close it).
    bool IsCloseRequested() const;

    /// An unlinked file of the given size in XDG_RUNTIME_DIR for shared memory, or -1.
    static int CreateShmFile(UInt_64 size);

private:
    void CreateBuffer(const Vec2_u32& scale);
    void Release();
    void BuildBindings();
    void TakeOver(Window& window);

    static void RegistryHandler(void* data, wl_registry* registry, UInt_32 name, const char* interface,
                                UInt_32 version);
    static void RegistryRemoved(void* data, wl_registry* registry, UInt_32 name);
    static void ShellPing(void* data, xdg_wm_base* shell, UInt_32 serial);
    static void SurfaceConfigure(void* data, xdg_surface* surface, UInt_32 serial);
    static void Resolution(void* data, xdg_toplevel* toplevel, SInt_32 width, SInt_32 height, wl_array* states);
    static void ToplevelClose(void* data, xdg_toplevel* toplevel);
    static void ToplevelBounds(void* data, xdg_toplevel* toplevel, SInt_32 width, SInt_32 height);
    static void ToplevelCapabilities(void* data, xdg_toplevel* toplevel, wl_array* capabilities);
};

} // namespace ulm
