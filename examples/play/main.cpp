// example_play FILE: plays a WAV or UXA file with a progress line (position and duration), and ends when
// the sound is done or on Ctrl-C.
#include <ulm/ULM.h>
#include <ulm/io/Console.h>
#include <ulm/io/audio/Audio.h>
#include <ulm/io/audio/AudioDevice.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>
#include <unistd.h>

using namespace ulm;

namespace
{

volatile std::sig_atomic_t interrupted = 0;

void OnInterrupt(int)
{
    interrupted = 1;
}

Str_8 Progress(const Audio& audio, UInt_64 frame)
{
    char line[256];
    std::snprintf(line, sizeof(line), "%s  %.1f s / %.1f s", static_cast<const Char_8*>(audio.GetId()),
                  static_cast<double>(frame) / static_cast<double>(audio.GetSampleRate()),
                  static_cast<double>(audio.GetLength()));
    return Str_8(line);
}

} // namespace

SInt_32 Main(Str_8* appName, Str_8* appVerId, Version* appVer)
{
    *appName = "example_play";
    *appVerId = "Release";
    *appVer = Version(1, 0, 0);

    Vector<Str_8> args = Console::GetArgs_8();
    if (args.Size() < 2)
    {
        Console::Write_8("Usage: example_play FILE.wav|FILE.uxa");
        return 2;
    }
    Audio audio(args[1]);
    if (!audio.GetFrameCount())
    {
        Console::Write_8("Cannot play " + args[1] + ": " + Log::GetLastLog().GetMsg());
        return 1;
    }

    AudioDeviceConfig config;
    config.role = "Music";
    AudioDevice device;
    if (!device.Open(config))
    {
        Console::Write_8(Log::GetLastLog().GetMsg());
        return 1;
    }

    struct sigaction action = {};
    action.sa_handler = OnInterrupt;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    Voice voice = device.Play(audio);
    // On a terminal the line is rewritten in place; elsewhere only the last state is written.
    bool terminal = isatty(STDOUT_FILENO);
    while (!voice.IsFinished() && !interrupted)
    {
        if (terminal)
            Console::Write_8("\r" + Progress(audio, voice.GetPosition()) + "\x1b[K", false);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (interrupted)
        voice.Stop();
    else
        device.Drain();
    Console::Write_8((terminal ? "\r" : "") + Progress(audio, voice.GetPosition()) + (terminal ? "\x1b[K" : ""));
    return 0;
}
