// Asks for the counter's rate twice and sleeps on the counter once, timing each step with the system clock.

#include "ulm/ULM.h"
#include "ulm/system/CPU.h"
#include "ulm/system/Thread.h"

#include <chrono>
#include <cstdio>

namespace
{

double MsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

ulm::SInt_32 Main(ulm::Str_8* appName, ulm::Str_8*, ulm::Version*)
{
    using namespace ulm;
    *appName = "tsc_app";

    auto start = std::chrono::steady_clock::now();
    UInt_64 freq = CPU::GetTSC_Freq();
    double firstMs = MsSince(start);

    start = std::chrono::steady_clock::now();
    UInt_64 again = CPU::GetTSC_Freq();
    double againMs = MsSince(start);

    start = std::chrono::steady_clock::now();
    float slept = Thread::HardSleepFor(0.01f);
    double sleepMs = MsSince(start);

    std::printf("freq %llu\nfirst_ms %.3f\nagain %llu\nagain_ms %.3f\nslept %.9g\nsleep_ms %.3f\n",
                static_cast<unsigned long long>(freq), firstMs, static_cast<unsigned long long>(again), againMs,
                static_cast<double>(slept), sleepMs);
    return 0;
}
