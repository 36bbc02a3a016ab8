// A window that draws a moving pattern, presents it once per frame (the compositor's frame callbacks set
// the pace) and answers its user: what is typed becomes the title (BackSpace takes a character back; until
// something is typed the title shows the frame count once a second), Control+C copies the title to the
// clipboard and Control+V adds the clipboard's text to it, a marker follows the mouse, a click changes the
// pattern's colours, and Escape or closing the window ends it with exit code 0. Where the desktop draws no
// title bars (weston, GNOME) the window draws its own.
#include <ulm/ULM.h>
#include <ulm/io/Window_Way.h>

#include <chrono>

using namespace ulm;

namespace
{

// Diagonal colour bands that slide by a few pixels each frame. The three parts of a pixel (a band, a fixed
// checker, the band's complement) go to red, green and blue, turned by `palette` places.
void Draw(const WindowFrame& frame, UInt_64 frameNo, UInt_32 palette)
{
    const UInt_32 shift = static_cast<UInt_32>(frameNo * 4);
    for (UInt_32 y = 0; y < frame.height; ++y)
    {
        UInt_32* row = frame.Row(y);
        for (UInt_32 x = 0; x < frame.width; ++x)
        {
            const UInt_32 band = (x + y + shift) & 0xFF;
            const UInt_32 parts[3] = {band, (x ^ y) & 0xFF, 255 - band};
            const UInt_32 red = parts[palette % 3];
            const UInt_32 green = parts[(palette + 1) % 3];
            const UInt_32 blue = parts[(palette + 2) % 3];
            row[x] = 0xFF000000 | red << 16 | green << 8 | blue;
        }
    }
}

// A white cross centred on the pointer, cut at the frame's edges.
void DrawMarker(const WindowFrame& frame, Vec2_s32 at)
{
    constexpr SInt_32 arm = 10, half = 1;
    for (SInt_32 dy = -arm; dy <= arm; ++dy)
        for (SInt_32 dx = -arm; dx <= arm; ++dx)
        {
            const bool onCross = (dy >= -half && dy <= half) || (dx >= -half && dx <= half);
            const SInt_32 x = at.x + dx, y = at.y + dy;
            if (onCross && x >= 0 && y >= 0 && x < static_cast<SInt_32>(frame.width) &&
                y < static_cast<SInt_32>(frame.height))
                frame.Row(static_cast<UInt_32>(y))[x] = 0xFFFFFFFF;
        }
}

// The text without its last character (UTF-8: the continuation bytes go with their lead byte).
Str_8 WithoutLast(const Str_8& text)
{
    UInt_64 end = text.Size();
    while (end && (static_cast<Byte>(text[end - 1]) & 0xC0) == 0x80)
        --end;
    if (end)
        --end;
    return end ? text.Sub(0, end) : Str_8();
}

// Pasted text as a title: up to its first line end, without control characters.
Str_8 TitleLine(const Serializer<UInt_64>& clip)
{
    const Byte* bytes = clip;
    UInt_64 end = 0;
    while (end < clip.Size() && bytes[end] != '\n' && bytes[end] != '\r')
        ++end;
    Str_8 line(end);
    UInt_64 kept = 0;
    for (UInt_64 i = 0; i < end && line.Size() == end; ++i)
        if (bytes[i] >= 0x20 && bytes[i] != 0x7F)
            line[kept++] = static_cast<Char_8>(bytes[i]);
    line.Resize(kept);
    return line;
}

} // namespace

SInt_32 Main(Str_8* appName, Str_8* appVerId, Version* appVer)
{
    *appName = "WindowExample";
    *appVerId = "Release";
    *appVer = Version(1, 0, 0);

    Window win;
    win.Create_8("Window example", Vec2_s32(0, 0), Vec2_u32(640, 480));
    if (!win.IsCreated())
        return 1;
    Keyboard* keyboard = win.GetKeyboard();
    Mouse* mouse = win.GetMouse();

    using Clock = std::chrono::steady_clock;
    Clock::time_point mark = Clock::now();
    UInt_64 frames = 0;
    UInt_64 framesAtMark = 0;
    UInt_32 palette = 0;
    Str_8 typed;

    // PollNow never waits; Present does, until the compositor has shown the previous frame. Each poll also
    // advances the button states, so TOUCHED means "went down since the last turn".
    while (win.PollNow())
    {
        if (keyboard && keyboard->IsTouched(Button("Escape")))
            return 0;
        // With Control held a letter types no text, so these never reach the title by themselves.
        if (keyboard && keyboard->HasModifier(Modifier::CONTROL) && keyboard->IsTouched(Button("c")))
        {
            const Str_8 title = win.GetTitle_8();
            win.SetClipboard(Serializer<UInt_64>(
                Endianness::LE, reinterpret_cast<const Byte*>(static_cast<const Char_8*>(title)), title.Size()));
        }
        if (keyboard && keyboard->HasModifier(Modifier::CONTROL) && keyboard->IsTouched(Button("v")))
        {
            const Str_8 pasted = TitleLine(win.GetClipboard());
            if (pasted.Size())
            {
                typed += pasted;
                win.SetTitle_8(typed);
            }
        }
        if (keyboard && (keyboard->GetText().Size() || keyboard->IsTouched(Button("BackSpace"))))
        {
            typed += keyboard->GetText();
            if (keyboard->IsTouched(Button("BackSpace")))
                typed = WithoutLast(typed);
            win.SetTitle_8(typed.Size() ? typed : Str_8("Window example"));
        }
        if (mouse && mouse->IsTouched(Button("Left")))
            ++palette;

        WindowFrame frame = win.GetFrame();
        if (!frame.IsValid())
        {
            // Nothing to draw into (no shared memory): wait for events instead of spinning.
            if (!win.Poll())
                break;
            continue;
        }
        Draw(frame, frames, palette);
        DrawMarker(frame, win.GetCursorPos());
        if (win.Present())
            ++frames;

        const Clock::time_point now = Clock::now();
        if (now - mark >= std::chrono::seconds(1))
        {
            if (!typed.Size())
                win.SetTitle_8("Window example: " + Str_8::FromNum(frames) + " frames, " +
                               Str_8::FromNum(frames - framesAtMark) + " in the last second");
            mark = now;
            framesAtMark = frames;
        }
    }

    // The user's close is a normal end; a lost compositor is not.
    return win.IsCloseRequested() ? 0 : 1;
}
