#pragma once

#include "ulm/Serializer.h"
#include "ulm/Str.h"
#include "ulm/Vec2.h"
#include "ulm/io/WindowFrame.h"
#include "ulm/io/hid/InputHandler.h"
#include "ulm/io/hid/Keyboard.h"
#include "ulm/io/hid/Mouse.h"

namespace ulm
{

class Img;

enum class WindowState : UInt_8
{
    NONE = 0,
    FULLSCREEN = 1
};

enum class CursorImg : UInt_8
{
    DEFAULT = 0,
    I_BEAM = 1
};

/// How `PresentImg` places an image in the frame; both centre it on black.
enum class ImgFit : UInt_8
{
    SCALE = 0, ///< as large as fits whole, aspect ratio kept
    ACTUAL = 1 ///< one image pixel per frame pixel, cut at the frame's edges
};

/// The state every platform window shares and the operations each platform implements.
class BaseWindow
{
protected:
    bool created;
    bool focused;
    Vec2_s32 cursorPos;
    bool cursorVisible;
    bool cursorConstrained;
    WindowState state;
    InputHandler ih;

public:
    virtual ~BaseWindow() = default;
    BaseWindow();
    /// A window is a live platform object: copies start uncreated and share nothing with the source.
    BaseWindow(const BaseWindow& window);
    BaseWindow& operator=(const BaseWindow& window);

    virtual void Create_32(const Str_32& title, const Vec2_s32& pos, Vec2_u32 scale) = 0;
    virtual void Create_16(const Str_16& title, const Vec2_s32& pos, Vec2_u32 scale) = 0;
    /// Opens the window with this title, position and size in pixels; IsCreated() tells whether it worked
    /// (the failure is logged). The _16 and _32 forms convert the title.
    virtual void Create_8(const Str_8& title, const Vec2_s32& pos, Vec2_u32 scale) = 0;
    virtual void OnCreated() = 0;
    /// Releases the platform window; the object stays and may be created again.
    virtual void Close() = 0;
    virtual void Show() = 0;
    virtual void Hide() = 0;
    /// Handles the events that are waiting; false once the window is done (the base: always true).
    virtual bool Poll();
    virtual void ShowCursor(bool toggle) = 0;
    virtual void ConstrainCursor(bool toggle) = 0;
    virtual void SetTitle_32(const Str_32& title) = 0;
    virtual Str_32 GetTitle_32() = 0;
    virtual void SetTitle_16(const Str_16& title) = 0;
    virtual Str_16 GetTitle_16() = 0;
    virtual void SetTitle_8(const Str_8& title) = 0;
    virtual Str_8 GetTitle_8() = 0;
    virtual void SetPos(const Vec2_s32& pos) = 0;
    virtual Vec2_s32 GetPos() = 0;
    virtual void SetScale(const Vec2_u32& scale) = 0;
    virtual Vec2_u32 GetScale() = 0;
    virtual Serializer<UInt_64> GetClipboard() = 0;
    virtual void SetClipboard(Serializer<UInt_64> data) = 0;
    virtual void SetCursorImg(CursorImg img) = 0;

    /// A resizable window takes the sizes the compositor offers; a fixed one keeps its own (default: resizable).
    virtual void EnableResizing(bool enable) = 0;
    /// Whether the window takes the sizes the compositor offers.
    virtual bool IsResizable() const = 0;
    /// Asks the compositor for fullscreen or back; `GetState` changes once the compositor agrees.
    virtual void SetFullscreen(bool enable) = 0;
    /// Asks the compositor to minimise the window; what follows is the compositor's.
    virtual void Minimize() = 0;
    /// Dispatches what has arrived without waiting; false as `Poll` is. The base returns true.
    virtual bool PollNow();
    /// Whether the user asked to close the window (its close button, a window manager's kill).
    virtual bool IsCloseRequested() const = 0;
    /// The frame to draw into next, sized as the window is now; an invalid frame when none can be had.
    /// The same frame is returned until it is presented or the window's size changes.
    virtual WindowFrame GetFrame() = 0;
    /// Shows the frame from `GetFrame`. Waits until the compositor has shown the previous one, so a loop that
    /// presents every turn draws once per frame. False when nothing was shown: no frame taken, the connection
    /// is gone, or the size changed since `GetFrame` (draw again at the new size).
    virtual bool Present() = 0;
    /// Whether `Present` would show a frame at once rather than wait for the compositor.
    virtual bool IsFrameReady() const = 0;

    /// Draws an image into the next frame and presents it: any channel layout and sample depth the image
    /// conversions accept, alpha blended over black, placed as `fit` says. False (with an error log for an
    /// image it cannot show) when nothing was shown.
    bool PresentImg(const Img& img, ImgFit fit);

    /// Whether Create succeeded and Close has not been called since.
    bool IsCreated() const;
    bool HasFocus() const;
    Vec2_s32 GetCursorPos() const;
    bool IsCursorVisible() const;
    bool IsCursorConstrained() const;
    WindowState GetState() const;
    /// The window's input devices; the window owns the handler.
    InputHandler* GetInputHandler();
    /// The keyboard that the window feeds (the handler's device of id `Keyboard::deviceId`), or null before
    /// the first creation; the handler owns it.
    Keyboard* GetKeyboard() const;
    /// The mouse that the window feeds (the handler's device of id `Mouse::deviceId`), or null before the
    /// first creation; the handler owns it.
    Mouse* GetMouse() const;

protected:
    void ResetBase();
};

} // namespace ulm
