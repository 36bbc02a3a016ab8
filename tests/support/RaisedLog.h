// The newest log of the calling thread, consumed and taken apart, for tests that check refusals by their
// type, code, function tag and message.
#pragma once

#include "ulm/Log.h"
#include "ulm/Str.h"

#include <string>

namespace ulm::test
{

inline std::string Std(const Str_8& s)
{
    return s.Size() ? std::string(static_cast<const char*>(s), s.Size()) : std::string();
}

struct Raised
{
    LogType type;
    UInt_64 code;
    std::string tag;
    std::string msg;
};

inline Raised TakeLog()
{
    Log log = Log::GetLastLog();
    Raised r{log.GetType(), log.GetCode(), "", Std(log.GetMsg())};
    if (log.GetTags().Size() >= 4)
        r.tag = Std(static_cast<const Str_8*>(log.GetTags())[2]);
    return r;
}

} // namespace ulm::test
