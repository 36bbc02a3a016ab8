#pragma once

#include "ulm/Array.h"
#include "ulm/Str.h"

#include <initializer_list>

namespace ulm
{

const Char_8* GetAcronym_8();

/// What a log reports: SUCCESS marks the last operation as successful; ERR, WARN and INFO carry a message.
enum class LogType : UInt_8
{
    SUCCESS = 0,
    ERR = 1,
    WARN = 2,
    INFO = 3
};

class Log;

/// Shows a log as it is raised (INFO always, ERR and WARN in immediate mode).
using LogRaisedCb = void (*)(const Log& log);
/// Receives every kept log at exit, oldest first.
using LogOutputCb = void (*)(const Array<Log, UInt_64>& logs);

/// A failure or notice as a value: raised, kept in order, and handed to the output at exit. Any thread may
/// raise; each thread takes back only its own last log.
class Log
{
private:
    LogType type;
    Array<Str_8, UInt_64> tags;
    UInt_64 code;
    Str_8 msg;

public:
    Log();
    /// A log of this type, with its tags in order, a code that tells a function's failures apart and a message.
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

    /// Whether any tag equals tag, compared without regard to ASCII case.
    bool HasTag(const Str_8& tag) const;
    /// Whether the first tags equal these, in order and without regard to ASCII case.
    bool HasTags(std::initializer_list<Str_8> tags) const;
    bool HasTags(const Array<Str_8, UInt_64>& tags) const;
    /// True when the log has tags and a message (the empty SUCCESS log has neither).
    bool IsValid() const;
    /// The text form, "<Error>[ULM, file, function, line](code): message" for a framework error.
    Str_8 ToStr() const;

    /// Keeps log as the newest, shows it through the raised callback when its type asks for that, and moves
    /// the one it replaces to the list written at exit (unless that was a SUCCESS log).
    static void Raise(Log log);
    /// Takes the newest log raised on the calling thread (unless a later raise there replaced it): it is
    /// returned and consumed, so a second call returns an empty SUCCESS log and it is not written at exit.
    static Log GetLastLog();
    /// Whether ERR and WARN logs are shown through the raised callback as they are raised (off at first).
    static void EnableImmediateMode(bool enable);
    /// Replaces the callback that shows logs as they are raised; null shows nothing.
    static void SetRaisedCallback(LogRaisedCb newCb);
    /// Replaces the callback that receives every kept log at exit; null writes nothing (no Logs.txt).
    static void SetOutputCallback(LogOutputCb newCb);
    /// Hands every collected log to the output callback; logs raised on every thread, in raise order.
    static void OnExit();

    /// Delivers the logs also when the process ends through SIGINT, SIGTERM, exit() or std::terminate:
    /// handlers are set only on those signals whose disposition is still the default, and the signal then
    /// ends the process once the logs are out. The framework's main calls it first; false when a part of it
    /// could not be set up.
    static bool InstallExitHandlers();

    /// Writes the log's text form as a console line.
    static void DefaultRaisedCb(const Log& log);
    /// Writes one text form per line to "Logs.txt" in the working directory, cut to the length written.
    static void DefaultOutputCb(const Array<Log, UInt_64>& logs);
};

} // namespace ulm

/// The one way the framework raises a log: the four standard tags are the acronym, the source file,
/// the function tag as the framework names it ("Write_32", "~File", "operator[]") and the line.
#define ULM_LOG(type, code, func, msg)                                                                                 \
    ::ulm::Log::Raise(::ulm::Log((type),                                                                               \
                                 {::ulm::Str_8(::ulm::GetAcronym_8()), ::ulm::Str_8(__FILE__), ::ulm::Str_8(func),     \
                                  ::ulm::Str_8::FromNum(static_cast<::ulm::UInt_32>(__LINE__))},                       \
                                 (code), ::ulm::Str_8(msg)))
