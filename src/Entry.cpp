#include "ulm/ULM.h"

int main()
{
    using namespace ulm;

    SInt_32 result = Main(&appName, &appVerId, &appVer);
    if (result != 0)
        ULM_LOG(LogType::WARN, 0, "main", "Executable exited with code #" + Str_8::FromNum(result) + ".");

    Log::OnExit();
    return result;
}
