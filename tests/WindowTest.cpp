// The window and the test application against real headless compositors: weston, which offers no
// decoration manager, and sway, which does. The client's side of the protocol is read from the
// library's own trace (WAYLAND_DEBUG=client on standard error).
#include "support/Compositor.h"
#include "support/Process.h"

#include <gtest/gtest.h>

#include <regex>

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
