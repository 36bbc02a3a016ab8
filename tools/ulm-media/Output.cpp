/*
 * Writes text directly to the standard descriptors with no buffer of its own, so output appears in
 * call order. Line feeds and prefixes are joined to the text first, and the whole string then goes
 * through one write loop.
 */
#include "Output.h"

#include <cerrno>
#include <unistd.h>

namespace ulm::media
{

namespace
{

// Every byte, through partial writes and interruptions; a closed pipe just ends the output.
void WriteAll(int fd, const Str_8& text)
{
    const Char_8* p = text;
    UInt_64 left = text.Size();
    while (left)
    {
        const ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        // Gives up without telling the caller; whatever is left of the text is dropped.
        if (n <= 0)
            return;
        p += n;
        left -= static_cast<UInt_64>(n);
    }
}

} // namespace

void Output::Out(const Str_8& text)
{
    WriteAll(STDOUT_FILENO, text);
}

void Output::OutLine(const Str_8& text)
{
    WriteAll(STDOUT_FILENO, text + "\n");
}

void Output::Error(const Str_8& text)
{
    WriteAll(STDERR_FILENO, "ulm-media: " + text + "\n");
}

void Output::Warning(const Str_8& text)
{
    WriteAll(STDERR_FILENO, "ulm-media: warning: " + text + "\n");
}

bool Output::OutIsTerminal()
{
    return isatty(STDOUT_FILENO) == 1;
}

} // namespace ulm::media
