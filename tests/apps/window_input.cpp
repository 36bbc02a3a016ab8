// A window that reports what its input devices show after each poll, so tests can type and point into it
// under a compositor and read back what the application saw.
//   INPUT_LOOP   "poll" (default): one blocking Poll per turn, nothing read from standard input;
//                "driven": PollNow, then the commands that arrived on standard input, then a short wait
//   INPUT_TITLE  the window's title (default "Input")
//   INPUT_COLOR  the colour the window is filled with, RRGGBB (default 2060a0)
//   INPUT_MOVE   move the window into another object after creation
// Commands (driven): "cursor 0|1" (ShowCursor), "image default|beam" (SetCursorImg), "constrain 0|1",
// "copy TEXT" (SetClipboard), "quit". Each is acknowledged with "ack COMMAND" once a frame presented after it
// is on screen. "paste" answers at once with "paste [TEXT]" (GetClipboard). "hold" stops polling
// (acknowledged at once) until the line "resume" arrives.
// Reports, each line starting with "@N " where N counts the polls:
//   "shown" once the first frame is on screen; "focus 0|1"; "key NAME STATE" and "button NAME STATE" for each
//   button whose state changed with that poll (STATE: TOUCHED, PRESSED, JUST_RELEASED, RELEASED), after
//   "new key NAME" or "new button NAME" when the device first has the button (even one never seen down);
//   "text [TEXT]" with the UTF-8 typed since the poll before; "mods N" when the modifier bits change;
//   "cursor X Y" when the pointer moved; "scroll X Y" when it scrolled; "constrained 0|1"; "close".
#include "ulm/ULM.h"
#include "ulm/io/Console.h"
#include "ulm/io/Window_Way.h"

#include "../support/DrivenApp.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <utility>

using namespace ulm;
using test::Commands;
using test::Env;
using test::LogLine;

namespace
{

UInt_64 polls = 0;

void Print(const std::string& line)
{
    const std::string text = "@" + std::to_string(polls) + " " + line;
    Console::Write_8(Str_8(text.c_str()), true);
}

void PrintLog(const Log& log)
{
    Print(LogLine(log));
}

const char* StateName(State state)
{
    switch (state)
    {
    case State::TOUCHED:
        return "TOUCHED";
    case State::PRESSED:
        return "PRESSED";
    case State::JUST_RELEASED:
        return "JUST_RELEASED";
    default:
        return "RELEASED";
    }
}

// Whole lines that arrived on standard input, waiting at most the given time for the first.
// The states each device showed at the poll before, to report only what changed.
class Reporter
{
public:
    void Report(Window& win)
    {
        if (win.HasFocus() != focus)
        {
            focus = win.HasFocus();
            Print(focus ? "focus 1" : "focus 0");
        }
        if (Keyboard* kb = win.GetKeyboard())
        {
            Buttons(*kb, "key ", keys);
            const Str_8 text = kb->GetText();
            if (text.Size())
                Print("text [" + std::string(static_cast<const Char_8*>(text)) + "]");
            if (kb->GetModifiers() != mods)
            {
                mods = kb->GetModifiers();
                Print("mods " + std::to_string(mods));
            }
        }
        if (Mouse* mouse = win.GetMouse())
        {
            Buttons(*mouse, "button ", buttons);
            const Vec2_f scroll = mouse->GetScroll();
            if (scroll.x != 0 || scroll.y != 0)
            {
                char text[64];
                std::snprintf(text, sizeof(text), "scroll %g %g", scroll.x, scroll.y);
                Print(text);
            }
        }
        const Vec2_s32 pos = win.GetCursorPos();
        if (pos.x != cursor.x || pos.y != cursor.y)
        {
            cursor = pos;
            Print("cursor " + std::to_string(pos.x) + " " + std::to_string(pos.y));
        }
        if (win.IsCursorConstrained() != constrained)
        {
            constrained = win.IsCursorConstrained();
            Print(constrained ? "constrained 1" : "constrained 0");
        }
    }

private:
    void Buttons(const HID& device, const std::string& prefix, std::map<std::string, State>& seen)
    {
        Vector<const ButtonState*, UInt_64> all = device.GetAllUp();
        Vector<const ButtonState*, UInt_64> down = device.GetAllDown();
        for (UInt_64 i = 0; i < down.Size(); ++i)
            all.Push(down[i]);
        for (UInt_64 i = 0; i < all.Size(); ++i)
        {
            const std::string name = static_cast<const Char_8*>(all[i]->GetButton().GetName());
            const State state = all[i]->GetState();
            auto at = seen.find(name);
            if (at == seen.end())
                Print("new " + prefix + name);
            if (at == seen.end() ? state != State::RELEASED : at->second != state)
                Print(prefix + name + " " + StateName(state));
            seen[name] = state;
        }
    }

    bool focus = false;
    std::map<std::string, State> keys, buttons;
    UInt_32 mods = 0;
    Vec2_s32 cursor = Vec2_s32(0, 0);
    bool constrained = false;
};

} // namespace

SInt_32 Main(Str_8* appName, Str_8*, Version*)
{
    *appName = "WindowInput";
    Log::SetRaisedCallback(&PrintLog);
    Log::EnableImmediateMode(true);

    const bool driven = std::string(Env("INPUT_LOOP", "poll")) == "driven";
    const UInt_32 color = 0xFF000000 | static_cast<UInt_32>(std::strtoul(Env("INPUT_COLOR", "2060a0"), nullptr, 16));

    Window made;
    made.Create_8(Env("INPUT_TITLE", "Input"), Vec2_s32(0, 0), Vec2_u32(320, 240));
    Window moved;
    if (std::getenv("INPUT_MOVE"))
        moved = std::move(made);
    Window& win = std::getenv("INPUT_MOVE") ? moved : made;
    Print(win.IsCreated() ? "created 1" : "created 0");
    if (!win.IsCreated())
        return 1;

    // Fills a frame of the window's current size; true once it was committed.
    auto draw = [&]()
    {
        WindowFrame frame = win.GetFrame();
        if (!frame.IsValid())
            return false;
        for (UInt_32 y = 0; y < frame.height; ++y)
        {
            UInt_32* row = frame.Row(y);
            for (UInt_32 x = 0; x < frame.width; ++x)
                row[x] = color;
        }
        return win.Present();
    };

    Reporter reporter;
    Commands commands;
    Vec2_u32 drawnSize = win.GetScale();
    bool drawn = draw();
    bool shown = false;
    std::string awaiting; // a command acknowledged once the frame after it is on screen
    while (true)
    {
        // Waiting for a frame to be shown, or with nothing to read, the loop sleeps in Poll.
        const bool alive = driven && shown && awaiting.empty() ? win.PollNow() : win.Poll();
        ++polls;
        reporter.Report(win);
        if (win.IsCloseRequested())
        {
            Print("close");
            return 0;
        }
        if (!alive)
            return 2;
        // A new size needs a new frame, or the compositor keeps showing the old one.
        if (!drawn || !(win.GetScale() == drawnSize))
        {
            drawnSize = win.GetScale();
            drawn = draw();
        }
        if (drawn && win.IsFrameReady())
        {
            if (!shown)
                Print("shown");
            shown = true;
            if (!awaiting.empty())
                Print("ack " + awaiting);
            awaiting.clear();
        }
        if (!driven)
            continue;

        std::string line;
        if (awaiting.empty() && commands.Next(line, 5))
        {
            const std::string command = line.substr(0, line.find(' '));
            const std::string arg = line.find(' ') == std::string::npos ? "" : line.substr(line.find(' ') + 1);
            if (command == "cursor")
                win.ShowCursor(arg == "1");
            else if (command == "image")
                win.SetCursorImg(arg == "beam" ? CursorImg::I_BEAM : CursorImg::DEFAULT);
            else if (command == "constrain")
                win.ConstrainCursor(arg == "1");
            else if (command == "copy")
                win.SetClipboard(
                    Serializer<UInt_64>(Endianness::LE, reinterpret_cast<const Byte*>(arg.data()), arg.size()));
            else if (command == "paste")
            {
                const Serializer<UInt_64> text = win.GetClipboard();
                const Byte* bytes = text;
                Print("paste [" + std::string(reinterpret_cast<const char*>(bytes), text.Size()) + "]");
                continue;
            }
            else if (command == "quit")
                return 0;
            else if (command == "hold")
            {
                // Events pile up unread until the next poll takes them all at once.
                Print("ack hold");
                while (commands.Next(line, -1) && line != "resume")
                {
                }
                continue;
            }
            awaiting = line;
            drawn = draw();
        }
    }
}
