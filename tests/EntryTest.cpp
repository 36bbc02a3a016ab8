/*
 * Runs the helper programs entry_app and lifecycle_app as separate processes and judges them by
 * exit code or wait status, by their output and by the Logs.txt they leave behind. Separate
 * processes are needed because many cases end in a signal, an uncaught exception or an early exit.
 * An environment variable selects the case, and each lifecycle run gets its own temporary
 * directory, so log files do not mix. Cases that depend on signals or the raw wait status start
 * the program directly, the others through a shell command.
 */
#include "support/Process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace ulm::test;

TEST(Entry, ExitCodeAndIdentity)
{
    struct Case
    {
        const char* code;
        // The system reports only the low eight bits: -1 comes back as 255, while the log still
        // says -1.
        int exitCode;
        // Null where no log at all may appear, as for exit code 0.
        const char* log;
    } cases[] = {
        {"0", 0, nullptr},
        {"3", 3, "Executable exited with code #3."},
        {"-1", 255, "Executable exited with code #-1."},
    };
    for (const Case& c : cases)
    {
        ProcessResult r = RunCommand(std::string("ULM_TEST_EXIT=") + c.code + " " + AppPath("entry_app"));
        EXPECT_EQ(r.exitCode, c.exitCode) << c.code;
        EXPECT_NE(r.out.find("before [] [] 0.0.0\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("after [EntryApp] [Beta] 4.5.6\n"), std::string::npos) << r.out;
        if (!c.log)
        {
            EXPECT_EQ(r.out.find("LOG "), std::string::npos) << r.out;
            continue;
        }
        // One warning with the four standard tags, function tag "main".
        std::string prefix = "LOG <Warning>[ULM, ";
        size_t at = r.out.find(prefix);
        ASSERT_NE(at, std::string::npos) << r.out;
        std::string line = r.out.substr(at, r.out.find('\n', at) - at);
        EXPECT_NE(line.find("Entry.cpp, main, "), std::string::npos) << line;
        EXPECT_NE(line.find(std::string("](0): ") + c.log), std::string::npos) << line;
        // Searching on from just past the first match finds any second log.
        EXPECT_EQ(r.out.find("LOG ", at + 1), std::string::npos) << "more than one log: " << r.out;
    }
}

namespace
{

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The messages of the lines in Logs.txt, in order.
std::vector<std::string> LoggedMessages(const TempDir& dir)
{
    std::vector<std::string> msgs;
    std::istringstream lines(ReadFile(dir / "Logs.txt"));
    std::string line;
    while (std::getline(lines, line))
    {
        size_t at = line.find("): ");
        // Skips the three characters of the mark, so "...](0): first" becomes "first". A line
        // without the mark is kept whole and so shows up in the comparison.
        msgs.push_back(at == std::string::npos ? line : line.substr(at + 3));
    }
    return msgs;
}

// lifecycle_app started directly (no shell between), so that signals reach it and its wait status is its own;
// its standard error goes to err.txt.
class Child
{
public:
    Child(const TempDir& dir, const std::string& mode)
    {
        std::string app = AppPath("lifecycle_app");
        std::string modeVar = "ULM_TEST_MODE=" + mode;
        // Holds bare pointers into environ and modeVar, so modeVar must live until the exec. It is
        // filled before the fork, which spares the child that work.
        std::vector<char*> env;
        for (char** e = environ; *e; ++e)
            env.push_back(*e);
        env.push_back(modeVar.data());
        env.push_back(nullptr);
        int fds[2];
        // On failure pid stays -1, which the tests catch with their check that it is above 0.
        if (pipe(fds) != 0)
            return;
        std::string err = dir / "err.txt";
        pid = fork();
        if (pid == 0)
        {
            int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (errFd >= 0)
                dup2(errFd, 2);
            dup2(fds[1], 1);
            close(fds[0]);
            close(fds[1]);
            if (chdir(dir.Path().c_str()) == 0)
                execle(app.c_str(), app.c_str(), static_cast<char*>(nullptr), env.data());
            // Reached only if the directory change or the exec fails. _exit skips the exit
            // handlers and stream buffers inherited from the test process.
            _exit(127);
        }
        // While the parent held this write end open, ReadLine would never see the end of the
        // output.
        close(fds[1]);
        out = fds[0];
    }

    ~Child()
    {
        // A failed ASSERT leaves the test before Wait(), so a child still running is killed and
        // reaped here.
        if (pid > 0 && !waited)
        {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (out >= 0)
            close(out);
    }

    // Everything up to the next line feed, or to the end of the output.
    std::string ReadLine()
    {
        std::string line;
        char c;
        // Reads one byte at a time so that nothing after the line feed is taken from the next
        // call; end of output or an error also stops it.
        while (read(out, &c, 1) == 1 && c != '\n')
            line += c;
        return line;
    }

    // The wait status; a child still running after a minute is killed, which fails any check on it.
    int Wait()
    {
        int status = 0;
        // 6000 polls of 10 ms make up the minute.
        for (int i = 0; i < 6000 && waitpid(pid, &status, WNOHANG) == 0; ++i)
            usleep(10000);
        // If the loop already reaped the child, this call returns -1, not 0, and leaves the status
        // as it was.
        if (waitpid(pid, &status, WNOHANG) == 0)
        {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        // Keeps the destructor from signalling a process id that the system may have given to
        // another process by then.
        waited = true;
        return status;
    }

    pid_t pid = -1;

private:
    int out = -1;
    bool waited = false;
};

} // namespace

TEST(Entry, SignalsEndTheProcessAsTheySayWithTheLogsWritten)
{
    for (int sig : {SIGINT, SIGTERM})
    {
        SCOPED_TRACE(strsignal(sig));
        TempDir dir;
        Child child(dir, "block");
        ASSERT_GT(child.pid, 0);
        // Waits until the program reports itself ready, so the signal does not arrive during its
        // start.
        ASSERT_EQ(child.ReadLine(), "ready");
        ASSERT_EQ(kill(child.pid, sig), 0);
        int status = child.Wait();
        // The process must die of the signal itself; exiting with some code after handling it
        // would not pass.
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), sig);
        EXPECT_EQ(LoggedMessages(dir), (std::vector<std::string>{"first", "second"}));
    }
}

TEST(Entry, AnExceptionOutOfAThreadStillDeliversTheLogs)
{
    TempDir dir;
    Child child(dir, "thread_throw");
    ASSERT_GT(child.pid, 0);
    int status = child.Wait();
    // The process still ends in std::terminate, as one that lets an exception escape a thread does.
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    EXPECT_EQ(LoggedMessages(dir), (std::vector<std::string>{"first", "second"}));
    EXPECT_NE(ReadFile(dir / "err.txt").find("worker"), std::string::npos);
}

TEST(Entry, AnApplicationsOwnSignalHandlerIsLeftAlone)
{
    TempDir dir;
    Child child(dir, "own_handler");
    ASSERT_GT(child.pid, 0);
    ASSERT_EQ(child.ReadLine(), "ready");
    ASSERT_EQ(kill(child.pid, SIGINT), 0);
    // The program's own handler answers, and the process then ends normally with code 0 instead of
    // by the signal.
    EXPECT_EQ(child.ReadLine(), "app handler");
    int status = child.Wait();
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(LoggedMessages(dir), (std::vector<std::string>{"first", "second"}));
}

TEST(Entry, AForkedChildEndsByItsOwnSignalAlone)
{
    TempDir dir;
    Child child(dir, "fork");
    ASSERT_GT(child.pid, 0);
    // The signal ends only the process that lifecycle_app forked. The parent lives on to report
    // it, and each message must still be in the file just once.
    EXPECT_EQ(child.ReadLine(), "child ended by signal " + std::to_string(SIGTERM));
    int status = child.Wait();
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(LoggedMessages(dir), (std::vector<std::string>{"first", "second"}));
}

TEST(Entry, ThrowingOrExitingMainStillDeliversTheLogsOnce)
{
    struct Case
    {
        const char* mode;
        int exitCode;
        // The "exit" case expects no line about its code 5, unlike the two cases where an
        // exception leaves main.
        std::vector<std::string> logs;
    } cases[] = {
        {"throw_std",
         1,
         {"first", "second", "Main threw an exception of type std::runtime_error: \"boom\".",
          "Executable exited with code #1."}},
        {"throw_int",
         1,
         {"first", "second", "Main threw an exception of type int.", "Executable exited with code #1."}},
        {"exit", 5, {"first", "second"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        TempDir dir;
        // Should the program hang, timeout ends it after a minute with code 124, which matches
        // none of the expected codes.
        ProcessResult r = RunCommand("cd '" + dir.Path() + "' && ULM_TEST_MODE=" + c.mode + " timeout 60 " +
                                     AppPath("lifecycle_app"));
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(LoggedMessages(dir), c.logs);
    }
}

TEST(Entry, UnwritableLogFileIsReportedOnceOnTheStandardError)
{
    TempDir dir;
    // Opening /dev/full succeeds but each write to it fails with ENOSPC, so the error comes from
    // writing, not from opening.
    std::filesystem::create_symlink("/dev/full", dir / "Logs.txt");
    ProcessResult r = RunCommand("cd '" + dir.Path() + "' && ULM_TEST_MODE=logs timeout 60 " +
                                 AppPath("lifecycle_app") + " 2>err.txt");
    EXPECT_EQ(r.exitCode, 0);
    std::string err = ReadFile(dir / "err.txt");
    // One line feed means one report, although more than one message may have failed to reach the
    // file.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("Logs.txt"), std::string::npos) << err;
    EXPECT_NE(err.find("#" + std::to_string(ENOSPC) + "."), std::string::npos) << err;
}
