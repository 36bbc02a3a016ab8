// What the window test programs share: settings from the environment, commands read line by line from
// standard input without blocking the window's loop, and a log written as one line the tests can match.
#pragma once

#include "ulm/Log.h"

#include <cstdlib>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace ulm::test
{

inline const char* Env(const char* name, const char* fallback)
{
    const char* value = std::getenv(name);
    return value ? value : fallback;
}

// "LOG code tag message", with "-" for a log raised without a function tag.
inline std::string LogLine(const Log& log)
{
    return "LOG " + std::to_string(log.GetCode()) + " " +
           std::string(log.GetTags().Size() > 2 ? static_cast<const Char_8*>(log.GetTags()[2]) : "-") + " " +
           std::string(static_cast<const Char_8*>(log.GetMsg()));
}

// Whole lines that arrived on standard input, waiting at most `waitMs` for the first piece.
class Commands
{
public:
    bool Next(std::string& line, int waitMs = 0)
    {
        pollfd ready = {0, POLLIN, 0};
        while (!ended && pending.find('\n') == std::string::npos && poll(&ready, 1, waitMs) > 0)
        {
            char buf[4096];
            ssize_t n = read(0, buf, sizeof(buf));
            if (n <= 0)
            {
                ended = true;
                break;
            }
            pending.append(buf, static_cast<size_t>(n));
            waitMs = 0;
        }
        size_t end = pending.find('\n');
        if (end == std::string::npos)
            return false;
        line = pending.substr(0, end);
        pending.erase(0, end + 1);
        return true;
    }

private:
    std::string pending;
    bool ended = false;
};

} // namespace ulm::test
