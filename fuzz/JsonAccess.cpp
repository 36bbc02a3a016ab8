#include "ulm/Log.h"
#include "ulm/json/Json.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace ulm;

// The first line is an access path, the rest the document it is applied to.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t len)
{
    const Char_8* text = reinterpret_cast<const Char_8*>(bytes);
    const void* newline = std::memchr(text, '\n', len);
    UInt_64 pathSize = newline ? static_cast<const Char_8*>(newline) - text : len;
    Str_8 path = pathSize ? Str_8(text, pathSize) : Str_8();
    UInt_64 rest = pathSize < len ? len - pathSize - 1 : 0;
    Json json(text + len - rest, rest, 2);
    Json::ParseAccess(path);
    // Each path error raises one log; taking it keeps the log list from growing over the run.
    Log::GetLastLog();
    if (const JsonBase* value = json.RetrieveValue(path))
        value->ToStr(0, false);
    Log::GetLastLog();
    return 0;
}
