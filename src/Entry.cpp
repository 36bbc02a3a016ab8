#include "ulm/ULM.h"
#include "ulm/io/Console.h"

int main()
{
    using namespace ulm;

    Console::Attach();

    GC::Start();

    SInt_32 result = Main(&appName, &appVerId, &appVer);
    if (result != 0)
        ULM_LOG(LogType::WARN, 0, "main", "Executable exited with code #" + Str_8::FromNum(result) + ".");

    GC::Stop();
    Log::OnExit();
    return result;
}
