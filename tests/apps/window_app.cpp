// Makes a window the way the environment says, prints every log as it is raised and what became of
// the window, and then closes it or polls it until it ends.
//   WINDOW_APP_SIZE   "W,H" (default 800,600)
//   WINDOW_APP_TITLE  the title in UTF-8 (default "Window")
//   WINDOW_APP_WIDTH  8, 16 or 32: which Create_ variant gets the title (default 8)
//   WINDOW_APP_POLL   poll until Poll reports false instead of closing at once
//   WINDOW_APP_MOVE   move the window into another object before polling
#include "ulm/ULM.h"
#include "ulm/io/Window_Way.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

using namespace ulm;

namespace
{

void PrintLog(const Log& log)
{
    std::printf("LOG %u %s %s\n", static_cast<unsigned>(log.GetCode()),
                log.GetTags().Size() > 2 ? (const char*)log.GetTags()[2] : "-",
                log.GetMsg().Size() ? (const char*)log.GetMsg() : "");
    std::fflush(stdout);
}

const char* Env(const char* name, const char* fallback)
{
    const char* value = std::getenv(name);
    return value ? value : fallback;
}

} // namespace

SInt_32 Main(Str_8* appName, Str_8*, Version*)
{
    *appName = "WindowApp";
    Log::SetRaisedCallback(&PrintLog);
    Log::EnableImmediateMode(true);

    unsigned width = 800, height = 600;
    std::sscanf(Env("WINDOW_APP_SIZE", "800,600"), "%u,%u", &width, &height);
    Str_8 title(Env("WINDOW_APP_TITLE", "Window"));
    const Vec2_s32 pos(0, 0);
    const Vec2_u32 size(width, height);

    Window win;
    switch (std::atoi(Env("WINDOW_APP_WIDTH", "8")))
    {
    case 16:
        win.Create_16(UTF::To_16<UInt_64>(title, title.Size()), pos, size);
        break;
    case 32:
        win.Create_32(UTF::To_32<UInt_64>(title, title.Size()), pos, size);
        break;
    default:
        win.Create_8(title, pos, size);
    }
    std::printf("created %d\n", win.IsCreated() ? 1 : 0);
    std::fflush(stdout);

    if (!std::getenv("WINDOW_APP_POLL"))
    {
        win.Close();
        std::printf("closed %d\n", win.IsCreated() ? 1 : 0);
        std::printf("poll after close %d\n", win.Poll() ? 1 : 0);
        std::fflush(stdout);
        return 0;
    }

    Window moved;
    Window& polled = std::getenv("WINDOW_APP_MOVE") ? (moved = std::move(win)) : win;
    std::printf("source created %d\n", win.IsCreated() ? 1 : 0);
    std::fflush(stdout);
    while (polled.Poll())
    {
    }
    std::printf("close requested %d\n", polled.IsCloseRequested() ? 1 : 0);
    std::fflush(stdout);
    return polled.IsCloseRequested() ? 0 : 2;
}
