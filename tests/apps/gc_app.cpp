// Hands objects to the collector from Main; each destructor leaves a byte in deleted.txt.

#include "ulm/ULM.h"
#include "ulm/system/Thread.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace
{

int deletedFd = -1;

class Noted : public ulm::BaseObj
{
public:
    Noted() { AddType("Noted"); }
    ~Noted() override
    {
        char c = static_cast<ulm::UInt_32>(ulm::Thread::GetCurrentId()) == ulm::Thread::GetMainId() ? 'm' : 'c';
        if (write(deletedFd, &c, 1) != 1)
            _exit(3);
    }
};

} // namespace

ulm::SInt_32 Main(ulm::Str_8* appName, ulm::Str_8*, ulm::Version*)
{
    *appName = "gc_app";
    deletedFd = open("deleted.txt", O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
    if (deletedFd < 0)
        return 2;
    std::printf("%s\n", ulm::GC::IsRunning() ? "running" : "stopped");
    std::fflush(stdout);

    for (int i = 0; i < 30; ++i)
        ulm::GC::Add(new Noted());
    // Long enough for a pass or two; whatever is left goes at Stop.
    ulm::Thread::SleepFor(120);
    return 0;
}
