// A window that draws a moving pattern, presents it once per frame (the compositor's frame callbacks set
// the pace), shows its frame count in the title once a second, and ends with exit code 0 when the user
// closes it.
#include <ulm/ULM.h>
#include <ulm/io/Window_Way.h>

#include <chrono>

using namespace ulm;

namespace
{

// Diagonal colour bands that slide by a few pixels each frame.
void Draw(const WindowFrame& frame, UInt_64 frameNo)
{
    const UInt_32 shift = static_cast<UInt_32>(frameNo * 4);
    for (UInt_32 y = 0; y < frame.height; ++y)
    {
        UInt_32* row = frame.Row(y);
        for (UInt_32 x = 0; x < frame.width; ++x)
        {
            const UInt_32 band = (x + y + shift) & 0xFF;
            const UInt_32 red = band;
            const UInt_32 green = (x ^ y) & 0xFF;
            const UInt_32 blue = 255 - band;
            row[x] = 0xFF000000 | red << 16 | green << 8 | blue;
        }
    }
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

    using Clock = std::chrono::steady_clock;
    Clock::time_point mark = Clock::now();
    UInt_64 frames = 0;
    UInt_64 framesAtMark = 0;

    // PollNow never waits; Present does, until the compositor has shown the previous frame.
    while (win.PollNow())
    {
        WindowFrame frame = win.GetFrame();
        if (!frame.IsValid())
        {
            // Nothing to draw into (no shared memory): wait for events instead of spinning.
            if (!win.Poll())
                break;
            continue;
        }
        Draw(frame, frames);
        if (win.Present())
            ++frames;

        const Clock::time_point now = Clock::now();
        if (now - mark >= std::chrono::seconds(1))
        {
            win.SetTitle_8("Window example: " + Str_8::FromNum(frames) + " frames, " +
                           Str_8::FromNum(frames - framesAtMark) + " in the last second");
            mark = now;
            framesAtMark = frames;
        }
    }

    // The user's close is a normal end; a lost compositor is not.
    return win.IsCloseRequested() ? 0 : 1;
}
