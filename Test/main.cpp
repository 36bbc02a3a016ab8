#include "ulm/ULM.h"

ulm::SInt_32 Main(ulm::Str_8* appName, ulm::Str_8* appVerId, ulm::Version* appVer)
{
    *appName = "Test";
    *appVerId = "Release";
    *appVer = ulm::Version(1, 0, 0);
    return 0;
}
