#include "ulm/io/Console.h"
#include "ulm/Log.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <regex>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace ulm;
namespace fs = std::filesystem;

namespace
{

const std::string probe = std::string(ULM_TEST_APP_DIR) + "/console_probe";

// The probe program as a real child process, with pipes on its standard input and output.
class Child
{
public:
    pid_t pid = -1;
    int in = -1;
    int out = -1;

    Child(const std::vector<std::string>& argv, const fs::path& cwd, bool withOutput = true, bool withInput = true)
    {
        int toChild[2], fromChild[2];
        if (pipe2(toChild, O_CLOEXEC) || pipe2(fromChild, O_CLOEXEC))
            return;
        pid = fork();
        if (pid == 0)
        {
            if (withInput)
                dup2(toChild[0], 0);
            else
                close(0);
            if (withOutput)
                dup2(fromChild[1], 1);
            else
                close(1);
            if (chdir(cwd.c_str()))
                _exit(127);
            std::vector<char*> args;
            for (const std::string& a : argv)
                args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execv(probe.c_str(), args.data());
            _exit(127);
        }
        close(toChild[0]);
        close(fromChild[1]);
        in = toChild[1];
        out = fromChild[0];
    }

    ~Child()
    {
        CloseInput();
        if (out >= 0)
            close(out);
        if (pid > 0)
        {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    void Send(const std::string& bytes) const
    {
        ASSERT_EQ(write(in, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    void CloseInput()
    {
        if (in >= 0)
            close(in);
        in = -1;
    }

    // Waits at most `waitMs` for each piece of at least `count` bytes; returns what arrived.
    std::string ReadSome(size_t count, int waitMs = 5000) const
    {
        std::string got;
        while (got.size() < count)
        {
            pollfd p{out, POLLIN, 0};
            if (poll(&p, 1, waitMs) <= 0)
                break;
            char buf[256];
            ssize_t n = read(out, buf, sizeof(buf));
            if (n <= 0)
                break;
            got.append(buf, static_cast<size_t>(n));
        }
        return got;
    }

    std::string ReadAll() const { return ReadSome(static_cast<size_t>(-1)); }

    // The exit code, or -1 when the child did not end normally.
    int Wait()
    {
        int status = 0;
        pid_t done = waitpid(pid, &status, 0);
        pid = -1;
        return done > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

class ConsoleTest : public ::testing::Test
{
protected:
    fs::path dir;

    void SetUp() override
    {
        char tmpl[] = "/tmp/ulm-console-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }

    void TearDown() override { fs::remove_all(dir); }

    // Runs the probe with no input and returns everything it wrote.
    std::string Run(const std::vector<std::string>& argv, int* code = nullptr)
    {
        Child child(argv, dir);
        child.CloseInput();
        std::string got = child.ReadAll();
        int status = child.Wait();
        if (code)
            *code = status;
        return got;
    }

    std::string Logs() const
    {
        std::ifstream in(dir / "Logs.txt", std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

TEST_F(ConsoleTest, WritersSendExactlyTheirBytes)
{
    struct Case
    {
        const char* mode;
        std::string bytes;
    } cases[] = {
        {"write", std::string("abc\nabc") + std::string("d\0\0\0e\0\0\0\n\0\0\0", 12)},
        {"clear", std::string("\x1b[2J\x1b[1;1H\0", 11)},
        {"title", "\x1b]0;Test\x07"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        int code = -1;
        EXPECT_EQ(Run({"probe", c.mode}, &code), c.bytes);
        EXPECT_EQ(code, 0);
        // Nothing went wrong, so the run leaves an empty log file.
        EXPECT_TRUE(fs::exists(dir / "Logs.txt"));
        EXPECT_EQ(Logs(), "");
    }
}

TEST_F(ConsoleTest, ArgumentsComeFromTheProcessItself)
{
    EXPECT_EQ(Run({"prog", "a", "bc"}), "prog\na\nbc\n");
    EXPECT_EQ(Run({"prog", "", "x"}), "prog\n\nx\n");
}

TEST_F(ConsoleTest, ReadJoinsALineSplitAcrossWrites)
{
    Child child({"probe", "read"}, dir);
    child.Send("hel");
    // The first part alone must not end the line.
    EXPECT_EQ(child.ReadSome(1, 300).size(), 0u);
    child.Send("lo\n");
    EXPECT_EQ(child.ReadSome(8), "[hello]\n");
    // The end of input ends the read with what arrived, without waiting for a line feed.
    child.Send("tail\r");
    child.CloseInput();
    EXPECT_EQ(child.ReadAll(), "[tail\r]\n");
    EXPECT_EQ(child.Wait(), 0);
}

// Sizes whose units plus one, or times the unit width, wrap: the line grows as it arrives instead, and a
// line longer than one read of a pipe comes back whole.
TEST_F(ConsoleTest, ReadWithAHugeBufferSizeTakesWhatArrives)
{
    Child child({"probe", "readhuge"}, dir);
    std::string longLine(200000, 'q');
    longLine[123456] = 'r';
    // Each line is sent once the one before has come back, so no read holds the next line too.
    child.Send(longLine + "\n");
    EXPECT_EQ(child.ReadSome(longLine.size() + 3), "[" + longLine + "]\n");
    child.Send(std::string("a\0\0\0b\0\0\0\n\0\0\0", 12));
    EXPECT_EQ(child.ReadSome(2), "3\n");
    child.Send(std::string("c\0\0\0\n\0\0\0", 8));
    child.CloseInput();
    EXPECT_EQ(child.ReadAll(), "2\n");
    EXPECT_EQ(child.Wait(), 0);
}

TEST_F(ConsoleTest, ArgumentsWithoutASizeAreTheWholeCommandLine)
{
    std::string longArg(3000, 'w');
    longArg.back() = 'z';
    EXPECT_EQ(Run({"prog", "allargs", longArg, "", "end"}), "5 5 5\nprog\nallargs\n" + longArg + "\n\nend\n");
    // A size keeps its cut: the echo mode reads 1024 bytes, which end inside the long argument.
    std::string cut = Run({"prog", longArg, "end"});
    EXPECT_EQ(cut, "prog\n" + longArg.substr(0, 1024 - 5 - 1) + "\n");
}

// With the standard input closed, descriptor 0 is the first free one; the console's copies must not take
// it, or the console would count as not attached and drop all output.
TEST_F(ConsoleTest, AttachWithoutStandardInputStillWrites)
{
    Child child({"probe", "write"}, dir, true, false);
    EXPECT_EQ(child.ReadAll(), std::string("abc\nabc") + std::string("d\0\0\0e\0\0\0\n\0\0\0", 12));
    EXPECT_EQ(child.Wait(), 0);
}

TEST_F(ConsoleTest, ReadAtTheEndOfInputReturnsEmpty)
{
    EXPECT_EQ(Run({"probe", "read"}), "[]\n[]\n");
}

TEST_F(ConsoleTest, WideReadKeepsWholeUnitsAndTheLineFeed)
{
    Child child({"probe", "read32"}, dir);
    std::string units("x\0\0\0y\0\0\0\n\0\0\0", 12);
    // The first write ends inside the second unit.
    child.Send(units.substr(0, 6));
    EXPECT_EQ(child.ReadSome(1, 300).size(), 0u);
    child.Send(units.substr(6));
    EXPECT_EQ(child.ReadAll(), "3\n" + units);
    EXPECT_EQ(child.Wait(), 0);

    // A unit cut off by the end of input is dropped.
    Child cut({"probe", "read32"}, dir);
    cut.Send(std::string("z\0\0\0w\0", 6));
    cut.CloseInput();
    EXPECT_EQ(cut.ReadAll(), std::string("1\nz\0\0\0", 6));
}

TEST_F(ConsoleTest, InformationIsShownAtOnce)
{
    Child child({"probe", "info"}, dir);
    std::string shown = child.ReadSome(1);
    std::string line = shown;
    while (!line.empty() && line.back() != '\n')
    {
        std::string more = child.ReadSome(1);
        if (more.empty())
            break;
        line += more;
    }
    std::regex form(R"(<Information>\[ULM, .*console_probe\.cpp, Main, [0-9]+\]\(0\): Shown at once\.\n)");
    EXPECT_TRUE(std::regex_match(line, form)) << line;
    child.Send("\n");
    EXPECT_EQ(child.ReadAll(), "");
    EXPECT_EQ(child.Wait(), 0);
}

TEST_F(ConsoleTest, FailingConsoleInImmediateModeDoesNotRecurse)
{
    // Without a standard output the console cannot attach; each shown log then fails to print, and the
    // failure's own log must not be shown in turn.
    Child child({"probe", "immediate"}, dir, false);
    child.CloseInput();
    EXPECT_EQ(child.Wait(), 0);
    std::string logs = Logs();
    EXPECT_NE(logs.find("](0): Shown at once.\n"), std::string::npos) << logs;
    EXPECT_NE(logs.find(", Write_8, "), std::string::npos) << logs;
    EXPECT_NE(logs.find("Failed to write to console with error #" + std::to_string(EBADF) + "."), std::string::npos)
        << logs;
}

TEST_F(ConsoleTest, ExitCodeIsTheOnlyLogWritten)
{
    int code = -1;
    EXPECT_EQ(Run({"probe", "exit", "3"}, &code), "");
    EXPECT_EQ(code, 3);
    std::string expected = "<Warning>[ULM, " + std::string(ULM_SOURCE_DIR) + "/src/Entry.cpp, main, ";
    std::string logs = Logs();
    ASSERT_EQ(logs.compare(0, expected.size(), expected), 0) << logs;
    std::regex rest(R"([0-9]+\]\(0\): Executable exited with code #3\.\n)");
    EXPECT_TRUE(std::regex_match(logs.substr(expected.size()), rest)) << logs;
}

TEST_F(ConsoleTest, ShorterRunLeavesNoTailOfALongerOne)
{
    Run({"probe", "logs", "10"});
    std::string ten = Logs();
    EXPECT_EQ(std::count(ten.begin(), ten.end(), '\n'), 10);
    Run({"probe", "logs", "3"});
    std::string three = Logs();
    EXPECT_EQ(std::count(three.begin(), three.end(), '\n'), 3);
    EXPECT_EQ(three, ten.substr(0, three.size()));
    EXPECT_EQ(three.back(), '\n');
    EXPECT_NE(three.find("Warning #2."), std::string::npos);
    EXPECT_EQ(three.find("Warning #3."), std::string::npos);
}

TEST(ConsoleState, DetachedConsoleReadsAndWritesNothing)
{
    // Unit tests do not go through the framework's entry, so the console starts detached.
    EXPECT_FALSE(Console::CanRead());
    EXPECT_FALSE(Console::CanWrite());
    EXPECT_EQ(Console::Read_8(64).Size(), 0u);
    EXPECT_EQ(Console::Read_32(64).Size(), 0u);
    EXPECT_EQ(Console::GetTitle_8().Size(), 0u);
    EXPECT_EQ(Console::GetTitle_16().Size(), 0u);
    EXPECT_EQ(Console::GetTitle_32().Size(), 0u);
    EXPECT_TRUE(Console::Create());

    Console::Attach();
    EXPECT_TRUE(Console::CanRead());
    EXPECT_TRUE(Console::CanWrite());
    Console::SetTitle_8(Str_8(""));
    EXPECT_EQ(Console::GetTitle_8().Size(), 0u);
    Log::GetLastLog();
    Console::Free();
    EXPECT_FALSE(Console::CanWrite());
    EXPECT_FALSE(Console::CanRead());
    EXPECT_EQ(Log::GetLastLog().GetType(), LogType::SUCCESS);
    EXPECT_EQ(Console::Read_8(64).Size(), 0u);
}

TEST(ConsoleState, ArgumentsInEveryWidth)
{
    Vector<Str_8> args8 = Console::GetArgs_8(4096);
    Vector<Str_16> args16 = Console::GetArgs_16(4096);
    Vector<Str_32> args32 = Console::GetArgs_32(4096);
    ASSERT_GE(args8.Size(), 1u);
    ASSERT_EQ(args16.Size(), args8.Size());
    ASSERT_EQ(args32.Size(), args8.Size());
    std::string self(static_cast<const char*>(args8[0]), args8[0].Size());
    EXPECT_NE(self.find("ConsoleTest"), std::string::npos);
    EXPECT_EQ(args32[0].Size(), args8[0].Size());

    // A buffer that ends inside an argument returns it without its last byte.
    Vector<Str_8> cut = Console::GetArgs_8(3);
    ASSERT_EQ(cut.Size(), 1u);
    EXPECT_EQ(cut[0].Size(), 2u);
    EXPECT_EQ(Console::GetArgs_8(0).Size(), 0u);
}

} // namespace

TEST(ConsoleState, OutputAppendedToAFileKeepsWhatWasThere)
{
    const fs::path dir = fs::temp_directory_path() / ("ulm-console-append-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path file = dir / "out.txt";
    std::ofstream(file) << "kept\n";
    const std::string cmd = "cd " + dir.string() + " && " + probe + " one two >> out.txt && echo tail >> out.txt";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::stringstream text;
    text << std::ifstream(file).rdbuf();
    EXPECT_EQ(text.str(), "kept\n" + probe + "\none\ntwo\ntail\n");
    fs::remove_all(dir);
}
