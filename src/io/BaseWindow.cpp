#include "ulm/io/BaseWindow.h"

namespace ulm
{

BaseWindow::BaseWindow()
    : created(false), focused(false), cursorPos(0, 0), cursorVisible(true), cursorConstrained(false),
      state(WindowState::NONE)
{
}

BaseWindow::BaseWindow(const BaseWindow&) : BaseWindow() {}

BaseWindow& BaseWindow::operator=(const BaseWindow& window)
{
    if (this != &window)
        ResetBase();
    return *this;
}

bool BaseWindow::Poll()
{
    return true;
}

bool BaseWindow::IsCreated() const
{
    return created;
}

bool BaseWindow::HasFocus() const
{
    return focused;
}

Vec2_s32 BaseWindow::GetCursorPos() const
{
    return cursorPos;
}

bool BaseWindow::IsCursorVisible() const
{
    return cursorVisible;
}

bool BaseWindow::IsCursorConstrained() const
{
    return cursorConstrained;
}

WindowState BaseWindow::GetState() const
{
    return state;
}

InputHandler* BaseWindow::GetInputHandler()
{
    return &ih;
}

void BaseWindow::ResetBase()
{
    created = false;
    focused = false;
    cursorPos = Vec2_s32(0, 0);
    cursorVisible = true;
    cursorConstrained = false;
    state = WindowState::NONE;
    ih = InputHandler();
}

} // namespace ulm
