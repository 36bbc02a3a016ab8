// Ends in the way ULM_TEST_MODE names, after raising two warnings: "block" prints "ready" and waits for
// a signal forever, "throw_std" and "throw_int" throw out of Main, "exit" calls exit(5), "own_handler"
// has its own SIGINT handler from static initialisation and returns once it ran, "fork" forks a child that
// sends itself SIGTERM and reports how that child ended, "thread_throw" lets an exception escape a
// thread's callback, "logs" just returns.

#include "ulm/ULM.h"
#include "ulm/system/Thread.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

using namespace ulm;

namespace
{

int handlerPipe[2] = {-1, -1};

void OwnHandler(int)
{
    char c = 'h';
    [[maybe_unused]] ssize_t n = write(handlerPipe[1], &c, 1);
}

bool IsMode(const char* name)
{
    const char* mode = std::getenv("ULM_TEST_MODE");
    return mode && std::strcmp(mode, name) == 0;
}

// Before main, as an application's own set-up would be: the framework must leave this handler alone.
const bool ownHandler = []
{
    if (!IsMode("own_handler") || pipe(handlerPipe) != 0)
        return false;
    struct sigaction action = {};
    action.sa_handler = OwnHandler;
    sigemptyset(&action.sa_mask);
    return sigaction(SIGINT, &action, nullptr) == 0;
}();

UInt_32 Throw(void*)
{
    throw std::runtime_error("worker");
}

void Ready()
{
    std::printf("ready\n");
    std::fflush(stdout);
}

} // namespace

SInt_32 Main(Str_8* appName, Str_8*, Version*)
{
    *appName = "lifecycle_app";
    ULM_LOG(LogType::WARN, 0, "Main", "first");
    ULM_LOG(LogType::WARN, 0, "Main", "second");

    if (IsMode("block"))
    {
        Ready();
        for (;;)
            pause();
    }
    if (IsMode("throw_std"))
        throw std::runtime_error("boom");
    if (IsMode("throw_int"))
        throw 7;
    if (IsMode("exit"))
        std::exit(5);
    if (IsMode("own_handler"))
    {
        if (!ownHandler)
            return 2;
        Ready();
        char c;
        while (read(handlerPipe[0], &c, 1) != 1)
            if (errno != EINTR)
                return 3;
        std::printf("app handler\n");
    }
    if (IsMode("thread_throw"))
    {
        Thread worker(0);
        worker.Start(Throw, nullptr);
        worker.Join();
    }
    if (IsMode("fork"))
    {
        pid_t child = fork();
        if (child == 0)
        {
            // Should the signal not end it, the alarm does, so that no process is left behind.
            alarm(60);
            kill(getpid(), SIGTERM);
            for (;;)
                pause();
        }
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child)
            return 4;
        std::printf("child ended by signal %d\n", WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    }
    return 0;
}
