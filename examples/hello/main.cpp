// The smallest complete program. The framework owns main(): it attaches the console, registers the media
// codecs and starts the collector, then calls this Main. Main names the application, prints one line and
// returns the exit code; after it returns the framework stops the collector and writes every log it kept
// to Logs.txt in the working directory.
#include <ulm/ULM.h>
#include <ulm/io/Console.h>

using namespace ulm;

namespace
{

Str_8 VersionText(const Version& v)
{
    return Str_8::FromNum(v.major) + "." + Str_8::FromNum(v.minor) + "." + Str_8::FromNum(v.patch);
}

} // namespace

SInt_32 Main(Str_8* appName, Str_8* appVerId, Version* appVer)
{
    *appName = "Hello";
    *appVerId = "Release";
    *appVer = Version(1, 0, 0);

    Console::Write_8("Hello from " + GetAppName_8() + " " + VersionText(GetAppVersion()) + ", built on " + GetName_8() +
                     " (" + GetAcronym_8() + ") " + VersionText(GetVersion()) + ".");
    return 0;
}
