#include "ulm/ULM.h"

int main()
{
    using namespace ulm;

    GC::Start();

    SInt_32 result = Main(&appName, &appVerId, &appVer);
    if (result != 0)
        ULM_LOG(LogType::WARN, 0, "main", "Executable exited with code #" + Str_8::FromNum(result) + ".");

    GC::Stop();
    Log::OnExit();
    return result;
}
