#pragma once

// Runs test programs as real child processes, each in a working directory of its own.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace ulm_test
{

struct ChildResult
{
    int status = -1; // exit code, or -1 when the child did not exit normally
    std::string out; // everything it wrote to standard output
};

// A fresh directory under the system's temporary directory, removed with the object.
class TempDir
{
public:
    TempDir()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "ulm-test-XXXXXX").string();
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data()))
            path = buf.data();
    }
    ~TempDir()
    {
        std::error_code ec;
        if (!path.empty())
            std::filesystem::remove_all(path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path; }

private:
    std::filesystem::path path;
};

struct Child
{
    pid_t pid = -1;
    int outFd = -1;
};

// Starts program in dir with its standard output on a pipe.
inline Child SpawnChild(const std::string& program, const std::filesystem::path& dir)
{
    Child child;
    int fds[2];
    if (pipe(fds) != 0)
        return child;
    pid_t pid = fork();
    if (pid == 0)
    {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        if (chdir(dir.c_str()) != 0)
            _exit(127);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    child.pid = pid;
    child.outFd = fds[0];
    return child;
}

inline ChildResult WaitChild(Child& child)
{
    ChildResult result;
    if (child.pid < 0)
        return result;
    char buf[4096];
    ssize_t n;
    while ((n = read(child.outFd, buf, sizeof(buf))) > 0)
        result.out.append(buf, static_cast<size_t>(n));
    close(child.outFd);
    int status = 0;
    if (waitpid(child.pid, &status, 0) == child.pid && WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    child.pid = -1;
    return result;
}

inline ChildResult RunChild(const std::string& program, const std::filesystem::path& dir)
{
    Child child = SpawnChild(program, dir);
    return WaitChild(child);
}

} // namespace ulm_test
