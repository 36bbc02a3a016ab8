#pragma once

#include "ulm/Str.h"
#include "ulm/Types.h"
#include "ulm/Vector.h"

namespace ulm
{

using ConsoleHdl = int;

/// The process's terminal: text out unconverted, lines in, the title, and the command-line arguments.
class Console
{
private:
    static ConsoleHdl hdlOut;
    static ConsoleHdl hdlIn;

public:
    Console() = delete;

    /// Takes copies of the process's standard output and input; the framework's main calls it first.
    static void Attach();
    /// Nothing to create on this platform: always true.
    static bool Create();
    /// Closes what Attach took.
    static void Free();
    /// Whether the console is attached for reading (CanWrite: for writing).
    static bool CanRead();
    static bool CanWrite();

    static void Write_32(const Str_32& str, bool newLine = true);
    static void Write_16(const Str_16& str, bool newLine = true);
    /// Writes str unconverted (the _16 and _32 forms: their code units as they are), then a line feed when
    /// newLine is set; nothing before Attach, an ERR log when the write fails.
    static void Write_8(const Str_8& str, bool newLine = true);

    static Str_32 Read_32(UInt_64 bufferSize = 1024);
    static Str_16 Read_16(UInt_64 bufferSize = 1024);
    /// Reads one line from standard input, without its line feed (Read_16 and Read_32 keep it); what arrived
    /// when the input ends; empty before Attach.
    static Str_8 Read_8(UInt_64 bufferSize = 1024);

    /// Erases the terminal and puts the cursor at the top left.
    static void Clear();

    static void SetTitle_32(const Str_32& title);
    static void SetTitle_16(const Str_16& title);
    /// Sets the terminal's title by its control sequence.
    static void SetTitle_8(const Str_8& title);
    static Str_32 GetTitle_32();
    static Str_16 GetTitle_16();
    /// Always empty: the terminal does not tell its title.
    static Str_8 GetTitle_8();

    /// The whole command line, program name first, however long it is.
    static Vector<Str_32> GetArgs_32();
    /// The arguments in the first `bufferSize` bytes of the command line; one cut off loses its last byte.
    static Vector<Str_32> GetArgs_32(UInt_64 bufferSize);
    static Vector<Str_16> GetArgs_16();
    static Vector<Str_16> GetArgs_16(UInt_64 bufferSize);
    static Vector<Str_8> GetArgs_8();
    static Vector<Str_8> GetArgs_8(UInt_64 bufferSize);
};

} // namespace ulm
