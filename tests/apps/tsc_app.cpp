// Asks for the counter's rate twice and sleeps on the counter once, timing each step with the system clock.
// With ULM_TEST_INTERRUPT set, a timer signal arrives every second while the rate is first asked for.

#include "ulm/ULM.h"
#include "ulm/system/CPU.h"
#include "ulm/system/Thread.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/time.h>

namespace
{

std::atomic<int> signals{0};

void Count(int)
{
    ++signals;
}

// Every second, with a handler, so that a sleep in progress ends early instead of the process.
void Interrupt(bool on)
{
    if (on)
    {
        struct sigaction action = {};
        action.sa_handler = Count;
        sigemptyset(&action.sa_mask);
        sigaction(SIGALRM, &action, nullptr);
    }
    itimerval every = {};
    every.it_interval.tv_sec = on ? 1 : 0;
    every.it_value.tv_sec = on ? 1 : 0;
    setitimer(ITIMER_REAL, &every, nullptr);
}

double MsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

ulm::SInt_32 Main(ulm::Str_8* appName, ulm::Str_8*, ulm::Version*)
{
    using namespace ulm;
    *appName = "tsc_app";

    bool interrupt = std::getenv("ULM_TEST_INTERRUPT") != nullptr;
    if (interrupt)
        Interrupt(true);
    auto start = std::chrono::steady_clock::now();
    UInt_64 freq = CPU::GetTSC_Freq();
    double firstMs = MsSince(start);
    if (interrupt)
        Interrupt(false);

    start = std::chrono::steady_clock::now();
    UInt_64 again = CPU::GetTSC_Freq();
    double againMs = MsSince(start);

    start = std::chrono::steady_clock::now();
    float slept = Thread::HardSleepFor(0.01f);
    double sleepMs = MsSince(start);

    std::printf("freq %llu\nfirst_ms %.3f\nagain %llu\nagain_ms %.3f\nslept %.9g\nsleep_ms %.3f\nsignals %d\n",
                static_cast<unsigned long long>(freq), firstMs, static_cast<unsigned long long>(again), againMs,
                static_cast<double>(slept), sleepMs, signals.load());
    return 0;
}
