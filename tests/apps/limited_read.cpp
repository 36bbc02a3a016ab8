// Reads a file and a console line with "up to" counts far beyond them, under an address-space limit, and
// prints what each read returned. Arguments: the limit in MiB, then the file. A read that allocates its
// count ends this process by a signal, which the calling test sees.
#include "ulm/ULM.h"
#include "ulm/io/Console.h"
#include "ulm/io/File_UNX.h"

#include <cstdio>
#include <string>
#include <sys/resource.h>

using namespace ulm;

SInt_32 Main(Str_8*, Str_8*, Version*)
{
    Log::SetOutputCallback(nullptr);
    Vector<Str_8> args = Console::GetArgs_8();
    if (args.Size() < 3)
        return 2;
    UInt_64 limitMiB = args[1].ToDecimal<UInt_64>();
    rlimit limit{limitMiB << 20, limitMiB << 20};
    if (setrlimit(RLIMIT_AS, &limit) != 0)
        return 3;

    const UInt_64 huge = UInt_64(1) << 40;
    File file(args[2], Mode::READ, Disposition::OPEN);
    std::string sizes = std::to_string(file.ReadStr_8(huge).Size());
    file.SeekBeginning();
    sizes += " " + std::to_string(file.ReadStr_32(huge).Size());
    file.SeekBeginning();
    sizes += " " + std::to_string(file.ReadVector(huge).Size());
    file.SeekBeginning();
    sizes += " " + std::to_string(file.ReadArray(huge).Size());
    file.SeekBeginning();
    sizes += " " + std::to_string(file.ReadSerializer_64(Endianness::LE, huge).Size());
    sizes += " " + std::to_string(Console::Read_8(huge).Size());
    sizes += " " + std::to_string(Console::GetArgs_8(huge).Size());
    std::printf("%s\n", sizes.c_str());
    std::fflush(stdout);
    return 0;
}
