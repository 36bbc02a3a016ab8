/*
 * Gives the library's fixed name, acronym and version, and the running application's own, which
 * are held in globals and returned by value.
 */
#include "ulm/ULM.h"

namespace ulm
{

// RunMain passes the addresses of these three to Main; they are default-constructed until
// something is assigned.
Str_8 appName;
Str_8 appVerId;
Version appVer;

const Char_8* GetName_8()
{
    return "Ulmarin Suite";
}

const Char_16* GetName_16()
{
    return L"Ulmarin Suite";
}

const Char_32* GetName_32()
{
    return U"Ulmarin Suite";
}

const Char_8* GetAcronym_8()
{
    return "ULM";
}

const Char_16* GetAcronym_16()
{
    return L"ULM";
}

const Char_32* GetAcronym_32()
{
    return U"ULM";
}

const Char_8* GetVersionId_8()
{
    return "Release";
}

const Char_16* GetVersionId_16()
{
    return L"Release";
}

const Char_32* GetVersionId_32()
{
    return U"Release";
}

Version GetVersion()
{
    return Version(1, 2, 0);
}

Str_8 GetAppName_8()
{
    return appName;
}

Str_8 GetAppVersionId_8()
{
    return appVerId;
}

Version GetAppVersion()
{
    return appVer;
}

} // namespace ulm
