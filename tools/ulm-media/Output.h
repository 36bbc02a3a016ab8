#pragma once

#include "ulm/Str.h"

namespace ulm::media
{

// The tool's two streams, written straight to their descriptors: standard output carries only what the
// command prints (JSON alone with --json), standard error one line per problem.
class Output
{
public:
    Output() = delete;

    static void Out(const Str_8& text);
    static void OutLine(const Str_8& text);

    /// "ulm-media: " + text + a line feed, on the standard error.
    static void Error(const Str_8& text);
    static void Warning(const Str_8& text);

    static bool OutIsTerminal();
};

} // namespace ulm::media
