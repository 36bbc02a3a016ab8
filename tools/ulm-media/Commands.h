#pragma once

#include "ulm/Str.h"

#include <string>
#include <vector>

namespace ulm::media
{

// What each command returns: the process's exit code.
constexpr int exitOk = 0;
constexpr int exitFailed = 1;
constexpr int exitUsage = 2;

struct ConvertOptions
{
    int channels = 0;    // 0: as the source
    int depth = 0;       // bits per sample; 0: as the source
    bool floats = false; // audio: 32-bit float samples
    int level = 6;       // PNG compression
};

int RunInfo(const std::vector<std::string>& files, bool json);
int RunConvert(const std::string& in, const std::string& out, const ConvertOptions& options);
int RunCheck(const std::string& dir, unsigned jobs);

inline Str_8 ToStr8(const std::string& s)
{
    return s.empty() ? Str_8("") : Str_8(s.data(), s.size());
}

} // namespace ulm::media
