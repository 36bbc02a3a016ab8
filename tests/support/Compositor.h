#pragma once

// Real headless compositors for the window tests, each in a private runtime directory on its own socket,
// and child processes run with a chosen environment. Everything started here is stopped by process id,
// also when a test fails, and dies with the test process if that crashes.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <pwd.h>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace ulm::test
{

using Clock = std::chrono::steady_clock;

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The absolute path of a program found on PATH, or an empty string.
inline std::string FindProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
    {
        std::string candidate = dir + "/" + name;
        if (!dir.empty() && access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

struct SpawnOptions
{
    std::vector<std::string> argv;      // argv[0] is an absolute path
    std::vector<std::string> env;       // NAME=value entries added to the cleaned environment
    std::vector<std::string> removeEnv; // names removed besides the display ones
    std::string cwd;
    int stdinFd = -1; // standard input, /dev/null when -1
    std::string outPath = "/dev/null";
    std::string errPath = "/dev/null";
    uid_t uid = 0; // with asUser, the identity the child runs as
    gid_t gid = 0;
    bool asUser = false;
};

struct ExitInfo
{
    bool exited = false; // false: still running at the deadline (and then killed)
    int code = -1;       // exit code, or 128 + signal
    double seconds = 0;  // from the wait's start to the exit
    double cpuSeconds = 0;
};

// A child process started with fork and exec, so its id is the program's own.
class Child
{
public:
    Child() = default;
    explicit Child(const SpawnOptions& options) { Start(options); }
    ~Child() { Kill(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool Start(const SpawnOptions& o)
    {
        static const char* display[] = {"WAYLAND_DISPLAY", "WAYLAND_SOCKET", "WAYLAND_DEBUG", "XDG_RUNTIME_DIR",
                                        "DISPLAY",         "SWAYSOCK",       "I3SOCK"};
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
        {
            std::string entry(*e);
            std::string name = entry.substr(0, entry.find('='));
            bool drop = false;
            for (const char* d : display)
                drop = drop || name == d;
            for (const std::string& r : o.removeEnv)
                drop = drop || name == r;
            if (!drop)
                env.push_back(entry);
        }
        // Later entries replace earlier ones of the same name; removed names go whatever their source.
        for (const std::string& entry : o.env)
        {
            std::string name = entry.substr(0, entry.find('=') + 1);
            std::erase_if(env, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
            env.push_back(entry);
        }
        for (const std::string& r : o.removeEnv)
            std::erase_if(env, [&](const std::string& e) { return e.rfind(r + "=", 0) == 0; });

        std::vector<char*> argv, envp;
        for (const std::string& a : o.argv)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (const std::string& e : env)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);

        pid = fork();
        if (pid != 0)
            return pid > 0;

        // Child: only async-signal-safe calls from here to exec.
        if (!o.cwd.empty() && chdir(o.cwd.c_str()) != 0)
            _exit(126);
        int out = open(o.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(o.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int in = o.stdinFd >= 0 ? o.stdinFd : open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || in < 0)
            _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (o.asUser && (setgroups(0, nullptr) != 0 || setgid(o.gid) != 0 || setuid(o.uid) != 0))
            _exit(126);
        // Set after the identity change, which would clear it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }

    pid_t Pid() const { return pid; }
    bool Running() const { return pid > 0; }

    // Waits up to the timeout for the child to end; kills it when it does not.
    ExitInfo Wait(double timeoutSeconds)
    {
        ExitInfo info;
        if (pid <= 0)
            return info;
        Clock::time_point start = Clock::now();
        Clock::time_point deadline =
            start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeoutSeconds));
        while (true)
        {
            int status = 0;
            rusage usage{};
            pid_t r = wait4(pid, &status, WNOHANG, &usage);
            if (r == pid)
            {
                info.exited = true;
                info.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                info.seconds = std::chrono::duration<double>(Clock::now() - start).count();
                info.cpuSeconds = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                                  usage.ru_stime.tv_usec / 1e6;
                pid = -1;
                return info;
            }
            if (r < 0 && errno != EINTR)
            {
                pid = -1;
                return info;
            }
            if (Clock::now() >= deadline)
            {
                Kill();
                return info;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // Asks politely, then insists.
    void Stop(double graceSeconds = 5)
    {
        if (pid <= 0)
            return;
        kill(pid, SIGTERM);
        Wait(graceSeconds);
    }

    void Kill()
    {
        if (pid <= 0)
            return;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }

private:
    pid_t pid = -1;
};

// Polls until the condition holds or the timeout passes.
template <typename F>
bool WaitFor(F condition, double timeoutSeconds)
{
    Clock::time_point deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeoutSeconds));
    while (!condition())
    {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class Compositor
{
public:
    enum class Kind
    {
        WESTON,
        SWAY
    };

    // Weston's output may be given another size; sway's comes from its configuration.
    explicit Compositor(Kind kind, int westonWidth = outputWidth, int westonHeight = outputHeight) : kind(kind)
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "ulm-wayland-XXXXXX").string();
        if (!mkdtemp(tmpl.data()))
            return;
        dir = tmpl;
        chmod(dir.c_str(), 0700);
        logPath = dir + "/compositor.log";

        SpawnOptions o;
        o.cwd = dir;
        o.outPath = logPath;
        o.errPath = logPath;
        o.env = {"XDG_RUNTIME_DIR=" + dir, "HOME=" + dir};
        const std::string data = std::string(ULM_SOURCE_DIR) + "/tests/data/window/";
        if (kind == Kind::WESTON)
        {
            socketName = "ulm-weston";
            std::error_code ec;
            if (!std::filesystem::copy_file(data + "weston.ini", dir + "/weston.ini", ec))
                return;
            // Pixman renders the output, so screenshots show what clients drew; --debug lets the screenshot
            // and scene-graph tools in.
            o.argv = {FindProgram("weston"),
                      "--backend=headless-backend.so",
                      "--socket=" + socketName,
                      "--use-pixman",
                      "--width=" + std::to_string(westonWidth),
                      "--height=" + std::to_string(westonHeight),
                      "--idle-time=0",
                      "--config=" + dir + "/weston.ini",
                      "--debug"};
        }
        else
        {
            std::error_code ec;
            if (!std::filesystem::copy_file(data + "sway.conf", dir + "/config", ec))
                return;
            o.env.insert(o.env.end(), {"WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman",
                                       "WLR_HEADLESS_OUTPUTS=1"});
            o.argv = {FindProgram("sway"), "-c", dir + "/config"};
            // It refuses to run as root; a client running as root still reaches its socket.
            if (geteuid() == 0)
            {
                passwd* nobody = getpwnam("nobody");
                group* nogroup = getgrnam("nogroup");
                if (!nobody || !nogroup)
                    return;
                o.asUser = true;
                o.uid = nobody->pw_uid;
                o.gid = nogroup->gr_gid;
                if (chown(dir.c_str(), o.uid, o.gid) != 0 || chown((dir + "/config").c_str(), o.uid, o.gid) != 0)
                    return;
                // The log is opened by the child after it changed identity.
                o.outPath = o.errPath = "/dev/null";
            }
        }
        if (o.argv[0].empty() || !process.Start(o))
            return;
        ready = WaitFor([this] { return FindSocket(); }, 10);
    }

    ~Compositor()
    {
        Stop();
        std::error_code ec;
        if (!dir.empty())
            std::filesystem::remove_all(dir, ec);
    }

    Compositor(const Compositor&) = delete;
    Compositor& operator=(const Compositor&) = delete;

    // Both compositors get one output of this size.
    static constexpr int outputWidth = 640;
    static constexpr int outputHeight = 480;

    bool Ready() const { return ready; }
    Kind GetKind() const { return kind; }
    void Stop() { process.Stop(); }
    const std::string& RuntimeDir() const { return dir; }
    const std::string& SocketName() const { return socketName; }
    std::string SocketPath() const { return dir + "/" + socketName; }
    std::string Log() const { return ReadFile(logPath); }

    // The compositor's control socket (sway only), for commands such as closing the focused window.
    std::string IpcSocket() const
    {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
        {
            std::string name = entry.path().filename().string();
            if (name.rfind("sway-ipc.", 0) == 0)
                return entry.path().string();
        }
        return {};
    }

private:
    bool FindSocket()
    {
        if (!process.Running())
            return false;
        std::error_code ec;
        if (kind == Kind::WESTON)
            return std::filesystem::is_socket(SocketPath(), ec);
        for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
        {
            std::string name = entry.path().filename().string();
            if (name.rfind("wayland-", 0) == 0 && name.find('.') == std::string::npos &&
                std::filesystem::is_socket(entry.path(), ec))
            {
                socketName = name;
                // Commands need the control socket, which comes up with the display socket.
                return !IpcSocket().empty();
            }
        }
        return false;
    }

    Kind kind;
    std::string dir;
    std::string logPath;
    std::string socketName;
    Child process;
    bool ready = false;
};

} // namespace ulm::test
