#pragma once

#include "ulm/io/BaseWindow.h"

namespace ulm
{

/// A Wayland top-level window with shared-memory frames to draw into and, where offered, server-side
/// decorations. Everything runs on the thread that creates and polls it.
class Window : public BaseWindow
{
private:
    // The connection, its protocol objects and the frame buffers, kept in the source so that users of the
    // window need none of the protocol glue.
    struct Wayland;
    Wayland* wl;
    Str_8 title;
    Vec2_u32 size;
    bool resizable;
    bool fullscreenWanted;
    bool closeRequested;
    bool connectionLost;
    CursorImg cursorImg;
    bool constrainWanted;
    bool clientDecorations;

public:
    ~Window() override;
    Window();
    Window(const Window& window);
    Window(Window&& window) noexcept;
    Window& operator=(const Window& window);
    Window& operator=(Window&& window) noexcept;

    void Create_32(const Str_32& title, const Vec2_s32& pos, Vec2_u32 scale) override;
    void Create_16(const Str_16& title, const Vec2_s32& pos, Vec2_u32 scale) override;
    /// Connects, makes the top-level with a buffer of `scale` pixels and shows it; `pos` is unused (Wayland
    /// places windows). `IsCreated` tells whether it worked; failures are logged.
    void Create_8(const Str_8& title, const Vec2_s32& pos, Vec2_u32 scale) override;
    void OnCreated() override;
    void Close() override;
    void Show() override;
    void Hide() override;
    /// Dispatches what has arrived, waiting until something does. False once the close event came (it still
    /// waits and dispatches then, so a loop that ignores the result stays idle), and at once when the
    /// connection failed or there is none.
    bool Poll() override;
    bool PollNow() override;
    /// Shows or hides the cursor while it is over the window (hidden: the compositor draws none there).
    void ShowCursor(bool toggle) override;
    /// Keeps the pointer inside the window while it is focused, through the compositor's pointer constraints
    /// (an error log where it has none); `IsCursorConstrained` tells when the compositor does it.
    void ConstrainCursor(bool toggle) override;
    void SetTitle_32(const Str_32& title) override;
    Str_32 GetTitle_32() override;
    void SetTitle_16(const Str_16& title) override;
    Str_16 GetTitle_16() override;
    void SetTitle_8(const Str_8& title) override;
    Str_8 GetTitle_8() override;
    void SetPos(const Vec2_s32& pos) override;
    Vec2_s32 GetPos() override;
    /// Sets the size in pixels of the frames to come; a zero width or height is refused with an error log.
    void SetScale(const Vec2_u32& scale) override;
    /// The size in pixels of the next frame: the last size the compositor configured, or the one set.
    Vec2_u32 GetScale() override;
    /// The clipboard's text as UTF-8 bytes (the `text/plain;charset=utf-8` type, or an older name for it), as of
    /// the last poll. Empty when the clipboard holds no text, and with an error log when it cannot be read: no
    /// connection or clipboard, or an owner that sends nothing for a second (five seconds in all), since a
    /// paste waits for the owner without polling the window.
    Serializer<UInt_64> GetClipboard() override;
    /// Offers all of `data`'s bytes (not from its cursor) as UTF-8 text on the clipboard, until another
    /// program's selection replaces it. The compositor takes it only after input to the window (a key press,
    /// a click): an error log before any. Pastes by other programs are served while the window polls.
    void SetClipboard(Serializer<UInt_64> data) override;
    /// The cursor shown over the window, from the cursor theme: the arrow or the text beam.
    void SetCursorImg(CursorImg img) override;
    /// The cursor image last set (`DEFAULT` at first).
    CursorImg GetCursorImg() const;

    void EnableResizing(bool enable) override;
    bool IsResizable() const override;
    /// Whether a window created from now on draws its own title bar (with libdecor, where the build has it)
    /// when the compositor draws none; on by default. Compositors that draw title bars are always asked to.
    void EnableClientDecorations(bool enable);
    /// Whether the window as created has a title bar that it draws itself.
    bool IsClientDecorated() const;
    /// Before `Create_8` this makes the window fullscreen from its first frame.
    void SetFullscreen(bool enable) override;
    void Minimize() override;
    bool IsCloseRequested() const override;
    WindowFrame GetFrame() override;
    bool Present() override;
    bool IsFrameReady() const override;

    /// An unlinked file of the given size in XDG_RUNTIME_DIR for shared memory, or -1.
    static int CreateShmFile(UInt_64 size);

private:
    void Release();
    void TakeOver(Window& window);
    void SendSizeLimits();
    bool Dispatch(const Char_8* function);
    bool DispatchPending(const Char_8* function);
    void AddDevices();
    void ConnectionFailed(const Char_8* function);
};

} // namespace ulm
