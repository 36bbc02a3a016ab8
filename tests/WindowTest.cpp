// The window and the test application against real headless compositors: weston, which offers no
// decoration manager, and sway, which does. The client's side of the protocol is read from the
// library's own trace (WAYLAND_DEBUG=client on standard error).
#include "support/Compositor.h"
#include "support/Process.h"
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
