#include "ulm/io/Console.h"

#include "ulm/Log.h"
#include "ulm/UTF.h"
#include "ulm/io/File_UNX.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace ulm
{

ConsoleHdl Console::hdlOut = 0;
ConsoleHdl Console::hdlIn = 0;

namespace
{

Str_8 ErrNo(int err)
{
    return Str_8::FromNum(static_cast<SInt_32>(err));
}

// Sends every byte, continuing after partial writes. False, with errno set, when a write fails.
bool WriteAll(ConsoleHdl hdl, const Byte* bytes, UInt_64 size)
{
    UInt_64 offset = 0;
    while (offset < size)
    {
        ssize_t written = write(hdl, bytes + offset, size - offset);
        if (written == -1)
            return false;
        if (written == 0)
        {
            errno = EIO;
            return false;
        }
        offset += static_cast<UInt_64>(written);
    }
    return true;
}

template <typename T>
Str<T, UInt_64> Line(const Str<T, UInt_64>& str, bool newLine)
{
    if (!newLine)
        return str;
    const T lineFeed[2] = {static_cast<T>('\n'), 0};
    return str + lineFeed;
}

template <typename T>
Str<T, UInt_64> TitleSequence(const Str<T, UInt_64>& title)
{
    // The operating-system command that sets the window title, ended by BEL.
    const T start[5] = {0x1b, static_cast<T>(']'), static_cast<T>('0'), static_cast<T>(';'), 0};
    const T bell[2] = {0x07, 0};
    return Str<T, UInt_64>(start) + title + bell;
}

// Reads until a read ends on a line feed unit, at the end of input, or on a failure. A read that ends
// inside a unit goes on until the unit is whole, so the result holds whole units only.
template <typename T>
Str<T, UInt_64> ReadLine(ConsoleHdl hdl, UInt_64 bufferSize, const Char_8* func)
{
    Str<T, UInt_64> result;
    if (!bufferSize)
        return result;
    // Each read asks for at most a pipe's buffer (64 KiB), which is as much as one read of a pipe or a
    // terminal returns anyway; the line grows as its data arrives, so a huge bufferSize costs nothing.
    const UInt_64 chunkUnits = 65536 / sizeof(T);
    const UInt_64 units = bufferSize < chunkUnits ? bufferSize : chunkUnits;
    Str<T, UInt_64> buffer(units);
    if (buffer.Size() != units)
        return result;
    Byte* bytes = buffer.ToBytes();
    const UInt_64 capacity = units * sizeof(T);
    UInt_64 pending = 0;
    while (true)
    {
        ssize_t got = read(hdl, bytes + pending, capacity - pending);
        if (got == -1)
        {
            int err = errno;
            ULM_LOG(LogType::ERR, 0, func, "Failed to read from console with error #" + ErrNo(err) + ".");
            return result;
        }
        if (got == 0)
            return result;
        UInt_64 have = pending + static_cast<UInt_64>(got);
        UInt_64 units = have / sizeof(T);
        pending = have % sizeof(T);
        if (units)
            result.Push(static_cast<const T*>(buffer), units);
        if (pending)
        {
            for (UInt_64 i = 0; i < pending; ++i)
                bytes[i] = bytes[units * sizeof(T) + i];
            continue;
        }
        if (units && static_cast<const T*>(buffer)[units - 1] == static_cast<T>('\n'))
            return result;
    }
}

} // namespace

void Console::Attach()
{
    // Duplicated rather than reopened through "/dev/stdout": a reopened regular file gets a write position
    // of its own at 0, so console text would overwrite a log the process was appending to, or text that
    // other writers to the same descriptor already put there. The copies go to 3 or above: with the
    // standard input closed a plain dup would hand out 0, which reads as "not attached".
    hdlOut = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    hdlIn = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
}

bool Console::Create()
{
    return true;
}

void Console::Free()
{
    // A handle of 0 was never opened here; closing it would close the process's standard input.
    if (hdlOut && close(hdlOut) == -1)
    {
        int err = errno;
        ULM_LOG(LogType::ERR, 0, "Free", "Failed to free the console output with error #" + ErrNo(err) + ".");
    }
    if (hdlIn && close(hdlIn) == -1)
    {
        int err = errno;
        ULM_LOG(LogType::ERR, 0, "Free", "Failed to free the console input with error #" + ErrNo(err) + ".");
    }
    hdlOut = 0;
    hdlIn = 0;
}

bool Console::CanRead()
{
    return hdlIn != 0;
}

bool Console::CanWrite()
{
    return hdlOut != 0;
}

// Not attached, the output handle is 0, the number of standard input or of whatever file took it: text
// sent there would land in the wrong place, so the writers send nothing until the console is attached.

void Console::Write_32(const Str_32& str, bool newLine)
{
    if (!hdlOut)
        return;
    Str_32 text = Line(str, newLine);
    if (!WriteAll(hdlOut, text.ToBytes(), text.Size(true)))
    {
        int err = errno;
        ULM_LOG(LogType::ERR, 0, "Write_32", "Failed to write to console with error #" + ErrNo(err) + ".");
    }
}

void Console::Write_16(const Str_16& str, bool newLine)
{
    if (!hdlOut)
        return;
    Str_16 text = Line(str, newLine);
    if (!WriteAll(hdlOut, text.ToBytes(), text.Size(true)))
    {
        int err = errno;
        ULM_LOG(LogType::ERR, 0, "Write_16", "Failed to write to console with error #" + ErrNo(err) + ".");
    }
}

void Console::Write_8(const Str_8& str, bool newLine)
{
    if (!hdlOut)
        return;
    Str_8 text = Line(str, newLine);
    if (!WriteAll(hdlOut, text.ToBytes(), text.Size(true)))
    {
        int err = errno;
        ULM_LOG(LogType::ERR, 0, "Write_8", "Failed to write to console with error #" + ErrNo(err) + ".");
    }
}

Str_32 Console::Read_32(UInt_64 bufferSize)
{
    if (!hdlIn)
        return Str_32();
    return ReadLine<Char_32>(hdlIn, bufferSize, "Read_32");
}

Str_16 Console::Read_16(UInt_64 bufferSize)
{
    if (!hdlIn)
        return Str_16();
    return ReadLine<Char_16>(hdlIn, bufferSize, "Read_16");
}

Str_8 Console::Read_8(UInt_64 bufferSize)
{
    if (!hdlIn)
        return Str_8();
    Str_8 line = ReadLine<Char_8>(hdlIn, bufferSize, "Read_8");
    // Only the 8-bit reader drops the line feed; input that ended without one is returned whole.
    if (line.Size() && static_cast<const Char_8*>(line)[line.Size() - 1] == '\n')
        line.Resize(line.Size() - 1);
    return line;
}

void Console::Clear()
{
    if (!hdlOut)
        return;
    // Erase the display, home the cursor, and the zero byte that has always ended the sequence.
    static const Byte sequence[11] = {0x1b, '[', '2', 'J', 0x1b, '[', '1', ';', '1', 'H', 0};
    if (!WriteAll(hdlOut, sequence, sizeof(sequence)))
    {
        int err = errno;
        ULM_LOG(LogType::ERR, 0, "Clear", "Failed to clear console with error #" + ErrNo(err) + ".");
    }
}

void Console::SetTitle_32(const Str_32& title)
{
    if (!hdlOut)
        return;
    Str_32 text = TitleSequence(title);
    if (!WriteAll(hdlOut, text.ToBytes(), text.Size(true)))
    {
        int err = errno;
        ULM_LOG(LogType::ERR, 0, "SetTitle_32", "Failed to set console title with error #" + ErrNo(err) + ".");
    }
}

void Console::SetTitle_16(const Str_16& title)
{
    if (!hdlOut)
        return;
    Str_16 text = TitleSequence(title);
    if (!WriteAll(hdlOut, text.ToBytes(), text.Size(true)))
    {
        int err = errno;
        ULM_LOG(LogType::ERR, 0, "SetTitle_16", "Failed to set console title with error #" + ErrNo(err) + ".");
    }
}

void Console::SetTitle_8(const Str_8& title)
{
    if (!hdlOut)
        return;
    Str_8 text = TitleSequence(title);
    if (!WriteAll(hdlOut, text.ToBytes(), text.Size(true)))
    {
        int err = errno;
        ULM_LOG(LogType::ERR, 0, "SetTitle_8", "Failed to set console title with error #" + ErrNo(err) + ".");
    }
}

Str_32 Console::GetTitle_32()
{
    return Str_32();
}

Str_16 Console::GetTitle_16()
{
    return Str_16();
}

Str_8 Console::GetTitle_8()
{
    return Str_8();
}

namespace
{

// All of the argument file: the "up to" read grows as the bytes arrive, since the file reports no size.
constexpr UInt_64 wholeFile = ~UInt_64(0);

// The argument file holds each argument followed by a zero byte; the last byte read is taken to be the
// final argument's terminator, so a cut-off final argument loses its last byte.
template <typename T, typename Convert>
Vector<Str<T, UInt_64>> SplitArgs(UInt_64 bufferSize, Convert convert)
{
    Vector<Str<T, UInt_64>> args;
    File file(Str_8("/proc/self/cmdline"), Mode::READ, Disposition::OPEN);
    Array<Byte, UInt_64> bytes = file.ReadArray(bufferSize);
    file.Release();
    UInt_64 count = bytes.Size();
    if (!count)
        return args;
    const Char_8* text = reinterpret_cast<const Char_8*>(static_cast<Byte*>(bytes));
    UInt_64 start = 0;
    for (UInt_64 i = 0; i < count - 1; ++i)
    {
        if (text[i])
            continue;
        args.Push(convert(text + start, i - start));
        start = i + 1;
    }
    if (start < count)
        args.Push(convert(text + start, count - 1 - start));
    return args;
}

Str_8 Bytes(const Char_8* from, UInt_64 size)
{
    // The string constructor reads a size of 0 as "measure it", which would run past an empty argument.
    return size ? Str_8(from, size) : Str_8("");
}

Str_32 Wide32(const Char_8* from, UInt_64 size)
{
    return size ? UTF::To_32(from, size) : Str_32(U"");
}

Str_16 Wide16(const Char_8* from, UInt_64 size)
{
    return size ? UTF::To_16(from, size) : Str_16(L"");
}

} // namespace

Vector<Str_32> Console::GetArgs_32()
{
    return SplitArgs<Char_32>(wholeFile, &Wide32);
}

Vector<Str_32> Console::GetArgs_32(UInt_64 bufferSize)
{
    return SplitArgs<Char_32>(bufferSize, &Wide32);
}

Vector<Str_16> Console::GetArgs_16()
{
    return SplitArgs<Char_16>(wholeFile, &Wide16);
}

Vector<Str_16> Console::GetArgs_16(UInt_64 bufferSize)
{
    return SplitArgs<Char_16>(bufferSize, &Wide16);
}

Vector<Str_8> Console::GetArgs_8()
{
    return SplitArgs<Char_8>(wholeFile, &Bytes);
}

Vector<Str_8> Console::GetArgs_8(UInt_64 bufferSize)
{
    return SplitArgs<Char_8>(bufferSize, &Bytes);
}

} // namespace ulm
