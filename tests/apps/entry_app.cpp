// Reports the application identity before and after setting it, prints every log handed to the output
// at exit, and returns the exit code named by ULM_TEST_EXIT.
#include "ulm/ULM.h"

#include <cstdio>
#include <cstdlib>

using namespace ulm;

namespace
{

void PrintIdentity(const char* when)
{
    Version v = GetAppVersion();
    std::printf("%s [%s] [%s] %u.%u.%u\n", when, GetAppName_8().Size() ? (const char*)GetAppName_8() : "",
                GetAppVersionId_8().Size() ? (const char*)GetAppVersionId_8() : "", v.major, v.minor, v.patch);
}

void PrintLogs(const Array<Log, UInt_64>& logs)
{
    for (UInt_64 i = 0; i < logs.Size(); ++i)
        std::printf("LOG %s\n", (const char*)logs[i].ToStr());
    std::fflush(stdout);
}

} // namespace

SInt_32 Main(Str_8* appName, Str_8* appVerId, Version* appVer)
{
    PrintIdentity("before");
    *appName = "EntryApp";
    *appVerId = "Beta";
    *appVer = Version(4, 5, 6);
    PrintIdentity("after");
    Log::SetOutputCallback(&PrintLogs);
    std::fflush(stdout);
    const char* code = std::getenv("ULM_TEST_EXIT");
    return code ? std::atoi(code) : 0;
}
