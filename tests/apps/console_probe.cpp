// Run by ConsoleTest as a real process with pipes on its standard input and output. The first argument
// picks what it does; any other arguments are echoed back one per line.
#include "ulm/ULM.h"
#include "ulm/io/Console.h"

using namespace ulm;

namespace
{

Str_8 Arg(const Vector<Str_8>& args, UInt_64 i)
{
    return i < args.Size() ? args[i] : Str_8("");
}

} // namespace

SInt_32 Main(Str_8* appName, Str_8* appVerId, Version* appVer)
{
    *appName = "console_probe";
    *appVerId = "Test";
    *appVer = Version(1, 0, 0);

    Vector<Str_8> args = Console::GetArgs_8(1024);
    Str_8 mode = Arg(args, 1);
    if (mode == "write")
    {
        Console::Write_8(Str_8("abc"), true);
        Console::Write_8(Str_8("abc"), false);
        Console::Write_16(Str_16(L"d"), false);
        Console::Write_32(Str_32(U"e"), true);
    }
    else if (mode == "clear")
        Console::Clear();
    else if (mode == "title")
        Console::SetTitle_8(Str_8("Test"));
    else if (mode == "read")
    {
        // Each line comes back in brackets, so the parent sees exactly what was returned.
        for (int i = 0; i < 2; ++i)
            Console::Write_8("[" + Console::Read_8(64) + "]", true);
    }
    else if (mode == "read32")
    {
        Str_32 line = Console::Read_32(64);
        Console::Write_8(Str_8::FromNum(line.Size()), true);
        Console::Write_32(line, false);
    }
    else if (mode == "readhuge")
    {
        // Buffer sizes no system could allocate, and whose units plus one or times four wrap.
        Console::Write_8("[" + Console::Read_8(~UInt_64(0)) + "]", true);
        Console::Write_8(Str_8::FromNum(Console::Read_32(~UInt_64(0) >> 1).Size()), true);
        Console::Write_8(Str_8::FromNum(Console::Read_16((~UInt_64(0) >> 2) + 1).Size()), true);
    }
    else if (mode == "allargs")
    {
        Vector<Str_8> all = Console::GetArgs_8();
        Console::Write_8(Str_8::FromNum(all.Size()) + " " + Str_8::FromNum(Console::GetArgs_16().Size()) + " " +
                             Str_8::FromNum(Console::GetArgs_32().Size()),
                         true);
        for (UInt_64 i = 0; i < all.Size(); ++i)
            Console::Write_8(all[i], true);
    }
    else if (mode == "info")
    {
        ULM_LOG(LogType::INFO, 0, "Main", "Shown at once.");
        // Held until the parent has seen the text, which proves it was not kept back until exit.
        Console::Read_8(64);
    }
    else if (mode == "immediate")
    {
        Log::EnableImmediateMode(true);
        ULM_LOG(LogType::INFO, 0, "Main", "Shown at once.");
    }
    else if (mode == "logs")
    {
        UInt_64 count = Arg(args, 2).ToDecimal<UInt_64>();
        for (UInt_64 i = 0; i < count; ++i)
            ULM_LOG(LogType::WARN, 0, "Main", "Warning #" + Str_8::FromNum(i) + ".");
    }
    else if (mode == "exit")
        return static_cast<SInt_32>(Arg(args, 2).ToDecimal<UInt_64>());
    else
    {
        for (UInt_64 i = 0; i < args.Size(); ++i)
            Console::Write_8(args[i], true);
    }
    return 0;
}
