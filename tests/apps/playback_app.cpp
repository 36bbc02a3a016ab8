// Opens the default audio output as an application would and prints what happened, one line each:
// "backend N", then the newest log's code and message. With "play FRAMES", it also plays that many frames
// of the 16-bit stereo test pattern at 48 kHz to the end. Used where the test process itself must not
// hang or share alsa-lib's configuration: no sound server at all, or an ALSA default that writes a file.
#include "../support/Signals.h"
#include "ulm/ULM.h"
#include "ulm/io/Console.h"
#include "ulm/io/audio/Audio.h"
#include "ulm/io/audio/AudioDevice.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

using namespace ulm;

SInt_32 Main(Str_8* appName, Str_8*, Version*)
{
    *appName = "playback_app";
    Vector<Str_8> args = Console::GetArgs_8();
    bool play = args.Size() >= 3 && std::string(static_cast<const Char_8*>(args[1])) == "play";
    size_t frames = play ? std::strtoul(static_cast<const Char_8*>(args[2]), nullptr, 10) : 0;

    AudioDeviceConfig config;
    config.dataType = DataType::SINT_16;
    AudioDevice device;
    bool open = device.Open(config);
    Log log = Log::GetLastLog();
    std::printf("backend %d\n", static_cast<int>(device.GetBackend()));
    std::printf("log %d %llu %s\n", static_cast<int>(log.GetType()), static_cast<unsigned long long>(log.GetCode()),
                log.GetMsg().Size() ? static_cast<const Char_8*>(log.GetMsg()) : "");
    std::fflush(stdout);
    if (!open)
        return 1;
    if (play)
    {
        std::vector<int16_t> s = test::Pattern16(frames, 2);
        Audio audio("pattern", 48000, DataType::SINT_16, 2, frames, reinterpret_cast<const Byte*>(s.data()));
        Voice voice = device.Play(audio);
        while (!voice.IsFinished())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        bool drained = device.Drain();
        std::printf("played %d underruns %llu\n", drained ? 1 : 0,
                    static_cast<unsigned long long>(device.GetUnderruns()));
    }
    device.Close();
    return 0;
}
