#pragma once

// A private PipeWire daemon with its session manager and a 48 kHz stereo null sink "test_sink", each
// instance in fresh runtime, configuration and state directories, and a recorder of the sink's monitor. The
// configuration comes from tests/data/audio. Everything started here is stopped by process id.

#include "Compositor.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace ulm::test
{

// A WAV file as the recorder wrote it: the samples of its "data" chunk and their format.
struct Recording
{
    bool valid = false;
    unsigned formatTag = 0; // 1 integer PCM, 3 float (also when wrapped in the extensible format)
    unsigned channels = 0;
    unsigned bits = 0;
    std::string data;

    size_t Frames() const { return channels && bits ? data.size() / (channels * bits / 8) : 0; }

    std::vector<float> Floats() const
    {
        std::vector<float> out(data.size() / 4);
        std::memcpy(out.data(), data.data(), out.size() * 4);
        return out;
    }

    std::vector<int16_t> Shorts() const
    {
        std::vector<int16_t> out(data.size() / 2);
        std::memcpy(out.data(), data.data(), out.size() * 2);
        return out;
    }
};

inline uint32_t Le32(const std::string& s, size_t at)
{
    uint32_t v = 0;
    std::memcpy(&v, s.data() + at, 4);
    return v;
}

inline uint16_t Le16(const std::string& s, size_t at)
{
    uint16_t v = 0;
    std::memcpy(&v, s.data() + at, 2);
    return v;
}

// Reads the chunks by hand; a "data" size that the writer never filled in counts as the rest of the file.
inline Recording ReadRecording(const std::string& path)
{
    Recording r;
    std::string bytes = ReadFile(path);
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
        return r;
    size_t at = 12;
    bool haveFormat = false;
    while (at + 8 <= bytes.size())
    {
        std::string id = bytes.substr(at, 4);
        size_t size = Le32(bytes, at + 4);
        size_t body = at + 8;
        if (id == "fmt " && body + 16 <= bytes.size())
        {
            r.formatTag = Le16(bytes, body);
            r.channels = Le16(bytes, body + 2);
            r.bits = Le16(bytes, body + 14);
            if (r.formatTag == 0xFFFE && size >= 40 && body + 26 <= bytes.size())
                r.formatTag = Le16(bytes, body + 24);
            haveFormat = true;
        }
        else if (id == "data")
        {
            if (size == 0 || size > bytes.size() - body)
                size = bytes.size() - body;
            r.data = bytes.substr(body, size);
            r.valid = haveFormat;
            return r;
        }
        at = body + size + (size & 1);
    }
    return r;
}

class SoundServer
{
public:
    SoundServer()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "ulm-sound-XXXXXX").string();
        if (!mkdtemp(tmpl.data()))
            return;
        dir = tmpl;
        std::error_code ec;
        for (const char* sub : {"run", "config", "state", "home"})
            std::filesystem::create_directory(dir + "/" + sub, ec);
        chmod((dir + "/run").c_str(), 0700);
        std::filesystem::copy(std::string(ULM_SOURCE_DIR) + "/tests/data/audio", dir + "/config",
                              std::filesystem::copy_options::recursive, ec);
        // The recorder writes from its real-time thread, so its file goes to memory where the system has it: a
        // disk busy with other work stalls the writes long enough to lose cycles.
        std::string shm = "/dev/shm/ulm-recording-XXXXXX";
        recordDir = mkdtemp(shm.data()) ? shm : dir;
    }

    ~SoundServer()
    {
        StopRecording();
        Stop();
        std::error_code ec;
        if (!dir.empty())
            std::filesystem::remove_all(dir, ec);
        if (recordDir != dir)
            std::filesystem::remove_all(recordDir, ec);
    }

    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    const std::string& Dir() const { return dir; }
    std::string RuntimeDir() const { return dir + "/run"; }

    // The environment of the daemons and of every client of them.
    std::vector<std::string> Env() const
    {
        return {"XDG_RUNTIME_DIR=" + RuntimeDir(), "PIPEWIRE_RUNTIME_DIR=" + RuntimeDir(),
                "XDG_CONFIG_HOME=" + dir + "/config", "XDG_STATE_HOME=" + dir + "/state", "HOME=" + dir + "/home"};
    }

    static std::vector<std::string> RemovedEnv()
    {
        return {"DBUS_SESSION_BUS_ADDRESS", "PULSE_RUNTIME_PATH", "PIPEWIRE_REMOTE", "PIPEWIRE_CORE",
                "PIPEWIRE_PROPS",           "PIPEWIRE_LATENCY",   "PIPEWIRE_NODE",   "PIPEWIRE_DEBUG"};
    }

    // Makes this process a client of the private daemon.
    void UseInThisProcess() const
    {
        for (const std::string& e : Env())
        {
            size_t eq = e.find('=');
            setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
        }
        for (const std::string& name : RemovedEnv())
            unsetenv(name.c_str());
    }

    // Starts both daemons and waits until the null sink is the default output.
    bool Start()
    {
        if (dir.empty())
            return false;
        std::error_code ec;
        std::filesystem::remove_all(dir + "/state", ec);
        std::filesystem::create_directory(dir + "/state", ec);
        if (!pipewire.Start(Options({FindProgram("pipewire")}, "pipewire.log")))
            return false;
        if (!WaitFor([this] { return pipewire.Running() && std::filesystem::exists(RuntimeDir() + "/pipewire-0"); },
                     20))
            return false;
        if (!wireplumber.Start(Options({FindProgram("wireplumber")}, "wireplumber.log")))
            return false;
        return WaitFor(
            [this]
            {
                return Run({FindProgram("wpctl"), "inspect", "@DEFAULT_AUDIO_SINK@"})
                           .find("node.name = \"test_sink\"") != std::string::npos;
            },
            20);
    }

    void Stop()
    {
        wireplumber.Stop();
        pipewire.Stop();
    }

    std::string Log() const { return ReadFile(dir + "/pipewire.log") + ReadFile(dir + "/wireplumber.log"); }

    // Runs a client program to its end and returns what it printed.
    std::string Run(const std::vector<std::string>& argv) const
    {
        Child child;
        std::string outPath = dir + "/run-" + std::to_string(runs++) + ".txt";
        if (!child.Start(Options(argv, outPath.substr(dir.size() + 1))))
            return {};
        child.Wait(20);
        std::string out = ReadFile(outPath);
        std::filesystem::remove(outPath);
        return out;
    }

    // Records the sink's monitor into a WAV file ("s16" or "f32", 48 kHz stereo, cycles of 1024 frames) and waits
    // until it is linked.
    bool StartRecording(const std::string& format)
    {
        recordPath = recordDir + "/recording.wav";
        std::vector<std::string> argv = {FindProgram("pw-record"),
                                         "--target",
                                         "test_sink",
                                         "-P",
                                         "{ stream.capture.sink = true }",
                                         "--format",
                                         format,
                                         "--rate",
                                         "48000",
                                         "--channels",
                                         "2",
                                         "--latency",
                                         "1024",
                                         recordPath};
        if (!recorder.Start(Options(argv, "recorder.log")))
            return false;
        if (!Poll(
                [this] {
                    return recorder.Running() &&
                           Run({FindProgram("pw-link"), "-l"}).find("test_sink:monitor") != std::string::npos;
                }))
            return false;
        // Linked is not yet settled: a recorder that has just started can miss a cycle. Once it has written a
        // few cycles of the sink's silence, it keeps up.
        std::uintmax_t settled = 44 + 4 * 1024 * 2 * (format == "s16" ? 2 : 4);
        return Poll(
            [this, settled]
            {
                std::error_code ec;
                std::uintmax_t size = std::filesystem::file_size(recordPath, ec);
                return recorder.Running() && !ec && size >= settled;
            });
    }

    // Stops the recorder the way a user would (it then completes the file) and reads what it wrote.
    Recording StopRecording()
    {
        if (!recorder.Running())
            return {};
        kill(recorder.Pid(), SIGINT);
        recorder.Wait(20);
        return ReadRecording(recordPath);
    }

    SpawnOptions Options(const std::vector<std::string>& argv, const std::string& log) const
    {
        SpawnOptions o;
        o.argv = argv;
        o.env = Env();
        o.removeEnv = RemovedEnv();
        o.cwd = dir;
        o.outPath = dir + "/" + log;
        o.errPath = dir + "/" + log + ".err";
        return o;
    }

private:
    // Polls a condition that runs a program, gently, so that parallel suites do not flood the machine.
    template <typename F>
    static bool Poll(F condition)
    {
        Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
        while (!condition())
        {
            if (Clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    std::string dir;
    std::string recordDir;
    std::string recordPath;
    Child pipewire;
    Child wireplumber;
    Child recorder;
    mutable int runs = 0;
};

} // namespace ulm::test
