// The window and the test application against real headless compositors: weston, which offers no
// decoration manager, and sway, which does. The client's side of the protocol is read from the
// library's own trace (WAYLAND_DEBUG=client on standard error).
#include "support/Compositor.h"
#include "support/Process.h"
#include "support/VirtualPointer.h"
#include "support/WaylandProxy.h"

#include "ulm/Log.h"
#include "ulm/UTF.h"
#include "ulm/io/Window_Way.h"
#include "ulm/io/img/Img.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <regex>
#include <set>
#include <sys/syscall.h>

using namespace ulm;
using namespace ulm::test;

namespace
{

using Kind = Compositor::Kind;

struct AppRun
{
    TempDir cwd;
    Child child;
    std::string Out() const { return ReadFile(cwd / "out.txt"); }
    std::string Err() const { return ReadFile(cwd / "err.txt"); }
    std::string Logs() const { return ReadFile(cwd / "Logs.txt"); }
};

// Starts a program in its own working directory, connected to the compositor (when there is one).
void Start(AppRun& run, const std::string& program, const Compositor* compositor, std::vector<std::string> env = {},
           std::vector<std::string> removeEnv = {})
{
    SpawnOptions o;
    o.argv = {program};
    o.cwd = run.cwd.Path();
    o.outPath = run.cwd / "out.txt";
    o.errPath = run.cwd / "err.txt";
    o.env = {"WAYLAND_DEBUG=client"};
    if (compositor)
        o.env.insert(o.env.end(),
                     {"XDG_RUNTIME_DIR=" + compositor->RuntimeDir(), "WAYLAND_DISPLAY=" + compositor->SocketName()});
    o.env.insert(o.env.end(), env.begin(), env.end());
    o.removeEnv = std::move(removeEnv);
    ASSERT_TRUE(run.child.Start(o));
}

// The window is up once the buffer has been attached and committed (or committed without one).
bool Shown(const AppRun& run)
{
    static const std::regex attach(R"(wl_surface@\d+\.attach\([^\n]*\n[^\n]*wl_surface@\d+\.commit\(\))");
    return std::regex_search(run.Err(), attach);
}

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

bool Has(const std::string& text, const std::string& what)
{
    return text.find(what) != std::string::npos;
}

bool Bound(const std::string& trace, const std::string& interface)
{
    return std::regex_search(trace, std::regex(R"(-> wl_registry@\d+\.bind\(\d+, ")" + interface + R"(", 1, )"));
}

// Every top-level configure the client received, as "WxH", in order.
std::vector<std::string> Configures(const std::string& trace)
{
    std::vector<std::string> sizes;
    static const std::regex configure(R"(\] xdg_toplevel@\d+\.configure\((-?\d+), (-?\d+), )");
    for (std::sregex_iterator it(trace.begin(), trace.end(), configure), end; it != end; ++it)
        sizes.push_back((*it)[1].str() + "x" + (*it)[2].str());
    return sizes;
}

std::vector<std::string> Resolutions(const std::string& out)
{
    std::vector<std::string> sizes;
    static const std::regex line(R"(Resolution: (-?\d+x-?\d+)\n)");
    for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it)
        sizes.push_back((*it)[1].str());
    return sizes;
}

const std::string mainApp = ULM_TEST_MAIN_APP;

} // namespace

// The whole life of the test application on each compositor: the protocol it speaks, the configures it
// reports, and how it ends when the compositor goes away.
TEST(Window, TestApplicationOnHeadlessCompositors)
{
    struct Case
    {
        Kind kind;
        const char* name;
        bool decorations;
    };
    const Case cases[] = {{Kind::WESTON, "weston", false}, {Kind::SWAY, "sway", true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Compositor compositor(c.kind);
        ASSERT_TRUE(compositor.Ready()) << compositor.Log();
        AppRun run;
        Start(run, mainApp, &compositor);
        ASSERT_TRUE(WaitFor([&] { return Shown(run); }, 10)) << run.Err();
        // Give the compositor a moment for configures that follow the first map.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));

        compositor.Stop();
        ExitInfo exit = run.child.Wait(5);
        ASSERT_TRUE(exit.exited) << "still running after the compositor went away";
        EXPECT_LT(exit.seconds, 1.0);
        EXPECT_LT(exit.cpuSeconds, 0.5) << "busy loop";
        EXPECT_NE(exit.code, 0);

        const std::string trace = run.Err();
        EXPECT_TRUE(Bound(trace, "wl_compositor")) << trace;
        EXPECT_TRUE(Bound(trace, "xdg_wm_base"));
        EXPECT_TRUE(Bound(trace, "wl_shm"));
        EXPECT_EQ(Bound(trace, "zxdg_decoration_manager_v1"), c.decorations);
        EXPECT_EQ(Count(trace, ".set_mode(2)"), c.decorations ? 1u : 0u);
        EXPECT_EQ(Count(trace, ".get_toplevel_decoration("), c.decorations ? 1u : 0u);
        EXPECT_TRUE(Has(trace, ".set_title(\"Test\")"));
        EXPECT_TRUE(Has(trace, ".set_app_id(\"keprqmrdfHV\")"));
        EXPECT_TRUE(std::regex_search(trace, std::regex(R"(create_pool\(new id wl_shm_pool@\d+, fd \d+, 1920000\))")));
        EXPECT_TRUE(
            std::regex_search(trace, std::regex(R"(create_buffer\(new id wl_buffer@\d+, 0, 800, 600, 3200, 1\))")));
        EXPECT_TRUE(std::regex_search(trace, std::regex(R"(xdg_surface@\d+\.ack_configure\(\d+\))")));
        EXPECT_TRUE(std::regex_search(trace, std::regex(R"(attach\(wl_buffer@\d+, 0, 0\))")));

        const std::vector<std::string> configures = Configures(trace);
        ASSERT_FALSE(configures.empty());
        EXPECT_EQ(configures.front(), "0x0") << "the first configure leaves the size to the client";
        EXPECT_EQ(Resolutions(run.Out()), configures) << run.Out();

        const std::string logs = run.Logs();
        EXPECT_TRUE(Has(logs, "Failed to dispatch display events with error #")) << logs;
        EXPECT_TRUE(Has(logs, "Executable exited with code #2.")) << logs;
    }
}

// A close the user asks for (sway's kill command sends the top-level's close event) ends the application
// with code 0, also after the window was moved into another object.
TEST(Window, CloseEventEndsTheApplication)
{
    struct Case
    {
        const char* name;
        std::string program;
        std::vector<std::string> env;
    };
    const Case cases[] = {
        {"test application", mainApp, {}},
        {"moved window", AppPath("window_app"), {"WINDOW_APP_POLL=1", "WINDOW_APP_MOVE=1"}},
    };
    const std::string swaymsg = FindProgram("swaymsg");
    ASSERT_FALSE(swaymsg.empty());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Compositor compositor(Kind::SWAY);
        ASSERT_TRUE(compositor.Ready()) << compositor.Log();
        AppRun run;
        Start(run, c.program, &compositor, c.env);
        ASSERT_TRUE(WaitFor([&] { return Shown(run); }, 10)) << run.Err();

        ProcessResult kill =
            RunCommand(swaymsg + " -s " + compositor.IpcSocket() + " '[app_id=keprqmrdfHV] kill' 2>&1");
        ASSERT_EQ(kill.exitCode, 0) << kill.out;
        ExitInfo exit = run.child.Wait(5);
        ASSERT_TRUE(exit.exited);
        EXPECT_LT(exit.seconds, 1.0);
        EXPECT_EQ(exit.code, 0) << run.Out();
        EXPECT_TRUE(std::regex_search(run.Err(), std::regex(R"(xdg_toplevel@\d+\.close\(\))")));
        EXPECT_FALSE(Has(run.Logs(), "Failed to dispatch"));
        if (c.env.size())
        {
            EXPECT_TRUE(Has(run.Out(), "source created 0\n")) << run.Out();
            EXPECT_TRUE(Has(run.Out(), "close requested 1\n")) << run.Out();
        }
    }
}

TEST(Window, WithoutACompositorTheApplicationEndsAtOnce)
{
    TempDir runtime;
    AppRun run;
    Start(run, mainApp, nullptr, {"XDG_RUNTIME_DIR=" + runtime.Path(), "WAYLAND_DISPLAY=wayland-absent"});
    ExitInfo exit = run.child.Wait(5);
    ASSERT_TRUE(exit.exited);
    EXPECT_LT(exit.seconds, 1.0);
    EXPECT_EQ(exit.code, 1);
    const std::string logs = run.Logs();
    EXPECT_TRUE(Has(logs, "Failed to connect to display server.")) << logs;
    EXPECT_TRUE(Has(logs, "Executable exited with code #1.")) << logs;
}

// Creation paths that end without a buffer, or with one, followed by Close and destruction.
TEST(Window, BufferCreationAndClose)
{
    Compositor compositor(Kind::WESTON);
    ASSERT_TRUE(compositor.Ready()) << compositor.Log();
    struct Case
    {
        const char* name;
        std::vector<std::string> env;
        std::vector<std::string> removeEnv;
        std::vector<std::string> logs; // in order
        bool buffer;
    };
    const Case cases[] = {
        {"800x600", {}, {}, {}, true},
        {"runtime directory unset",
         {"WAYLAND_DISPLAY=" + compositor.SocketPath()},
         {"XDG_RUNTIME_DIR"},
         {"LOG 0 CreateShmFile XDG_RUNTIME_DIR is not set.\n",
          "LOG 0 CreateBuffer Failed to map shared memory file.\n"},
         false},
        {"zero width",
         {"WINDOW_APP_SIZE=0,600"},
         {},
         {"LOG 0 CreateBuffer Failed to map shared memory file.\n"},
         false},
        {"too large for a pool",
         {"WINDOW_APP_SIZE=65536,65536"},
         {},
         {"LOG 1 CreateBuffer Buffer of 65536x65536 pixels is too large for shared memory.\n"},
         false},
        // 1380655685 x 4 x 3340214413 is 4 modulo 2^64.
        {"sides whose product wraps",
         {"WINDOW_APP_SIZE=1380655685,3340214413"},
         {},
         {"LOG 1 CreateBuffer Buffer of 1380655685x3340214413 pixels is too large for shared memory.\n"},
         false},
        {"a row wider than a stride can say",
         {"WINDOW_APP_SIZE=536870912,1"},
         {},
         {"LOG 1 CreateBuffer Buffer of 536870912x1 pixels is too large for shared memory.\n"},
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        AppRun run;
        std::vector<std::string> env = c.env;
        Start(run, AppPath("window_app"), &compositor, env, c.removeEnv);
        ExitInfo exit = run.child.Wait(10);
        ASSERT_TRUE(exit.exited);
        EXPECT_EQ(exit.code, 0) << run.Out() << run.Err();

        const std::string out = run.Out();
        const std::string trace = run.Err();
        EXPECT_TRUE(Has(out, "created 1\nclosed 0\npoll after close 0\n")) << out;
        size_t at = 0;
        for (const std::string& log : c.logs)
        {
            at = out.find(log, at);
            EXPECT_NE(at, std::string::npos) << log << " in\n" << out;
        }
        EXPECT_EQ(Count(out, "LOG 0 Create_8"), 0u);
        EXPECT_EQ(Has(trace, "create_pool("), c.buffer);
        EXPECT_EQ(std::regex_search(trace, std::regex(R"(attach\(wl_buffer@\d+, 0, 0\))")), c.buffer);
        if (!c.buffer)
        {
            EXPECT_TRUE(Has(trace, "attach(nil, 0, 0)")) << trace;
        }
        // Everything the window made is released once, on Close.
        for (const char* object : {"xdg_toplevel", "xdg_surface", "xdg_wm_base", "wl_surface", "wl_buffer"})
        {
            const std::regex destroy(std::string(R"(-> )") + object + R"(@\d+\.destroy\(\))");
            const size_t expected = std::string(object) == "wl_buffer" && !c.buffer ? 0 : 1;
            EXPECT_EQ(std::distance(std::sregex_iterator(trace.begin(), trace.end(), destroy), std::sregex_iterator()),
                      static_cast<std::ptrdiff_t>(expected))
                << object;
        }
    }
}

TEST(Window, TitlesOfEveryWidthArriveAsTheSameUtf8)
{
    Compositor compositor(Kind::WESTON);
    ASSERT_TRUE(compositor.Ready()) << compositor.Log();
    const std::string title = "T\xC3\xABst \xE2\x98\x83 \xF0\x9D\x84\x9E"; // e with diaeresis, snowman, G clef
    for (const char* width : {"8", "16", "32"})
    {
        SCOPED_TRACE(width);
        AppRun run;
        Start(run, AppPath("window_app"), &compositor,
              {std::string("WINDOW_APP_WIDTH=") + width, "WINDOW_APP_TITLE=" + title});
        ExitInfo exit = run.child.Wait(10);
        ASSERT_TRUE(exit.exited);
        EXPECT_TRUE(Has(run.Err(), ".set_title(\"" + title + "\")")) << run.Err();
    }
}

// ---- Drawing, sizes, states and the loop, against both compositors

namespace
{

const std::string drawApp = AppPath("window_draw");

// A program whose standard input the test writes, line by line.
struct DrivenRun : AppRun
{
    int in = -1;
    ~DrivenRun()
    {
        if (in >= 0)
            close(in);
    }
    bool Send(const std::string& line) const
    {
        const std::string text = line + "\n";
        return write(in, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }
};

void StartDriven(DrivenRun& run, const std::string& program, const Compositor& compositor,
                 std::vector<std::string> env = {})
{
    // A child that died must fail the test, not end the test process on a write to its pipe.
    signal(SIGPIPE, SIG_IGN);
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    SpawnOptions o;
    o.argv = {program};
    o.cwd = run.cwd.Path();
    o.stdinFd = fds[0];
    o.outPath = run.cwd / "out.txt";
    o.errPath = run.cwd / "err.txt";
    o.env = {"WAYLAND_DEBUG=client", "XDG_RUNTIME_DIR=" + compositor.RuntimeDir(),
             "WAYLAND_DISPLAY=" + compositor.SocketName()};
    o.env.insert(o.env.end(), env.begin(), env.end());
    const bool started = run.child.Start(o);
    close(fds[0]);
    run.in = fds[1];
    ASSERT_TRUE(started);
}

// Waits until the program's output holds the text after the given offset; false at the timeout.
bool WaitOut(const AppRun& run, const std::string& what, size_t from = 0, double timeout = 10)
{
    return WaitFor(
        [&]
        {
            const std::string out = run.Out();
            return out.size() > from && out.find(what, from) != std::string::npos;
        },
        timeout);
}

struct Shot
{
    int width = 0;
    int height = 0;
    std::string rgba;
    // 0xRRGGBBAA, or 0 outside the picture.
    uint32_t At(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return 0;
        const unsigned char* p = reinterpret_cast<const unsigned char*>(rgba.data()) + (size_t(y) * width + x) * 4;
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    }
};

std::string Quote(const std::string& text)
{
    return "'" + text + "'";
}

std::string ClientEnv(const Compositor& compositor)
{
    return "env -u WAYLAND_SOCKET XDG_RUNTIME_DIR=" + Quote(compositor.RuntimeDir()) +
           " WAYLAND_DISPLAY=" + Quote(compositor.SocketName()) + " ";
}

// The whole output as the compositor shows it, through its own screenshot tool, read back by ImageMagick.
Shot Screenshot(const Compositor& compositor)
{
    Shot shot;
    TempDir dir;
    const std::string env = ClientEnv(compositor);
    if (compositor.GetKind() == Kind::SWAY)
        RunCommand(env + FindProgram("grim") + " " + Quote(dir / "shot.png") + " 2>&1");
    else
        RunCommand("cd " + Quote(dir.Path()) + " && " + env + FindProgram("weston-screenshooter") + " 2>&1");
    std::string png;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        if (entry.path().extension() == ".png")
            png = entry.path().string();
    if (png.empty())
        return shot;
    const std::string convert = FindProgram("convert");
    ProcessResult size = RunCommand(convert + " " + Quote(png) + " -format '%w %h' info:");
    if (std::sscanf(size.out.c_str(), "%d %d", &shot.width, &shot.height) != 2)
        return Shot();
    shot.rgba = RunCommand(convert + " " + Quote(png) + " -depth 8 rgba:-").out;
    if (shot.rgba.size() != size_t(shot.width) * shot.height * 4)
        return Shot();
    return shot;
}

// Whether the rectangle [x0, x1) x [y0, y1) shows one opaque colour (0xRRGGBB), judged at its corners,
// edge midpoints and centre.
testing::AssertionResult Filled(const Shot& shot, int x0, int y0, int x1, int y1, uint32_t rgb)
{
    if (!shot.width)
        return testing::AssertionFailure() << "no screenshot";
    const uint32_t want = rgb << 8 | 0xFF;
    const int xs[] = {x0, (x0 + x1) / 2, x1 - 1};
    const int ys[] = {y0, (y0 + y1) / 2, y1 - 1};
    for (int y : ys)
        for (int x : xs)
            if (shot.At(x, y) != want)
            {
                char text[96];
                std::snprintf(text, sizeof(text), "(%d, %d) is %08x, not %08x", x, y, shot.At(x, y), want);
                return testing::AssertionFailure() << text;
            }
    return testing::AssertionSuccess();
}

ProcessResult SwayMsg(const Compositor& compositor, const std::string& args)
{
    return RunCommand(FindProgram("swaymsg") + " -s " + Quote(compositor.IpcSocket()) + " " + args + " 2>&1");
}

std::string SceneGraph(const Compositor& compositor)
{
    return RunCommand(ClientEnv(compositor) + FindProgram("weston-debug") + " scene-graph 2>&1").out;
}

// The output's refresh rate in hertz, as the compositor reports it.
double RefreshHz(const Compositor& compositor)
{
    double hz = 0;
    if (compositor.GetKind() == Kind::SWAY)
    {
        const std::string outputs = SwayMsg(compositor, "-t get_outputs").out;
        static const std::regex refresh(R"("refresh": (\d+))");
        for (std::sregex_iterator it(outputs.begin(), outputs.end(), refresh), end; it != end; ++it)
            hz = std::max(hz, std::stod((*it)[1].str()) / 1000);
    }
    else
    {
        const std::string graph = SceneGraph(compositor);
        std::smatch m;
        if (std::regex_search(graph, m, std::regex(R"(mode: \d+x\d+@([0-9.]+)Hz)")))
            hz = std::stod(m[1].str());
    }
    return hz;
}

// The window's rectangle on sway's output: x, y, width, height.
std::vector<int> SwayRect(const Compositor& compositor)
{
    const std::string tree = SwayMsg(compositor, "-t get_tree").out;
    const size_t app = tree.find("\"app_id\": \"keprqmrdfHV\"");
    const size_t rect = app == std::string::npos ? std::string::npos : tree.rfind("\"rect\": {", app);
    if (rect == std::string::npos)
        return {};
    std::vector<int> values;
    for (const char* field : {"x", "y", "width", "height"})
    {
        std::smatch m;
        const std::string rest = tree.substr(rect);
        if (!std::regex_search(rest, m, std::regex(std::string("\"") + field + R"(": (-?\d+))")))
            return {};
        values.push_back(std::stoi(m[1].str()));
    }
    return values;
}

// User and system CPU time a process has used so far, in seconds.
double CpuSeconds(pid_t pid)
{
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i)
    {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
        {
            stime = std::stoull(field);
            break;
        }
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

struct Backend
{
    Kind kind;
    const char* name;
};
const Backend backends[] = {{Kind::WESTON, "weston"}, {Kind::SWAY, "sway"}};

// Weston places a window where it likes; fullscreen puts it at the output's origin. A tiled window on sway
// fills the output already.
std::vector<std::string> Placed(Kind kind, std::vector<std::string> env = {})
{
    if (kind == Kind::WESTON)
        env.push_back("DRAW_FULLSCREEN=1");
    return env;
}

const int outW = Compositor::outputWidth;
const int outH = Compositor::outputHeight;
const std::string outputSize = std::to_string(outW) + "x" + std::to_string(outH);

} // namespace

TEST(Window, PresentedColoursShowOnScreen)
{
    for (const Backend& b : backends)
    {
        SCOPED_TRACE(b.name);
        Compositor compositor(b.kind);
        ASSERT_TRUE(compositor.Ready()) << compositor.Log();
        DrivenRun run;
        StartDriven(run, drawApp, compositor, Placed(b.kind, {"DRAW_COLOR=ff8000"}));
        ASSERT_TRUE(WaitOut(run, "shown ff8000 " + outputSize)) << run.Out();
        EXPECT_TRUE(Filled(Screenshot(compositor), 0, 0, outW, outH, 0xff8000));

        const size_t mark = run.Out().size();
        ASSERT_TRUE(run.Send("color 2060a0"));
        ASSERT_TRUE(WaitOut(run, "shown 2060a0 " + outputSize, mark)) << run.Out();
        EXPECT_TRUE(Filled(Screenshot(compositor), 0, 0, outW, outH, 0x2060a0));
        ASSERT_TRUE(run.Send("quit"));
        EXPECT_EQ(run.child.Wait(5).code, 0);
    }
}

// Buffers attached again before the compositor released them (read from the trace), and how many distinct
// buffers were attached.
std::pair<int, int> ReusedWhileHeld(const std::string& trace)
{
    static const std::regex event(
        R"((-> wl_surface@\d+\.attach\(wl_buffer@(\d+)|wl_buffer@(\d+)\.release\(\)|-> wl_buffer@(\d+)\.destroy\(\)))");
    std::map<std::string, bool> held;
    std::set<std::string> seen;
    int reused = 0;
    for (std::sregex_iterator it(trace.begin(), trace.end(), event), end; it != end; ++it)
    {
        const std::smatch& m = *it;
        if (m[2].matched)
        {
            reused += held[m[2].str()] ? 1 : 0;
            held[m[2].str()] = true;
            seen.insert(m[2].str());
        }
        else if (m[3].matched)
            held[m[3].str()] = false;
        else
            held.erase(m[4].str());
    }
    return {reused, static_cast<int>(seen.size())};
}

// An application that presents as fast as its loop turns still draws once per frame of the output, and
// never into a buffer the compositor still holds.
TEST(Window, FrameCallbacksPaceALoopThatPresentsAsFastAsItCan)
{
    for (const Backend& b : backends)
    {
        SCOPED_TRACE(b.name);
        Compositor compositor(b.kind);
        ASSERT_TRUE(compositor.Ready()) << compositor.Log();
        const double hz = RefreshHz(compositor);
        ASSERT_GT(hz, 0);
        DrivenRun run;
        StartDriven(run, drawApp, compositor, Placed(b.kind));
        ASSERT_TRUE(WaitOut(run, "shown ")) << run.Out();
        ASSERT_TRUE(run.Send("count"));
        ASSERT_TRUE(WaitOut(run, "ack count")) << run.Out();
        std::smatch m;
        const std::string out = run.Out();
        ASSERT_TRUE(std::regex_search(out, m, std::regex(R"(frames (\d+)\n)")));
        const int frames = std::stoi(m[1].str());
        // A second may hold one callback more at either end, and a loaded machine only fewer.
        EXPECT_LE(frames, hz * 1.1 + 3) << hz << " Hz";
        EXPECT_GE(frames, 1);
        const auto [reused, buffers] = ReusedWhileHeld(run.Err());
        EXPECT_EQ(reused, 0);
        EXPECT_GE(buffers, 2);
    }
}

TEST(Window, TitleSetAfterCreationShowsInTheCompositor)
{
    const std::string title = "Caf\xC3\xA9 \xE2\x98\x83 frame 7";
    for (const Backend& b : backends)
    {
        SCOPED_TRACE(b.name);
        Compositor compositor(b.kind);
        ASSERT_TRUE(compositor.Ready()) << compositor.Log();
        DrivenRun run;
        StartDriven(run, drawApp, compositor);
        ASSERT_TRUE(WaitOut(run, "shown ")) << run.Out();
        ASSERT_TRUE(run.Send("title " + title));
        ASSERT_TRUE(WaitOut(run, "title " + title + "\n")) << run.Out();
        if (b.kind == Kind::SWAY)
        {
            EXPECT_TRUE(WaitFor([&] { return Has(SwayMsg(compositor, "-t get_tree").out, "\"" + title + "\""); }, 5))
                << SwayMsg(compositor, "-t get_tree").out;
        }
        else
        {
            const std::string shown = "top-level window '" + title + "' of keprqmrdfHV";
            EXPECT_TRUE(WaitFor([&] { return Has(SceneGraph(compositor), shown); }, 5)) << SceneGraph(compositor);
        }
    }
}

// A title longer than a request can carry is cut for the compositor, at a character boundary, instead of
// ending the connection; the window keeps the whole title.
TEST(Window, OverlongTitleIsCutForTheWire)
{
    Compositor compositor(Kind::SWAY);
    ASSERT_TRUE(compositor.Ready()) << compositor.Log();
    DrivenRun run;
    StartDriven(run, drawApp, compositor);
    ASSERT_TRUE(WaitOut(run, "shown ")) << run.Out();
    std::string title(3999, 'a');
    for (int i = 0; i < 1000; ++i)
        title += "\xE2\x98\x83"; // three bytes each, the first of them at byte 3999
    ASSERT_TRUE(run.Send("title " + title));
    ASSERT_TRUE(WaitOut(run, "title " + title + "\n")) << "the window keeps the whole title";
    const std::string sent = std::string(3999, 'a');
    EXPECT_TRUE(WaitFor([&] { return Has(SwayMsg(compositor, "-t get_tree").out, "\"" + sent + "\""); }, 5));
    const size_t mark = run.Out().size();
    ASSERT_TRUE(run.Send("color 00ff00"));
    EXPECT_TRUE(WaitOut(run, "shown 00ff00", mark)) << "still connected";
    EXPECT_FALSE(Has(run.Out(), "LOG"));
}

TEST(Window, FullscreenTakesTheOutputSize)
{
    for (const Backend& b : backends)
    {
        SCOPED_TRACE(b.name);
        Compositor compositor(b.kind);
        ASSERT_TRUE(compositor.Ready()) << compositor.Log();
        DrivenRun run;
        StartDriven(run, drawApp, compositor, {"DRAW_COLOR=336699"});
        ASSERT_TRUE(WaitOut(run, "shown 336699")) << run.Out();
        // A tiled window on sway has the output's size already; a floating one has its own.
        if (b.kind == Kind::SWAY)
        {
            ASSERT_EQ(SwayMsg(compositor, "'[app_id=keprqmrdfHV] floating enable'").exitCode, 0);
        }
        ASSERT_TRUE(WaitOut(run, "shown 336699 320x240")) << run.Out();
        size_t mark = run.Out().size();
        ASSERT_TRUE(run.Send("fullscreen 1"));
        ASSERT_TRUE(WaitOut(run, "size " + outputSize + " state 1", mark)) << run.Out();
        ASSERT_TRUE(WaitOut(run, "shown 336699 " + outputSize, mark)) << run.Out();
        EXPECT_TRUE(Filled(Screenshot(compositor), 0, 0, outW, outH, 0x336699));

        mark = run.Out().size();
        ASSERT_TRUE(run.Send("fullscreen 0"));
        ASSERT_TRUE(WaitOut(run, "size 320x240 state 0", mark)) << "back to its own size\n" << run.Out();
        ASSERT_TRUE(run.Send("quit"));
        EXPECT_EQ(run.child.Wait(5).code, 0);
    }
}

// Asked for before creation, fullscreen holds from the first buffer on, which already has the output's
// size (weston refuses a larger one).
TEST(Window, FullscreenFromTheStart)
{
    for (const Backend& b : backends)
    {
        SCOPED_TRACE(b.name);
        Compositor compositor(b.kind);
        ASSERT_TRUE(compositor.Ready()) << compositor.Log();
        DrivenRun run;
        StartDriven(run, drawApp, compositor, {"DRAW_FULLSCREEN=1", "DRAW_SIZE=800,600", "DRAW_COLOR=0000ff"});
        ASSERT_TRUE(WaitOut(run, "shown 0000ff " + outputSize)) << run.Out();
        EXPECT_TRUE(Has(run.Out(), "created 1\nsize " + outputSize + " state 1\n")) << run.Out();
        const std::string trace = run.Err();
        EXPECT_TRUE(Has(trace, ".set_fullscreen(nil)"));
        EXPECT_TRUE(std::regex_search(trace, std::regex(R"(create_buffer\(new id wl_buffer@\d+, 0, )" +
                                                        std::to_string(outW) + ", " + std::to_string(outH))));
        EXPECT_TRUE(Filled(Screenshot(compositor), 0, 0, outW, outH, 0x0000ff));
    }
}

// On sway a floating window takes the sizes it is given, fullscreen takes the output, and the screenshot
// shows each size filled.
TEST(Window, SwayResizeAndFullscreenChangeTheFrameSize)
{
    Compositor compositor(Kind::SWAY);
    ASSERT_TRUE(compositor.Ready()) << compositor.Log();
    DrivenRun run;
    StartDriven(run, drawApp, compositor, {"DRAW_COLOR=c0ffee"});
    ASSERT_TRUE(WaitOut(run, "shown c0ffee " + outputSize)) << run.Out();

    size_t mark = run.Out().size();
    ASSERT_EQ(SwayMsg(compositor, "'[app_id=keprqmrdfHV] floating enable'").exitCode, 0);
    // Until the floating window has shown its own size, sway lets that commit undo a resize.
    ASSERT_TRUE(WaitOut(run, "shown c0ffee 320x240", mark)) << run.Out();
    mark = run.Out().size();
    ASSERT_EQ(SwayMsg(compositor, "'[app_id=keprqmrdfHV] resize set 300 200'").exitCode, 0);
    ASSERT_TRUE(WaitOut(run, "size 300x200 state 0", mark)) << run.Out();
    ASSERT_TRUE(WaitOut(run, "shown c0ffee 300x200", mark)) << run.Out();
    const std::vector<int> rect = SwayRect(compositor);
    ASSERT_EQ(rect.size(), 4u);
    ASSERT_EQ(rect[2], 300);
    ASSERT_EQ(rect[3], 200);
    const Shot floating = Screenshot(compositor);
    EXPECT_TRUE(Filled(floating, rect[0], rect[1], rect[0] + 300, rect[1] + 200, 0xc0ffee));
    EXPECT_EQ(floating.At(rect[0] - 1, rect[1] - 1), 0x000000FFu) << "outside the window";
    EXPECT_EQ(floating.At(rect[0] + 300, rect[1] + 200), 0x000000FFu) << "outside the window";

    mark = run.Out().size();
    ASSERT_EQ(SwayMsg(compositor, "'[app_id=keprqmrdfHV] fullscreen toggle'").exitCode, 0);
    ASSERT_TRUE(WaitOut(run, "size " + outputSize + " state 1", mark)) << run.Out();
    ASSERT_TRUE(WaitOut(run, "shown c0ffee " + outputSize, mark)) << run.Out();
    EXPECT_TRUE(Filled(Screenshot(compositor), 0, 0, outW, outH, 0xc0ffee));

    mark = run.Out().size();
    ASSERT_EQ(SwayMsg(compositor, "'[app_id=keprqmrdfHV] fullscreen toggle'").exitCode, 0);
    EXPECT_TRUE(WaitOut(run, "size 300x200 state 0", mark)) << run.Out();
}

// A window made not resizable asks for its own size as both limits and keeps that size when offered
// another; made resizable again, it lifts the limits and follows.
TEST(Window, FixedSizeKeepsItsOwnSize)
{
    Compositor compositor(Kind::SWAY);
    ASSERT_TRUE(compositor.Ready()) << compositor.Log();
    DrivenRun run;
    StartDriven(run, drawApp, compositor);
    ASSERT_TRUE(WaitOut(run, "shown ")) << run.Out();
    ASSERT_TRUE(run.Send("resizable 0"));
    ASSERT_TRUE(WaitOut(run, "ack resizable 0"));
    EXPECT_TRUE(
        std::regex_search(run.Err(), std::regex(R"(set_min_size\(320, 240\)[^\n]*\n[^\n]*set_max_size\(320, 240\))")))
        << "the window's own size, not the tile's";

    size_t mark = run.Out().size();
    ASSERT_EQ(SwayMsg(compositor, "'[app_id=keprqmrdfHV] floating enable'").exitCode, 0);
    ASSERT_TRUE(WaitOut(run, "shown 000000 320x240", mark)) << run.Out();
    mark = run.Out().size();
    // Sway either holds the window to its limits or offers the size anyway, which the window then declines.
    ASSERT_EQ(SwayMsg(compositor, "'[app_id=keprqmrdfHV] resize set 300 200'").exitCode, 0);
    // A frame committed after the command and shown a frame later: any configure it caused has been
    // dispatched by then, and a size it changed would have been reported first.
    ASSERT_TRUE(run.Send("color 000001"));
    ASSERT_TRUE(WaitOut(run, "shown 000001 320x240", mark)) << run.Out();
    EXPECT_FALSE(Has(run.Out().substr(mark), "size 300x200")) << run.Out();

    mark = run.Out().size();
    ASSERT_TRUE(run.Send("resizable 1"));
    ASSERT_TRUE(WaitOut(run, "ack resizable 1", mark));
    EXPECT_TRUE(Has(run.Err(), ".set_min_size(0, 0)"));
    EXPECT_TRUE(Has(run.Err(), ".set_max_size(0, 0)"));
    ASSERT_EQ(SwayMsg(compositor, "'[app_id=keprqmrdfHV] resize set 310 210'").exitCode, 0);
    EXPECT_TRUE(WaitOut(run, "size 310x210 state 0", mark)) << run.Out();
}

// Minimising is the compositor's business (sway ignores it); the window asks and goes on.
TEST(Window, MinimizeAsksTheCompositor)
{
    Compositor compositor(Kind::SWAY);
    ASSERT_TRUE(compositor.Ready()) << compositor.Log();
    DrivenRun run;
    StartDriven(run, drawApp, compositor);
    ASSERT_TRUE(WaitOut(run, "shown ")) << run.Out();
    const size_t mark = run.Out().size();
    ASSERT_TRUE(run.Send("minimize"));
    ASSERT_TRUE(run.Send("color 123456"));
    ASSERT_TRUE(WaitOut(run, "shown 123456", mark)) << run.Out();
    EXPECT_TRUE(std::regex_search(run.Err(), std::regex(R"(-> xdg_toplevel@\d+\.set_minimized\(\))")));
}

// After the close event a loop that keeps calling Poll sleeps in it, and still dispatches what comes.
TEST(Window, PollAfterTheCloseEventStaysIdle)
{
    Compositor compositor(Kind::SWAY);
    ASSERT_TRUE(compositor.Ready()) << compositor.Log();
    DrivenRun run;
    StartDriven(run, drawApp, compositor, {"DRAW_AFTER_CLOSE=poll"});
    ASSERT_TRUE(WaitOut(run, "shown ")) << run.Out();
    ASSERT_EQ(SwayMsg(compositor, "'[app_id=keprqmrdfHV] kill'").exitCode, 0);
    ASSERT_TRUE(WaitOut(run, "close\n")) << run.Out();

    const double before = CpuSeconds(run.child.Pid());
    std::this_thread::sleep_for(std::chrono::seconds(1)); // the span over which the CPU time is measured
    const double used = CpuSeconds(run.child.Pid()) - before;
    EXPECT_GE(before, 0);
    EXPECT_LT(used, 0.1) << "a loop that spins uses the whole second";

    const size_t mark = run.Out().size();
    ASSERT_EQ(SwayMsg(compositor, "'[app_id=keprqmrdfHV] floating enable'").exitCode, 0);
    EXPECT_TRUE(WaitOut(run, "Resolution: ", mark)) << "events are still dispatched";
}

// Images of any layout and depth the conversions take, scaled to fit or at their own size, centred on
// black; the files come from ImageMagick.
TEST(Window, ImagesArePresentedScaledOrAtTheirOwnSize)
{
    TempDir images;
    const std::string convert = FindProgram("convert");
    // Two pixels side by side: red and blue, 16-bit RGB; and the same in 8-bit RGBA at half opacity.
    const std::string opaque = images / "opaque.png", half = images / "half.png";
    ASSERT_EQ(RunCommand(convert + " -size 1x1 xc:red xc:blue +append -depth 16 PNG48:" + Quote(opaque)).exitCode, 0);
    ASSERT_EQ(RunCommand(convert + " -size 1x1 xc:'rgba(255,0,0,0.5)' xc:'rgba(0,0,255,0.5)' +append -depth 8 PNG32:" +
                         Quote(half))
                  .exitCode,
              0);

    Compositor compositor(Kind::SWAY);
    ASSERT_TRUE(compositor.Ready()) << compositor.Log();
    DrivenRun run;
    StartDriven(run, drawApp, compositor);
    ASSERT_TRUE(WaitOut(run, "shown ")) << run.Out();

    struct Case
    {
        std::string file;
        const char* fit;
        uint32_t red, blue; // as shown, 0xRRGGBBAA
        // Where the two pixels land: left image pixel at (x, y), right at (x2, y); black at (bx, by).
        int x, x2, y, bx, by;
    };
    const int half_ = 128; // 255 at alpha 128/255, over black
    const uint32_t dimRed = uint32_t(half_) << 24 | 0xFF, dimBlue = uint32_t(half_) << 8 | 0xFF;
    const Case cases[] = {
        // 2 x 1 scaled into 640 x 480: 640 x 320 from row 80.
        {opaque, "scale", 0xFF0000FF, 0x0000FFFF, 160, 480, 240, 320, 40},
        {half, "scale", dimRed, dimBlue, 1, 639, 80, 320, 79},
        // At its own size: two pixels in the middle.
        {opaque, "actual", 0xFF0000FF, 0x0000FFFF, 319, 320, 239, 318, 239},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file + " " + c.fit);
        const size_t mark = run.Out().size();
        const std::string command = "image " + c.file + " " + c.fit;
        ASSERT_TRUE(run.Send(command));
        ASSERT_TRUE(WaitOut(run, "shown " + command, mark)) << run.Out();
        const Shot shot = Screenshot(compositor);
        EXPECT_EQ(shot.At(c.x, c.y), c.red);
        EXPECT_EQ(shot.At(c.x2, c.y), c.blue);
        EXPECT_EQ(shot.At(c.bx, c.by), 0x000000FFu);
        EXPECT_FALSE(Has(run.Out(), "LOG")) << run.Out();
    }
}

// The example: a moving pattern, the frame count in the title once a second, and exit code 0 on the close
// event. Headless weston never sends that event, so there it comes through a proxy on the connection.
TEST(Window, ExampleEndsWithCodeZeroOnTheCloseEvent)
{
#ifndef ULM_EXAMPLE_WINDOW
    GTEST_SKIP() << "examples are not built";
#else
    for (const Backend& b : backends)
    {
        SCOPED_TRACE(b.name);
        Compositor compositor(b.kind);
        ASSERT_TRUE(compositor.Ready()) << compositor.Log();
        std::unique_ptr<WaylandProxy> proxy;
        std::vector<std::string> env;
        if (b.kind == Kind::WESTON)
        {
            proxy = std::make_unique<WaylandProxy>(compositor.SocketPath());
            ASSERT_TRUE(proxy->Ready());
            env.push_back(proxy->ChildEnv());
        }
        AppRun run;
        Start(run, ULM_EXAMPLE_WINDOW, &compositor, env);
        if (proxy)
            proxy->ChildStarted();
        static const std::regex counted(R"(set_title\("Window example: (\d+) frames)");
        ASSERT_TRUE(WaitFor([&] { return std::regex_search(run.Err(), counted); }, 10)) << run.Err();

        if (b.kind == Kind::SWAY)
        {
            const Shot one = Screenshot(compositor);
            const size_t mark = run.Err().size();
            // Some frames later the pattern has moved.
            ASSERT_TRUE(WaitFor([&] { return Count(run.Err().substr(mark), ".frame(new id") >= 3; }, 5));
            const Shot two = Screenshot(compositor);
            ASSERT_EQ(one.rgba.size(), size_t(outW) * outH * 4);
            EXPECT_NE(one.rgba, two.rgba);
            ASSERT_EQ(SwayMsg(compositor, "'[app_id=keprqmrdfHV] kill'").exitCode, 0);
        }
        else
        {
            std::smatch m;
            const std::string trace = run.Err();
            ASSERT_TRUE(std::regex_search(trace, m, std::regex(R"(get_toplevel\(new id xdg_toplevel@(\d+)\))")));
            proxy->Inject(static_cast<uint32_t>(std::stoul(m[1].str())), 1); // xdg_toplevel.close
        }
        ExitInfo exit = run.child.Wait(5);
        ASSERT_TRUE(exit.exited);
        EXPECT_EQ(exit.code, 0) << run.Out();
        EXPECT_TRUE(std::regex_search(run.Err(), std::regex(R"(xdg_toplevel@\d+\.close\(\))")));
    }
#endif
}

// Creation counts as done, and OnCreated runs, only once its last roundtrip came back: here the connection
// ends when the client asks for it (its third display sync).
TEST(Window, CreationCountsOnlyWhenItsLastRoundtripSucceeds)
{
    Compositor compositor(Kind::WESTON);
    ASSERT_TRUE(compositor.Ready()) << compositor.Log();
    struct Case
    {
        const char* name;
        int cutAtSync;
        bool created;
    };
    const Case cases[] = {{"connection kept", 0, true}, {"connection ends at the last roundtrip", 3, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        WaylandProxy proxy(compositor.SocketPath(), c.cutAtSync);
        ASSERT_TRUE(proxy.Ready());
        AppRun run;
        Start(run, AppPath("window_app"), &compositor, {proxy.ChildEnv()});
        proxy.ChildStarted();
        ExitInfo exit = run.child.Wait(10);
        ASSERT_TRUE(exit.exited);
        EXPECT_EQ(exit.code, 0);
        const std::string out = run.Out();
        EXPECT_EQ(Has(out, "on created\ncreated 1\n"), c.created) << out;
        EXPECT_EQ(Has(out, "created 0\n"), !c.created) << out;
        EXPECT_EQ(proxy.HasCut(), c.cutAtSync > 0);
        EXPECT_EQ(Has(out, "LOG 3 Create_8 Compositor ended the connection during creation with error #"), !c.created)
            << out;
        EXPECT_TRUE(Has(out, "poll after close 0\n")) << out;
    }
}

// Without a connection every operation is refused quietly, and what the window keeps for itself (title, size,
// resizing) still reads back.
TEST(Window, OperationsWithoutAConnection)
{
    Window win;
    EXPECT_FALSE(win.GetFrame().IsValid());
    EXPECT_FALSE(win.Present());
    EXPECT_FALSE(win.IsFrameReady());
    EXPECT_FALSE(win.Poll());
    EXPECT_FALSE(win.PollNow());
    EXPECT_FALSE(win.IsCloseRequested());
    EXPECT_FALSE(win.IsCreated());

    win.SetTitle_32(U"T\u00EBst \u2603 \U0001D11E");
    EXPECT_STREQ(static_cast<const char*>(win.GetTitle_8()), "T\xC3\xABst \xE2\x98\x83 \xF0\x9D\x84\x9E");
    EXPECT_TRUE(win.GetTitle_32() == Str_32(U"T\u00EBst \u2603 \U0001D11E"));
    EXPECT_TRUE(win.GetTitle_16() == UTF::To_16<UInt_64>(win.GetTitle_8(), win.GetTitle_8().Size()));

    win.SetScale(Vec2_u32(200, 100));
    EXPECT_TRUE(win.GetScale() == Vec2_u32(200, 100));
    Log::GetLastLog();
    win.SetScale(Vec2_u32(0, 100));
    EXPECT_TRUE(win.GetScale() == Vec2_u32(200, 100));
    Log refused = Log::GetLastLog();
    EXPECT_EQ(refused.GetType(), LogType::ERR);
    EXPECT_TRUE(refused.HasTag("SetScale"));

    EXPECT_TRUE(win.IsResizable());
    win.EnableResizing(false);
    EXPECT_FALSE(win.IsResizable());
    win.SetFullscreen(true);
    win.Minimize();
    EXPECT_EQ(win.GetState(), WindowState::NONE) << "the state follows the compositor, and there is none";

    // A copy, and a window assigned a copy, start over as windows never created.
    for (Window copy : {Window(win), Window()})
    {
        copy = win;
        EXPECT_EQ(copy.GetTitle_8().Size(), 0u);
        EXPECT_TRUE(copy.GetScale() == Vec2_u32(0, 0));
        EXPECT_TRUE(copy.IsResizable());
    }
    Window moved(std::move(win));
    EXPECT_TRUE(moved.GetScale() == Vec2_u32(200, 100));
    EXPECT_FALSE(moved.IsResizable());
}

TEST(Window, PresentImgRefusesImagesItCannotShow)
{
    Window win;
    struct Case
    {
        const char* name;
        Img img;
        UInt_64 code; // 64 when the image is fine (and nothing is shown only for want of a frame)
    };
    const Byte pixel[5] = {1, 2, 3, 4, 5};
    Case cases[] = {
        {"empty", Img(), 0},
        {"five channels", Img("five", 1, 5, Vec2_u64(1, 1), pixel), 1},
        {"good, but no frame", Img("good", 1, 4, Vec2_u64(1, 1), pixel), 64},
    };
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Log::Raise(Log());
        EXPECT_FALSE(win.PresentImg(c.img, ImgFit::SCALE));
        Log last = Log::GetLastLog();
        if (c.code == 64)
        {
            EXPECT_EQ(last.GetType(), LogType::SUCCESS);
        }
        else
        {
            EXPECT_EQ(last.GetType(), LogType::ERR);
            EXPECT_EQ(last.GetCode(), c.code);
            EXPECT_TRUE(last.HasTag("PresentImg"));
        }
    }
}

// ---- Input under sway: wtype types, a virtual pointer points

namespace
{

const std::string inputApp = AppPath("window_input");

// One line the input application reported: the poll it came with and what it says.
struct Report
{
    int poll;
    std::string what;
};

std::vector<Report> Reports(const std::string& out)
{
    std::vector<Report> reports;
    static const std::regex line(R"(@(\d+) ([^\n]*)\n)");
    for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it)
        reports.push_back({std::stoi((*it)[1].str()), (*it)[2].str()});
    return reports;
}

// The poll of the first report that reads `what`, after the poll `after`; -1 when there is none.
int PollOf(const std::vector<Report>& reports, const std::string& what, int after = -1)
{
    for (const Report& r : reports)
        if (r.poll > after && r.what == what)
            return r.poll;
    return -1;
}

// Everything typed, in order, and the texts one by one with their polls.
std::string Typed(const std::vector<Report>& reports, int from = -1, int to = 1 << 30)
{
    std::string text;
    for (const Report& r : reports)
        if (r.poll > from && r.poll <= to && r.what.rfind("text [", 0) == 0)
            text += r.what.substr(6, r.what.size() - 7);
    return text;
}

// The states one button ("key Return", "button Left") was reported in, with their polls, in order.
std::vector<std::pair<int, std::string>> History(const std::vector<Report>& reports, const std::string& button)
{
    std::vector<std::pair<int, std::string>> states;
    const std::string prefix = button + " ";
    for (const Report& r : reports)
        if (r.what.rfind(prefix, 0) == 0 && r.what.find(' ', prefix.size()) == std::string::npos)
            states.emplace_back(r.poll, r.what.substr(prefix.size()));
    return states;
}

// A button's state as of a poll.
std::string StateAt(const std::vector<Report>& reports, const std::string& button, int poll)
{
    std::string state = "RELEASED";
    for (const auto& [at, s] : History(reports, button))
        if (at <= poll)
            state = s;
    return state;
}

std::string Describe(const std::vector<std::pair<int, std::string>>& states)
{
    std::string text;
    for (const auto& [poll, state] : states)
        text += "@" + std::to_string(poll) + " " + state + " ";
    return text;
}

// One press as the polls show it: TOUCHED for exactly one poll, PRESSED for as long as it is held (seen
// when a poll falls in between), JUST_RELEASED for exactly one poll, then RELEASED.
testing::AssertionResult PressedOnce(const std::vector<Report>& reports, const std::string& button)
{
    const auto states = History(reports, button);
    const bool held = states.size() == 4 && states[1].second == "PRESSED";
    const size_t release = held ? 2 : 1;
    if (states.size() != release + 2 || states[0].second != "TOUCHED" || states[release].second != "JUST_RELEASED" ||
        states[release + 1].second != "RELEASED")
        return testing::AssertionFailure() << button << ": " << Describe(states);
    for (size_t i = 1; i < states.size(); ++i)
        if (states[i].first != states[i - 1].first + 1 && i != release)
            return testing::AssertionFailure() << button << " changed late: " << Describe(states);
    if (states[release].first <= states[release - 1].first)
        return testing::AssertionFailure() << button << ": " << Describe(states);
    return testing::AssertionSuccess();
}

// Sway answers a command in a later turn of its loop than the one that handled what an injecting client sent
// before it, and every turn ends by sending clients their events: once it has answered, the window's events
// are in its socket.
bool SwaySettled(const Compositor& compositor)
{
    return SwayMsg(compositor, "-t get_version").exitCode == 0;
}

ProcessResult Wtype(const Compositor& compositor, const std::string& args)
{
    return RunCommand(ClientEnv(compositor) + FindProgram("wtype") + " " + args + " 2>&1");
}

// A keyboard that lasts as long as the object (a wtype that only waits): the window has its keyboard before
// the test types, so no key is lost while it binds one.
class StandingKeyboard
{
public:
    explicit StandingKeyboard(const Compositor& compositor)
    {
        SpawnOptions o;
        o.argv = {FindProgram("wtype"), "-s", "120000"};
        o.env = {"XDG_RUNTIME_DIR=" + compositor.RuntimeDir(), "WAYLAND_DISPLAY=" + compositor.SocketName()};
        child.Start(o);
    }

private:
    Child child;
};

// Expects a clean end of a program whose windows were closed: exit code 0, which under the sanitizers also
// means that a teardown with a keyboard and a pointer held leaked and broke nothing.
void ExpectEndedCleanly(DrivenRun& run)
{
    ExitInfo exit = run.child.Wait(10);
    ASSERT_TRUE(exit.exited);
    const std::string err = run.Err();
    EXPECT_EQ(exit.code, 0) << err.substr(err.size() > 4000 ? err.size() - 4000 : 0);
}

// Closes every window of the application through sway, and expects a clean end.
void ExpectCleanEnd(DrivenRun& run, const Compositor& compositor)
{
    ASSERT_EQ(SwayMsg(compositor, "'[app_id=keprqmrdfHV] kill'").exitCode, 0);
    ExpectEndedCleanly(run);
}

// The input application, started with the compose table of a UTF-8 locale.
void StartInput(DrivenRun& run, const Compositor& compositor, std::vector<std::string> env = {})
{
    env.push_back("LANG=C.UTF-8");
    StartDriven(run, inputApp, compositor, env);
}

} // namespace

// Text typed arrives as UTF-8, in order, with the keymap, the modifiers and compose sequences applied; each
// key is a button named by its symbol.
TEST(Window, TypedTextArrivesAsUtf8)
{
    Compositor compositor(Kind::SWAY);
    ASSERT_TRUE(compositor.Ready()) << compositor.Log();
    DrivenRun run;
    StartInput(run, compositor);
    StandingKeyboard keyboard(compositor);
    ASSERT_TRUE(WaitOut(run, "focus 1")) << run.Out();

    // wtype's keymap has one level per key, so with Shift held "a" stays "a" (and shows the modifier). A tap
    // (-k, or a character of the text) may come with its release to one poll and never show down, so the
    // keys are checked by the buttons the keyboard has; Shift stays on for 150 ms on each side of its "a".
    ProcessResult typed =
        Wtype(compositor, "-s 200 -d 100 'aZ!\xC3\xA9\xE2\x82\xAC' -s 150 -M shift -s 150 -k a -s 150 "
                          "-m shift -k Multi_key -k apostrophe -k e -k space");
    ASSERT_EQ(typed.exitCode, 0) << typed.out;
    ASSERT_TRUE(WaitOut(run, " ]\n")) << run.Out();
    const std::vector<Report> reports = Reports(run.Out());
    EXPECT_EQ(Typed(reports), "aZ!\xC3\xA9\xE2\x82\xAC"
                              "a\xC3\xA9 ")
        << run.Out();
    for (const char* key : {"a", "Z", "exclam", "eacute", "EuroSign", "Multi_key", "apostrophe", "e", "space"})
        EXPECT_GE(PollOf(reports, std::string("new key ") + key), 0) << key << "\n" << run.Out();
    const int shifted = PollOf(reports, "mods 1");
    const int unshifted = PollOf(reports, "mods 0", shifted);
    ASSERT_GE(shifted, 0) << run.Out();
    ASSERT_GT(unshifted, shifted) << run.Out();
    EXPECT_EQ(Typed(reports, shifted - 1, unshifted - 1), "a") << run.Out();
    ExpectCleanEnd(run, compositor);
}

// Button states advance once per poll. wtype's -k sends a press and its release a few milliseconds apart,
// which a loaded machine may deliver to one poll; keys held for 150 ms give each its own poll.
TEST(Window, KeyStatesAdvanceOncePerPoll)
{
    Compositor compositor(Kind::SWAY);
    ASSERT_TRUE(compositor.Ready()) << compositor.Log();
    DrivenRun run;
    StartInput(run, compositor);
    StandingKeyboard keyboard(compositor);
    ASSERT_TRUE(WaitOut(run, "focus 1")) << run.Out();

    ProcessResult typed = Wtype(compositor, "-s 200 -d 100 -P Return -s 150 -p Return -s 100 "
                                            "-M ctrl -P Control_L -s 150 -P c -s 150 -p c -s 150 -p Control_L -m ctrl "
                                            "-s 100 -P F1 -s 150 -p F1 -s 100 -k space");
    ASSERT_EQ(typed.exitCode, 0) << typed.out;
    ASSERT_TRUE(WaitOut(run, "text [ ]")) << run.Out();
    const std::vector<Report> reports = Reports(run.Out());
    const std::string out = run.Out();
    for (const char* key : {"key Return", "key Control_L", "key c", "key F1"})
        EXPECT_TRUE(PressedOnce(reports, key)) << out;

    // Control is down, as a key and as a modifier, for the whole press of c; Control with c types nothing.
    const int c = PollOf(reports, "key c TOUCHED");
    const int cUp = PollOf(reports, "key c JUST_RELEASED");
    EXPECT_EQ(StateAt(reports, "key Control_L", c), "PRESSED") << out;
    EXPECT_EQ(StateAt(reports, "key Control_L", cUp), "PRESSED") << out;
    const int ctrl = PollOf(reports, "mods 4");
    ASSERT_GE(ctrl, 0) << out;
    EXPECT_LE(ctrl, c);
    EXPECT_GT(PollOf(reports, "mods 0", ctrl), cUp) << out;
    EXPECT_EQ(Typed(reports), " ") << "Return, Control with c and F1 are no text\n" << out;
    ExpectCleanEnd(run, compositor);
}

// The states read the level at each poll: a press and its release that both arrive before the next poll
// are never seen down, while the text typed still arrives.
TEST(Window, PressAndReleaseBetweenTwoPollsAreNotSeenAsAPress)
{
    Compositor compositor(Kind::SWAY);
    ASSERT_TRUE(compositor.Ready()) << compositor.Log();
    DrivenRun run;
    StartInput(run, compositor, {"INPUT_LOOP=driven"});
    StandingKeyboard keyboard(compositor);
    ASSERT_TRUE(WaitOut(run, "focus 1")) << run.Out();
    ASSERT_TRUE(WaitOut(run, "shown")) << run.Out();

    ASSERT_TRUE(run.Send("hold"));
    ASSERT_TRUE(WaitOut(run, "ack hold")) << run.Out();
    ProcessResult typed = Wtype(compositor, "-k x");
    ASSERT_EQ(typed.exitCode, 0) << typed.out;
    ASSERT_TRUE(SwaySettled(compositor));
    ASSERT_TRUE(run.Send("resume"));
    ASSERT_TRUE(WaitOut(run, "text [x]")) << run.Out();
    const std::vector<Report> reports = Reports(run.Out());
    EXPECT_TRUE(History(reports, "key x").empty()) << run.Out();
    ExpectCleanEnd(run, compositor);
}

// Repeat is the client's, at the rate and delay the compositor gives; a rate of 0 turns it off. Poll
// wakes for each repeat without any event.
TEST(Window, KeyRepeatFollowsTheCompositorsRateAndDelay)
{
    struct Case
    {
        const char* name;
        int rate, delay, holdMs;
        bool repeats;
    };
    const Case cases[] = {
        {"20 per second after 300 ms", 20, 300, 1000, true},
        {"rate 0", 0, 300, 1000, false},
        {"released before the delay", 20, 3000, 500, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Compositor compositor(Kind::SWAY);
        ASSERT_TRUE(compositor.Ready()) << compositor.Log();
        ASSERT_EQ(SwayMsg(compositor, "'input type:keyboard repeat_rate " + std::to_string(c.rate) + "'").exitCode, 0);
        ASSERT_EQ(SwayMsg(compositor, "'input type:keyboard repeat_delay " + std::to_string(c.delay) + "'").exitCode,
                  0);
        DrivenRun run;
        StartInput(run, compositor);
        StandingKeyboard keyboard(compositor);
        ASSERT_TRUE(WaitOut(run, "focus 1")) << run.Out();

        ProcessResult typed = Wtype(compositor, "-s 200 -P a -s " + std::to_string(c.holdMs) + " -p a -s 100 -k b");
        ASSERT_EQ(typed.exitCode, 0) << typed.out;
        ASSERT_TRUE(WaitOut(run, "text [b]")) << run.Out();
        EXPECT_TRUE(Has(run.Err(), ".repeat_info(" + std::to_string(c.rate) + ", " + std::to_string(c.delay) + ")"))
            << run.Err();

        const std::vector<Report> reports = Reports(run.Out());
        const int released = PollOf(reports, "key a JUST_RELEASED");
        ASSERT_GE(released, 0) << run.Out();
        const std::string held = Typed(reports, -1, released);
        int polls = 0;
        for (const Report& r : reports)
            polls += r.poll <= released && r.what == "text [a]";
        if (c.repeats)
        {
            // About 15 in the second held; a loaded machine may run late, never early.
            EXPECT_GE(held.size(), 3u) << run.Out();
            EXPECT_EQ(held, std::string(held.size(), 'a'));
            EXPECT_GE(polls, 3) << "each repeat wakes a poll\n" << run.Out();
        }
        else
        {
            EXPECT_EQ(held, "a") << run.Out();
        }
        EXPECT_EQ(Typed(reports, released - 1), "b") << "nothing repeats after the release\n" << run.Out();
        ExpectCleanEnd(run, compositor);
    }
}

// Focus moves to another window while keys are held: they are released, stop repeating, and the modifiers
// go with them.
TEST(Window, KeysHeldAtFocusLossAreReleased)
{
    Compositor compositor(Kind::SWAY);
    ASSERT_TRUE(compositor.Ready()) << compositor.Log();
    DrivenRun run;
    StartInput(run, compositor);
    StandingKeyboard keyboard(compositor);
    ASSERT_TRUE(WaitOut(run, "focus 1")) << run.Out();

    Child holder;
    SpawnOptions o;
    o.argv = {FindProgram("wtype"), "-s", "200", "-M", "shift", "-P", "x", "-P", "y", "-s", "60000"};
    o.env = {"XDG_RUNTIME_DIR=" + compositor.RuntimeDir(), "WAYLAND_DISPLAY=" + compositor.SocketName()};
    ASSERT_TRUE(holder.Start(o));
    ASSERT_TRUE(WaitOut(run, "key y TOUCHED")) << run.Out();
    // Held past the repeat delay, so that a repeat that did not stop would show.
    ASSERT_TRUE(WaitFor([&] { return Count(run.Out(), "text [y]") >= 2; }, 10)) << run.Out();

    DrivenRun other;
    StartInput(other, compositor, {"INPUT_TITLE=Other"});
    ASSERT_TRUE(WaitOut(run, "focus 0")) << run.Out();
    // The other window is given the keys as held when it gains focus. Typing into it takes wtype's 200 ms,
    // several repeat periods at the default 25 per second.
    ASSERT_TRUE(WaitOut(other, "key y TOUCHED")) << other.Out();
    ASSERT_EQ(Wtype(compositor, "-s 200 -k z").exitCode, 0);
    ASSERT_TRUE(WaitOut(other, "text [z]")) << other.Out();
    const std::vector<Report> reports = Reports(run.Out());
    const int lost = PollOf(reports, "focus 0");
    EXPECT_EQ(PollOf(reports, "key x JUST_RELEASED"), lost) << run.Out();
    EXPECT_EQ(PollOf(reports, "key y JUST_RELEASED"), lost) << run.Out();
    EXPECT_EQ(PollOf(reports, "mods 0", PollOf(reports, "mods 1")), lost) << run.Out();
    EXPECT_EQ(Typed(reports, lost - 1), "") << "repeats after the focus went\n" << run.Out();
    ExpectCleanEnd(run, compositor);
    ExpectEndedCleanly(other);
}

// Under sway a keyboard exists only while wtype runs: the window releases its keyboard when the seat loses
// it (keys held then are released) and takes the next one, which types again. The window was moved into
// another object after creation: its seat and its devices went with it.
TEST(Window, AKeyboardThatVanishesAndComesBackWorksAgain)
{
    Compositor compositor(Kind::SWAY);
    ASSERT_TRUE(compositor.Ready()) << compositor.Log();
    DrivenRun run;
    StartInput(run, compositor, {"INPUT_MOVE=1"});
    ASSERT_TRUE(WaitOut(run, "shown")) << run.Out();

    // wtype ends with q still down.
    ProcessResult first = Wtype(compositor, "-s 200 -d 100 ab -P q -s 300");
    ASSERT_EQ(first.exitCode, 0) << first.out;
    ASSERT_TRUE(WaitOut(run, "focus 0")) << run.Out();
    ASSERT_TRUE(WaitOut(run, "key q JUST_RELEASED")) << run.Out();
    const size_t mark = run.Out().size();
    ProcessResult second = Wtype(compositor, "-s 200 -d 100 cd");
    ASSERT_EQ(second.exitCode, 0) << second.out;
    ASSERT_TRUE(WaitOut(run, "focus 0", mark)) << run.Out();

    const std::vector<Report> reports = Reports(run.Out());
    EXPECT_EQ(Typed(reports), "abqcd") << run.Out();
    const int gone = PollOf(reports, "focus 0");
    EXPECT_EQ(PollOf(reports, "key q JUST_RELEASED"), gone) << run.Out();
    EXPECT_EQ(Typed(reports, gone), "cd") << run.Out();
    EXPECT_GT(PollOf(reports, "focus 1", gone), gone) << run.Out();

    const std::string trace = run.Err();
    EXPECT_EQ(Count(trace, ".get_keyboard("), 2u) << trace;
    static const std::regex released(R"(-> wl_keyboard@\d+\.release\(\))");
    EXPECT_EQ(std::distance(std::sregex_iterator(trace.begin(), trace.end(), released), std::sregex_iterator()), 2)
        << trace;
    ExpectCleanEnd(run, compositor);
}

// Whether the window's pointer has entered its surface (after which nothing the pointer does is lost).
bool PointerEntered(const AppRun& run, size_t from = 0)
{
    static const std::regex enter(R"(wl_pointer@\d+\.enter\()");
    const std::string trace = run.Err();
    return trace.size() > from &&
           std::regex_search(trace.begin() + static_cast<std::ptrdiff_t>(from), trace.end(), enter);
}

// Motion, buttons and scrolling arrive in cursorPos and the mouse device; the test waits for each report
// before it sends the next event, so every event has its poll.
TEST(Window, PointerMotionButtonsAndScrollArrive)
{
    Compositor compositor(Kind::SWAY);
    ASSERT_TRUE(compositor.Ready()) << compositor.Log();
    DrivenRun run;
    StartInput(run, compositor, {"INPUT_LOOP=driven"});
    ASSERT_TRUE(WaitOut(run, "shown")) << run.Out();
    auto pointer = std::make_unique<VirtualPointer>(compositor.RuntimeDir(), compositor.SocketName());
    ASSERT_TRUE(pointer->Ready());
    ASSERT_TRUE(WaitFor([&] { return PointerEntered(run); }, 10)) << run.Err();

    ASSERT_TRUE(pointer->MoveTo(200, 150, outW, outH));
    ASSERT_TRUE(WaitOut(run, "cursor 200 150")) << run.Out();
    ASSERT_TRUE(pointer->Move(30, -20));
    ASSERT_TRUE(WaitOut(run, "cursor 230 130")) << run.Out();

    // A drag: the button is PRESSED while the pointer moves.
    ASSERT_TRUE(pointer->Button(VirtualPointer::left, true));
    ASSERT_TRUE(WaitOut(run, "button Left PRESSED")) << run.Out();
    ASSERT_TRUE(pointer->Move(5, 5));
    ASSERT_TRUE(WaitOut(run, "cursor 235 135")) << run.Out();
    ASSERT_TRUE(pointer->Button(VirtualPointer::left, false));
    ASSERT_TRUE(WaitOut(run, "button Left RELEASED")) << run.Out();

    struct Named
    {
        uint32_t code;
        const char* name;
    };
    for (const Named& b : {Named{VirtualPointer::right, "Right"}, Named{VirtualPointer::middle, "Middle"},
                           Named{VirtualPointer::side, "275"}})
    {
        SCOPED_TRACE(b.name);
        ASSERT_TRUE(pointer->Button(b.code, true));
        ASSERT_TRUE(WaitOut(run, std::string("button ") + b.name + " PRESSED")) << run.Out();
        ASSERT_TRUE(pointer->Button(b.code, false));
        ASSERT_TRUE(WaitOut(run, std::string("button ") + b.name + " RELEASED")) << run.Out();
    }

    // Scrolling is a delta per poll: what arrived between two polls adds up, and the next poll has none.
    ASSERT_TRUE(pointer->Scroll(VirtualPointer::vertical, 15));
    ASSERT_TRUE(WaitOut(run, "scroll 0 15")) << run.Out();
    ASSERT_TRUE(run.Send("hold"));
    ASSERT_TRUE(WaitOut(run, "ack hold")) << run.Out();
    ASSERT_TRUE(pointer->Scroll(VirtualPointer::horizontal, -7.5));
    ASSERT_TRUE(pointer->Scroll(VirtualPointer::horizontal, -2.5));
    ASSERT_TRUE(pointer->Scroll(VirtualPointer::vertical, 4));
    ASSERT_TRUE(SwaySettled(compositor));
    ASSERT_TRUE(run.Send("resume"));
    ASSERT_TRUE(WaitOut(run, "scroll -10 4")) << run.Out();

    const std::vector<Report> reports = Reports(run.Out());
    for (const char* b : {"button Left", "button Right", "button Middle", "button 275"})
        EXPECT_TRUE(PressedOnce(reports, b)) << run.Out();
    EXPECT_EQ(StateAt(reports, "button Left", PollOf(reports, "cursor 235 135")), "PRESSED") << run.Out();
    int scrolls = 0;
    for (const Report& r : reports)
        scrolls += r.what.rfind("scroll ", 0) == 0;
    EXPECT_EQ(scrolls, 2) << run.Out();

    // A pointer that vanishes with a button down leaves it released; the next one works again.
    ASSERT_TRUE(pointer->Button(VirtualPointer::left, true));
    ASSERT_TRUE(WaitOut(run, "button Left PRESSED", run.Out().rfind("button Left RELEASED"))) << run.Out();
    const size_t mark = run.Out().size();
    const size_t traceMark = run.Err().size();
    pointer.reset();
    ASSERT_TRUE(WaitOut(run, "button Left JUST_RELEASED", mark)) << run.Out();
    pointer = std::make_unique<VirtualPointer>(compositor.RuntimeDir(), compositor.SocketName());
    ASSERT_TRUE(pointer->Ready());
    ASSERT_TRUE(WaitFor([&] { return PointerEntered(run, traceMark); }, 10)) << run.Err();
    ASSERT_TRUE(pointer->MoveTo(20, 10, outW, outH));
    EXPECT_TRUE(WaitOut(run, "cursor 20 10", mark)) << run.Out();
    EXPECT_EQ(Count(run.Err(), ".get_pointer("), 2u);
    ExpectCleanEnd(run, compositor);
}

namespace
{

// The pixels around a point that differ from the window's fill colour (0xRRGGBB): the cursor drawn there.
std::string CursorPixels(const Shot& shot, int x, int y, uint32_t fill)
{
    std::string marks;
    for (int j = y - 32; j < y + 32; ++j)
        for (int i = x - 32; i < x + 32; ++i)
            marks += shot.At(i, j) == (fill << 8 | 0xFF) ? '.' : '#';
    return marks;
}

size_t Marked(const std::string& marks)
{
    return static_cast<size_t>(std::count(marks.begin(), marks.end(), '#'));
}

} // namespace

// Headless sway draws the cursor into the output, so screenshots show it: shown as the theme's arrow, gone
// when hidden, a text beam for I_BEAM.
TEST(Window, CursorShowsHidesAndTakesTheTextBeam)
{
    Compositor compositor(Kind::SWAY);
    ASSERT_TRUE(compositor.Ready()) << compositor.Log();
    DrivenRun run;
    StartInput(run, compositor, {"INPUT_LOOP=driven", "INPUT_COLOR=2060a0"});
    ASSERT_TRUE(WaitOut(run, "shown")) << run.Out();
    VirtualPointer pointer(compositor.RuntimeDir(), compositor.SocketName());
    ASSERT_TRUE(pointer.Ready());
    ASSERT_TRUE(WaitFor([&] { return PointerEntered(run); }, 10)) << run.Err();
    ASSERT_TRUE(pointer.MoveTo(320, 240, outW, outH));
    ASSERT_TRUE(WaitOut(run, "cursor 320 240")) << run.Out();

    // Each command is acknowledged once a frame committed after it is on screen.
    auto after = [&](const std::string& command)
    {
        const size_t mark = run.Out().size();
        EXPECT_TRUE(run.Send(command));
        EXPECT_TRUE(WaitOut(run, "ack " + command, mark)) << run.Out();
        return CursorPixels(Screenshot(compositor), 320, 240, 0x2060a0);
    };
    const std::string arrow = after("cursor 1");
    const std::string hidden = after("cursor 0");
    const std::string shownAgain = after("cursor 1");
    const std::string beam = after("image beam");
    const std::string arrowAgain = after("image default");

    EXPECT_GT(Marked(arrow), 20u);
    EXPECT_EQ(Marked(hidden), 0u);
    EXPECT_EQ(shownAgain, arrow);
    EXPECT_GT(Marked(beam), 10u);
    EXPECT_NE(beam, arrow);
    EXPECT_EQ(arrowAgain, arrow);
    EXPECT_FALSE(Has(run.Out(), "LOG")) << run.Out();
    EXPECT_TRUE(std::regex_search(run.Err(), std::regex(R"(-> wl_pointer@\d+\.set_cursor\(\d+, nil, 0, 0\))")));
    ExpectCleanEnd(run, compositor);
}

// Confined, the pointer stays inside the window however far it moves; freed, it leaves.
TEST(Window, ConstrainCursorKeepsThePointerInsideTheWindow)
{
    Compositor compositor(Kind::SWAY);
    ASSERT_TRUE(compositor.Ready()) << compositor.Log();
    DrivenRun run;
    StartInput(run, compositor, {"INPUT_LOOP=driven"});
    ASSERT_TRUE(WaitOut(run, "shown")) << run.Out();
    ASSERT_EQ(SwayMsg(compositor, "'[app_id=keprqmrdfHV] floating enable'").exitCode, 0);
    ASSERT_TRUE(WaitOut(run, "Resolution: 320x240")) << run.Out();
    const std::vector<int> rect = SwayRect(compositor);
    ASSERT_EQ(rect.size(), 4u);
    ASSERT_EQ(rect[2], 320);

    // Asked for before there is a pointer, the confinement starts once the pointer enters the window.
    ASSERT_TRUE(run.Send("constrain 1"));
    ASSERT_TRUE(WaitOut(run, "ack constrain 1")) << run.Out();
    VirtualPointer pointer(compositor.RuntimeDir(), compositor.SocketName());
    ASSERT_TRUE(pointer.Ready());
    ASSERT_TRUE(pointer.MoveTo(static_cast<uint32_t>(rect[0] + 160), static_cast<uint32_t>(rect[1] + 120), outW, outH));
    ASSERT_TRUE(WaitOut(run, "cursor 160 120")) << run.Out() << run.Err();
    ASSERT_TRUE(WaitOut(run, "constrained 1")) << run.Out();
    const size_t confinedAt = run.Err().size();
    ASSERT_TRUE(pointer.Move(1000, 1000));
    ASSERT_TRUE(WaitOut(run, "cursor 319 239")) << run.Out();
    ASSERT_TRUE(pointer.Move(-2000, -2000));
    ASSERT_TRUE(WaitOut(run, "cursor 0 0")) << run.Out();
    EXPECT_FALSE(Has(run.Err().substr(confinedAt), ".leave(")) << "the pointer left\n" << run.Err();

    ASSERT_TRUE(run.Send("constrain 0"));
    ASSERT_TRUE(WaitOut(run, "constrained 0")) << run.Out();
    const size_t freedAt = run.Err().size();
    ASSERT_TRUE(pointer.Move(-50, -50));
    static const std::regex leave(R"(wl_pointer@\d+\.leave\()");
    EXPECT_TRUE(WaitFor([&] { return std::regex_search(run.Err().substr(freedAt), leave); }, 10)) << run.Err();
    EXPECT_TRUE(std::regex_search(
        run.Err(),
        std::regex(
            R"(confine_pointer\(new id zwp_confined_pointer_v1@\d+, wl_surface@\d+, wl_pointer@\d+, nil, 2\))")));
    ExpectCleanEnd(run, compositor);
}

// A compositor without pointer constraints (here sway, its global kept from the window by a proxy): the
// window says that it cannot confine the pointer, and the pointer goes on working.
TEST(Window, ConstrainCursorWithoutPointerConstraintsIsLogged)
{
    Compositor compositor(Kind::SWAY);
    ASSERT_TRUE(compositor.Ready()) << compositor.Log();
    WaylandProxy proxy(compositor.SocketPath(), 0, {"zwp_pointer_constraints_v1"});
    ASSERT_TRUE(proxy.Ready());
    DrivenRun run;
    StartInput(run, compositor, {"INPUT_LOOP=driven", proxy.ChildEnv()});
    proxy.ChildStarted();
    ASSERT_TRUE(WaitOut(run, "shown")) << run.Out();
    ASSERT_TRUE(run.Send("constrain 1"));
    ASSERT_TRUE(WaitOut(run, "ack constrain 1")) << run.Out();
    EXPECT_TRUE(
        Has(run.Out(), "LOG 0 ConstrainCursor Compositor offers no pointer constraints; the cursor stays free.\n"))
        << run.Out();

    VirtualPointer pointer(compositor.RuntimeDir(), compositor.SocketName());
    ASSERT_TRUE(pointer.Ready());
    ASSERT_TRUE(WaitFor([&] { return PointerEntered(run); }, 10)) << run.Err();
    ASSERT_TRUE(pointer.MoveTo(50, 60, outW, outH));
    EXPECT_TRUE(WaitOut(run, "cursor 50 60")) << run.Out();
    EXPECT_FALSE(Has(run.Err(), "zwp_pointer_constraints_v1")) << run.Err();
    EXPECT_FALSE(Has(run.Out(), "constrained 1"));
    ExpectCleanEnd(run, compositor);
}

// The example answers its user: typing sets the title (BackSpace takes a character back), a marker follows
// the mouse, a click turns the pattern's colours, and Escape ends it with code 0.
TEST(Window, ExampleTypesItsTitleFollowsTheMouseAndEndsOnEscape)
{
#ifndef ULM_EXAMPLE_WINDOW
    GTEST_SKIP() << "examples are not built";
#else
    Compositor compositor(Kind::SWAY);
    ASSERT_TRUE(compositor.Ready()) << compositor.Log();
    AppRun example;
    Start(example, ULM_EXAMPLE_WINDOW, &compositor, {"LANG=C.UTF-8"});
    StandingKeyboard keyboard(compositor);
    static const std::regex entered(R"(wl_keyboard@\d+\.enter\()");
    ASSERT_TRUE(WaitFor([&] { return std::regex_search(example.Err(), entered); }, 10)) << example.Err();

    // The example polls once per frame: BackSpace is held long enough for a poll to see it down.
    ASSERT_EQ(Wtype(compositor,
                    "-s 200 -d 100 'Hi \xC3\xA9' -P BackSpace -s 300 -p BackSpace -s 100 -P BackSpace -s 300 "
                    "-p BackSpace x")
                  .exitCode,
              0);
    ASSERT_TRUE(WaitFor([&] { return Has(example.Err(), ".set_title(\"Hix\")"); }, 10)) << example.Err();
    EXPECT_TRUE(Has(example.Err(), ".set_title(\"Hi \xC3\xA9\")"));

    VirtualPointer pointer(compositor.RuntimeDir(), compositor.SocketName());
    ASSERT_TRUE(pointer.Ready());
    ASSERT_TRUE(WaitFor([&] { return PointerEntered(example); }, 10)) << example.Err();
    ASSERT_TRUE(pointer.MoveTo(300, 200, outW, outH));
    // The pattern's fixed checker (x xor y) is green until a click turns it to red; the cursor itself covers
    // the marker's lower right, so its left and upper arms are read.
    const uint32_t checker = (50 ^ 400) & 0xFF;
    Shot shot;
    auto markerShown = [&]
    {
        shot = Screenshot(compositor);
        return shot.At(292, 200) == 0xFFFFFFFFu && shot.At(300, 192) == 0xFFFFFFFFu;
    };
    ASSERT_TRUE(WaitFor(markerShown, 10));
    EXPECT_EQ(shot.At(50, 400) >> 16 & 0xFF, checker);
    ASSERT_TRUE(pointer.Button(VirtualPointer::left, true));
    ASSERT_TRUE(WaitFor(
        [&]
        {
            shot = Screenshot(compositor);
            return (shot.At(50, 400) >> 24) == checker && (shot.At(50, 400) >> 16 & 0xFF) != checker;
        },
        10));
    ASSERT_TRUE(pointer.Button(VirtualPointer::left, false));

    ASSERT_EQ(Wtype(compositor, "-P Escape -s 300 -p Escape").exitCode, 0);
    ExitInfo exit = example.child.Wait(10);
    ASSERT_TRUE(exit.exited);
    EXPECT_EQ(exit.code, 0);
    EXPECT_FALSE(std::regex_search(example.Err(), std::regex(R"(xdg_toplevel@\d+\.close\(\))")));
#endif
}

// Without a connection the cursor and confinement wishes are kept for the next creation, and nothing is
// logged; the devices come with the first creation, failed or not.
TEST(Window, InputWishesWithoutAConnection)
{
    Window win;
    EXPECT_EQ(win.GetKeyboard(), nullptr);
    EXPECT_EQ(win.GetMouse(), nullptr);
    Log::Raise(Log());
    win.ShowCursor(false);
    win.SetCursorImg(CursorImg::I_BEAM);
    win.ConstrainCursor(true);
    EXPECT_EQ(Log::GetLastLog().GetType(), LogType::SUCCESS);
    EXPECT_FALSE(win.IsCursorVisible());
    EXPECT_EQ(win.GetCursorImg(), CursorImg::I_BEAM);
    EXPECT_FALSE(win.IsCursorConstrained()) << "only the compositor confines";
    EXPECT_FALSE(win.HasFocus());

    TempDir runtime;
    const char* display = std::getenv("WAYLAND_DISPLAY");
    const std::string saved = display ? display : "";
    setenv("WAYLAND_DISPLAY", (runtime.Path() + "/absent").c_str(), 1);
    win.Create_8("Absent", Vec2_s32(0, 0), Vec2_u32(10, 10));
    display ? setenv("WAYLAND_DISPLAY", saved.c_str(), 1) : unsetenv("WAYLAND_DISPLAY");
    EXPECT_FALSE(win.IsCreated());
    ASSERT_NE(win.GetKeyboard(), nullptr);
    ASSERT_NE(win.GetMouse(), nullptr);
    EXPECT_EQ(win.GetInputHandler()->GetDeviceByType(Keyboard::deviceType), win.GetKeyboard());
    EXPECT_FALSE(win.Poll());

    // A moved window takes its devices along; a copy starts without any.
    Window moved(std::move(win));
    EXPECT_NE(moved.GetKeyboard(), nullptr);
    EXPECT_EQ(win.GetKeyboard(), nullptr);
    EXPECT_FALSE(moved.IsCursorVisible());
    EXPECT_EQ(moved.GetCursorImg(), CursorImg::I_BEAM);
    Window copy(moved);
    EXPECT_EQ(copy.GetKeyboard(), nullptr);
    EXPECT_TRUE(copy.IsCursorVisible());
}

// ---- The clipboard under sway, with wl-clipboard's programs on the other side

namespace
{

// A program of wl-clipboard that owns the selection for as long as it runs (wl-copy --foreground), with its
// text from the arguments or from a file on standard input.
class ClipboardOwner
{
public:
    ClipboardOwner(const Compositor& compositor, std::vector<std::string> args, const std::string& inputFile = {})
    {
        SpawnOptions o;
        o.argv = {FindProgram("wl-copy"), "--foreground"};
        o.argv.insert(o.argv.end(), args.begin(), args.end());
        o.env = {"XDG_RUNTIME_DIR=" + compositor.RuntimeDir(), "WAYLAND_DISPLAY=" + compositor.SocketName()};
        const int in = inputFile.empty() ? -1 : open(inputFile.c_str(), O_RDONLY | O_CLOEXEC);
        o.stdinFd = in;
        child.Start(o);
        if (in >= 0)
            close(in);
    }
    pid_t Pid() const { return child.Pid(); }

private:
    Child child;
};

// Whether the window was told of a new selection after the given point of its trace. The trace shows an
// event as it is dispatched, so the window knows the selection once it shows.
bool SelectionArrived(const AppRun& run, size_t from)
{
    static const std::regex selection(R"(wl_data_device@\d+\.selection\(wl_data_offer@\d+\))");
    const std::string trace = run.Err();
    return trace.size() > from &&
           std::regex_search(trace.begin() + static_cast<std::ptrdiff_t>(from), trace.end(), selection);
}

// Asks the input application for the clipboard; its answer, or "(none)" when it gave none in time.
std::string Paste(DrivenRun& run)
{
    const size_t mark = run.Out().size();
    if (!run.Send("paste") || !WaitOut(run, "paste [", mark))
        return "(none)";
    std::string answer;
    EXPECT_TRUE(WaitFor(
        [&]
        {
            const std::string out = run.Out();
            const size_t at = out.find("paste [", mark);
            const size_t end = out.find("]\n", at);
            if (end == std::string::npos)
                return false;
            answer = out.substr(at + 7, end - at - 7);
            return true;
        },
        10));
    return answer;
}

ProcessResult WlPaste(const Compositor& compositor, const std::string& args)
{
    // A generous bound: the window serves the paste while it polls, well within a second.
    return RunCommand(ClientEnv(compositor) + "timeout 10 " + FindProgram("wl-paste") + " " + args);
}

// Text of the given size, without line ends, that differs from place to place.
std::string LongText(size_t size)
{
    std::string text(size, ' ');
    for (size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>('!' + (i * 7919 + i / 4096) % 90);
    return text;
}

} // namespace

// Text that another program put on the clipboard is pasted, large text whole; a clipboard without text gives
// nothing, quietly.
TEST(Window, ClipboardTextOfAnotherProgramIsPasted)
{
    Compositor compositor(Kind::SWAY);
    ASSERT_TRUE(compositor.Ready()) << compositor.Log();
    DrivenRun run;
    StartInput(run, compositor, {"INPUT_LOOP=driven"});
    ASSERT_TRUE(WaitOut(run, "shown")) << run.Out();
    EXPECT_EQ(Paste(run), "") << "nothing on the clipboard yet";

    TempDir files;
    const std::string longText = LongText(600000);
    {
        std::ofstream(files / "long.txt", std::ios::binary) << longText;
        std::ofstream(files / "picture.png", std::ios::binary) << "\x89PNG not really";
    }
    struct Case
    {
        const char* name;
        std::vector<std::string> args;
        std::string file; // standard input of wl-copy
        std::string pasted;
    };
    const std::string text = "Gr\xC3\xBC\xC3\x9F"
                             "e \xE2\x82\xAC \xF0\x9F\x98\x80 and more";
    const Case cases[] = {
        {"UTF-8 text", {text}, "", text},
        {"large text", {}, files / "long.txt", longText},
        {"no text", {"-t", "image/png"}, files / "picture.png", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const size_t mark = run.Err().size();
        ClipboardOwner owner(compositor, c.args, c.file);
        ASSERT_TRUE(WaitFor([&] { return SelectionArrived(run, mark); }, 10)) << run.Err().substr(mark);
        const std::string pasted = Paste(run);
        EXPECT_EQ(pasted.size(), c.pasted.size());
        EXPECT_TRUE(pasted == c.pasted) << pasted.substr(0, 200);
    }
    EXPECT_FALSE(Has(run.Out(), "LOG")) << run.Out().substr(0, 2000);
    ExpectCleanEnd(run, compositor);
}

// The window's own text goes on the clipboard once there was input to the window (whose serial the request
// quotes): other programs paste it under every text type, also large text, also when a reader goes away
// half way; the window pastes its own text itself; another program's copy takes its place.
TEST(Window, ClipboardTextOfTheWindowIsPastedByOthers)
{
    Compositor compositor(Kind::SWAY);
    ASSERT_TRUE(compositor.Ready()) << compositor.Log();
    DrivenRun run;
    StartInput(run, compositor, {"INPUT_LOOP=driven"});
    ASSERT_TRUE(WaitOut(run, "shown")) << run.Out();

    ASSERT_TRUE(run.Send("copy too early"));
    ASSERT_TRUE(WaitOut(run, "ack copy too early")) << run.Out();
    EXPECT_TRUE(Has(run.Out(), "LOG 2 SetClipboard Clipboard can be set only after input to the window.\n"))
        << run.Out();

    ASSERT_EQ(Wtype(compositor, "-s 200 x").exitCode, 0);
    ASSERT_TRUE(WaitOut(run, "text [x]")) << run.Out();
    const std::string text = "Caf\xC3\xA9 \xE2\x98\x83 copied";
    ASSERT_TRUE(run.Send("copy " + text));
    ASSERT_TRUE(WaitOut(run, "ack copy " + text)) << run.Out();
    EXPECT_EQ(WlPaste(compositor, "-n").out, text);
    ProcessResult types = WlPaste(compositor, "-l");
    for (const char* type : {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "TEXT", "STRING"})
        EXPECT_TRUE(Has(types.out, std::string(type) + "\n")) << type << "\n" << types.out;
    EXPECT_EQ(WlPaste(compositor, "-n -t UTF8_STRING").out, text);
    EXPECT_EQ(Paste(run), text) << "the window's own text, without asking the compositor";

    // More than a pipe holds: the rest goes while the window polls. A reader that stops early must not end
    // the window (its writes then fail with a broken pipe).
    const std::string longText = LongText(1000000);
    size_t mark = run.Out().size();
    ASSERT_TRUE(run.Send("copy " + longText));
    ASSERT_TRUE(WaitOut(run, "ack copy", mark)) << run.Out().substr(mark, 200);
    ProcessResult head = WlPaste(compositor, "-n | head -c 10");
    EXPECT_EQ(head.out, longText.substr(0, 10));
    ProcessResult whole = WlPaste(compositor, "-n");
    EXPECT_EQ(whole.exitCode, 0);
    EXPECT_EQ(whole.out.size(), longText.size());
    EXPECT_TRUE(whole.out == longText);

    // Another program's copy replaces the window's.
    mark = run.Err().size();
    ClipboardOwner owner(compositor, {"theirs"});
    ASSERT_TRUE(WaitFor([&] { return SelectionArrived(run, mark); }, 10));
    EXPECT_TRUE(std::regex_search(run.Err().substr(mark), std::regex(R"(wl_data_source@\d+\.cancelled\(\))")));
    EXPECT_EQ(Paste(run), "theirs");
    EXPECT_EQ(Count(run.Out(), "LOG"), 1u) << run.Out().substr(0, 2000);
    ExpectCleanEnd(run, compositor);
}

// An owner that never writes (here wl-copy, stopped) holds a paste up for a second at most: then the window
// logs that it got nothing and goes on.
TEST(Window, ClipboardOwnerThatNeverWritesDoesNotHangThePaste)
{
    Compositor compositor(Kind::SWAY);
    ASSERT_TRUE(compositor.Ready()) << compositor.Log();
    DrivenRun run;
    StartInput(run, compositor, {"INPUT_LOOP=driven"});
    ASSERT_TRUE(WaitOut(run, "shown")) << run.Out();
    const size_t mark = run.Err().size();
    ClipboardOwner owner(compositor, {"never sent"});
    ASSERT_TRUE(WaitFor([&] { return SelectionArrived(run, mark); }, 10));
    ASSERT_EQ(kill(owner.Pid(), SIGSTOP), 0);

    EXPECT_EQ(Paste(run), "");
    EXPECT_TRUE(Has(run.Out(), "LOG 3 GetClipboard Clipboard's owner did not send its text in time.\n")) << run.Out();
    // Still polling and answering.
    ASSERT_TRUE(run.Send("cursor 1"));
    EXPECT_TRUE(WaitOut(run, "ack cursor 1")) << run.Out();
    kill(owner.Pid(), SIGCONT);
    ExpectCleanEnd(run, compositor);
}

// Without a connection the clipboard cannot be read or set: each says so.
TEST(Window, ClipboardWithoutAConnection)
{
    Window win;
    Log::Raise(Log());
    EXPECT_EQ(win.GetClipboard().Size(), 0u);
    Log got = Log::GetLastLog();
    EXPECT_EQ(got.GetType(), LogType::ERR);
    EXPECT_TRUE(got.HasTag("GetClipboard"));
    Log::Raise(Log());
    win.SetClipboard(Serializer<UInt_64>(Endianness::LE, reinterpret_cast<const Byte*>("text"), 4));
    Log set = Log::GetLastLog();
    EXPECT_EQ(set.GetType(), LogType::ERR);
    EXPECT_TRUE(set.HasTag("SetClipboard"));
}

// ---- Signals

namespace
{

// Whether the process's main thread is waiting in poll(2) now.
bool InPoll(pid_t pid)
{
    const std::string task = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid);
    const std::string syscall = ReadFile(task + "/syscall");
    if (!syscall.empty())
        return syscall.rfind("7 ", 0) == 0 || syscall.rfind("271 ", 0) == 0; // poll, ppoll
    const std::string wchan = ReadFile(task + "/wchan");
    return wchan.find("poll") != std::string::npos;
}

} // namespace

// A signal whose handler returns interrupts the wait inside Poll; Poll waits on instead of taking it for a
// failed connection.
TEST(Window, ASignalDuringPollIsNoDispatchError)
{
    Compositor compositor(Kind::SWAY);
    ASSERT_TRUE(compositor.Ready()) << compositor.Log();
    AppRun run;
    Start(run, AppPath("window_app"), &compositor, {"WINDOW_APP_POLL=1", "WINDOW_APP_SIGNAL=1"});
    ASSERT_TRUE(WaitFor([&] { return Has(run.Out(), "source created 1\n"); }, 10)) << run.Out();
    const pid_t pid = run.child.Pid();
    for (size_t i = 1; i <= 3; ++i)
    {
        ASSERT_TRUE(WaitFor([&] { return InPoll(pid); }, 10));
        ASSERT_EQ(syscall(SYS_tgkill, pid, pid, SIGUSR1), 0);
        ASSERT_TRUE(WaitFor([&] { return Count(run.Out(), "signal\n") == i; }, 10)) << run.Out();
    }
    ASSERT_EQ(SwayMsg(compositor, "'[app_id=keprqmrdfHV] kill'").exitCode, 0);
    ExitInfo exit = run.child.Wait(10);
    ASSERT_TRUE(exit.exited);
    EXPECT_EQ(exit.code, 0) << run.Out();
    EXPECT_TRUE(Has(run.Out(), "close requested 1\n")) << run.Out();
    EXPECT_FALSE(Has(run.Out(), "LOG")) << run.Out();
}

// ---- Title bars drawn by the window where the compositor draws none (weston)

namespace
{

#ifdef ULM_TEST_LIBDECOR
constexpr bool libdecorBuilt = true;
#else
constexpr bool libdecorBuilt = false;
#endif

// A surface as weston's scene graph shows it: its role, what weston says of it, and where it is.
struct View
{
    std::string role;
    std::string what;
    int x0, y0, x1, y1;
};

std::vector<View> Views(const std::string& graph)
{
    static const std::regex view(
        R"(View \d+ \(role ([^,]+), PID \d+, surface ID \d+, ([^\n]*)\):\n\s*position: \((-?\d+), (-?\d+)\) -> \((-?\d+), (-?\d+)\))");
    std::vector<View> views;
    for (std::sregex_iterator it(graph.begin(), graph.end(), view), end; it != end; ++it)
        views.push_back({(*it)[1].str(), (*it)[2].str(), std::stoi((*it)[3].str()), std::stoi((*it)[4].str()),
                         std::stoi((*it)[5].str()), std::stoi((*it)[6].str())});
    return views;
}

// The window's content and, when there is one, the title bar right above it, as weston shows them.
struct Placement
{
    bool found = false;
    View content{};
    bool titleBar = false;
    View bar{};
};

Placement Place(const std::string& graph, const std::string& title)
{
    Placement p;
    const std::vector<View> views = Views(graph);
    for (const View& v : views)
        if (v.role == "xdg_toplevel" && Has(v.what, "top-level window '" + title + "' of keprqmrdfHV"))
        {
            p.found = true;
            p.content = v;
        }
    for (const View& v : views)
        if (p.found && v.role == "wl_subsurface" && v.x0 == p.content.x0 && v.x1 == p.content.x1 &&
            v.y1 == p.content.y0)
        {
            p.titleBar = true;
            p.bar = v;
        }
    return p;
}

// A title bar as libdecor's plugin draws it: one colour at its left end, other than the content's right below
// it, with the title and the buttons drawn on it.
testing::AssertionResult TitleBarShown(const Shot& shot, const View& bar, const View& content)
{
    if (!shot.width)
        return testing::AssertionFailure() << "no screenshot";
    const uint32_t colour = shot.At(bar.x0 + 2, bar.y0 + 2);
    if ((colour & 0xFF) != 0xFF || colour == 0x000000FF)
        return testing::AssertionFailure() << "no bar at its left end: " << std::hex << colour;
    for (int y = bar.y0; y < bar.y1; ++y)
        for (int x = bar.x0; x < bar.x0 + 16; ++x)
            if (shot.At(x, y) != colour)
                return testing::AssertionFailure() << "(" << x << ", " << y << ") is not the bar's colour";
    for (int x = content.x0; x < content.x0 + 16; ++x)
        if (shot.At(x, content.y0) == colour)
            return testing::AssertionFailure() << "the content's first row has the bar's colour at x " << x;
    // Title and buttons: pixels of another colour in the middle and at the right end.
    auto marked = [&](int from, int to)
    {
        int n = 0;
        for (int y = bar.y0; y < bar.y1; ++y)
            for (int x = from; x < to; ++x)
                n += shot.At(x, y) != colour;
        return n;
    };
    const int width = bar.x1 - bar.x0;
    if (marked(bar.x0 + width / 3, bar.x0 + 2 * width / 3) < 10)
        return testing::AssertionFailure() << "no title in the bar's middle";
    if (marked(bar.x1 - 80, bar.x1) < 10)
        return testing::AssertionFailure() << "no buttons at the bar's right end";
    return testing::AssertionSuccess();
}

} // namespace

// Weston draws no title bars, so the window draws its own with libdecor (when the library was built with it)
// unless the application turned that off; sway draws them itself and is asked to. Either way the configure
// is acknowledged and the frame shows.
TEST(Window, TitleBarsWhereTheCompositorDrawsNone)
{
    struct Case
    {
        const char* name;
        Kind kind;
        bool enabled;
        bool decorated;
    };
    const Case cases[] = {
        {"weston", Kind::WESTON, true, libdecorBuilt},
        {"weston, turned off", Kind::WESTON, false, false},
        {"sway", Kind::SWAY, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Compositor compositor(c.kind);
        ASSERT_TRUE(compositor.Ready()) << compositor.Log();
        std::vector<std::string> env = {"DRAW_COLOR=2060a0"};
        if (!c.enabled)
            env.push_back("DRAW_DECORATIONS=0");
        std::unique_ptr<DrivenRun> run;
        Placement placed;
        for (int attempt = 0;; ++attempt)
        {
            run = std::make_unique<DrivenRun>();
            StartDriven(*run, drawApp, compositor, env);
            ASSERT_TRUE(WaitOut(*run, "shown 2060a0 ")) << run->Out();
            if (c.kind == Kind::WESTON)
                placed = Place(SceneGraph(compositor), "Draw");
            // Weston places a window at random with its content on the output, which may leave the title bar
            // above the output's top edge: such a window is made again.
            if (!placed.titleBar || placed.bar.y0 >= 0 || attempt == 9)
                break;
            ASSERT_TRUE(run->Send("quit"));
            ASSERT_EQ(run->child.Wait(10).code, 0);
        }
        EXPECT_TRUE(Has(run->Out(), c.decorated ? "decorated 1\n" : "decorated 0\n")) << run->Out();
        const std::string trace = run->Err();
        EXPECT_TRUE(std::regex_search(trace, std::regex(R"(-> xdg_surface@\d+\.ack_configure\(\d+\))")));
        EXPECT_FALSE(Resolutions(run->Out()).empty());
        EXPECT_EQ(Has(trace, "\"wl_subcompositor\", 1, new id"), c.decorated) << "libdecor's parts are subsurfaces";
        EXPECT_EQ(Has(trace, ".set_mode(2)"), c.kind == Kind::SWAY);
        if (c.kind == Kind::WESTON)
        {
            ASSERT_TRUE(placed.found) << SceneGraph(compositor);
            EXPECT_EQ(placed.content.x1 - placed.content.x0, 320);
            EXPECT_EQ(placed.content.y1 - placed.content.y0, 240);
            ASSERT_EQ(placed.titleBar, c.decorated) << SceneGraph(compositor);
            const Shot shot = Screenshot(compositor);
            EXPECT_TRUE(
                Filled(shot, placed.content.x0, placed.content.y0, placed.content.x1, placed.content.y1, 0x2060a0));
            if (c.decorated)
            {
                EXPECT_TRUE(TitleBarShown(shot, placed.bar, placed.content));
            }
        }
        ASSERT_TRUE(run->Send("quit"));
        EXPECT_EQ(run->child.Wait(10).code, 0);
        EXPECT_FALSE(Has(run->Out(), "LOG")) << run->Out();
    }
}

// Made fullscreen, a decorated window shows its content alone over the whole output; back, its title bar
// returns with its own size.
TEST(Window, FullscreenHidesTheTitleBar)
{
    if (!libdecorBuilt)
        GTEST_SKIP() << "the library draws no title bars";
    Compositor compositor(Kind::WESTON);
    ASSERT_TRUE(compositor.Ready()) << compositor.Log();
    DrivenRun run;
    StartDriven(run, drawApp, compositor, {"DRAW_COLOR=336699"});
    ASSERT_TRUE(WaitOut(run, "shown 336699 320x240")) << run.Out();
    size_t mark = run.Out().size();
    ASSERT_TRUE(run.Send("fullscreen 1"));
    ASSERT_TRUE(WaitOut(run, "size " + outputSize + " state 1", mark)) << run.Out();
    ASSERT_TRUE(WaitOut(run, "shown 336699 " + outputSize, mark)) << run.Out();
    EXPECT_TRUE(Filled(Screenshot(compositor), 0, 0, outW, outH, 0x336699));

    mark = run.Out().size();
    ASSERT_TRUE(run.Send("fullscreen 0"));
    ASSERT_TRUE(WaitOut(run, "size 320x240 state 0", mark)) << run.Out();
    ASSERT_TRUE(WaitOut(run, "shown 336699 320x240", mark)) << run.Out();
    const Placement placed = Place(SceneGraph(compositor), "Draw");
    ASSERT_TRUE(placed.found);
    EXPECT_TRUE(placed.titleBar) << SceneGraph(compositor);
    ASSERT_TRUE(run.Send("quit"));
    EXPECT_EQ(run.child.Wait(10).code, 0);
}

// The example under weston: libdecor's title bar above the moving pattern, the title and the application id
// in the scene graph, its configure acknowledged; the close event still ends it with code 0.
TEST(Window, ExampleHasATitleBarUnderWeston)
{
#ifndef ULM_EXAMPLE_WINDOW
    GTEST_SKIP() << "examples are not built";
#else
    if (!libdecorBuilt)
        GTEST_SKIP() << "the library draws no title bars";
    // Room for the 640 x 480 window with its title bar.
    Compositor compositor(Kind::WESTON, 800, 600);
    ASSERT_TRUE(compositor.Ready()) << compositor.Log();
    // The first title with a frame count comes a second after the first frame.
    static const std::regex counted(R"re(set_title\("(Window example: \d+ frames, \d+ in the last second)"\))re");
    std::unique_ptr<WaylandProxy> proxy;
    std::unique_ptr<AppRun> run;
    std::string trace;
    Placement placed;
    for (int attempt = 0;; ++attempt)
    {
        proxy = std::make_unique<WaylandProxy>(compositor.SocketPath());
        ASSERT_TRUE(proxy->Ready());
        run = std::make_unique<AppRun>();
        Start(*run, ULM_EXAMPLE_WINDOW, &compositor, {proxy->ChildEnv()});
        proxy->ChildStarted();
        std::smatch m;
        ASSERT_TRUE(WaitFor(
            [&]
            {
                trace = run->Err();
                return std::regex_search(trace, m, counted);
            },
            10))
            << run->Err();
        const std::string title = m[1].str();
        ASSERT_TRUE(WaitFor(
            [&]
            {
                placed = Place(SceneGraph(compositor), title);
                return placed.found;
            },
            5))
            << SceneGraph(compositor);
        // Weston places a window at random with its content on the output, which may leave the title bar
        // above the output's top edge: such a window is made again.
        if (!placed.titleBar || placed.bar.y0 >= 0 || attempt == 9)
            break;
        run->child.Kill();
    }
    ASSERT_TRUE(placed.titleBar) << SceneGraph(compositor);
    EXPECT_EQ(placed.content.x1 - placed.content.x0, 640);
    EXPECT_TRUE(TitleBarShown(Screenshot(compositor), placed.bar, placed.content));
    EXPECT_TRUE(std::regex_search(trace, std::regex(R"(-> xdg_surface@\d+\.ack_configure\(\d+\))")));
    EXPECT_FALSE(Resolutions(run->Out()).empty()) << run->Out();

    std::smatch m;
    ASSERT_TRUE(std::regex_search(trace, m, std::regex(R"(get_toplevel\(new id xdg_toplevel@(\d+)\))")));
    proxy->Inject(static_cast<uint32_t>(std::stoul(m[1].str())), 1); // xdg_toplevel.close
    ExitInfo exit = run->child.Wait(10);
    ASSERT_TRUE(exit.exited);
    EXPECT_EQ(exit.code, 0) << run->Out();
#endif
}

// The example copies its title with Control+C and adds the clipboard's text to it with Control+V. It polls
// once per frame, so each key is held long enough for a poll to see it down.
TEST(Window, ExampleCopiesItsTitleAndPastesIntoIt)
{
#ifndef ULM_EXAMPLE_WINDOW
    GTEST_SKIP() << "examples are not built";
#else
    Compositor compositor(Kind::SWAY);
    ASSERT_TRUE(compositor.Ready()) << compositor.Log();
    AppRun example;
    Start(example, ULM_EXAMPLE_WINDOW, &compositor, {"LANG=C.UTF-8"});
    StandingKeyboard keyboard(compositor);
    static const std::regex entered(R"(wl_keyboard@\d+\.enter\()");
    ASSERT_TRUE(WaitFor([&] { return std::regex_search(example.Err(), entered); }, 10)) << example.Err();

    ASSERT_EQ(Wtype(compositor, "-s 200 -d 100 'Hi \xC3\xA9' -M ctrl -P c -s 300 -p c -m ctrl").exitCode, 0);
    ASSERT_TRUE(WaitFor(
        [&] { return std::regex_search(example.Err(), std::regex(R"(-> wl_data_device@\d+\.set_selection\()")); }, 10))
        << example.Err();
    EXPECT_EQ(WlPaste(compositor, "-n").out, "Hi \xC3\xA9");

    const size_t mark = example.Err().size();
    ClipboardOwner owner(compositor, {" and \xE2\x82\xAC"});
    ASSERT_TRUE(WaitFor([&] { return SelectionArrived(example, mark); }, 10));
    ASSERT_EQ(Wtype(compositor, "-M ctrl -P v -s 300 -p v -m ctrl").exitCode, 0);
    EXPECT_TRUE(WaitFor([&] { return Has(example.Err(), ".set_title(\"Hi \xC3\xA9 and \xE2\x82\xAC\")"); }, 10))
        << example.Err().substr(mark);
    EXPECT_FALSE(Has(example.Err(), ".set_title(\"Hi \xC3\xA9"
                                    "c"))
        << "Control+C types nothing";

    ASSERT_EQ(SwayMsg(compositor, "'[app_id=keprqmrdfHV] kill'").exitCode, 0);
    ExitInfo exit = example.child.Wait(10);
    ASSERT_TRUE(exit.exited);
    EXPECT_EQ(exit.code, 0);
#endif
}
