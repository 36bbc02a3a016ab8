#pragma once

#include "ulm/Serializer.h"
#include "ulm/Str.h"
#include "ulm/Vec2.h"
#include "ulm/io/hid/InputHandler.h"

namespace ulm
{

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

    /// Whether Create succeeded and Close has not been called since.
    bool IsCreated() const;
    bool HasFocus() const;
    Vec2_s32 GetCursorPos() const;
    bool IsCursorVisible() const;
    bool IsCursorConstrained() const;
    WindowState GetState() const;
    /// The window's input devices; the window owns the handler.
    InputHandler* GetInputHandler();

protected:
    void ResetBase();
};

} // namespace ulm
