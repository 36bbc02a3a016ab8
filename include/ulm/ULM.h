#pragma once

#include "ulm/Array.h"
#include "ulm/BaseObj.h"
#include "ulm/DataType.h"
#include "ulm/GC.h"
#include "ulm/Log.h"
#include "ulm/Str.h"
#include "ulm/Type.h"
#include "ulm/Types.h"
#include "ulm/UTF.h"
#include "ulm/Util.h"
#include "ulm/Vector.h"
#include "ulm/Version.h"

namespace ulm
{

const Char_8* GetName_8();
const Char_16* GetName_16();
const Char_32* GetName_32();
const Char_8* GetAcronym_8();
const Char_16* GetAcronym_16();
const Char_32* GetAcronym_32();
const Char_8* GetVersionId_8();
const Char_16* GetVersionId_16();
const Char_32* GetVersionId_32();
Version GetVersion();

// The application's identity, filled in by its Main.
extern Str_8 appName;
extern Str_8 appVerId;
extern Version appVer;

Str_8 GetAppName_8();
Str_8 GetAppVersionId_8();
Version GetAppVersion();

} // namespace ulm

// Supplied by the application; the framework's main calls it once the framework is ready.
ulm::SInt_32 Main(ulm::Str_8* appName, ulm::Str_8* appVerId, ulm::Version* appVer);
