#include "ulm/ULM.h"
#include "ulm/io/Window_Way.h"

using namespace ulm;

SInt_32 Main(Str_8* appName, Str_8* appVerId, Version* appVer)
{
    *appName = "Test";
    *appVerId = "Release";
    *appVer = Version(1, 0, 0);

    Window win;
    // The window is made with the protocol's own requests alone; a title bar drawn by the window would bring
    // another library's objects and order into them.
    win.EnableClientDecorations(false);
    win.Create_8("Test", Vec2_s32(0, 0), Vec2_u32(800, 600));
    // The window has already logged why; without a connection there is nothing to poll.
    if (!win.IsCreated())
        return 1;
    win.Show();

    // Poll blocks until the compositor sends something, and turns false once the window is closed
    // or the compositor is gone.
    while (win.Poll())
    {
    }

    // A close the user asked for is a normal end; a lost compositor is not.
    return win.IsCloseRequested() ? 0 : 2;
}
