// A window that presents a frame every turn of a non-blocking loop, driven by lines on standard input and
// reporting on standard output, so tests can change what it shows and learn when the compositor shows it.
//   DRAW_SIZE        "W,H" at creation (default 320,240)
//   DRAW_COLOR       the first colour, RRGGBB (default 000000)
//   DRAW_FULLSCREEN  ask for fullscreen before creation
//   DRAW_AFTER_CLOSE "poll": after the close event, call Poll for ever instead of ending
//   DRAW_DECORATIONS "0": no title bar drawn by the window itself
// Commands, one per line: "color RRGGBB", "title TEXT", "fullscreen 0|1", "minimize", "resizable 0|1",
// "scale W H", "image PATH scale|actual" (present that image from now on), "count" (present as fast as the
// loop can for a second and report how many frames were shown), "quit".
// Reports: "decorated 0|1" (a title bar drawn by the window), "created 0|1", "size WxH state S" on every change, "shown
// WHAT WxH" once a frame with new content, size or state is known to be on screen (its frame callback came; WHAT is the
// colour or "image PATH FIT"), "ack COMMAND", "frames N", "close".
#include "ulm/ULM.h"
#include "ulm/io/Console.h"
#include "ulm/io/Window_Way.h"
#include "ulm/io/img/Img.h"

#include "../support/DrivenApp.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <string>
#include <unistd.h>

using namespace ulm;
using test::Commands;
using test::Env;
using test::LogLine;

namespace
{

void Print(const std::string& line)
{
    Console::Write_8(Str_8(line.c_str()), true);
}

void PrintLog(const Log& log)
{
    Print(LogLine(log));
}

struct Content
{
    std::string what;
    UInt_32 width = 0;
    UInt_32 height = 0;
    WindowState state = WindowState::NONE;
    bool operator==(const Content&) const = default;
};

} // namespace

SInt_32 Main(Str_8* appName, Str_8*, Version*)
{
    *appName = "WindowDraw";
    Log::SetRaisedCallback(&PrintLog);
    Log::EnableImmediateMode(true);

    unsigned width = 320, height = 240;
    std::sscanf(Env("DRAW_SIZE", "320,240"), "%u,%u", &width, &height);
    UInt_32 color = 0xFF000000 | static_cast<UInt_32>(std::strtoul(Env("DRAW_COLOR", "000000"), nullptr, 16));
    const bool pollAfterClose = std::string(Env("DRAW_AFTER_CLOSE", "")) == "poll";

    Window win;
    if (std::getenv("DRAW_FULLSCREEN"))
        win.SetFullscreen(true);
    if (std::string(Env("DRAW_DECORATIONS", "1")) == "0")
        win.EnableClientDecorations(false);
    win.Create_8("Draw", Vec2_s32(0, 0), Vec2_u32(width, height));
    Print(win.IsClientDecorated() ? "decorated 1" : "decorated 0");
    Print(win.IsCreated() ? "created 1" : "created 0");
    if (!win.IsCreated())
        return 1;

    Commands commands;
    Img image;
    std::string imagePath;
    ImgFit fit = ImgFit::SCALE;
    bool showImage = false;
    Content committed, reported;
    Vec2_u32 lastSize(0, 0);
    WindowState lastState = WindowState::NONE;
    bool first = true;

    // One frame of the current content; true when it was committed.
    auto present = [&]() -> bool
    {
        Content now;
        bool done;
        if (showImage)
        {
            now.what = "image " + imagePath;
            done = win.PresentImg(image, fit);
        }
        else
        {
            char hex[8];
            std::snprintf(hex, sizeof(hex), "%06x", color & 0xFFFFFF);
            now.what = hex;
            WindowFrame frame = win.GetFrame();
            if (!frame.IsValid())
                return false;
            for (UInt_32 y = 0; y < frame.height; ++y)
            {
                UInt_32* row = frame.Row(y);
                for (UInt_32 x = 0; x < frame.width; ++x)
                    row[x] = color;
            }
            done = win.Present();
        }
        if (!done)
            return false;
        // Present waited for the frame callback of the one before, so that one is on screen now.
        if (!committed.what.empty() && !(committed == reported))
        {
            Print("shown " + committed.what + " " + std::to_string(committed.width) + "x" +
                  std::to_string(committed.height));
            reported = committed;
        }
        now.width = win.GetScale().x;
        now.height = win.GetScale().y;
        now.state = win.GetState();
        committed = now;
        return true;
    };

    while (true)
    {
        const bool alive = win.PollNow();
        if (win.IsCloseRequested())
        {
            Print("close");
            if (!pollAfterClose)
                return 0;
            while (true)
                win.Poll();
        }
        if (!alive)
            return 2;

        std::string line;
        while (commands.Next(line))
        {
            const std::string command = line.substr(0, line.find(' '));
            const std::string arg = line.find(' ') == std::string::npos ? "" : line.substr(line.find(' ') + 1);
            if (command == "color")
            {
                color = 0xFF000000 | static_cast<UInt_32>(std::strtoul(arg.c_str(), nullptr, 16));
                showImage = false;
            }
            else if (command == "title")
                win.SetTitle_8(Str_8(arg.c_str()));
            else if (command == "fullscreen")
                win.SetFullscreen(arg == "1");
            else if (command == "minimize")
                win.Minimize();
            else if (command == "resizable")
                win.EnableResizing(arg == "1");
            else if (command == "scale")
            {
                unsigned w = 0, h = 0;
                std::sscanf(arg.c_str(), "%u %u", &w, &h);
                win.SetScale(Vec2_u32(w, h));
            }
            else if (command == "image")
            {
                imagePath = arg;
                fit = arg.substr(arg.rfind(' ') + 1) == "actual" ? ImgFit::ACTUAL : ImgFit::SCALE;
                image = Img(Str_8(arg.substr(0, arg.rfind(' ')).c_str()));
                showImage = true;
            }
            else if (command == "count")
            {
                // As fast as the loop can: only the frame callbacks hold it back.
                using Clock = std::chrono::steady_clock;
                UInt_64 frames = 0;
                const Clock::time_point end = Clock::now() + std::chrono::seconds(1);
                while (Clock::now() < end && win.PollNow())
                    frames += present() ? 1 : 0;
                Print("frames " + std::to_string(frames));
            }
            else if (command == "quit")
                return 0;
            Print("ack " + line);
            if (command == "title")
                Print("title " + std::string(static_cast<const Char_8*>(win.GetTitle_8())));
        }

        if (first || !(win.GetScale() == lastSize) || win.GetState() != lastState)
        {
            lastSize = win.GetScale();
            lastState = win.GetState();
            first = false;
            Print("size " + std::to_string(lastSize.x) + "x" + std::to_string(lastSize.y) + " state " +
                  std::to_string(static_cast<int>(lastState)));
        }
        present();
    }
}
