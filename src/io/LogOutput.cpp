// The log's default callbacks: console lines as logs are shown, and "Logs.txt" at exit. They live with the
// files and the console they use, so that the log itself needs nothing above the core.
#include "ulm/Log.h"

#include "ulm/io/Console.h"
#include "ulm/io/File_UNX.h"

#include <unistd.h>

namespace ulm
{

namespace
{

// The output goes nowhere else, so the reason it failed goes to the standard error: the file's own log,
// the newest on this thread.
void ReportUnwritten()
{
    Log reason = Log::GetLastLog();
    Str_8 text = Str_8("Failed to write the logs to \"Logs.txt\": ") +
                 (reason.GetType() == LogType::SUCCESS ? Str_8("no reason given.") : reason.GetMsg()) + "\n";
    [[maybe_unused]] ssize_t n = write(STDERR_FILENO, text.ToBytes(), text.Size(true));
}

bool WriteWhole(File& file, const Str_8& text)
{
    UInt_64 size = text.Size(true);
    UInt_64 done = 0;
    while (done < size)
    {
        UInt_64 n = file.Write(text.ToBytes() + done, size - done);
        if (!n)
            return false;
        done += n;
    }
    return true;
}

} // namespace

void Log::DefaultRaisedCb(const Log& log)
{
    // A failing console write raises a log of its own; in immediate mode that log would come straight
    // back here and recurse without end.
    static thread_local bool printing = false;
    if (printing)
        return;
    printing = true;
    Console::Write_8(log.ToStr(), true);
    printing = false;
}

void Log::DefaultOutputCb(const Array<Log, UInt_64>& logs)
{
    File file(Str_8("Logs.txt"), Mode::WRITE, Disposition::CREATE_PERSISTENT);
    if (!file.IsValid())
    {
        ReportUnwritten();
        return;
    }
    file.SeekBeginning();
    UInt_64 written = 0;
    for (UInt_64 i = 0; i < logs.Size(); ++i)
    {
        Str_8 line = logs[i].ToStr() + "\n";
        if (!WriteWhole(file, line))
        {
            ReportUnwritten();
            return;
        }
        written += line.Size();
    }
    // The file is not truncated on open, so a longer earlier run would leave its tail behind this one.
    file.Truncate(written);
}

} // namespace ulm
