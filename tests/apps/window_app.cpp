// Makes a window the way the environment says, prints every log as it is raised and what became of
// the window (creation reports "on created" from OnCreated), and then closes it or polls it until it ends.
//   WINDOW_APP_SIZE   "W,H" (default 800,600)
//   WINDOW_APP_TITLE  the title in UTF-8 (default "Window")
//   WINDOW_APP_WIDTH  8, 16 or 32: which Create_ variant gets the title (default 8)
//   WINDOW_APP_POLL   poll until Poll reports false instead of closing at once
//   WINDOW_APP_MOVE   move the window into another object before polling
//   WINDOW_APP_SIGNAL with POLL: a SIGUSR1 handler (which does not restart calls) writes "signal" for each
#include "ulm/ULM.h"
#include "ulm/io/Console.h"
#include "ulm/io/Window_Way.h"

#include "../support/DrivenApp.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <utility>

using namespace ulm;
using test::Env;
using test::LogLine;

namespace
{

// Everything goes through the console, which has its own descriptor for standard output.
void Print(const Str_8& line)
{
    Console::Write_8(line, true);
}

void PrintLog(const Log& log)
{
    Print(Str_8(LogLine(log).c_str()));
}

// Tells when creation counted itself done.
class AppWindow : public Window
{
public:
    void OnCreated() override { Print("on created"); }
};

void OnSignal(int)
{
    const char line[] = "signal\n";
    [[maybe_unused]] ssize_t n = write(1, line, sizeof(line) - 1);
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

    AppWindow win;
    // The tests read the protocol as the window itself speaks it, without a title bar library's requests.
    win.EnableClientDecorations(false);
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
    Print(win.IsCreated() ? "created 1" : "created 0");

    if (!std::getenv("WINDOW_APP_POLL"))
    {
        win.Close();
        Print(win.IsCreated() ? "closed 1" : "closed 0");
        Print(win.Poll() ? "poll after close 1" : "poll after close 0");
        return 0;
    }

    if (std::getenv("WINDOW_APP_SIGNAL"))
    {
        struct sigaction action = {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGUSR1, &action, nullptr);
    }
    Window moved;
    Window& polled = std::getenv("WINDOW_APP_MOVE") ? (moved = std::move(win)) : win;
    Print(win.IsCreated() ? "source created 1" : "source created 0");
    while (polled.Poll())
    {
    }
    Print(polled.IsCloseRequested() ? "close requested 1" : "close requested 0");
    return polled.IsCloseRequested() ? 0 : 2;
}
