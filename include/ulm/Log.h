#pragma once

#include "ulm/Array.h"
#include "ulm/Str.h"

#include <initializer_list>

namespace ulm
{

const Char_8* GetAcronym_8();

enum class LogType : UInt_8
{
    SUCCESS = 0,
    ERR = 1,
    WARN = 2,
    INFO = 3
};

class Log;

using LogRaisedCb = void (*)(const Log& log);
using LogOutputCb = void (*)(const Array<Log, UInt_64>& logs);

// A failure or notice as a value: raised, kept in order, and handed to the output at exit. Any thread may
// raise; each thread takes back only its own last log.
class Log
{
private:
    LogType type;
    Array<Str_8, UInt_64> tags;
    UInt_64 code;
    Str_8 msg;

public:
    Log();
    Log(LogType type, std::initializer_list<Str_8> tags, UInt_64 code, Str_8 msg);
    Log(LogType type, Array<Str_8, UInt_64> tags, UInt_64 code, Str_8 msg);
    Log(const Log& log);
    Log(Log&& log) noexcept;
    Log& operator=(const Log& log);
    Log& operator=(Log&& log) noexcept;

    LogType GetType() const { return type; }
    const Array<Str_8, UInt_64>& GetTags() const { return tags; }
    UInt_64 GetCode() const { return code; }
    Str_8 GetMsg() const { return msg; }

    bool HasTag(const Str_8& tag) const;
    bool HasTags(std::initializer_list<Str_8> tags) const;
    bool HasTags(const Array<Str_8, UInt_64>& tags) const;
    bool IsValid() const;
    Str_8 ToStr() const;

    static void Raise(Log log);
    // Takes the newest log raised on the calling thread, unless a later raise there replaced it.
    static Log GetLastLog();
    static void EnableImmediateMode(bool enable);
    static void SetRaisedCallback(LogRaisedCb newCb);
    static void SetOutputCallback(LogOutputCb newCb);
    // Hands every collected log to the output callback; logs raised on every thread, in raise order.
    static void OnExit();

    /// Delivers the logs also when the process ends through SIGINT, SIGTERM, exit() or std::terminate:
    /// handlers are set only on those signals whose disposition is still the default, and the signal then
    /// ends the process once the logs are out. The framework's main calls it first; false when a part of it
    /// could not be set up.
    static bool InstallExitHandlers();

    static void DefaultRaisedCb(const Log& log);
    static void DefaultOutputCb(const Array<Log, UInt_64>& logs);
};

} // namespace ulm

// The one way the framework raises a log: the four standard tags are the acronym, the source file,
// the function tag as the framework names it ("Write_32", "~File", "operator[]") and the line.
#define ULM_LOG(type, code, func, msg)                                                                                 \
    ::ulm::Log::Raise(::ulm::Log((type),                                                                               \
                                 {::ulm::Str_8(::ulm::GetAcronym_8()), ::ulm::Str_8(__FILE__), ::ulm::Str_8(func),     \
                                  ::ulm::Str_8::FromNum(static_cast<::ulm::UInt_32>(__LINE__))},                       \
                                 (code), ::ulm::Str_8(msg)))
