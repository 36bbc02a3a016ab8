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

/// The framework's name, "Ulmarin Suite"; static text.
const Char_8* GetName_8();
const Char_16* GetName_16();
const Char_32* GetName_32();
/// The framework's acronym, "ULM", the first tag of every log it raises; static text.
const Char_8* GetAcronym_8();
const Char_16* GetAcronym_16();
const Char_32* GetAcronym_32();
/// The framework's version id, "Release"; static text.
const Char_8* GetVersionId_8();
const Char_16* GetVersionId_16();
const Char_32* GetVersionId_32();
/// The version of the framework library in use, 1.2.0 (ULM_VERSION in ulm/Config.h is the one compiled against).
Version GetVersion();

/// The application's identity, filled in by its Main.
extern Str_8 appName;
extern Str_8 appVerId;
extern Version appVer;

/// The application's name as its Main set it; empty before.
Str_8 GetAppName_8();
Str_8 GetAppVersionId_8();
Version GetAppVersion();

} // namespace ulm

/// Supplied by the application; the framework's main calls it once the framework is ready. It fills in the
/// application's identity through the three pointers, and its result becomes the process's exit code.
ulm::SInt_32 Main(ulm::Str_8* appName, ulm::Str_8* appVerId, ulm::Version* appVer);
