#include "ulm/Log.h"

#include "ulm/io/Console.h"
#include "ulm/io/File_UNX.h"

#include <utility>

namespace ulm
{

namespace
{

struct LogState
{
    Log lastLog;
    Array<Log, UInt_64> logs;
    bool immediate = false;
    LogRaisedCb raisedCb = &Log::DefaultRaisedCb;
    LogOutputCb outputCb = &Log::DefaultOutputCb;
};

// Built on first use and never destroyed, so logs raised during static initialisation or destruction
// of other files find it alive.
LogState& State()
{
    static LogState* state = new LogState();
    return *state;
}

const LogState& forceInit = State();

bool SameTagsPrefix(const Array<Str_8, UInt_64>& own, const Str_8* given, UInt_64 count)
{
    if (own.Size() < count)
        return false;
    for (UInt_64 i = 0; i < count; ++i)
        if (own[i].GetLower() != given[i].GetLower())
            return false;
    return true;
}

} // namespace

Log::Log() : type(LogType::SUCCESS), code(0) {}

Log::Log(LogType type, std::initializer_list<Str_8> tags, UInt_64 code, Str_8 msg)
    : type(type), tags(tags), code(code), msg(std::move(msg))
{
}

Log::Log(LogType type, Array<Str_8, UInt_64> tags, UInt_64 code, Str_8 msg)
    : type(type), tags(std::move(tags)), code(code), msg(std::move(msg))
{
}

Log::Log(const Log& log) = default;

Log::Log(Log&& log) noexcept : type(log.type), tags(std::move(log.tags)), code(log.code), msg(std::move(log.msg)) {}

Log& Log::operator=(const Log& log)
{
    if (this == &log)
        return *this;
    type = log.type;
    tags = log.tags;
    code = log.code;
    msg = log.msg;
    return *this;
}

Log& Log::operator=(Log&& log) noexcept
{
    if (this == &log)
        return *this;
    type = log.type;
    tags = std::move(log.tags);
    code = log.code;
    msg = std::move(log.msg);
    return *this;
}

bool Log::HasTag(const Str_8& tag) const
{
    Str_8 lower = tag.GetLower();
    for (UInt_64 i = 0; i < tags.Size(); ++i)
        if (tags[i].GetLower() == lower)
            return true;
    return false;
}

bool Log::HasTags(std::initializer_list<Str_8> given) const
{
    return SameTagsPrefix(tags, given.begin(), given.size());
}

bool Log::HasTags(const Array<Str_8, UInt_64>& given) const
{
    return SameTagsPrefix(tags, given, given.Size());
}

bool Log::IsValid() const
{
    return tags.Size() && msg.Size();
}

Str_8 Log::ToStr() const
{
    Str_8 result("<");
    switch (type)
    {
    case LogType::SUCCESS:
        result += "Success";
        break;
    case LogType::ERR:
        result += "Error";
        break;
    case LogType::WARN:
        result += "Warning";
        break;
    case LogType::INFO:
        result += "Information";
        break;
    }
    result += ">[";
    for (UInt_64 i = 0; i < tags.Size(); ++i)
    {
        if (i)
            result += ", ";
        result += tags[i];
    }
    result += "](";
    result += Str_8::FromNum(code);
    result += "): ";
    result += msg;
    return result;
}

void Log::Raise(Log log)
{
    LogState& s = State();
    bool show = log.type == LogType::INFO || (log.type != LogType::SUCCESS && s.immediate);
    if (show && s.raisedCb)
        s.raisedCb(log);
    if (s.lastLog.type != LogType::SUCCESS)
        s.logs.Push(std::move(s.lastLog));
    s.lastLog = std::move(log);
}

Log Log::GetLastLog()
{
    LogState& s = State();
    Log last = std::move(s.lastLog);
    s.lastLog = Log();
    return last;
}

void Log::EnableImmediateMode(bool enable)
{
    State().immediate = enable;
}

void Log::SetRaisedCallback(LogRaisedCb newCb)
{
    State().raisedCb = newCb;
}

void Log::SetOutputCallback(LogOutputCb newCb)
{
    State().outputCb = newCb;
}

void Log::OnExit()
{
    LogState& s = State();
    if (s.lastLog.type != LogType::SUCCESS)
        s.logs.Push(s.lastLog);
    s.lastLog = Log();
    if (s.outputCb)
        s.outputCb(s.logs);
}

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
    file.SeekBeginning();
    UInt_64 written = 0;
    for (UInt_64 i = 0; i < logs.Size(); ++i)
    {
        Str_8 line = logs[i].ToStr() + "\n";
        file.WriteStr_8(line);
        written += line.Size();
    }
    // The file is not truncated on open, so a longer earlier run would leave its tail behind this one.
    file.Truncate(written);
}

} // namespace ulm
